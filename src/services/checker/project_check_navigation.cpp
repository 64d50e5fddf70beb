// Navigation: what the action lists and viewports point at, and which pages
// nothing ever shows.

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "emulator/document/page_refs.h"
#include "services/checker/project_check_parts.h"
#include "services/checker/project_check_walk.h"

namespace ProjectCheck {

namespace {

// The page "start_page" picks as the canvas compares it: with the "id" and
// "name" values as stored (a page whose id is a number does not match by
// id). Without a match the canvas opens the first page.
const Json* pickedStartPage(const Json& pages, const std::string& startText)
{
    if (startText.empty())
        return nullptr;
    for (const Json& page : pages) {
        if (!page.is_object())
            continue;
        for (const char* key : {"id", "name"}) {
            const Json* value = DocValues::member(page, key);
            if (value && value->is_string() && value->get_ref<const std::string&>() == startText)
                return &page;
        }
    }
    return nullptr;
}

// PageRefs::findPage for many references at once: the first page, in list
// order, whose "id" text or "name" text equals the trimmed reference. One
// pass over the pages instead of one per reference.
class PageIndex {
public:
    explicit PageIndex(const Json& pages)
    {
        for (const Json& page : pages) {
            if (!page.is_object())
                continue;
            for (const char* key : {"id", "name"}) {
                if (auto text = DocValues::memberText(page, key))
                    _pages.try_emplace(*text, &page);
            }
        }
    }

    const Json* find(const std::string& reference) const
    {
        const std::string key = DocValues::trimmed(reference);
        if (key.empty())
            return nullptr;
        const auto found = _pages.find(key);
        return found == _pages.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string, const Json*> _pages;
};

// How a finding names a page: its id, and its name when that differs.
std::string pageLabel(const Json& page)
{
    const std::string id = PageRefs::canonicalId(page).value_or("");
    const std::string name = DocValues::textOr(page, "name", "");
    return name.empty() || name == id ? inQuotes(id) : inQuotes(id) + " (" + name + ")";
}

} // namespace

void checkNavigation(const Json& document, std::vector<Finding>& findings)
{
    const Json* pagesValue = DocValues::member(document, "pages");
    static const Json kNoPages = Json::array();
    const Json& pages = pagesValue && pagesValue->is_array() ? *pagesValue : kNoPages;
    if (pages.empty()) {
        findings.push_back({Severity::Error, "no-pages", {}, "the project has no pages: the panel stays black"});
        return;
    }

    std::set<const Json*> reached;
    const std::string startText = DocValues::textOr(document, "start_page", "");
    const Json* picked = pickedStartPage(pages, startText);
    const Json* start = picked ? picked : &pages.front();
    reached.insert(start);
    if (!startText.empty() && !picked)
        findings.push_back({Severity::Warning, "start-page", {},
                            "start_page " + inQuotes(startText) + " names no page exactly: the first page, "
                                + (start->is_object() ? pageLabel(*start) : std::string("?")) + ", opens first"});
    if (start->is_object() && PageRefs::isSubpage(*start))
        findings.push_back({Severity::Warning, "start-page", pageLocation(*start),
                            "the start page is a sub-page: it opens as a full page, with nothing under it"});

    const PageIndex index(pages);
    // Targets first, so that hiding a page some action opens as a sub-page
    // is not reported as the wrong kind of page.
    std::set<const Json*> openedAsSubpage;
    forEachActionRecord(document, [&](const Json& record, const Where&) {
        if (DocValues::textOr(record, "property", "") == "SHOW_SUBPAGE") {
            if (const Json* page = index.find(DocValues::textOr(record, "value", "")))
                openedAsSubpage.insert(page);
        }
    });

    // Element ids anywhere in the project, for the targets of element actions.
    std::unordered_set<std::string> elementIds;
    forEachElement(document, [&](const Json&, const Json& element, const Where&) {
        if (auto id = DocValues::memberText(element, "id"))
            elementIds.insert(*id);
    });

    forEachActionRecord(document, [&](const Json& record, const Where& where) {
        if (DocValues::textOr(record, "type", "") == "CONDITION")
            return;
        const std::string property = DocValues::textOr(record, "property", "");
        const std::string value = DocValues::trimmed(DocValues::textOr(record, "value", ""));
        if (property == "SHOW" || property == "SHOW_SUBPAGE" || property == "HIDE" || property == "HIDE_SUBPAGE") {
            if (property == "SHOW" && value == "PREVIOUS_PAGE")
                return;
            if (value.empty()) {
                findings.push_back({Severity::Error, "target-missing", where(),
                                    property + " names no page: it does nothing"});
                return;
            }
            const Json* target = index.find(value);
            if (!target || !PageRefs::canonicalId(*target)) {
                findings.push_back({Severity::Error, "target-missing", where(),
                                    property + " " + inQuotes(value) + ": no page has that id or name"});
                return;
            }
            if (property == "SHOW" || property == "SHOW_SUBPAGE")
                reached.insert(target);
            if (property == "SHOW_SUBPAGE" && !PageRefs::isSubpage(*target))
                findings.push_back({Severity::Warning, "target-kind", where(),
                                    "SHOW_SUBPAGE " + inQuotes(value) + " opens the page " + pageLabel(*target)
                                        + ", which is not a sub-page, over the current page; SHOW switches to it"});
            else if (property != "SHOW" && property != "SHOW_SUBPAGE" && !PageRefs::isSubpage(*target)
                     && !openedAsSubpage.count(target))
                findings.push_back({Severity::Warning, "target-kind", where(),
                                    property + " " + inQuotes(value) + " hides only a sub-page, and "
                                        + pageLabel(*target) + " is a page that no action opens as one"});
            return;
        }
        // Every other record changes an element: the acting one, or the
        // one its target names anywhere in the project.
        const std::string target = DocValues::textOr(record, "target", "");
        if (!target.empty() && !elementIds.count(target))
            findings.push_back({Severity::Error, "action-target-missing", where(),
                                (property.empty() ? std::string("the action") : inQuotes(property)) + " aims at "
                                    + inQuotes(target) + ", and no element has that id: it is skipped"});
    });

    // Viewports: what each scrolling element shows.
    forEachElement(document, [&](const Json& page, const Json& element, const Where& where) {
        if (DocValues::textOr(element, "type", "motion") != "scrolling")
            return;
        const Json* attributes = DocValues::member(element, "attributes");
        const std::string shown =
            DocValues::trimmed(attributes ? DocValues::textOr(*attributes, "SubPage Show", "") : "");
        if (shown.empty()) {
            findings.push_back({Severity::Warning, "viewport-missing", where(),
                                "the scrolling element shows no page (\"SubPage Show\" is empty)"});
            return;
        }
        // A viewport may show any page, as PageRefs::findSubpageForScrolling says.
        const Json* target = index.find(shown);
        if (!target) {
            findings.push_back({Severity::Error, "viewport-missing", where(),
                                "the scrolling element shows " + inQuotes(shown) + ": no page has that id or name"});
            return;
        }
        reached.insert(target);
        if (target == &page)
            findings.push_back({Severity::Error, "viewport-self", where(),
                                "the scrolling element shows its own page: the copy inside it is empty"});
    });

    for (const Json& page : pages) {
        if (!page.is_object() || reached.count(&page))
            continue;
        if (!DocValues::trimmed(DocValues::textOr(page, "link_id", "")).empty())
            continue;
        findings.push_back({Severity::Warning, "page-unreachable", pageLocation(page),
                            "no one can reach this page: it is not the start page, no action shows it, "
                            "no viewport holds it and it has no link_id"});
    }
}

} // namespace ProjectCheck
