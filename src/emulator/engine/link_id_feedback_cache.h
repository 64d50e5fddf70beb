#pragma once
// The last update record the controller sent for each link identifier, kept
// so that a page shown later starts from the controller's values. Iterated in
// the order the link identifiers first arrived (a later record for the same
// link identifier replaces the stored one and keeps its place): that is the
// order a page change replays them in.
//
// A controller can name any number of link identifiers, a buggy one names new
// ones without end, and the panel runs for months: the cache holds at most
// kMaxLinkIds link identifiers and about kMaxBytes of records. Past either,
// the entry stored longest ago goes first (the link identifier whose last
// value is the oldest), so the values a controller keeps sending stay while
// those it sent once make room. Every operation is a hash lookup plus list
// splices: a message of many updates costs the same with a full cache as
// with an empty one.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/json.h"

class LinkIdFeedbackCache {
    struct Entry;

public:
    // Far above the link identifiers of any real project (a few hundred to
    // a few thousand), small enough that the cache stays a few megabytes.
    static constexpr std::size_t kMaxLinkIds = 10000;
    // What the records may take together, as approximateBytes counts them.
    // Ten thousand ordinary records take about 2 MiB; this leaves room for
    // records with long texts, while a controller that sends megabyte values
    // under new link identifiers cannot make the cache grow past it.
    static constexpr std::size_t kMaxBytes = 16u * 1024 * 1024;

    // Stores `record` under `linkId`: a new link identifier goes to the end
    // of the cache order, a known one keeps its place and gets the record.
    // Then drops the entries stored longest ago while the cache is past one
    // of its bounds; the entry just stored always stays.
    void store(const std::string& linkId, Json record);

    const Json* find(std::string_view linkId) const;
    bool contains(std::string_view linkId) const { return find(linkId) != nullptr; }
    // The record of `linkId`; throws std::out_of_range when there is none.
    const Json& at(std::string_view linkId) const;
    // Where `linkId` stands in the cache order: a smaller position comes
    // first. Positions are never reused, so an entry stored after a given
    // moment has a position at or past nextPosition() of that moment.
    std::optional<std::uint64_t> position(std::string_view linkId) const;
    std::uint64_t nextPosition() const { return _nextPosition; }

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    // The bytes the entries take, as approximateBytes counts them.
    std::size_t bytes() const { return _bytes; }
    void clear();

    // The memory a stored value takes, roughly: its nodes, its texts and its
    // keys. Linear in the size of the value, which was just copied anyway.
    static std::size_t approximateBytes(const Json& value);

    // The entries in cache order; key() is the link identifier, the value
    // its record.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Json;
        using difference_type = std::ptrdiff_t;
        using pointer = const Json*;
        using reference = const Json&;

        const_iterator() = default;
        const std::string& key() const { return _at->linkId; }
        const Json& value() const { return _at->record; }
        const Json& operator*() const { return _at->record; }
        const Json* operator->() const { return &_at->record; }
        const_iterator& operator++()
        {
            ++_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++_at;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class LinkIdFeedbackCache;
        explicit const_iterator(std::list<Entry>::const_iterator at) : _at(at) {}
        std::list<Entry>::const_iterator _at;
    };
    const_iterator begin() const { return const_iterator(_entries.begin()); }
    const_iterator end() const { return const_iterator(_entries.end()); }

private:
    struct Entry {
        std::string linkId;
        Json record;
        std::uint64_t position = 0;
        std::size_t bytes = 0;
        std::list<Entry*>::iterator byAge;
    };
    void _dropOldest();

    // Cache order; the nodes never move, so the index's keys can view the
    // link identifiers they hold.
    std::list<Entry> _entries;
    // Stored longest ago first.
    std::list<Entry*> _byAge;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> _index;
    std::uint64_t _nextPosition = 0;
    std::size_t _bytes = 0;
};

// Not a JSON value: without this, Json's converting constructor would take
// the cache for a list of its records (`const Json& c = cache;` compiles and
// copies every record into an array).
void to_json(Json&, const LinkIdFeedbackCache&) = delete;
