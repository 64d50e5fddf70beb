#include "services/checker/project_check_walk.h"

#include <utility>
#include <vector>

#include <QDir>

#include "emulator/document/page_refs.h"

namespace ProjectCheck {

Location pageLocation(const Json& page)
{
    Location location;
    location.pageId = PageRefs::canonicalId(page).value_or("");
    location.pageName = DocValues::textOr(page, "name", "");
    return location;
}

Location elementLocation(const Json& page, const Json& element, const std::string& indexPath)
{
    Location location = pageLocation(page);
    const std::string id = DocValues::trimmed(DocValues::textOr(element, "id", ""));
    location.elementId = id.empty() ? "#" + indexPath : id;
    return location;
}

void forEachElementOnPage(const Json& page,
                          const std::function<void(const Json& element, const std::string& indexPath)>& visit)
{
    // Elements nest to any depth through "children": our own stack, in the
    // pre-order a recursive walk would take.
    std::vector<std::pair<const Json*, std::string>> pending;
    auto pushList = [&pending](const Json& owner, const char* key, const std::string& prefix) {
        const Json* list = DocValues::member(owner, key);
        if (!list || !list->is_array())
            return;
        for (std::size_t i = list->size(); i-- > 0;)
            pending.emplace_back(&(*list)[i], prefix.empty() ? std::to_string(i) : prefix + "." + std::to_string(i));
    };
    pushList(page, "elements", "");
    while (!pending.empty()) {
        auto [element, path] = std::move(pending.back());
        pending.pop_back();
        if (!element->is_object())
            continue;
        visit(*element, path);
        pushList(*element, "children", path);
    }
}

void forEachPage(const Json& document, const std::function<void(const Json& page)>& visit)
{
    const Json* pages = DocValues::member(document, "pages");
    if (!pages || !pages->is_array())
        return;
    for (const Json& page : *pages) {
        if (page.is_object())
            visit(page);
    }
}

void forEachStyle(const Json& document,
                  const std::function<void(const Json& page, const Location& location, const Json& style)>& visit)
{
    forEachPage(document, [&](const Json& page) {
        forEachElementOnPage(page, [&](const Json& element, const std::string& indexPath) {
            const Json* states = DocValues::member(element, "states");
            if (!states || !states->is_object())
                return;
            for (const auto& [key, style] : states->items()) {
                if (!style.is_object())
                    continue;
                Location location = elementLocation(page, element, indexPath);
                location.state = key;
                visit(page, location, style);
            }
        });
    });
}

void forEachAction(const Json& owner, const std::string& listKey,
                   const std::function<void(const Json& record, const std::string& path)>& visit)
{
    std::vector<std::pair<const Json*, std::string>> pending;
    auto pushList = [&pending](const Json* list, const std::string& prefix) {
        if (!list || !list->is_array())
            return;
        for (std::size_t i = list->size(); i-- > 0;)
            pending.emplace_back(&(*list)[i], prefix + "[" + std::to_string(i) + "]");
    };
    pushList(DocValues::member(owner, listKey), listKey);
    while (!pending.empty()) {
        auto [record, path] = std::move(pending.back());
        pending.pop_back();
        if (!record->is_object())
            continue;
        visit(*record, path);
        if (DocValues::textOr(*record, "type", "") == "CONDITION")
            pushList(DocValues::member(*record, "children"), path + ".children");
    }
}

std::string fileInProject(const std::string& path, const Json& document)
{
    const QString folder = QDir::cleanPath(QString::fromStdString(DocValues::textOr(document, "_project_path", "")));
    const QString file = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(path)));
    if (!folder.isEmpty() && file.startsWith(folder + QLatin1Char('/')))
        return file.mid(folder.size() + 1).toStdString();
    return path;
}

} // namespace ProjectCheck
