// Document walks that find element records, and the engine's questions about
// one record (owner page, slider, visible pages).

#include <QTest>

#include "support/json_test_util.h"
#include "support/id_set_util.h"

#include "emulator/document/element_lookup.h"

using JsonTestUtil::parse;
using namespace ElementLookup;

namespace {

// A record without an id shows up as "-", so it keeps its place in the list and a test can see
// that it was visited.
QStringList idsOf(const std::vector<Json*>& records)
{
    QStringList result;
    for (const Json* record : records)
        result << QString::fromStdString(DocValues::textOr(*record, "id", "-"));
    return result;
}

// Keeps the set's iteration order, so comparing the lists checks positions as well as members.
QStringList listOf(const OrderedIdSet& set)
{
    QStringList result;
    for (const std::string& id : set)
        result << QString::fromStdString(id);
    return result;
}

// Elements with the same id on several pages, told apart by "tag".
const QByteArray kProject = R"({"pages": [
    {"id": "main", "elements": [{"id": "b", "tag": "main.b"}, {"id": "shared", "tag": "main.shared"}]},
    "not a page",
    {"id": "sub1", "name": "SubPage 1", "elements": [{"id": "shared", "tag": "sub1.shared"}]},
    {"id": "sub2", "elements": [{"id": "x", "children": [{"id": "shared", "tag": "sub2.shared"}]}]},
    {"id": "hidden", "elements": [
        {"id": "outer", "children": [7, {"id": "mid", "children": [{"id": "deep", "tag": "hidden.deep"}]}]},
        {"id": 42, "tag": "hidden.42"}
    ]},
    {"id": "nolist", "elements": {"id": "deep"}}
]})";

// A chain of `depth` elements through "children", ids "0" .. depth-1, built
// from the inside out so that nothing recurses.
Json deepProject(int depth)
{
    // Stays null until the innermost record exists, so that record gets no "children" key. For
    // depth 3 the loop makes "2", wraps it in "1" and then wraps that in "0".
    Json element;
    for (int level = depth - 1; level >= 0; --level) {
        Json parent = Json::object();
        parent["id"] = std::to_string(level);
        if (!element.is_null()) {
            Json children = Json::array();
            children.push_back(Json::object()); // a decoy sibling before the chain
            // Moved, not copied: a copy at each level would duplicate the whole chain built so
            // far.
            children.push_back(std::move(element));
            parent["children"] = std::move(children);
        }
        element = std::move(parent);
    }
    Json elements = Json::array();
    elements.push_back(std::move(element));
    Json page = Json::object();
    page["id"] = "deep";
    page["elements"] = std::move(elements);
    Json project = Json::object();
    project["pages"] = Json::array();
    project["pages"].push_back(std::move(page));
    return project;
}

} // namespace

// The data-driven tests parse small JSON texts, while the lookup tests share one project whose
// pages repeat an id. Test methods that are named like the function they check must call it with
// its namespace, because the member name hides it.
class ElementLookupTest : public QObject {
    Q_OBJECT

private slots:
    void walkElementDicts_data();
    void walkElementDicts();
    void allProjectElementsConcatenatesPages();
    void elementById_data();
    void elementById();
    void elementByIdTenThousandLevelsDeep();
    void ownerAndVisibility_data();
    void ownerAndVisibility();
    void isSliderElement_data();
    void isSliderElement();
    void visiblePageIdsForLinkId();
    void orderedIdSetKeepsFirstPositions();
};

void ElementLookupTest::walkElementDicts_data()
{
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<QStringList>("ids");

    // A record comes before its children, and its whole subtree before its next sibling: a, a1,
    // a11, then a2, then b.
    QTest::newRow("children before next sibling")
        << QByteArray(R"([{"id": "a", "children": [{"id": "a1", "children": [{"id": "a11"}]}, {"id": "a2"}]},
                         {"id": "b"}])")
        << QStringList({"a", "a1", "a11", "a2", "b"});
    // A list inside a list is not a map either, so the record within it is never reached.
    QTest::newRow("non-maps skipped at every depth")
        << QByteArray(R"([1, {"id": "a", "children": ["x", null, {"id": "a1"}, [{"id": "in list"}]]}, "y"])")
        << QStringList({"a", "a1"});
    QTest::newRow("children not a list") << QByteArray(R"([{"id": "a", "children": {"id": "no"}}, {"id": "b"}])")
                                         << QStringList({"a", "b"});
    // The "-" is what idsOf writes for the missing id. Its child is still visited.
    QTest::newRow("record without id is still walked") << QByteArray(R"([{"children": [{"id": "c"}]}])")
                                                       << QStringList({"-", "c"});
    QTest::newRow("not a list") << QByteArray(R"({"id": "a"})") << QStringList();
    QTest::newRow("empty") << QByteArray("[]") << QStringList();
}

void ElementLookupTest::walkElementDicts()
{
    QFETCH(QByteArray, elements);
    QFETCH(QStringList, ids);
    // The result points into this document, so it needs a name and has to outlive the comparison.
    Json list = parse(elements);
    QCOMPARE(idsOf(ElementLookup::walkElementDicts(list)), ids);
}

void ElementLookupTest::allProjectElementsConcatenatesPages()
{
    Json project = parse(kProject);
    // Pages contribute in document order and repeated ids are kept, hence "shared" three times.
    // The text entry among the pages and the page whose "elements" is a map add nothing.
    QCOMPARE(idsOf(allProjectElements(project)),
             QStringList({"b", "shared", "shared", "x", "shared", "outer", "mid", "deep", "42"}));
    // The records are the document's own.
    QCOMPARE(allProjectElements(project).front(), &project["pages"][0]["elements"][0]);

    // Covers a project without pages, pages that are no list, a page without elements and a
    // project that is itself a list.
    for (const char* text : {R"({})", R"({"pages": "x"})", R"({"pages": [{"id": "p"}]})", "[]"}) {
        Json other = parse(text);
        QVERIFY2(allProjectElements(other).empty(), text);
    }
}

void ElementLookupTest::elementById_data()
{
    QTest::addColumn<QString>("elementId");
    QTest::addColumn<QString>("pageId"); // null: absent
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("tag"); // empty: not found

    QTest::newRow("given page first") << "shared" << "sub2" << QStringList({"main", "sub1"}) << "sub2.shared";
    // The page is found by its "name" and not its id, with the spaces around the text ignored.
    QTest::newRow("given page by name") << "shared" << " SubPage 1 " << QStringList({"main"}) << "sub1.shared";
    // The order of the visible ids decides, not that of the document: sub2 is asked before main,
    // although main is the first page.
    QTest::newRow("given page lacks it: visible order")
        << "shared" << "hidden" << QStringList({"sub2", "main"}) << "sub2.shared";
    QTest::newRow("unknown given page: visible order")
        << "shared" << "nowhere" << QStringList({"sub1"}) << "sub1.shared";
    // An empty text arrives as a page id that is present but blank, unlike the null QString two
    // rows below, which arrives as no page id at all.
    QTest::newRow("empty page id ignored") << "shared" << "" << QStringList({"sub1"}) << "sub1.shared";
    QTest::newRow("no page, no visible: whole project") << "shared" << QString() << QStringList() << "main.shared";
    // Neither main nor sub1 holds "deep", so the search falls back to the whole project and finds
    // it below outer and mid.
    QTest::newRow("nested in a page that is not visible")
        << "deep" << "main" << QStringList({"main", "sub1"}) << "hidden.deep";
    QTest::newRow("visible ids that name no page are skipped")
        << "shared" << QString() << QStringList({"ghost", "sub2"}) << "sub2.shared";
    QTest::newRow("numeric id compared as text") << "42" << QString() << QStringList() << "hidden.42";
    QTest::newRow("case-sensitive") << "SHARED" << QString() << QStringList({"main"}) << "";
    // The map in "elements" has the wanted id itself, but it is not a list, so the record on the
    // hidden page is found instead.
    QTest::newRow("elements that are no list hold nothing") << "deep" << "nolist" << QStringList() << "hidden.deep";
    QTest::newRow("missing everywhere") << "none" << "main" << QStringList({"sub1"}) << "";
}

void ElementLookupTest::elementById()
{
    QFETCH(QString, elementId);
    QFETCH(QString, pageId);
    QFETCH(QStringList, visible);
    QFETCH(QString, tag);

    Json project = parse(kProject);
    // The string_view passed below points into this string, which therefore has to live until the
    // call returns.
    const std::string page = pageId.toStdString();
    const Json* found = ElementLookup::elementById(
        project, elementId.toStdString(),
        pageId.isNull() ? std::nullopt : std::optional<std::string_view>(page), idSet(visible));
    // "?" marks a record that was found but has no tag, which keeps it apart from no record at
    // all. The null QString for the latter equals the empty text in the table.
    QCOMPARE(found ? QString::fromStdString(DocValues::textOr(*found, "tag", "?")) : QString(), tag);
}

void ElementLookupTest::elementByIdTenThousandLevelsDeep()
{
    // Deep enough that a search using one call per level would need ten thousand nested stack
    // frames.
    constexpr int kDepth = 10000;
    Json project = deepProject(kDepth);
    const std::string last = std::to_string(kDepth - 1);
    // The page id matches the one set in deepProject, so the record with id "9999" is found
    // through the given page.
    Json* found = ElementLookup::elementById(project, last, "deep", OrderedIdSet{});
    QVERIFY(found);
    QCOMPARE((*found)["id"], Json(last));
    // Only the innermost record lacks "children", which confirms that the end of the chain was
    // reached.
    QVERIFY(!DocValues::member(*found, "children"));
    QVERIFY(!ElementLookup::elementById(project, "missing", std::nullopt, OrderedIdSet{"deep"}));

    const std::vector<Json*> all = allProjectElements(project);
    // Each of the 10000 levels is one record, and each but the innermost also holds a decoy: 10000
    // + 9999 = 19999.
    QCOMPARE(all.size(), std::size_t(2 * kDepth - 1));
    // The decoy stands before the chain at each level, so the deepest record comes last. Comparing
    // pointers shows that both lookups return the same record, not equal copies.
    QCOMPARE(all.back(), found);
}

void ElementLookupTest::ownerAndVisibility_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("belongs"); // with the visible pages main, sub1

    QTest::newRow("visible owner") << QByteArray(R"({"_owner_page_id": "sub1"})") << "sub1" << true;
    QTest::newRow("owner trimmed") << QByteArray(R"({"_owner_page_id": "  main "})") << "main" << true;
    QTest::newRow("hidden owner") << QByteArray(R"({"_owner_page_id": "sub2"})") << "sub2" << false;
    // A record without an owner belongs to whatever is visible, and so do the blank owner and the
    // non-map below.
    QTest::newRow("never registered") << QByteArray(R"({"id": "x"})") << "" << true;
    QTest::newRow("blank owner counts as none") << QByteArray(R"({"_owner_page_id": " "})") << "" << true;
    // The number becomes the text "5". It counts as an owner, and as no visible page has that id,
    // the record does not belong.
    QTest::newRow("numeric owner as text") << QByteArray(R"({"_owner_page_id": 5})") << "5" << false;
    QTest::newRow("not a map") << QByteArray(R"([1])") << "" << true;
}

void ElementLookupTest::ownerAndVisibility()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, owner);
    QFETCH(bool, belongs);

    const Json record = parse(element);
    QCOMPARE(QString::fromStdString(ownerPageId(record)), owner);
    QCOMPARE(elementBelongsToVisiblePage(record, OrderedIdSet{"main", "sub1"}), belongs);
}

void ElementLookupTest::isSliderElement_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("slider");

    // Either sign is enough: "type" equal to "slider", or "Type" in the attributes equal to
    // "Slider". Each is matched in its own letter case, so swapping the two spellings fails.
    QTest::newRow("type slider") << QByteArray(R"({"type": "slider"})") << true;
    QTest::newRow("designer Type Slider") << QByteArray(R"({"type": "button", "attributes": {"Type": "Slider"}})")
                                          << true;
    QTest::newRow("type is case-sensitive") << QByteArray(R"({"type": "Slider"})") << false;
    QTest::newRow("attribute is case-sensitive") << QByteArray(R"({"attributes": {"Type": "slider"}})") << false;
    QTest::newRow("attributes not a map") << QByteArray(R"({"attributes": "Slider"})") << false;
    QTest::newRow("button") << QByteArray(R"({"type": "button"})") << false;
    QTest::newRow("not a map") << QByteArray(R"("slider")") << false;
}

void ElementLookupTest::isSliderElement()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, slider);
    QCOMPARE(ElementLookup::isSliderElement(parse(element)), slider);
}

void ElementLookupTest::visiblePageIdsForLinkId()
{
    const OrderedIdSet open{"sub1", "main", "sub2"};
    const OrderedIdSet viewport{"sub3", "sub1", "sub4"};
    // The trimmed link id comes first, then the open pages, then the viewport pages. An id already
    // present keeps its earlier place, so main and sub1 appear once.
    QCOMPARE(listOf(ElementLookup::visiblePageIdsForLinkId(" main ", open, viewport)),
             QStringList({"main", "sub1", "sub2", "sub3", "sub4"}));
    // A blank link id adds no entry, so the open pages lead in their own order.
    QCOMPARE(listOf(ElementLookup::visiblePageIdsForLinkId("  ", open, viewport)),
             QStringList({"sub1", "main", "sub2", "sub3", "sub4"}));
    QVERIFY(ElementLookup::visiblePageIdsForLinkId("", {}, {}).empty());
}

void ElementLookupTest::orderedIdSetKeepsFirstPositions()
{
    // The second "b" is dropped, leaving b, a. insert then reports false for an id that is present
    // and does not move it.
    OrderedIdSet set{"b", "a", "b"};
    QVERIFY(!set.insert("a"));
    QVERIFY(set.insert("c"));
    QCOMPARE(listOf(set), QStringList({"b", "a", "c"}));
    QVERIFY(set.contains("a"));

    // Erasing an id by a view of the set's own text, then adding it back,
    // puts it at the end.
    QVERIFY(set.erase(set.at(0)));
    // Erasing reports false once the id is gone.
    QVERIFY(!set.erase("b"));
    QVERIFY(!set.contains("b"));
    QVERIFY(set.insert("b"));
    QCOMPARE(listOf(set), QStringList({"a", "c", "b"}));
    // The parentheses keep the preprocessor from splitting the braced list at its commas into more
    // macro arguments.
    QCOMPARE(set, (OrderedIdSet{"a", "c", "b"}));
    set.clear();
    // Both views of the set are checked, since clearing has to empty the sequence and also the
    // membership test.
    QVERIFY(set.empty() && !set.contains("a"));
}

// These tests open no window, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(ElementLookupTest)
#include "element_lookup_test.moc"
