/*
 * Keeps one merged record per identifier within a count and a size limit. _order and _records hold
 * the same identifiers, and _bytes is the estimated size of the records plus their map keys.
 */
#include "value_store.h"

bool ValueStore::merge(const std::string& linkId, const Json& fields)
{
    const auto found = _records.find(linkId);
    const bool known = found != _records.end();
    if (!known && _records.size() >= kMaxEntries)
        return false;

    // Merging into a copy leaves the stored record untouched if the size limit refuses it.
    Json record = known ? found->second : Json::object();
    if (!known)
        DocValues::setMember(record, "LinkID", linkId);
    for (const auto& [key, value] : fields.items())
        DocValues::setMember(record, key, value);

    const std::size_t oldSize = known ? sizeOf(found->second) : 0;
    // The map key is counted once, at insertion: "12=5" adds 206 + 2 = 208, and "12 text=Hi" then
    // gives 208 - 206 + 276 = 278.
    const std::size_t newSize = sizeOf(record) + (known ? 0 : linkId.size());
    if (_bytes - oldSize + newSize > kMaxBytes)
        return false;
    _bytes = _bytes - oldSize + newSize;
    if (known) {
        found->second = std::move(record);
    } else {
        _order.push_back(linkId);
        _records.emplace(linkId, std::move(record));
    }
    return true;
}

const Json* ValueStore::find(std::string_view linkId) const
{
    const auto found = _records.find(std::string(linkId));
    return found == _records.end() ? nullptr : &found->second;
}

std::size_t ValueStore::sizeOf(const Json& record)
{
    // Keys and texts dominate; the container overhead is counted roughly.
    std::size_t size = 64;
    for (const auto& [key, value] : record.items())
        size += key.size() + (value.is_string() ? value.get_ref<const std::string&>().size() : 16) + 64;
    return size;
}
