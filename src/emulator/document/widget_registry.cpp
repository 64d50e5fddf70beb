/*
 * Stores the live element records per page with their rebuild callbacks, finds them by id and runs
 * the callbacks on request. Pages and the entries within them are each held twice, in a map for
 * lookup and a vector for order, and every change has to keep the two in step. Callbacks may
 * re-enter the registry, so the refresh methods copy a callback before running it and do not touch
 * the old entry afterwards. The walk over live elements likewise holds indexes rather than
 * container iterators and looks the page up again at each step.
 */
#include "emulator/document/widget_registry.h"

#include <algorithm>

void EmulatorWidgetRegistry::registerElement(const std::string& pageId, const std::string& elementId,
                                             std::function<void()> rebuild, Json* element)
{
    // Only a record that is a map can carry the owner; setMember keeps every
    // pointer into the record's children valid while the record grows.
    if (element && element->is_object())
        DocValues::setMember(*element, "_owner_page_id", pageId);

    auto found = _pages.find(pageId);
    if (found == _pages.end()) {
        found = _pages.emplace(pageId, PageEntries{}).first;
        _pageOrder.push_back(pageId);
        ++_generation;
    }
    PageEntries& entries = found->second;
    // try_emplace leaves an existing entry untouched, so an id enters the order vector once
    // however often it registers.
    auto [slot, inserted] = entries.entries.try_emplace(elementId);
    if (inserted)
        entries.order.push_back(elementId);
    // Must run before the assignment below, which overwrites the old record pointer. The first
    // element of a new page raises the counter by two, so compare generations for equality only.
    if (inserted || slot->second.element != element)
        ++_generation;
    slot->second = Entry{std::move(rebuild), element};
}

const EmulatorWidgetRegistry::PageEntries* EmulatorWidgetRegistry::page(std::string_view pageId) const
{
    const auto found = _pages.find(pageId);
    return found == _pages.end() ? nullptr : &found->second;
}

const EmulatorWidgetRegistry::Entry* EmulatorWidgetRegistry::entryOn(const PageEntries* entries,
                                                                     std::string_view elementId)
{
    // Accepts null so that the result of page() can be passed straight in.
    if (!entries)
        return nullptr;
    const auto found = entries->entries.find(elementId);
    return found == entries->entries.end() ? nullptr : &found->second;
}

const EmulatorWidgetRegistry::Entry* EmulatorWidgetRegistry::lookup(std::string_view elementId,
                                                                    std::optional<std::string_view> preferredPageId,
                                                                    const OrderedIdSet* visiblePageIds) const
{
    // The preferred page need not be in the visible set. With "B" preferred and A, C visible, an
    // entry on B wins; if B has none, A and then C are tried.
    if (preferredPageId && !preferredPageId->empty())
        if (const Entry* entry = entryOn(page(*preferredPageId), elementId))
            return entry;
    // A null set means all registered pages, while an empty set means none and finds nothing
    // beyond the preferred page.
    const std::vector<std::string>& order = visiblePageIds ? visiblePageIds->ids() : _pageOrder;
    for (const std::string& pageId : order)
        if (const Entry* entry = entryOn(page(pageId), elementId))
            return entry;
    return nullptr;
}

bool EmulatorWidgetRegistry::refreshElement(std::string_view elementId, std::optional<std::string_view> preferPageId,
                                            const OrderedIdSet* visiblePageIds)
{
    const Entry* entry = lookup(elementId, preferPageId, visiblePageIds);
    if (!entry)
        return false;
    // The callback may register again (replacing this very entry) or purge
    // the page; a copy keeps it alive while it runs.
    const std::function<void()> rebuild = entry->rebuild;
    // Calling an empty std::function would throw. The result is true even then, since it reports
    // that an entry was found.
    if (rebuild)
        rebuild();
    return true;
}

int EmulatorWidgetRegistry::refreshOnVisiblePages(std::string_view elementId, const OrderedIdSet& visiblePageIds)
{
    // The set may belong to a caller whose state a callback changes, and the
    // element id may point into a record a callback rewrites: both are copied
    // and the set is walked by index with its size checked at every step.
    const std::string id(elementId);
    int called = 0;
    for (std::size_t i = 0; i < visiblePageIds.size(); ++i) {
        // Looked up afresh for each page, because the previous callback may have purged this page
        // or replaced its entry.
        const Entry* entry = entryOn(page(visiblePageIds.at(i)), id);
        if (!entry || !entry->rebuild)
            continue;
        const std::function<void()> rebuild = entry->rebuild;
        rebuild();
        ++called;
    }
    return called;
}

EmulatorWidgetRegistry::LiveElements EmulatorWidgetRegistry::liveElementsOnPages(const OrderedIdSet& pageIds) const
{
    return LiveElements(this, pageIds.ids());
}

EmulatorWidgetRegistry::LiveElements EmulatorWidgetRegistry::liveElementsOnPages(std::vector<std::string> pageIds) const
{
    return LiveElements(this, std::move(pageIds));
}

void EmulatorWidgetRegistry::purgePage(std::string_view pageId)
{
    const auto found = _pages.find(pageId);
    if (found == _pages.end())
        return;
    _pages.erase(found);
    // The find cannot miss, as each page in the map is also in the order vector; erasing end()
    // would be undefined.
    _pageOrder.erase(std::find(_pageOrder.begin(), _pageOrder.end(), pageId));
    ++_generation;
}

void EmulatorWidgetRegistry::clear()
{
    _pages.clear();
    _pageOrder.clear();
    // Counted up rather than reset, so a generation remembered from before the clear cannot match
    // again.
    ++_generation;
}

void EmulatorWidgetRegistry::LiveElements::iterator::advance()
{
    // Null is what the end comparison tests, so a walk that runs out below ends here.
    _current = nullptr;
    if (!_range)
        return;
    const std::vector<std::string>& pageIds = _range->_pageIds;
    while (_pageIndex < pageIds.size()) {
        const PageEntries* entries = _range->_registry->page(pageIds[_pageIndex]);
        while (entries && _entryIndex < entries->order.size()) {
            // The index moves past the entry before it is yielded, so the next call resumes after
            // it. Pages with two and one entries stop at (page, index) (0,1), (0,2) and (1,1),
            // then end.
            const Entry* entry = entryOn(entries, entries->order[_entryIndex++]);
            // Entries without a record are skipped, so dereferencing before the end always has a
            // target.
            if (entry && entry->element) {
                _current = entry->element;
                return;
            }
        }
        ++_pageIndex;
        _entryIndex = 0;
    }
}

std::vector<Json*> EmulatorWidgetRegistry::LiveElements::toVector() const
{
    // The list is fixed once built: later registrations do not appear in it, and its pointers are
    // only as good as the records they point to.
    std::vector<Json*> result;
    for (Json& element : *this)
        result.push_back(&element);
    return result;
}
