/*
 * Turns a page reference, which may be an id or a name, into a page record or its canonical id.
 * Every lookup ends in findPageIn, which trims the reference and returns the first page that
 * matches, or null for a blank reference.
 */
#include "emulator/document/page_refs.h"

namespace {

// Shared by the const and the mutable lookup; `DocumentT` is Json or const Json.
template <typename DocumentT>
auto* findPageIn(DocumentT& document, std::string_view reference)
{
    using PagePtr = decltype(&document);
    const std::string wanted = DocValues::trimmed(reference);
    if (wanted.empty())
        return PagePtr{nullptr};
    auto* pages = DocValues::member(document, "pages");
    if (!pages || !pages->is_array())
        return PagePtr{nullptr};
    for (auto& page : *pages) {
        if (!page.is_object())
            continue;
        // Both keys are tested page by page, so an earlier page named "2" wins over a later page
        // whose id is "2". The page's own texts are not trimmed.
        if (DocValues::memberText(page, "id") == wanted || DocValues::memberText(page, "name") == wanted)
            return &page;
    }
    return PagePtr{nullptr};
}

} // namespace

std::optional<std::string> PageRefs::canonicalId(const Json& page)
{
    // The id comes first; an empty one gives way to the name.
    for (const char* key : {"id", "name"}) {
        std::optional<std::string> text = DocValues::memberText(page, key);
        if (text && !text->empty())
            return text;
    }
    return std::nullopt;
}

Json* PageRefs::findPage(Json& document, std::string_view reference)
{
    return findPageIn(document, reference);
}

const Json* PageRefs::findPage(const Json& document, std::string_view reference)
{
    return findPageIn(document, reference);
}

bool PageRefs::isSubpage(const Json& page)
{
    // A false flag does not settle it: the name prefix below still counts.
    if (DocValues::isFlag(DocValues::member(page, "is_subpage")))
        return true;
    const std::optional<std::string> name = DocValues::memberText(page, "name");
    return name && name->starts_with("SubPage");
}

std::optional<std::string> PageRefs::resolve(const Json& document, std::string_view reference)
{
    const Json* page = findPage(document, reference);
    return page ? canonicalId(*page) : std::nullopt;
}

// Same lookup as findPage; isSubpage is not consulted, so an ordinary page can be returned.
Json* PageRefs::findSubpageForScrolling(Json& document, std::string_view reference)
{
    return findPage(document, reference);
}

const Json* PageRefs::findSubpageForScrolling(const Json& document, std::string_view reference)
{
    return findPage(document, reference);
}
