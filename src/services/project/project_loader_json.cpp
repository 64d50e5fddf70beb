// Decoding of project JSON text.
//
// nlohmann's own DOM builder inserts every key of an ordered map with a linear
// search for duplicates, which turns an object with a few hundred thousand
// keys into minutes of work. This builder keeps the same result (document
// order, the last duplicate wins in the first one's place) but indexes large
// objects, and it bounds the nesting depth so hostile files cannot push the
// later tree walks into unbounded work.

#include "services/project/project_loader.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using ObjectT = Json::object_t;

class BoundedDomBuilder {
public:
    explicit BoundedDomBuilder(Json& root, int maxDepth) : _root(root), _maxDepth(maxDepth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v)
    {
        if (!withinStringLimit(v))
            return false;
        return put(Json(std::move(v)));
    }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t)
    {
        if (!enter())
            return false;
        Json* slot = put_container(Json::value_t::object);
        _stack.push_back({slot, nullptr});
        return true;
    }

    bool key(Json::string_t& k)
    {
        if (!withinStringLimit(k))
            return false;
        Frame& frame = _stack.back();
        auto& object = frame.node->get_ref<ObjectT&>();
        // ordered_map is a vector of pairs underneath.
        auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(object);
        // Small objects: the plain linear lookup is the fastest there is.
        if (!frame.index && object.size() < kIndexFrom) {
            _slot = &DocValues::setMember(*frame.node, k, nullptr);
            return true;
        }
        if (!frame.index) {
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            frame.index->reserve(object.size() * 2);
            for (std::size_t i = 0; i < object.size(); ++i)
                frame.index->emplace(members[i].first, i);
        }
        auto found = frame.index->find(k);
        if (found != frame.index->end()) {
            _slot = &members[found->second].second;
            *_slot = nullptr;
            return true;
        }
        frame.index->emplace(k, object.size());
        // Appending directly skips the duplicate scan the index has done.
        // The keys are const, so a plain vector growth would copy every
        // earlier member's whole subtree; grow by moving them instead.
        if (members.size() == members.capacity()) {
            std::vector<std::pair<const std::string, Json>> grown;
            grown.reserve(members.size() * 2);
            for (auto& [name, item] : members)
                grown.emplace_back(name, std::move(item));
            members.swap(grown);
        }
        members.emplace_back(std::move(k), nullptr);
        _slot = &members.back().second;
        return true;
    }

    bool end_object()
    {
        _stack.pop_back();
        --_depth;
        return true;
    }

    bool start_array(std::size_t)
    {
        if (!enter())
            return false;
        Json* slot = put_container(Json::value_t::array);
        _stack.push_back({slot, nullptr});
        return true;
    }

    bool end_array()
    {
        _stack.pop_back();
        --_depth;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        return fail(cleanMessage(e.what()));
    }

    const std::string& error() const { return _error; }

private:
    struct Frame {
        Json* node;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };
    static constexpr std::size_t kIndexFrom = 16;

    bool withinStringLimit(const std::string& text)
    {
        if (text.size() <= std::size_t(ProjectLoader::kMaxStringBytes))
            return true;
        return fail("a text of " + std::to_string(text.size()) + " bytes is longer than the "
                    + std::to_string(ProjectLoader::kMaxStringBytes) + " bytes a project may hold in one text");
    }

    bool enter()
    {
        if (++_depth > _maxDepth)
            return fail("the JSON is nested deeper than " + std::to_string(_maxDepth) + " levels");
        return true;
    }

    // Places a scalar where the parser is: the root, the next array item or
    // the value of the last key.
    bool put(Json&& value)
    {
        place(std::move(value));
        return true;
    }

    Json* put_container(Json::value_t type) { return place(Json(type)); }

    Json* place(Json&& value)
    {
        if (_stack.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Json& top = *_stack.back().node;
        if (top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *_slot = std::move(value);
        return _slot;
    }

    bool fail(std::string message)
    {
        if (_error.empty())
            _error = std::move(message);
        return false;
    }

    // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
    static std::string cleanMessage(std::string message)
    {
        if (!message.empty() && message.front() == '[') {
            auto close = message.find("] ");
            if (close != std::string::npos)
                message.erase(0, close + 2);
        }
        return message;
    }

    Json& _root;
    int _maxDepth;
    int _depth = 0;
    std::vector<Frame> _stack;
    Json* _slot = nullptr;
    std::string _error;
};

} // namespace

Json ProjectLoader::parseProjectJson(const QByteArray& text)
{
    Json root;
    BoundedDomBuilder builder(root, kMaxJsonDepth);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.constData());
    const bool ok = Json::sax_parse(begin, begin + text.size(), &builder);
    if (!ok) {
        // Free what was built so far before reporting.
        root = Json();
        throw ProjectLoadError("The project file is not valid JSON: " + builder.error());
    }
    if (!root.is_object())
        throw ProjectLoadError("The project file does not hold a JSON object at its top level");
    return root;
}
