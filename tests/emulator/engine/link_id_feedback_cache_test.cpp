// The controller feedback cache under a controller that names link
// identifiers without end: it keeps the newest within its bounds, and a page
// change replays what the page displays, in cache order.

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTest>

#include "emulator/engine/action_runner.h"
#include "support/json_test_util.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

using JsonTestUtil::parse;

class LinkIdFeedbackCacheTest : public QObject {
    Q_OBJECT

private slots:
    void cacheKeepsTheNewestWithinItsBounds_data();
    void cacheKeepsTheNewestWithinItsBounds();
    void replayReachesDisplayedElementsInCacheOrder_data();
    void replayReachesDisplayedElementsInCacheOrder();
};

#ifndef Q_MOC_RUN

namespace {

QStringList cacheKeys(const ActionRunner& runner)
{
    QStringList keys;
    for (auto it = runner.linkIdFeedbackCache().begin(); it != runner.linkIdFeedbackCache().end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

QString state(TestCanvas& canvas, const std::string& page, const std::string& element)
{
    return QString::fromStdString(DocValues::textOr(canvas.element(page, element), "current_state", "<absent>"));
}

Json record(const std::string& linkId, const std::string& value)
{
    return Json{{"LinkID", linkId}, {"Value", value}};
}

Json message(Json updates)
{
    return Json{{"protocol", "vede_api_v1"}, {"updates", std::move(updates)}};
}

const QByteArray kFloodProject = R"({"pages": [
  {"id": "main", "elements": [
    {"id": "b7", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"}, "states": {"0": {}, "1": {}},
     "current_state": "0"},
    {"id": "plain", "states": {"0": {}}}
  ]}
]})";

} // namespace

// A controller floods new link identifiers and keeps sending its real one,
// 7, in every message. The cache ends at its bound with 7 in its first
// place and the newest of the flood after it, in arrival order.
void LinkIdFeedbackCacheTest::cacheKeepsTheNewestWithinItsBounds_data()
{
    QTest::addColumn<int>("linkIds");
    QTest::addColumn<int>("perMessage");
    QTest::addColumn<int>("valueBytes");

    QTest::newRow("300,000 link ids, 1,000 a message") << 300000 << 1000 << 1;
    QTest::newRow("a megabyte a value") << 40 << 1 << (1 << 20);
}

void LinkIdFeedbackCacheTest::cacheKeepsTheNewestWithinItsBounds()
{
    QFETCH(int, linkIds);
    QFETCH(int, perMessage);
    QFETCH(int, valueBytes);

    // The one target's trace line per message is all the engine would log.
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.ws.debug=false"));
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    TestCanvas canvas(parse(kFloodProject));
    canvas.showPage("main");
    const std::string value(std::size_t(valueBytes), 'v');
    std::string lastOf7;
    for (int from = 0; from < linkIds; from += perMessage) {
        lastOf7 = (from / perMessage) % 2 ? "0" : "1";
        Json updates = Json::array({record("7", lastOf7)});
        for (int i = from; i < from + perMessage && i < linkIds; ++i)
            updates.push_back(record("flood-" + std::to_string(i), value));
        TaskUtil::await(canvas.runner->applyWsUpdates(message(std::move(updates))));
        canvas.calls.clear();
    }

    const LinkIdFeedbackCache& cache = canvas.runner->linkIdFeedbackCache();
    QVERIFY(cache.size() <= LinkIdFeedbackCache::kMaxLinkIds);
    QVERIFY(cache.bytes() <= LinkIdFeedbackCache::kMaxBytes);
    // Something had to go, and more than the one link identifier kept.
    QVERIFY(cache.size() < std::size_t(linkIds));
    QVERIFY(cache.size() >= 2);
    if (valueBytes == 1)
        QCOMPARE(cache.size(), LinkIdFeedbackCache::kMaxLinkIds);

    QStringList expected{QStringLiteral("7")};
    for (int i = linkIds - int(cache.size()) + 1; i < linkIds; ++i)
        expected << QStringLiteral("flood-%1").arg(i);
    QCOMPARE(cacheKeys(*canvas.runner), expected);
    QVERIFY(!cache.contains("flood-0"));
    QCOMPARE(QString::fromStdString(DocValues::textOr(cache.at("7"), "Value", "")), QString::fromStdString(lastOf7));
    QCOMPARE(state(canvas, "main", "b7"), QString::fromStdString(lastOf7));
}

namespace {

// "p" displays c, a and b (in that order on the page); "q" displays x;
// "home" displays nothing. "sub" is a sub-page that displays d.
const QByteArray kReplayProject = R"({"pages": [
  {"id": "home", "elements": [{"id": "h", "states": {"0": {}}}]},
  {"id": "p", "elements": [
    {"id": "ec", "attributes": {"Type Feedback": "LinkID", "LinkID": "c"}, "states": {"0": {}, "1": {}},
     "current_state": "0"},
    {"id": "g", "type": "group", "children": [
      {"id": "ea", "attributes": {"Type Feedback": "LinkID", "LinkID": " a "}, "states": {"0": {}, "1": {}},
       "current_state": "0"}]},
    {"id": "eb", "attributes": {"Type Feedback": "LinkID", "LinkID": "b"}, "states": {"0": {}, "1": {}},
     "current_state": "0"},
    {"id": "local", "attributes": {"Type Feedback": "Local", "LinkID": "n1"}, "states": {"0": {}, "1": {}},
     "current_state": "0"}
  ]},
  {"id": "q", "elements": [
    {"id": "ex", "attributes": {"Type Feedback": "LinkID", "LinkID": "x"}, "states": {"0": {}, "1": {}},
     "current_state": "0"}
  ]},
  {"id": "sub", "is_subpage": true, "elements": [
    {"id": "ed", "attributes": {"Type Feedback": "LinkID", "LinkID": "d"}, "states": {"0": {}, "1": {}},
     "current_state": "0"}
  ]}
]})";

} // namespace

void LinkIdFeedbackCacheTest::replayReachesDisplayedElementsInCacheOrder_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("showsQ");
    QTest::addColumn<QStringList>("applied");
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("off");

    // Cache order: d, a, n1, x, b, n2, c; n1 and n2 displayed nowhere (n1
    // only by an element with local feedback).
    QTest::newRow("registered elements")
        << "registered" << false
        << QStringList{"d element=ed page=sub", "a element=ea page=p", "b element=eb page=p", "c element=ec page=p"}
        << QStringList{"p:ea", "p:eb", "p:ec", "sub:ed"} << QStringList{"q:ex", "p:local"};
    // Nothing registered: the targets come from the visible pages' documents.
    QTest::newRow("nothing registered")
        << "document" << false
        << QStringList{"d element=ed page=sub", "a element=ea page=p", "b element=eb page=p", "c element=ec page=p"}
        << QStringList{"p:ea", "p:eb", "p:ec", "sub:ed"} << QStringList{"q:ex", "p:local"};
    // The record of a shows page q: the rest of the cache reaches q's
    // elements, not p's.
    QTest::newRow("a replayed record shows another page")
        << "registered" << true << QStringList{"d element=ed page=sub", "a element=ea page=p", "x element=ex page=q"}
        << QStringList{"p:ea", "q:ex", "sub:ed"} << QStringList{"p:eb", "p:ec", "p:local"};
}

void LinkIdFeedbackCacheTest::replayReachesDisplayedElementsInCacheOrder()
{
    QFETCH(QString, screen);
    QFETCH(bool, showsQ);
    QFETCH(QStringList, applied);
    QFETCH(QStringList, on);
    QFETCH(QStringList, off);

    TestCanvas canvas(parse(kReplayProject));
    canvas.showPage("home");
    Json a = record("a", "1");
    if (showsQ)
        a["SHOW"] = "q";
    TaskUtil::await(canvas.runner->applyWsUpdates(message(Json::array(
        {record("d", "1"), a, record("n1", "1"), record("x", "1"), record("b", "1"), record("n2", "1"),
         record("c", "1")}))));
    QCOMPARE(cacheKeys(*canvas.runner), (QStringList{"d", "a", "n1", "x", "b", "n2", "c"}));
    for (const QString& element : on + off) {
        const QStringList at = element.split(':');
        QCOMPARE(state(canvas, at[0].toStdString(), at[1].toStdString()), QStringLiteral("0"));
    }

    if (screen == "registered") {
        canvas.showPage("p");
        canvas.openSubpage("sub");
    } else {
        canvas.registry.clear();
        canvas.runner->currentPageId = "p";
        canvas.runner->openSubpageIds.insert("sub");
    }
    LogCapture log(QStringLiteral("[WS] Applying update LinkID="));
    TaskUtil::await(canvas.runner->replayCachedLinkIdFeedback());

    QStringList lines;
    for (const QString& line : log.lines())
        lines << line.mid(QStringLiteral("[WS] Applying update LinkID=").size());
    QCOMPARE(lines, applied);
    for (const QString& element : on) {
        const QStringList at = element.split(':');
        QVERIFY2(state(canvas, at[0].toStdString(), at[1].toStdString()) == "1", qPrintable(element));
    }
    for (const QString& element : off) {
        const QStringList at = element.split(':');
        QVERIFY2(state(canvas, at[0].toStdString(), at[1].toStdString()) == "0", qPrintable(element));
    }
    // The replay leaves the cache as it was.
    QCOMPARE(cacheKeys(*canvas.runner), (QStringList{"d", "a", "n1", "x", "b", "n2", "c"}));
}

#endif // Q_MOC_RUN

QTEST_GUILESS_MAIN(LinkIdFeedbackCacheTest)
#include "link_id_feedback_cache_test.moc"
