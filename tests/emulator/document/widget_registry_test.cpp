// The element registry: registration order, lookup order over visible pages,
// rebuild callbacks that change the registry, and the lazy walk of live
// elements.

#include <QTest>

#include <memory>
#include <ranges>

#include "support/json_test_util.h"
#include "support/id_set_util.h"

#include "emulator/document/element_lookup.h"
#include "emulator/document/widget_registry.h"

using JsonTestUtil::parse;

// Callers may use the walk with standard range algorithms.
static_assert(std::input_iterator<EmulatorWidgetRegistry::LiveElements::iterator>);
static_assert(std::ranges::input_range<EmulatorWidgetRegistry::LiveElements>);

namespace {

QStringList tags(const std::vector<Json*>& elements)
{
    QStringList result;
    for (const Json* element : elements)
        result << QString::fromStdString(element->value("tag", std::string("?")));
    return result;
}

// A document whose elements carry a "tag" naming the registration they stand
// for, and a registry holding:
//   A: e1 (A.e1), e2 (A.e2)
//   B: e1 (B.e1)
//   C: e3 (C.e3), e1 (C.e1)
struct Fixture {
    Json document = parse(R"({"elements": [
        {"id": "e1", "tag": "A.e1"}, {"id": "e2", "tag": "A.e2"}, {"id": "e1", "tag": "B.e1"},
        {"id": "e3", "tag": "C.e3"}, {"id": "e1", "tag": "C.e1"}
    ]})");
    EmulatorWidgetRegistry registry;
    QStringList calls;

    Fixture()
    {
        add("A", "e1", 0);
        add("A", "e2", 1);
        add("B", "e1", 2);
        add("C", "e3", 3);
        add("C", "e1", 4);
    }
    void add(const std::string& page, const std::string& id, std::size_t index)
    {
        Json* element = &document["elements"][index];
        const QString tag = QString::fromStdString((*element)["tag"].get<std::string>());
        registry.registerElement(page, id, [this, tag] { calls << tag; }, element);
    }
};

} // namespace

class WidgetRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void registerWritesOwnerAndKeepsOrder();
    void lookup_data();
    void lookup();
    void refreshElementCallsTheLookedUpEntry();
    void refreshOnVisiblePagesRebuildsEveryVisibleEntry();
    void callbackMayReRegisterDuringRefresh();
    void callbackMayPurgeOrChangeTheVisibleSet();
    void pointersIntoTheDocumentSurviveRegistration();
    void liveElementsFollowRegistrationOrder();
    void liveElementsToleratesChangesWhileConsumed();
    void purgeAndClear();
};

void WidgetRegistryTest::registerWritesOwnerAndKeepsOrder()
{
    Fixture f;
    QCOMPARE(f.document["elements"][2]["_owner_page_id"], Json("B"));
    QCOMPARE(f.registry.pageIds(), (std::vector<std::string>{"A", "B", "C"}));

    // Registering the first element again on A keeps A first and e1 before
    // e2, and the new record and callback replace the old ones.
    Json fresh = parse(R"({"id": "e1", "tag": "A.e1 again", "_owner_page_id": "old"})");
    f.registry.registerElement("A", "e1", [&f] { f.calls << "again"; }, &fresh);
    QCOMPARE(fresh["_owner_page_id"], Json("A"));
    QCOMPARE(f.registry.pageIds(), (std::vector<std::string>{"A", "B", "C"}));
    QCOMPARE(tags(f.registry.liveElementsOnPages(idSet({"A"})).toVector()), QStringList({"A.e1 again", "A.e2"}));
    QVERIFY(f.registry.refreshElement("e1", "A"));
    QCOMPARE(f.calls, QStringList({"again"}));

    // The owner is the page of the latest registration of that record.
    f.registry.registerElement("Z", "e2", {}, &f.document["elements"][1]);
    QCOMPARE(f.document["elements"][1]["_owner_page_id"], Json("Z"));
}

void WidgetRegistryTest::lookup_data()
{
    QTest::addColumn<QString>("elementId");
    QTest::addColumn<QString>("preferred"); // null: absent
    QTest::addColumn<bool>("withVisible");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("tag"); // empty: nothing found

    QTest::newRow("no pages given: first registered page") << "e1" << QString() << false << QStringList() << "A.e1";
    QTest::newRow("preferred page holds it") << "e1" << "C" << false << QStringList() << "C.e1";
    QTest::newRow("empty preferred is ignored") << "e1" << "" << true << QStringList({"B"}) << "B.e1";
    QTest::newRow("preferred without it, visible order wins")
        << "e1" << "Q" << true << QStringList({"C", "B"}) << "C.e1";
    QTest::newRow("preferred without it, registration order") << "e3" << "A" << false << QStringList() << "C.e3";
    QTest::newRow("visible pages without entries are skipped")
        << "e1" << QString() << true << QStringList({"X", "A"}) << "A.e1";
    QTest::newRow("visible set does not hold it") << "e2" << QString() << true << QStringList({"B", "C"}) << "";
    QTest::newRow("empty visible set finds nothing") << "e1" << QString() << true << QStringList() << "";
    QTest::newRow("preferred wins over visible set") << "e1" << "B" << true << QStringList({"C"}) << "B.e1";
    QTest::newRow("unknown element") << "nope" << "A" << true << QStringList({"A", "B", "C"}) << "";
    QTest::newRow("ids are case-sensitive") << "E1" << QString() << false << QStringList() << "";
}

void WidgetRegistryTest::lookup()
{
    QFETCH(QString, elementId);
    QFETCH(QString, preferred);
    QFETCH(bool, withVisible);
    QFETCH(QStringList, visible);
    QFETCH(QString, tag);

    Fixture f;
    const OrderedIdSet visibleSet = idSet(visible);
    const std::string preferredText = preferred.toStdString();
    const std::optional<std::string_view> preferredPage =
        preferred.isNull() ? std::nullopt : std::optional<std::string_view>(preferredText);
    const auto* entry =
        f.registry.lookup(elementId.toStdString(), preferredPage, withVisible ? &visibleSet : nullptr);
    QCOMPARE(entry ? QString::fromStdString((*entry->element)["tag"].get<std::string>()) : QString(), tag);

    // refreshElement reaches the same entry.
    QCOMPARE(f.registry.refreshElement(elementId.toStdString(), preferredPage, withVisible ? &visibleSet : nullptr),
             !tag.isEmpty());
    QCOMPARE(f.calls, tag.isEmpty() ? QStringList() : QStringList({tag}));
}

void WidgetRegistryTest::refreshElementCallsTheLookedUpEntry()
{
    Fixture f;
    // An entry without a callback is found but calls nothing.
    Json record = parse(R"({"id": "bare"})");
    f.registry.registerElement("A", "bare", {}, &record);
    QVERIFY(f.registry.refreshElement("bare"));
    QVERIFY(!f.registry.refreshElement("absent"));
    QVERIFY(f.calls.isEmpty());
}

void WidgetRegistryTest::refreshOnVisiblePagesRebuildsEveryVisibleEntry()
{
    Fixture f;
    QCOMPARE(f.registry.refreshOnVisiblePages("e1", idSet({"C", "X", "A"})), 2);
    QCOMPARE(f.calls, QStringList({"C.e1", "A.e1"}));
    f.calls.clear();
    QCOMPARE(f.registry.refreshOnVisiblePages("e2", idSet({"B", "C"})), 0);
    QVERIFY(f.calls.isEmpty());
}

void WidgetRegistryTest::callbackMayReRegisterDuringRefresh()
{
    // The rebuild of a widget registers the element again, which destroys the
    // stored callback while it runs; its captures must stay usable.
    Json document = parse(R"({"elements": [{"id": "e"}]})");
    Json* element = &document["elements"][0];
    EmulatorWidgetRegistry registry;
    int rebuilds = 0;
    std::function<void()> rebuild;
    auto state = std::make_shared<std::string>("captured");
    rebuild = [&registry, &rebuild, &rebuilds, element, state] {
        registry.registerElement("P", "e", rebuild, element);
        registry.registerElement("Q", "e", rebuild, element);
        ++rebuilds;
        QCOMPARE(*state, std::string("captured")); // the capture is still alive
    };
    registry.registerElement("P", "e", rebuild, element);
    state.reset();

    QVERIFY(registry.refreshElement("e"));
    QCOMPARE(rebuilds, 1);
    // Registering again on a page replaced the entry: one per page.
    QCOMPARE(registry.refreshOnVisiblePages("e", idSet({"P", "Q"})), 2);
    QCOMPARE(rebuilds, 3);
    QCOMPARE((*element)["_owner_page_id"], Json("Q"));
    QCOMPARE(registry.liveElementsOnPages(idSet({"P", "Q"})).toVector(), (std::vector<Json*>{element, element}));
}

void WidgetRegistryTest::callbackMayPurgeOrChangeTheVisibleSet()
{
    Json document = parse(R"({"elements": [{"id": "e"}, {"id": "e"}, {"id": "e"}]})");
    EmulatorWidgetRegistry registry;
    OrderedIdSet visible = idSet({"A", "B", "C"});
    QStringList calls;
    registry.registerElement("A", "e", [&] {
        calls << "A";
        registry.purgePage("B");
    }, &document["elements"][0]);
    registry.registerElement("B", "e", [&] { calls << "B"; }, &document["elements"][1]);
    registry.registerElement("C", "e", [&] {
        calls << "C";
        visible.clear(); // the engine's own set may change under the walk
        registry.clear();
    }, &document["elements"][2]);

    QCOMPARE(registry.refreshOnVisiblePages("e", visible), 2);
    QCOMPARE(calls, QStringList({"A", "C"}));
    QVERIFY(registry.empty());
    QVERIFY(!registry.lookup("e"));
}

void WidgetRegistryTest::pointersIntoTheDocumentSurviveRegistration()
{
    // The canvas collects the records first and registers them one by one.
    // Writing the owner into a parent grows the parent's map; the records of
    // its children must not move.
    Json document = parse(R"({"elements": [
        {"id": "p", "children": [{"id": "c1", "children": [{"id": "g"}]}, {"id": "c2"}]},
        {"id": "q"}
    ]})");
    const std::vector<Json*> records = ElementLookup::walkElementDicts(document["elements"]);
    QCOMPARE(records.size(), std::size_t(5));
    EmulatorWidgetRegistry registry;
    for (Json* record : records)
        registry.registerElement("page", (*record)["id"].get<std::string>(), {}, record);

    QCOMPARE(registry.liveElementsOnPages(idSet({"page"})).toVector(), records);
    QCOMPARE(document["elements"][0]["children"][0]["children"][0]["_owner_page_id"], Json("page"));
    for (Json* record : records)
        QCOMPARE((*record)["_owner_page_id"], Json("page"));
    QCOMPARE(registry.lookup("g")->element, &document["elements"][0]["children"][0]["children"][0]);
}

void WidgetRegistryTest::liveElementsFollowRegistrationOrder()
{
    Fixture f;
    QCOMPARE(tags(f.registry.liveElementsOnPages(idSet({"C", "X", "A"})).toVector()),
             QStringList({"C.e3", "C.e1", "A.e1", "A.e2"}));
    QVERIFY(f.registry.liveElementsOnPages(OrderedIdSet{}).toVector().empty());

    // The range reads the registry when it is consumed, not when it is made.
    auto range = f.registry.liveElementsOnPages(idSet({"B"}));
    f.registry.purgePage("B");
    QVERIFY(range.begin() == range.end());
    f.registry.registerElement("B", "e2", {}, &f.document["elements"][1]);
    QCOMPARE(tags(range.toVector()), QStringList({"A.e2"}));
}

void WidgetRegistryTest::liveElementsToleratesChangesWhileConsumed()
{
    Fixture f;
    Json extra = parse(R"({"tag": "A.extra"})");
    QStringList seen;
    for (Json& element : f.registry.liveElementsOnPages(idSet({"A", "B", "C"}))) {
        const QString tag = QString::fromStdString(element["tag"].get<std::string>());
        seen << tag;
        if (tag == "A.e1") {
            f.registry.registerElement("A", "extra", {}, &extra); // appended to the page being walked
            f.registry.purgePage("B");                           // a page still to come
        }
        if (tag == "C.e3")
            f.registry.clear(); // everything, mid-page
    }
    QCOMPARE(seen, QStringList({"A.e1", "A.e2", "A.extra", "C.e3"}));
}

void WidgetRegistryTest::purgeAndClear()
{
    Fixture f;
    f.registry.purgePage("A");
    f.registry.purgePage("unknown");
    QCOMPARE(f.registry.pageIds(), (std::vector<std::string>{"B", "C"}));
    QVERIFY(!f.registry.lookup("e2"));
    QCOMPARE((*f.registry.lookup("e1")->element)["tag"], Json("B.e1"));

    // A page registered again after a purge goes to the end.
    f.registry.registerElement("A", "e2", {}, &f.document["elements"][1]);
    QCOMPARE(f.registry.pageIds(), (std::vector<std::string>{"B", "C", "A"}));

    f.registry.clear();
    QVERIFY(f.registry.empty());
    QVERIFY(!f.registry.lookup("e1"));
    QCOMPARE(f.registry.refreshOnVisiblePages("e1", idSet({"A", "B", "C"})), 0);
    // The records keep the owner they were given.
    QCOMPARE(f.document["elements"][4]["_owner_page_id"], Json("C"));
}

QTEST_GUILESS_MAIN(WidgetRegistryTest)
#include "widget_registry_test.moc"
