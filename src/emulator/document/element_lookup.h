#pragma once
// Walks of the working document that find element records: the flattening of
// element lists, the search of an element by id with the visible pages first,
// and the few questions the engine asks about one record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/doc_values.h"
#include "emulator/document/ordered_id_set.h"

namespace ElementLookup {

// The element records of `elements` in pre-order: each record, then the
// flattening of its "children", then its next sibling. Entries that are not
// maps are skipped at every depth; a missing or non-list "children" is empty.
// Iterative, so any depth is fine. The pointers stay valid while no list of
// the walked tree changes size.
std::vector<Json*> walkElementDicts(Json& elements);

// The flattening of every page's "elements", page by page in document order.
std::vector<Json*> allProjectElements(Json& document);

// The element whose "id" as text equals `elementId`: first on the page that
// `pageId` names (when given and found), then on each visible page in the
// set's order, then anywhere in the project. nullptr when none matches.
Json* elementById(Json& document, std::string_view elementId, std::optional<std::string_view> pageId,
                  const OrderedIdSet& visiblePageIds);

// The first record of the flattening of `page`'s "elements" whose id matches.
Json* elementOnPage(Json& page, std::string_view elementId);

// The record's "_owner_page_id" as trimmed text; "" when absent.
std::string ownerPageId(const Json& element);

// An element that was never registered belongs everywhere; otherwise its
// owner page must be visible.
bool elementBelongsToVisiblePage(const Json& element, const OrderedIdSet& visiblePageIds);

// "type" "slider", or the designer's attribute "Type" "Slider".
bool isSliderElement(const Json& element);

// The pages whose elements the controller feedback reaches: the trimmed
// current page (when not empty), then the open sub-pages, then the sub-pages
// shown in scrolling viewports; a repeated id keeps its first position.
OrderedIdSet visiblePageIdsForLinkId(std::string_view currentPageId, const OrderedIdSet& openSubpageIds,
                                     const OrderedIdSet& viewportSubpageIds);

} // namespace ElementLookup
