#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

Json& JsonMaps::setMember(Json& map, std::string_view key, Json value)
{
    if (map.is_null())
        map = Json::object();
    auto& object = map.get_ref<Json::object_t&>();
    const auto existing = std::find_if(object.begin(), object.end(), [key](const auto& item) { return item.first == key; });
    if (existing != object.end()) {
        existing->second = std::move(value);
        return existing->second;
    }
    reserveOneMore(object);
    object.emplace_back(std::string(key), std::move(value));
    return object.back().second;
}

void JsonMaps::reserveOneMore(Json::object_t& object)
{
    if (object.size() < object.capacity())
        return;
    Json::object_t grown;
    grown.reserve(std::max<std::size_t>(4, object.size() * 2));
    for (auto& [name, item] : object)
        grown.emplace_back(name, std::move(item));
    object.swap(grown);
}

// Writing.

namespace {

using Serializer = nlohmann::detail::serializer<Json>;
using OutputAdapter = nlohmann::detail::output_adapter_t<char>;

// nlohmann's serializer writes scalars (texts escaped, numbers in their
// shortest form) without recursion; only its maps and lists recurse. So the
// writer lays out the containers itself and hands it the scalars.
void writeWith(const Json& root, OutputAdapter out, JsonText::Layout layout, bool replaceBadUtf8)
{
    constexpr unsigned kIndentStep = 2;
    const bool pretty = layout == JsonText::Layout::Pretty;
    Serializer scalars(out, ' ',
                       replaceBadUtf8 ? Json::error_handler_t::replace : Json::error_handler_t::strict);
    // Keys are escaped by writing them as a text value; one scratch value
    // keeps its buffer from key to key.
    Json key = Json::string_t();
    std::string indent;

    struct Frame {
        const Json* node;
        std::size_t next;
    };
    std::vector<Frame> stack;

    auto newLine = [&](std::size_t depth) {
        const std::size_t width = std::min(depth, JsonText::kMaxIndentLevels) * kIndentStep;
        if (indent.size() < width)
            indent.resize(std::max(width, indent.size() * 2), ' ');
        out->write_character('\n');
        out->write_characters(indent.data(), width);
    };
    // Writes a scalar or an empty container whole, or opens a container and
    // leaves its members to the loop.
    auto begin = [&](const Json& value) {
        if (value.is_object() || value.is_array()) {
            const bool object = value.is_object();
            if (value.empty()) {
                out->write_characters(object ? "{}" : "[]", 2);
                return;
            }
            out->write_character(object ? '{' : '[');
            stack.push_back({&value, 0});
            return;
        }
        scalars.dump(value, pretty, false, kIndentStep,
                     unsigned(std::min(stack.size(), JsonText::kMaxIndentLevels) * kIndentStep));
    };

    begin(root);
    while (!stack.empty()) {
        const std::size_t depth = stack.size();
        Frame& frame = stack.back();
        const Json& node = *frame.node;
        const bool object = node.is_object();
        if (frame.next == node.size()) {
            stack.pop_back();
            if (pretty)
                newLine(depth - 1);
            out->write_character(object ? '}' : ']');
            continue;
        }
        if (frame.next > 0)
            out->write_character(',');
        if (pretty)
            newLine(depth);
        const std::size_t at = frame.next++;
        if (object) {
            // ordered_map is a vector of pairs underneath.
            const auto& members =
                static_cast<const std::vector<std::pair<const std::string, Json>>&>(node.get_ref<const Json::object_t&>());
            const auto& member = members[at];
            key.get_ref<Json::string_t&>().assign(member.first);
            scalars.dump(key, false, false, 0);
            out->write_characters(pretty ? ": " : ":", pretty ? 2 : 1);
            begin(member.second); // may grow the stack: `frame` is not used after this
        } else {
            begin(node.get_ref<const Json::array_t&>()[at]);
        }
    }
}

} // namespace

void JsonText::write(const Json& value, std::string& out, Layout layout, bool replaceBadUtf8)
{
    writeWith(value, nlohmann::detail::output_adapter<char, std::string>(out), layout, replaceBadUtf8);
}

void JsonText::write(const Json& value, std::ostream& out, Layout layout, bool replaceBadUtf8)
{
    writeWith(value, nlohmann::detail::output_adapter<char>(out), layout, replaceBadUtf8);
}

std::string JsonText::dump(const Json& value, Layout layout, bool replaceBadUtf8)
{
    std::string text;
    write(value, text, layout, replaceBadUtf8);
    return text;
}

// Decoding.
//
// nlohmann's own DOM builder inserts every key of an ordered map with a linear
// search for duplicates, which turns an object with a few hundred thousand
// keys into minutes of work. This builder keeps the same result (document
// order, the last duplicate wins in the first one's place) but indexes large
// objects, and it bounds the nesting depth so hostile input cannot push the
// later tree walks into unbounded work.

namespace {

using ObjectT = Json::object_t;

class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, const JsonDecode::Limits& limits) : _root(root), _limits(limits) {}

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
            _slot = &JsonMaps::setMember(*frame.node, k, nullptr);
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
        JsonMaps::reserveOneMore(object);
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
        if (text.size() <= _limits.maxStringBytes)
            return true;
        return fail("a text of " + std::to_string(text.size()) + " bytes is longer than the "
                    + std::to_string(_limits.maxStringBytes) + " bytes " + _limits.holder + " may hold in one text");
    }

    bool enter()
    {
        if (++_depth > _limits.maxDepth)
            return fail("the JSON is nested deeper than " + std::to_string(_limits.maxDepth) + " levels");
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
    const JsonDecode::Limits& _limits;
    int _depth = 0;
    std::vector<Frame> _stack;
    Json* _slot = nullptr;
    std::string _error;
};

} // namespace

Json JsonDecode::decode(const QByteArray& text, const Limits& limits)
{
    Json root;
    BoundedDomBuilder builder(root, limits);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.constData());
    if (!Json::sax_parse(begin, begin + text.size(), &builder)) {
        // Free what was built so far before reporting.
        root = Json();
        throw Error(builder.error());
    }
    return root;
}
