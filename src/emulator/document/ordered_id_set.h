#pragma once
// A small set of ids that remembers the order of first insertion. Used for the
// pages that are visible at a time (the page on screen, the open sub-pages,
// the sub-pages shown inside scrolling viewports): lookups walk the pages in
// exactly that order, so the order is part of the meaning.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class OrderedIdSet {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    OrderedIdSet() = default;
    OrderedIdSet(std::initializer_list<std::string_view> ids)
    {
        for (std::string_view id : ids)
            insert(id);
    }

    // Adds `id` at the end unless it is already held; a repeated id keeps its
    // first position. Returns whether it was added.
    bool insert(std::string_view id)
    {
        if (_index.contains(id))
            return false;
        _order.emplace_back(id);
        _index.insert(_order.back());
        return true;
    }

    // Removes `id`; the others keep their relative order. Linear in the size,
    // which stays small (a handful of visible pages).
    bool erase(std::string_view id)
    {
        const auto found = _index.find(id);
        if (found == _index.end())
            return false;
        _index.erase(found);
        _order.erase(std::find(_order.begin(), _order.end(), id));
        return true;
    }

    // Asked for every element the feedback reaches, so it does not allocate.
    bool contains(std::string_view id) const { return _index.contains(id); }
    std::size_t size() const { return _order.size(); }
    bool empty() const { return _order.empty(); }
    void clear()
    {
        _order.clear();
        _index.clear();
    }

    // The id at position `i` in insertion order; `i` must be below size().
    const std::string& at(std::size_t i) const { return _order.at(i); }
    const std::vector<std::string>& ids() const { return _order; }
    const_iterator begin() const { return _order.begin(); }
    const_iterator end() const { return _order.end(); }

    friend bool operator==(const OrderedIdSet& a, const OrderedIdSet& b) { return a._order == b._order; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<std::string> _order;
    std::unordered_set<std::string, Hash, std::equal_to<>> _index;
};
