/*
 * Finds element records in the working document and answers questions about single records. The
 * searches return pointers into the document itself, so an edit through one changes the document,
 * and the pointer holds only while the lists around the record keep their size. A search by id
 * widens in steps: elementById chooses pages through PageRefs::findPage, and elementOnPage walks
 * each one in pre-order up to the first match.
 */
#include "emulator/document/element_lookup.h"

#include "emulator/document/page_refs.h"

namespace ElementLookup {

namespace {

// Compares ids by their text form, so a numeric id 7 matches "7" while a real 7.0 matches only
// "7.0". Neither side is trimmed, and a record without an id never matches.
bool idMatches(const Json& element, std::string_view elementId)
{
    const Json* id = DocValues::member(element, "id");
    if (!id)
        return false;
    // Strings, the common case, compare without building a text.
    if (id->is_string())
        return id->get_ref<const std::string&>() == elementId;
    return DocValues::asText(*id) == elementId;
}

// Pre-order search that stops at the first match; the same order as
// walkElementDicts without building the whole list.
Json* findInElements(Json& elements, std::string_view elementId)
{
    return DocValues::findElement(elements, [elementId](Json& element) { return idMatches(element, elementId); });
}

} // namespace

std::vector<Json*> walkElementDicts(Json& elements)
{
    std::vector<Json*> result;
    DocValues::forEachElement(elements, [&result](Json& element) { result.push_back(&element); });
    return result;
}

std::vector<Json*> allProjectElements(Json& document)
{
    std::vector<Json*> result;
    Json* pages = DocValues::member(document, "pages");
    if (!pages || !pages->is_array())
        return result;
    for (Json& page : *pages)
        if (Json* elements = DocValues::member(page, "elements"))
            DocValues::forEachElement(*elements, [&result](Json& element) { result.push_back(&element); });
    return result;
}

Json* elementOnPage(Json& page, std::string_view elementId)
{
    Json* elements = DocValues::member(page, "elements");
    return elements ? findInElements(*elements, elementId) : nullptr;
}

Json* elementById(Json& document, std::string_view elementId, std::optional<std::string_view> pageId,
                  const OrderedIdSet& visiblePageIds)
{
    // A named page that is unknown or lacks the element does not end the search; it falls through
    // to the wider steps.
    if (pageId && !pageId->empty())
        if (Json* page = PageRefs::findPage(document, *pageId))
            if (Json* found = elementOnPage(*page, elementId))
                return found;
    for (const std::string& visible : visiblePageIds)
        if (Json* page = PageRefs::findPage(document, visible))
            if (Json* found = elementOnPage(*page, elementId))
                return found;
    Json* pages = DocValues::member(document, "pages");
    if (!pages || !pages->is_array())
        return nullptr;
    // Walks the pages directly rather than by reference, so pages without an id or name are
    // reached too.
    for (Json& page : *pages)
        if (Json* found = elementOnPage(page, elementId))
            return found;
    return nullptr;
}

std::string ownerPageId(const Json& element)
{
    const std::optional<std::string> owner = DocValues::memberText(element, "_owner_page_id");
    return owner ? DocValues::trimmed(*owner) : std::string();
}

bool elementBelongsToVisiblePage(const Json& element, const OrderedIdSet& visiblePageIds)
{
    const std::string owner = ownerPageId(element);
    // The set compares exactly and only the owner was trimmed, so the set must hold ids without
    // surrounding blanks.
    return owner.empty() || visiblePageIds.contains(owner);
}

bool isSliderElement(const Json& element)
{
    if (DocValues::memberText(element, "type") == "slider")
        return true;
    const Json* attributes = DocValues::member(element, "attributes");
    return attributes && DocValues::memberText(*attributes, "Type") == "Slider";
}

OrderedIdSet visiblePageIdsForLinkId(std::string_view currentPageId, const OrderedIdSet& openSubpageIds,
                                     const OrderedIdSet& viewportSubpageIds)
{
    OrderedIdSet result;
    const std::string current = DocValues::trimmed(currentPageId);
    if (!current.empty())
        result.insert(current);
    // insert drops repeats, so current " 1 ", open {2, 1} and viewport {3, 2} give 1, 2, 3.
    for (const std::string& id : openSubpageIds)
        result.insert(id);
    for (const std::string& id : viewportSubpageIds)
        result.insert(id);
    return result;
}

} // namespace ElementLookup
