// Page lookup by id or name, canonical ids and sub-page detection.

#include <QTest>

#include "support/json_test_util.h"

#include "emulator/document/page_refs.h"

using JsonTestUtil::parse;

namespace {

// Index of `page` in the document's "pages", -1 for nullptr.
int indexOf(const Json& document, const Json* page)
{
    if (!page)
        return -1;
    const Json& pages = document.at("pages");
    // Entries are matched by address, not by content, so a lookup that returned a pointer to an
    // equal copy would give -2 and fail the row.
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (&pages[i] == page)
            return static_cast<int>(i);
    return -2; // a pointer outside the list is a fault of its own
}

// The expected indexes count every entry, the leading string included, so "home" is 1. Inserting
// or moving an entry shifts the numbers in findPage_data and the positions used in
// resolveAndScrolling. "home" and "Main" each occur twice, once as an id and once as a name, to
// pin which entry wins.
const QByteArray kDocument = R"({"pages": [
    "not a page",
    {"id": "home", "name": "Main"},
    {"name": "SubPage 3"},
    {"id": "Main", "name": "Other"},
    {"id": 7, "name": "Seven"},
    {"id": "", "name": "named only"},
    {"id": "Case"},
    {"id": "late", "name": "home"}
]})";

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row.
class PageRefsTest : public QObject {
    Q_OBJECT

private slots:
    void findPage_data();
    void findPage();
    void findPageWithoutPages();
    void canonicalId_data();
    void canonicalId();
    void isSubpage_data();
    void isSubpage();
    void resolveAndScrolling();
};

void PageRefsTest::findPage_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("index");

    QTest::newRow("by id") << "home" << 1;
    QTest::newRow("by name") << "SubPage 3" << 2;
    QTest::newRow("blanks around are trimmed") << "  Main \t" << 1;
    // Entry 1 is named "Main" and entry 3 has the id "Main". The answer 1 means that list order
    // decides, not a first pass over all ids followed by one over names.
    QTest::newRow("earlier name beats later id") << "Main" << 1;
    // The id is the JSON number 7, so it has to be turned into text before the comparison.
    QTest::newRow("numeric id as text") << "7" << 4;
    QTest::newRow("case-sensitive") << "case" << -1;
    QTest::newRow("exact case") << "Case" << 6;
    QTest::newRow("empty id falls back to name") << "named only" << 5;
    // Entry 5 has an empty id, which a plain comparison would match here. An empty reference has
    // to find nothing, and so does one that trimming leaves empty.
    QTest::newRow("empty reference") << "" << -1;
    QTest::newRow("blank reference") << "   " << -1;
    QTest::newRow("no such page") << "nowhere" << -1;
    // Entry 0 is a string with exactly this text, yet only maps count as pages.
    QTest::newRow("not a map is skipped") << "not a page" << -1;
    QTest::newRow("inner blanks matter") << "SubPage  3" << -1;
}

void PageRefsTest::findPage()
{
    QFETCH(QString, reference);
    QFETCH(int, index);

    Json document = parse(kDocument);
    // The lookup runs on a mutable document and again through a const reference. Both results must
    // point into this same document, or indexOf cannot place them.
    QCOMPARE(indexOf(document, PageRefs::findPage(document, reference.toStdString())), index);
    const Json& constant = document;
    QCOMPARE(indexOf(document, PageRefs::findPage(constant, reference.toStdString())), index);
}

void PageRefsTest::findPageWithoutPages()
{
    // The cases are a missing list, a null, a map in place of the list, and a root that is no map.
    // Each must give a null pointer and an empty optional rather than throw.
    for (const char* text : {R"({})", R"({"pages": null})", R"({"pages": {"id": "home"}})", R"([])", "5"}) {
        Json document = parse(text);
        QVERIFY2(!PageRefs::findPage(document, "home"), text);
        QVERIFY2(!PageRefs::resolve(document, "home"), text);
    }
}

void PageRefsTest::canonicalId_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("id"); // null QString: absent

    QTest::newRow("id wins") << QByteArray(R"({"id": "p1", "name": "Main"})") << "p1";
    QTest::newRow("name when no id") << QByteArray(R"({"name": "SubPage 3"})") << "SubPage 3";
    QTest::newRow("name when id empty") << QByteArray(R"({"id": "", "name": "Main"})") << "Main";
    QTest::newRow("number id as text") << QByteArray(R"({"id": 12})") << "12";
    QTest::newRow("neither") << QByteArray(R"({"title": "x"})") << QString();
    // Two empty strings count as no id at all, so the result is absent and not an empty text.
    QTest::newRow("both empty") << QByteArray(R"({"id": "", "name": ""})") << QString();
    QTest::newRow("not a map") << QByteArray(R"(["id"])") << QString();
    // Trimming applies to the reference passed to findPage, not to the id read from a page.
    QTest::newRow("blanks are kept") << QByteArray(R"({"id": " p "})") << " p ";
}

void PageRefsTest::canonicalId()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, id);

    const std::optional<std::string> result = PageRefs::canonicalId(parse(page));
    // Presence is compared first, and a failed QCOMPARE leaves the function. The dereference below
    // therefore runs only when both sides have a value.
    QCOMPARE(result.has_value(), !id.isNull());
    if (result)
        QCOMPARE(QString::fromStdString(*result), id);
}

void PageRefsTest::isSubpage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("subpage");

    QTest::newRow("flag") << QByteArray(R"({"id": "a", "is_subpage": true})") << true;
    QTest::newRow("name prefix") << QByteArray(R"({"name": "SubPage 3"})") << true;
    QTest::newRow("name is just the prefix") << QByteArray(R"({"name": "SubPage"})") << true;
    QTest::newRow("string true is no flag") << QByteArray(R"({"name": "Main", "is_subpage": "true"})") << false;
    QTest::newRow("flag false") << QByteArray(R"({"name": "Main", "is_subpage": false})") << false;
    // Either sign is enough: a false flag does not cancel the name prefix.
    QTest::newRow("flag false but name") << QByteArray(R"({"name": "SubPage x", "is_subpage": false})") << true;
    QTest::newRow("prefix is case-sensitive") << QByteArray(R"({"name": "subpage 3"})") << false;
    QTest::newRow("prefix not at start") << QByteArray(R"({"name": " SubPage 3"})") << false;
    QTest::newRow("id does not count") << QByteArray(R"({"id": "SubPage 3"})") << false;
    QTest::newRow("no name") << QByteArray(R"({})") << false;
    QTest::newRow("not a map") << QByteArray(R"("SubPage 3")") << false;
}

void PageRefsTest::isSubpage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, subpage);
    QCOMPARE(PageRefs::isSubpage(parse(page)), subpage);
}

void PageRefsTest::resolveAndScrolling()
{
    Json document = parse(kDocument);
    // A reference by name resolves to the page's id.
    QCOMPARE(PageRefs::resolve(document, " Main "), std::optional<std::string>("home"));
    // This page has no id, so its name serves as the canonical id.
    QCOMPARE(PageRefs::resolve(document, "SubPage 3"), std::optional<std::string>("SubPage 3"));
    QCOMPARE(PageRefs::resolve(document, "missing"), std::nullopt);

    // A viewport shows any page, sub-page or not.
    QCOMPARE(PageRefs::findSubpageForScrolling(document, "home"), &document["pages"][1]);
    // The pointers are compared, so the result must be the entry inside this document.
    QCOMPARE(PageRefs::findSubpageForScrolling(document, "SubPage 3"), &document["pages"][2]);
    QVERIFY(!PageRefs::findSubpageForScrolling(document, ""));
}

// The guiless main needs no display. The class is declared in a .cpp file, so its moc output has
// to be included after it.
QTEST_GUILESS_MAIN(PageRefsTest)
#include "page_refs_test.moc"
