// The screensaver against a real controller on 127.0.0.1: the update texts
// for 1 and 0, the start and end actions on the working document and the
// canvas, settings that switch it off, activity that pushes it back, links
// that are absent, closed or in a reconnection's handshake, and disposal.
//
// One "second" of "screensaver_time" is shortened to a few milliseconds;
// every check waits for a state with QTRY_* or only asserts what cannot
// have happened yet, so a slow machine makes the tests slower, not red.

#include <memory>

#include <QElapsedTimer>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

#include "emulator/engine/screensaver_controller.h"
#include "services/controller/vede_websocket.h"
#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

using namespace std::chrono_literals;
using JsonTestUtil::parse;

class ScreensaverControllerTest : public QObject {
    Q_OBJECT

private slots:
    void fullCycle_data();
    void fullCycle();
    void switchedOff_data();
    void switchedOff();
    void settingsAreReadOnEveryUse();
    void activityPushesTheTimeoutBack();
    void valuesNeedALink_data();
    void valuesNeedALink();
    void disposeCancelsAndSendsNothing();
    void failingPageOperationIsContained();
    void hugePeriodsKeepWaiting_data();
    void hugePeriodsKeepWaiting();
};

#ifndef Q_MOC_RUN

namespace {

using Controller = RecordingController;

QByteArray update(const std::string& linkId, const std::string& value)
{
    return VedeWebSocket::encode(VedeWebSocket::updateMessage(linkId, value));
}

// The start list goes to the page "Saver" and marks the document; a record
// that is not a map is left out, and a record the project left marked as
// fired stays skipped because the screensaver does not clear the marks.
const QByteArray kProject = R"({
  "pages": [{"id": "main", "name": "Main", "elements": []}, {"id": "saver", "name": "Saver", "elements": []}],
  "screensaver_action1": [
    {"type": "PROPERTY", "property": "State", "value": "asleep"},
    5, "SHOW", null,
    {"type": "PROPERTY", "property": "SHOW", "value": "Saver"},
    {"type": "PROPERTY", "property": "State", "value": "stale", "_fired_this_press": true}
  ],
  "screensaver_action0": [
    {"type": "PROPERTY", "property": "State", "value": "awake"},
    {"type": "PROPERTY", "property": "SHOW", "value": "PREVIOUS_PAGE"}
  ]
})";

Json project(const QByteArray& settings)
{
    Json document = parse(kProject);
    const Json extra = parse(settings);
    for (const auto& [key, value] : extra.items())
        DocValues::setMember(document, key, value);
    return document;
}

enum class LinkMode { Open, Absent, NeverConnected, Disposed, SetAfterCreation, Reconnecting };

bool linkGivenAtCreation(LinkMode mode)
{
    return mode == LinkMode::Open || mode == LinkMode::NeverConnected || mode == LinkMode::Disposed
        || mode == LinkMode::Reconnecting;
}

// A running screen in miniature: controller, link, canvas with its engine,
// and the screensaver wired to them, showing the page "Main".
struct Rig {
    explicit Rig(const QByteArray& settings, LinkMode mode = LinkMode::Open,
                 std::chrono::milliseconds second = 1ms)
        : link(QStringLiteral("127.0.0.1"), server.port()),
          canvas(project(settings)),
          saver(canvas.document, *canvas.runner, linkGivenAtCreation(mode) ? &link : nullptr)
    {
        saver.setSecondLength(second);
        canvas.showPage("main");
        if (mode == LinkMode::Open || mode == LinkMode::Disposed || mode == LinkMode::SetAfterCreation) {
            link.connect();
            QTRY_VERIFY(link.isOpen());
        }
        if (mode == LinkMode::Disposed)
            TaskUtil::await(link.dispose());
        if (mode == LinkMode::SetAfterCreation)
            saver.controllerLink = &link;
        if (mode == LinkMode::Reconnecting) {
            // The controller drops the link and is slow to take the next
            // connection: the new attempt hangs in its handshake until the
            // server accepts again.
            VedeWebSocket::Timing timing;
            timing.reconnectDelay = 50ms;
            link.setTiming(timing);
            int attempts = 0;
            link.setAttemptCallback([&attempts] { ++attempts; });
            link.connect();
            QTRY_VERIFY(link.isOpen() && server.current);
            server.server.pauseAccepting();
            server.current->close();
            QTRY_COMPARE(attempts, 2);
            link.setAttemptCallback({});
            QVERIFY(!link.isOpen());
        }
    }

    QString state() const
    {
        return QString::fromStdString(DocValues::textOr(canvas.document, "current_state", "<none>"));
    }
    QStringList calls() const
    {
        QStringList list;
        for (const auto& call : canvas.calls)
            list << QString::fromStdString(call);
        return list;
    }

    Controller server;
    VedeWebSocket link;
    TestCanvas canvas;
    ScreensaverController saver;
};

} // namespace

void ScreensaverControllerTest::fullCycle_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("linkId");

    QTest::newRow("text time, number link id")
        << QByteArray(R"({"screensaver_time": "60", "screensaver_link_id": 90})") << "90";
    QTest::newRow("integer time, padded link id")
        << QByteArray(R"({"screensaver_time": 60, "screensaver_link_id": " 90 "})") << "90";
    QTest::newRow("padded time, text link id")
        << QByteArray(R"({"screensaver_time": " 40 ", "screensaver_link_id": "door \"1\""})") << "door \"1\"";
}

void ScreensaverControllerTest::fullCycle()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, linkId);
    const std::string id = linkId.toStdString();

    Rig rig(settings);
    QVERIFY(!rig.saver.isWaiting());
    rig.saver.scheduleRestart();
    QVERIFY(rig.saver.isWaiting());
    QVERIFY(!rig.saver.isActive());

    QTRY_VERIFY(rig.saver.isActive());
    QTRY_COMPARE(rig.server.texts, QList<QByteArray>{update(id, "1")});
    QTRY_COMPARE(rig.calls(), (QStringList{"loadPage:saver", "rebuildScreen"}));
    QCOMPARE(rig.state(), "asleep");
    // Active until the next activity: no new period runs meanwhile.
    QVERIFY(!rig.saver.isWaiting());

    // Two touches in a row: only the first ends the screensaver.
    rig.canvas.takeCalls();
    rig.saver.onUserActivity();
    rig.saver.onUserActivity();
    QVERIFY(!rig.saver.isActive());
    QVERIFY(rig.saver.isWaiting());
    QTRY_COMPARE(rig.calls(), (QStringList{"loadPage:main:nopush", "rebuildScreen"}));
    QCOMPARE(rig.state(), "awake");

    // The next message is the start of the new period, not a second 0.
    QTRY_VERIFY(rig.saver.isActive());
    QTRY_COMPARE(rig.server.texts.size(), 3);
    QCOMPARE(rig.server.texts, (QList<QByteArray>{update(id, "1"), update(id, "0"), update(id, "1")}));
    QTRY_COMPARE(rig.state(), "asleep");
}

void ScreensaverControllerTest::switchedOff_data()
{
    QTest::addColumn<QByteArray>("settings");

    QTest::newRow("time abc") << QByteArray(R"({"screensaver_time": "abc", "screensaver_link_id": 90})");
    QTest::newRow("time 0") << QByteArray(R"({"screensaver_time": "0", "screensaver_link_id": 90})");
    QTest::newRow("time -5") << QByteArray(R"({"screensaver_time": "-5", "screensaver_link_id": 90})");
    QTest::newRow("time empty") << QByteArray(R"({"screensaver_time": " ", "screensaver_link_id": 90})");
    QTest::newRow("time real") << QByteArray(R"({"screensaver_time": 60.5, "screensaver_link_id": 90})");
    QTest::newRow("time 60.0") << QByteArray(R"({"screensaver_time": 60.0, "screensaver_link_id": 90})");
    QTest::newRow("time list") << QByteArray(R"({"screensaver_time": [60], "screensaver_link_id": 90})");
    QTest::newRow("time null") << QByteArray(R"({"screensaver_time": null, "screensaver_link_id": 90})");
    QTest::newRow("time beyond 64 bits")
        << QByteArray(R"({"screensaver_time": "99999999999999999999", "screensaver_link_id": 90})");
    QTest::newRow("no time") << QByteArray(R"({"screensaver_link_id": 90})");
    QTest::newRow("no link id") << QByteArray(R"({"screensaver_time": "60"})");
    QTest::newRow("blank link id") << QByteArray(R"({"screensaver_time": "60", "screensaver_link_id": "  "})");
    QTest::newRow("null link id") << QByteArray(R"({"screensaver_time": "60", "screensaver_link_id": null})");
}

void ScreensaverControllerTest::switchedOff()
{
    QFETCH(QByteArray, settings);

    Rig rig(settings);
    rig.saver.scheduleRestart();
    QVERIFY(!rig.saver.isWaiting());
    rig.saver.onUserActivity();
    QVERIFY(!rig.saver.isWaiting());
    // Well past any period these settings could mean.
    QTest::qWait(200);
    QVERIFY(!rig.saver.isActive());
    QVERIFY(rig.server.texts.isEmpty());
    QCOMPARE(rig.state(), "<none>");
    QVERIFY(rig.calls().isEmpty());
}

void ScreensaverControllerTest::settingsAreReadOnEveryUse()
{
    Rig rig(R"({"screensaver_time": "30", "screensaver_link_id": 90})");
    rig.saver.scheduleRestart();
    QTRY_VERIFY(rig.saver.isActive());

    // A new link identifier is used for the 0 and the next 1.
    DocValues::setMember(rig.canvas.document, "screensaver_link_id", "91");
    rig.saver.onUserActivity();
    QTRY_VERIFY(rig.saver.isActive());
    QTRY_COMPARE(rig.server.texts,
                 (QList<QByteArray>{update("90", "1"), update("91", "0"), update("91", "1")}));

    // Switched off while active: activity neither ends it nor restarts it.
    DocValues::setMember(rig.canvas.document, "screensaver_time", "off");
    rig.saver.onUserActivity();
    QVERIFY(rig.saver.isActive());
    QVERIFY(!rig.saver.isWaiting());

    // Switched on again, then the link identifier disappears while the timer
    // runs: the timeout finds nothing to report and does not start.
    DocValues::setMember(rig.canvas.document, "screensaver_time", 30);
    rig.saver.onUserActivity();
    QVERIFY(!rig.saver.isActive());
    QVERIFY(rig.saver.isWaiting());
    DocValues::setMember(rig.canvas.document, "screensaver_link_id", "");
    QTRY_VERIFY(!rig.saver.isWaiting());
    QVERIFY(!rig.saver.isActive());
    // The last 0 left at the activity above; a marker sent behind it tells
    // when everything is in, and that no 1 followed it.
    QCOMPARE(rig.server.sentBefore(rig.link),
             (QList<QByteArray>{update("90", "1"), update("91", "0"), update("91", "1"), update("91", "0")}));
}

void ScreensaverControllerTest::activityPushesTheTimeoutBack()
{
    // 30 "seconds" of 10 ms: a period of 300 ms.
    constexpr qint64 period = 300;
    Rig rig(R"({"screensaver_time": "30", "screensaver_link_id": 90})", LinkMode::Open, 10ms);
    QElapsedTimer sinceStart;
    QElapsedTimer sinceActivity;
    sinceStart.start();
    rig.saver.scheduleRestart();
    sinceActivity.start();

    // A drag of three periods. Only a check made well inside a period can
    // fail; a stalled machine skips checks instead of failing them.
    while (sinceStart.elapsed() < 3 * period) {
        QTest::qWait(20);
        if (sinceActivity.elapsed() < period / 2)
            QVERIFY(!rig.saver.isActive());
        rig.saver.onUserActivity();
        sinceActivity.start();
    }
    QVERIFY(!rig.saver.isActive());

    // After the last movement it starts, and not before most of a period.
    QTRY_VERIFY_WITH_TIMEOUT(rig.saver.isActive(), 30000);
    QVERIFY2(sinceActivity.elapsed() >= period * 8 / 10, QByteArray::number(sinceActivity.elapsed()));
    QTRY_VERIFY(!rig.server.texts.isEmpty() && rig.server.texts.last() == update("90", "1"));
}

void ScreensaverControllerTest::valuesNeedALink_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("sent");

    QTest::newRow("no link") << int(LinkMode::Absent) << false;
    QTest::newRow("link never connected") << int(LinkMode::NeverConnected) << false;
    QTest::newRow("link disposed") << int(LinkMode::Disposed) << false;
    QTest::newRow("link set after creation") << int(LinkMode::SetAfterCreation) << true;
    QTest::newRow("link reconnecting") << int(LinkMode::Reconnecting) << true;
}

void ScreensaverControllerTest::valuesNeedALink()
{
    QFETCH(int, mode);
    QFETCH(bool, sent);

    Rig rig(R"({"screensaver_time": "20", "screensaver_link_id": 90})", static_cast<LinkMode>(mode));
    rig.saver.scheduleRestart();
    QTRY_VERIFY(rig.saver.isActive());
    QTRY_COMPARE(rig.state(), "asleep");
    rig.saver.onUserActivity();
    const bool reconnecting = static_cast<LinkMode>(mode) == LinkMode::Reconnecting;
    if (reconnecting)
        rig.saver.dispose(); // no new period while the handshake waits
    QVERIFY(!rig.saver.isActive());
    QTRY_COMPARE(rig.state(), "awake");
    QTRY_COMPARE(rig.calls(),
                 (QStringList{"loadPage:saver", "rebuildScreen", "loadPage:main:nopush", "rebuildScreen"}));

    if (reconnecting) {
        // Both values were handed over during the handshake and are held,
        // like every other message, until the controller takes the link.
        QVERIFY(!rig.link.isOpen());
        QVERIFY(rig.server.texts.isEmpty());
        rig.server.server.resumeAccepting();
        QTRY_VERIFY(rig.link.isOpen());
        QCOMPARE(rig.server.connections, 2);
    }
    if (sent) {
        QTRY_COMPARE(rig.server.texts, (QList<QByteArray>{update("90", "1"), update("90", "0")}));
    } else {
        // Dropped, not queued: connecting now delivers nothing old. The
        // saver is stopped first so no new period sends anything.
        rig.saver.dispose();
        if (static_cast<LinkMode>(mode) != LinkMode::Absent) {
            rig.link.connect();
            QTRY_VERIFY(rig.link.isOpen());
        }
        QTest::qWait(100);
        QVERIFY(rig.server.texts.isEmpty());
    }
}

void ScreensaverControllerTest::disposeCancelsAndSendsNothing()
{
    const QByteArray settings = R"({"screensaver_time": "20", "screensaver_link_id": 90})";
    {
        // While waiting: the timer is gone for good.
        Rig rig(settings);
        rig.saver.scheduleRestart();
        rig.saver.dispose();
        QVERIFY(!rig.saver.isWaiting());
        rig.saver.onUserActivity();
        rig.saver.scheduleRestart();
        QVERIFY(!rig.saver.isWaiting());
        QTest::qWait(150);
        QVERIFY(!rig.saver.isActive());
        QVERIFY(rig.server.texts.isEmpty());
        QCOMPARE(rig.state(), "<none>");
    }
    {
        // While active: the flag stays and no 0 goes out.
        Rig rig(settings);
        rig.saver.scheduleRestart();
        QTRY_VERIFY(rig.saver.isActive());
        QTRY_COMPARE(rig.server.texts, QList<QByteArray>{update("90", "1")});
        rig.saver.dispose();
        QVERIFY(rig.saver.isActive());
        rig.saver.onUserActivity();
        QTest::qWait(100);
        QCOMPARE(rig.server.texts, QList<QByteArray>{update("90", "1")});
        QCOMPARE(rig.state(), "asleep");
    }
    {
        // Destroyed with its timer pending: the timeout never reaches it.
        TestCanvas canvas(project(settings));
        auto saver = std::make_unique<ScreensaverController>(canvas.document, *canvas.runner);
        saver->setSecondLength(1ms);
        saver->scheduleRestart();
        saver.reset();
        QTest::qWait(100);
        QVERIFY(!DocValues::member(canvas.document, "current_state"));
    }
}

void ScreensaverControllerTest::failingPageOperationIsContained()
{
    // Nobody waits for the start list, so its failure is logged here and
    // the screensaver carries on as usual.
    Rig rig(R"({"screensaver_time": "20", "screensaver_link_id": 90})");
    rig.canvas.failNextPageOperation = true;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(R"(^\[Screensaver\] action run failed.*page operation failed)"));
    rig.saver.scheduleRestart();
    QTRY_VERIFY(rig.saver.isActive());
    QTRY_COMPARE(rig.calls(), QStringList{"loadPage:saver"});
    QCOMPARE(rig.state(), "asleep");
    rig.saver.onUserActivity();
    QTRY_COMPARE(rig.server.texts, (QList<QByteArray>{update("90", "1"), update("90", "0")}));
    QTRY_COMPARE(rig.state(), "awake");
}

void ScreensaverControllerTest::hugePeriodsKeepWaiting_data()
{
    QTest::addColumn<QByteArray>("time");

    QTest::newRow("beyond a timer's range") << QByteArray("3000000");
    QTest::newRow("largest integer") << QByteArray("9223372036854775807");
}

void ScreensaverControllerTest::hugePeriodsKeepWaiting()
{
    QFETCH(QByteArray, time);

    QTest::failOnWarning(QRegularExpression(".*"));
    Rig rig(R"({"screensaver_link_id": 90, "screensaver_time": ")" + time + "\"}", LinkMode::Open, 1000ms);
    rig.saver.scheduleRestart();
    QVERIFY(rig.saver.isWaiting());
    QTest::qWait(100);
    QVERIFY(rig.saver.isWaiting());
    QVERIFY(!rig.saver.isActive());
    rig.saver.onUserActivity();
    QVERIFY(rig.saver.isWaiting());
}

#endif // Q_MOC_RUN

QTEST_GUILESS_MAIN(ScreensaverControllerTest)
#include "screensaver_controller_test.moc"
