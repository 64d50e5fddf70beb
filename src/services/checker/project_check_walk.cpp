/*
 * Visits the pages, elements, state styles and action records of a project and gives each visitor
 * a function that builds the location on demand. Element and action trees both go through
 * walkTree, which numbers entries in a TreeNodes as it queues them; the wider walks are nested
 * calls of the narrower ones. The location functions refer to the node list and the JSON of the
 * running walk, so a visitor must call them before it returns and keep only the resulting
 * Location. Malformed parts, such as a list that is not an array or an entry that is not a map,
 * are skipped without a report.
 */
#include "services/checker/project_check_walk.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QDir>

#include "emulator/document/page_refs.h"

namespace ProjectCheck {

namespace {

// The nodes of one walk of a tree: each knows its parent, its index among
// its siblings, its depth and the first indices of its path, so that the
// path's text costs at most kShownLevels steps, however deep the node is.
class TreeNodes {
public:
    // A shortened path shows its first 3 and last 9 indices. The head is stored in each node
    // because climbing to it would cost as many steps as the node is deep; the tail is climbed.
    static constexpr int kHead = 3;
    static constexpr int kTail = kShownLevels - kHead;

    // `parent` is a number returned by an earlier call, or -1 for an entry of the top list. Nodes
    // are never removed, so the numbers stay valid for the whole walk.
    int add(int parent, std::size_t index)
    {
        Node node{parent, index, 1, {}};
        if (parent >= 0) {
            const Node& above = _nodes[std::size_t(parent)];
            node.depth = above.depth + 1;
            node.head = above.head;
        }
        // The first three levels each fill their own slot and inherit the ones above: depth 2
        // writes slot 1 and keeps slot 0. Deeper nodes only carry the three they inherited.
        if (node.depth <= kHead)
            node.head[std::size_t(node.depth - 1)] = index;
        _nodes.push_back(node);
        return int(_nodes.size() - 1);
    }

    // The node's path as `segment(index, level)` joined, the middle left
    // out as "…" when the node is deeper than kShownLevels.
    template <typename Segment>
    std::string text(int at, Segment segment) const
    {
        const Node& node = _nodes[std::size_t(at)];
        std::vector<std::size_t> tail;
        // Climbs from the node towards the root, taking the whole path when it is short enough and
        // otherwise the last kTail indices. The tail is therefore collected deepest first and read
        // backwards below.
        for (int walk = at; walk >= 0 && int(tail.size()) < (node.depth <= kShownLevels ? node.depth : kTail);
             walk = _nodes[std::size_t(walk)].parent)
            tail.push_back(_nodes[std::size_t(walk)].index);
        std::string result;
        int level = 0;
        if (node.depth > kShownLevels) {
            for (; level < kHead; ++level)
                result += segment(node.head[std::size_t(level)], level);
            result += ".\u2026";
            // Jumps to the level of the first tail index, so that `segment` still gets true
            // levels. At depth 15 the head covers levels 0 to 2 and the tail 6 to 14, leaving out
            // 3 to 5.
            level = node.depth - kTail;
        }
        for (auto it = tail.rbegin(); it != tail.rend(); ++it, ++level)
            result += segment(*it, level);
        return result;
    }

private:
    struct Node {
        int parent;
        std::size_t index;
        int depth;
        // Slots below the node's own depth stay zero. They are not read, since text() uses the
        // head only for nodes deeper than kShownLevels.
        std::array<std::size_t, kHead> head;
    };
    std::vector<Node> _nodes;
};

// Walks the list `owner[key]` and, below each entry that `descend` accepts,
// its list `entry[childKey]`, in pre-order with our own stack.
template <typename Visit, typename Descend>
void walkTree(const Json& owner, const char* key, const char* childKey, TreeNodes& nodes, Descend descend, Visit visit)
{
    // Entries still to visit, each with its node number. The pointers go into the document, which
    // has to stay unchanged during the walk.
    std::vector<std::pair<const Json*, int>> pending;
    auto pushList = [&](const Json& holder, const char* listKey, int parent) {
        const Json* list = DocValues::member(holder, listKey);
        if (!list || !list->is_array())
            return;
        const std::size_t first = pending.size();
        // Every entry gets a node, even one that is skipped later for not being a map, so the
        // indices in a path match the positions in the stored list.
        for (std::size_t i = 0; i < list->size(); ++i)
            pending.emplace_back(&(*list)[i], nodes.add(parent, i));
        // Only the entries just added are reversed, which puts the first sibling on top. For [A,
        // B] where A has the child C, the stack goes from B, A to B, C, and the visits run A, C,
        // B.
        std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
    };
    pushList(owner, key, -1);
    while (!pending.empty()) {
        // Copied out, because the pop and the later pushList would invalidate a reference into the
        // vector.
        auto [entry, node] = pending.back();
        pending.pop_back();
        if (!entry->is_object())
            continue;
        visit(*entry, node);
        if (descend(*entry))
            pushList(*entry, childKey, node);
    }
}

// An id of nothing but blanks counts as none and gives the index path.
std::string elementIdOrPath(const Json& element, const TreeNodes& nodes, int node)
{
    const std::string id = DocValues::trimmed(DocValues::textOr(element, "id", ""));
    if (!id.empty())
        return id;
    return "#" + nodes.text(node, [](std::size_t index, int level) {
               return (level ? "." : "") + std::to_string(index);
           });
}

// The records of one action list, each with its location.
void forEachActionIn(const Json& owner, const char* key, const Where& ownerWhere,
                     const std::function<void(const Json& record, const Where& where)>& visit)
{
    TreeNodes nodes;
    // "children" are followed only below a record whose type is CONDITION; under any other type
    // they are not visited.
    walkTree(
        owner, key, "children", nodes,
        [](const Json& record) { return DocValues::textOr(record, "type", "") == "CONDITION"; },
        [&](const Json& record, int node) {
            visit(record, [&] {
                // The screensaver's lists belong to no page and come with an empty `ownerWhere`.
                // Calling an empty std::function throws, hence the test.
                Location location = ownerWhere ? ownerWhere() : Location{};
                location.action = nodes.text(node, [key](std::size_t index, int level) {
                    return (level ? std::string(".children") : std::string(key)) + "[" + std::to_string(index) + "]";
                });
                return location;
            });
        });
}

} // namespace

// A page without a canonical id gets an empty pageId; the location is still made.
Location pageLocation(const Json& page)
{
    Location location;
    location.pageId = PageRefs::canonicalId(page).value_or("");
    location.pageName = DocValues::textOr(page, "name", "");
    return location;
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

void forEachElementOnPage(const Json& page, const std::function<void(const Json& element, const Where& where)>& visit)
{
    TreeNodes nodes;
    // Children are followed under every element, whatever its type. The node list is new for each
    // page, so index paths start at that page's own "elements".
    walkTree(
        page, "elements", "children", nodes, [](const Json&) { return true; },
        [&](const Json& element, int node) {
            visit(element, [&] {
                Location location = pageLocation(page);
                location.elementId = elementIdOrPath(element, nodes, node);
                return location;
            });
        });
}

void forEachElement(const Json& document,
                    const std::function<void(const Json& page, const Json& element, const Where& where)>& visit)
{
    forEachPage(document, [&](const Json& page) {
        forEachElementOnPage(page, [&](const Json& element, const Where& where) { visit(page, element, where); });
    });
}

void forEachStyle(const Json& document,
                  const std::function<void(const Json& page, const Json& style, const Where& where)>& visit)
{
    forEachElement(document, [&](const Json& page, const Json& element, const Where& where) {
        const Json* states = DocValues::member(element, "states");
        if (!states || !states->is_object())
            return;
        for (const auto& [key, style] : states->items()) {
            if (!style.is_object())
                continue;
            visit(page, style, [&] {
                // Starts from the element's location and adds the state, so page and element need
                // no second lookup.
                Location location = where();
                location.state = key;
                return location;
            });
        }
    });
}

void forEachActionRecord(const Json& document, const std::function<void(const Json& record, const Where& where)>& visit)
{
    // The document's own lists come first, then for each page its lists followed by those of its
    // elements. Findings made during the walk appear in that order.
    for (const char* key : {"screensaver_action1", "screensaver_action0"})
        forEachActionIn(document, key, {}, visit);
    forEachPage(document, [&](const Json& page) {
        const Where atPage = [&page] { return pageLocation(page); };
        for (const char* key : {"action1", "action0"})
            forEachActionIn(page, key, atPage, visit);
        forEachElementOnPage(page, [&](const Json& element, const Where& where) {
            for (const char* key : {"action1", "action0"})
                forEachActionIn(element, key, where, visit);
        });
    });
}

std::string fileInProject(const std::string& path, const Json& document)
{
    const QString folder = QDir::cleanPath(QString::fromStdString(DocValues::textOr(document, "_project_path", "")));
    const QString file = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(path)));
    // The added slash keeps a folder /p/demo from matching /p/demo2/a.png. Without the test for an
    // empty folder, every absolute path would match the bare slash and lose its first character.
    if (!folder.isEmpty() && file.startsWith(folder + QLatin1Char('/')))
        return file.mid(folder.size() + 1).toStdString();
    // Returns the text as it was given, not the cleaned form used for the comparison.
    return path;
}

} // namespace ProjectCheck
