// The offline sign on a real window over a running screen whose controller
// is a real WebSocket server on loopback: no sign while the link is open,
// the sign in the top right corner once it has been down for the set time,
// a click on the sign reaching the button under it, the sign gone as soon
// as the controller is back, and no sign at all when the preference turns
// it off.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include "emulator/canvas/emulator_canvas_item.h"
#include "screens/running/controller_offline_badge.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/test_util.h"

namespace {

constexpr int kStartWait = 30000;
// The link tries again every 5 s.
constexpr int kReconnectWait = 15000;
const QColor kPage(0, 0, 255);
const QColor kButtonOff(255, 0, 0);
const QColor kButtonOn(0, 255, 0);

// A blue page with a red button across its top right corner (design 1920 x
// 1200, the window the same size), green while pressed.
QByteArray project(int controllerPort)
{
    const auto box = [](const char* colour) {
        return QJsonObject{{"left", "1200"}, {"top", "0"}, {"width", "720"}, {"height", "200"}, {"background-color", colour}};
    };
    const QJsonObject corner{{"id", "corner"},
                             {"attributes", QJsonObject{{"Type Feedback", "Local"}}},
                             {"current_state", "0"},
                             {"states", QJsonObject{{"0", box("#FF0000")}, {"1", box("#00FF00")}}}};
    const QJsonObject page{{"id", "one"}, {"name", "One"}, {"background_color", "#0000FF"}, {"elements", QJsonArray{corner}}};
    return QJsonDocument(QJsonObject{{"global_width", 1920},
                                     {"global_height", 1200},
                                     {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
                                     {"pages", QJsonArray{page}}})
        .toJson();
}

struct Fixture {
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    explicit Fixture(int controllerPort)
    {
        window.resize(1920, 1200);
        screen = new EmulatorScreen(JsonTestUtil::parse(project(controllerPort)), QStringLiteral("test"));
        screen->setParentItem(window.contentItem());
        screen->setSize(QSizeF(1920, 1200));
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        QTest::qWait(250);
    }
    bool ready()
    {
        return QTest::qWaitFor([&] {
            return screen->hasState() && screen->state().canvas()
                   && screen->state().canvas()->currentPageId == std::optional<std::string>("one");
        }, kStartWait);
    }
    ControllerOfflineBadge* badge() const { return screen->findChild<ControllerOfflineBadge*>(); }
    // Where the sign sits, in window pixels.
    QRect badgeRect() const
    {
        const ControllerOfflineBadge* b = badge();
        return b ? b->mapRectToScene(QRectF(0, 0, b->width(), b->height())).toAlignedRect() : QRect();
    }
    // Pixels of the window inside `rect` that are neither the page, the
    // button off nor the button on: the sign's own.
    int signPixels(const QRect& rect)
    {
        const QImage frame = window.grabWindow();
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); y += 2)
            for (int x = rect.left(); x <= rect.right(); x += 2) {
                const QColor c = frame.pixelColor(x, y);
                if (!TestUtil::coloursNear(c, kPage, 12) && !TestUtil::coloursNear(c, kButtonOff, 12)
                    && !TestUtil::coloursNear(c, kButtonOn, 12))
                    ++count;
            }
        return count;
    }
};

void setPreferences(const QString& enabled, const QString& afterMs)
{
    QSettings settings;
    settings.setValue(QLatin1String(ControllerOfflineBadge::enabledKey), enabled);
    settings.setValue(QLatin1String(ControllerOfflineBadge::afterKey), afterMs);
    settings.sync();
}

} // namespace

class ControllerOfflineBadgeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void showsWhileTheLinkIsDownAndNeverTakesClicks();
    void turnedOffByThePreference();
    void delayFromSettings_data();
    void delayFromSettings();
};

void ControllerOfflineBadgeTest::showsWhileTheLinkIsDownAndNeverTakesClicks()
{
    setPreferences(QStringLiteral("true"), QStringLiteral("300"));
    RecordingController controller;
    QVERIFY(controller.listening);
    const quint16 port = quint16(controller.port());
    Fixture f(port);
    QVERIFY(f.ready());
    QTRY_VERIFY_WITH_TIMEOUT(f.screen->state().link()->isOpen(), kStartWait);
    QVERIFY(f.badge());
    const QRect where = f.badgeRect();
    // In the top right corner, small.
    QVERIFY(where.right() <= 1920 && where.right() > 1800);
    QVERIFY(where.top() >= 0 && where.bottom() < 100);
    QVERIFY(where.width() * where.height() < 1920 * 1200 / 50);
    // Open: nothing of it on the window, also after the set time.
    QTest::qWait(600);
    QVERIFY(!f.badge()->isShown());
    QCOMPARE(f.signPixels(where), 0);

    // The controller goes away and refuses new connections.
    controller.server.close();
    controller.current->close();
    QTRY_VERIFY_WITH_TIMEOUT(!f.screen->state().link()->isOpen(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.badge()->isShown(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.signPixels(where) > where.width() * where.height() / 16, 5000);

    // A click on the sign presses the button under it.
    const QPoint centre = where.center();
    QTest::mousePress(&f.window, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(TestUtil::coloursNear(f.window.grabWindow().pixelColor(where.left() - 20, where.center().y()), kButtonOn, 12));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(TestUtil::coloursNear(f.window.grabWindow().pixelColor(where.left() - 20, where.center().y()), kButtonOff, 12));

    // The controller is back: the sign goes when the link opens.
    QVERIFY(controller.server.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(f.screen->state().link()->isOpen(), kReconnectWait);
    QVERIFY(!f.badge()->isShown());
    QTRY_COMPARE_WITH_TIMEOUT(f.signPixels(where), 0, 5000);
}

void ControllerOfflineBadgeTest::turnedOffByThePreference()
{
    setPreferences(QStringLiteral("false"), QStringLiteral("100"));
    // Nothing listens: the link never opens.
    Fixture f(9);
    QVERIFY(f.ready());
    QVERIFY(!f.badge());
    QTest::qWait(500);
    QCOMPARE(f.signPixels(QRect(1500, 0, 420, 100)), 0);
}

void ControllerOfflineBadgeTest::delayFromSettings_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("expected"); // -1: off
    QTest::newRow("defaults") << "" << "" << 10000;
    QTest::newRow("shorter") << "" << "2500" << 2500;
    QTest::newRow("off") << "false" << "2500" << -1;
    QTest::newRow("off as 0") << "0" << "" << -1;
    QTest::newRow("too short") << "" << "10" << 10000;
    QTest::newRow("not a number") << "true" << "soon" << 10000;
}

void ControllerOfflineBadgeTest::delayFromSettings()
{
    QFETCH(QString, enabled);
    QFETCH(QString, after);
    QFETCH(int, expected);
    setPreferences(enabled, after);
    const auto delay = ControllerOfflineBadge::delayFromSettings(QSettings());
    QCOMPARE(delay ? int(delay->count()) : -1, expected);
}

QTEST_MAIN(ControllerOfflineBadgeTest)
#include "controller_offline_badge_test.moc"
