#pragma once
// Page lookup by reference. A reference (navigation target, sub-page to show,
// scrolling viewport content) names a page by its id or, failing that, by its
// name, so designers may use either wherever a page is expected.

#include <optional>
#include <string>
#include <string_view>

#include "common/doc_values.h"

class PageRefs {
public:
    // The page's "id" as text when present and non-empty, else its "name" as
    // text when present and non-empty, else nothing.
    static std::optional<std::string> canonicalId(const Json& page);

    // The first map of the document's "pages" whose "id" text or "name" text
    // equals the trimmed reference exactly; nullptr for an empty reference,
    // when nothing matches or when "pages" is missing or not a list.
    static Json* findPage(Json& document, std::string_view reference);
    static const Json* findPage(const Json& document, std::string_view reference);

    // A sub-page has "is_subpage" true (the JSON value, not a text) or a name
    // starting with "SubPage" (case-sensitive).
    static bool isSubpage(const Json& page);

    // The canonical id of the page the reference names.
    static std::optional<std::string> resolve(const Json& document, std::string_view reference);

    // A scrolling viewport may show any page, sub-page or not, so this is
    // findPage under the name its callers use.
    static Json* findSubpageForScrolling(Json& document, std::string_view reference);
    static const Json* findSubpageForScrolling(const Json& document, std::string_view reference);
};
