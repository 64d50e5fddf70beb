/*
 * Keeps three linked views of the same entries: a list that owns them in arrival order, a list of
 * pointers ordered by last store, and a hash index into the owning list. A store updates all three
 * and the byte total, then evicts from the front of the age list until the bounds hold. Lookups go
 * through the index alone and leave the age order unchanged.
 */
#include "emulator/engine/link_id_feedback_cache.h"

#include <stdexcept>
#include <vector>

namespace {

// The list and index nodes of one entry besides the Entry itself.
constexpr std::size_t kNodeBytes = 64;

} // namespace

void LinkIdFeedbackCache::store(const std::string& linkId, Json record)
{
    // Measured before the record is moved from below.
    const std::size_t bytes = sizeof(Entry) + kNodeBytes + linkId.size() + approximateBytes(record);
    Entry* stored = nullptr;
    if (const auto found = _index.find(linkId); found != _index.end()) {
        stored = &*found->second;
        // The old size must leave the total before line-end bookkeeping overwrites it, or a
        // replaced record would count twice.
        _bytes -= stored->bytes;
        stored->record = std::move(record);
        // Splicing relinks the node without invalidating iterators, so byAge stays correct.
        _byAge.splice(_byAge.end(), _byAge, stored->byAge);
    } else {
        stored = &_entries.emplace_back(Entry{linkId, std::move(record), _nextPosition++, 0, {}});
        stored->byAge = _byAge.insert(_byAge.end(), stored);
        // The key views the entry's own string, since the caller's may not outlive the call.
        _index.emplace(std::string_view(stored->linkId), std::prev(_entries.end()));
    }
    stored->bytes = bytes;
    _bytes += bytes;
    // The entry just stored is the newest, the last one _dropOldest reaches.
    while ((_entries.size() > kMaxLinkIds || _bytes > kMaxBytes) && _entries.size() > 1)
        _dropOldest();
}

void LinkIdFeedbackCache::_dropOldest()
{
    Entry* oldest = _byAge.front();
    _byAge.pop_front();
    _bytes -= oldest->bytes;
    const auto found = _index.find(oldest->linkId);
    const auto at = found->second;
    // Goes before the entry, whose string the index key views.
    _index.erase(found);
    _entries.erase(at);
}

// The pointer holds until the entry is dropped or cleared; storing the same identifier again
// changes the record behind it.
const Json* LinkIdFeedbackCache::find(std::string_view linkId) const
{
    const auto found = _index.find(linkId);
    return found == _index.end() ? nullptr : &found->second->record;
}

const Json& LinkIdFeedbackCache::at(std::string_view linkId) const
{
    if (const Json* record = find(linkId))
        return *record;
    throw std::out_of_range("no cached record for link identifier " + std::string(linkId));
}

std::optional<std::uint64_t> LinkIdFeedbackCache::position(std::string_view linkId) const
{
    const auto found = _index.find(linkId);
    if (found == _index.end())
        return std::nullopt;
    return found->second->position;
}

void LinkIdFeedbackCache::clear()
{
    // _nextPosition is not reset, so positions stay unique across a clear.
    _index.clear();
    _byAge.clear();
    _entries.clear();
    _bytes = 0;
}

std::size_t LinkIdFeedbackCache::approximateBytes(const Json& value)
{
    // Iterative: a record may nest as deep as the decoder let it.
    std::size_t bytes = 0;
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json& next = *pending.back();
        pending.pop_back();
        // For {"a":"xy"} the sum is two Json nodes, one object_t, two std::string and 1 + 2
        // characters.
        bytes += sizeof(Json);
        switch (next.type()) {
        case Json::value_t::string:
            bytes += sizeof(std::string) + next.get_ref<const std::string&>().size();
            break;
        case Json::value_t::binary:
            bytes += sizeof(Json::binary_t) + next.get_binary().size();
            break;
        case Json::value_t::object:
            bytes += sizeof(Json::object_t);
            for (auto it = next.begin(); it != next.end(); ++it) {
                bytes += sizeof(std::string) + it.key().size();
                pending.push_back(&*it);
            }
            break;
        case Json::value_t::array:
            bytes += sizeof(Json::array_t);
            for (const Json& item : next)
                pending.push_back(&item);
            break;
        default:
            break;
        }
    }
    return bytes;
}
