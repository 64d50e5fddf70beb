#pragma once
// The element registry: for every page layer on screen, the element records
// the canvas built for it, each with the callback that rebuilds its widget.
// The action engine and the controller feedback find live elements here and
// have them redrawn after changing their records in the working document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/doc_values.h"
#include "emulator/document/ordered_id_set.h"

class EmulatorWidgetRegistry {
public:
    struct Entry {
        std::function<void()> rebuild;
        // The live record of the working document, not a copy. The document
        // outlives the registry (both belong to the running screen).
        Json* element = nullptr;
    };

    // Lazy sequence of the element records registered under a list of pages;
    // see liveElementsOnPages.
    class LiveElements;

    // Named registerElement because `register` is a C++ keyword. Sets the
    // record's "_owner_page_id" to `pageId` and stores the entry under
    // (pageId, elementId). A new page goes to the end of the page order; an
    // element registered again on the same page replaces its entry in place,
    // keeping its position.
    void registerElement(const std::string& pageId, const std::string& elementId,
                         std::function<void()> rebuild, Json* element);

    // The entry of `elementId`: under the preferred page when that is given,
    // non-empty and holds one; else, without a visible-page set, under the
    // first page in registration order that holds one; else under the first
    // page of the set, in its order, that holds one. nullptr when none.
    // The pointer stays valid until the registry changes.
    const Entry* lookup(std::string_view elementId, std::optional<std::string_view> preferredPageId = std::nullopt,
                        const OrderedIdSet* visiblePageIds = nullptr) const;

    // Calls the rebuild callback of the entry lookup() gives. Returns whether
    // there was one. The callback may change the registry (register, purge).
    bool refreshElement(std::string_view elementId, std::optional<std::string_view> preferPageId = std::nullopt,
                        const OrderedIdSet* visiblePageIds = nullptr);

    // Calls the rebuild callback of the element's entry under every page of
    // the set, in the set's order. Returns how many callbacks were called.
    int refreshOnVisiblePages(std::string_view elementId, const OrderedIdSet& visiblePageIds);

    // The element records of every entry under the listed pages: page by page
    // in the list's order, each page's entries in registration order. Read
    // lazily; see LiveElements for changes made while it is consumed.
    LiveElements liveElementsOnPages(const OrderedIdSet& pageIds) const;
    LiveElements liveElementsOnPages(std::vector<std::string> pageIds) const;

    // Drops the entries of one page (a sub-page that is hidden).
    void purgePage(std::string_view pageId);
    // Drops every entry (the page on screen changed).
    void clear();

    bool empty() const { return _pageOrder.empty(); }
    // Changes whenever the set of registered records changes (a page or an
    // entry added or dropped, an entry pointing at another record); a
    // rebuild that registers the same record again leaves it alone. Lets
    // callers keep indexes of the live records.
    std::uint64_t generation() const { return _generation; }
    // Registered page ids in registration order.
    const std::vector<std::string>& pageIds() const { return _pageOrder; }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename T>
    using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

    // One page's entries: the map gives O(1) lookup by element id, the vector
    // keeps the registration order.
    struct PageEntries {
        std::vector<std::string> order;
        StringMap<Entry> entries;
    };

    const PageEntries* page(std::string_view pageId) const;
    static const Entry* entryOn(const PageEntries* entries, std::string_view elementId);

    std::vector<std::string> _pageOrder;
    StringMap<PageEntries> _pages;
    std::uint64_t _generation = 0;
};

// A single-pass range over element records (Json&). The range keeps its own
// copy of the page ids and, at every step, looks the current page and
// position up in the registry again, so changing the registry while the range
// is consumed never invalidates it: a page purged or cleared meanwhile yields
// nothing more, entries appended to a page not yet finished are still yielded,
// an entry replaced in place yields the new record, and removal of earlier
// entries can make the walk skip. The registry itself must outlive the range.
class EmulatorWidgetRegistry::LiveElements {
public:
    class iterator {
    public:
        using iterator_concept = std::input_iterator_tag;
        using value_type = Json;
        using difference_type = std::ptrdiff_t;
        using reference = Json&;

        iterator() = default;
        Json& operator*() const { return *_current; }
        Json* operator->() const { return _current; }
        iterator& operator++()
        {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return it._current == nullptr; }

    private:
        friend class LiveElements;
        explicit iterator(const LiveElements* range) : _range(range) { advance(); }
        void advance();

        const LiveElements* _range = nullptr;
        std::size_t _pageIndex = 0;
        std::size_t _entryIndex = 0;
        Json* _current = nullptr;
    };

    iterator begin() const { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

    // Consumes the rest of a fresh walk into a list.
    std::vector<Json*> toVector() const;

private:
    friend class EmulatorWidgetRegistry;
    LiveElements(const EmulatorWidgetRegistry* registry, std::vector<std::string> pageIds)
        : _registry(registry), _pageIds(std::move(pageIds))
    {
    }

    const EmulatorWidgetRegistry* _registry;
    std::vector<std::string> _pageIds;
};
