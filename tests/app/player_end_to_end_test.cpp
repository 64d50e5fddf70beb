// The whole player as a person meets it: the real executable in a real X
// server, a click from xdotool, and a controller on loopback that hears the
// press and answers. What the panel shows is read back from screenshots of
// the X screen, so a press that never reaches the engine, a value that never
// reaches the controller or an answer that never repaints all show up here.

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include "support/bundle_util.h"
#include "support/recording_controller.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

constexpr int kDesignWidth = 1920;
constexpr int kDesignHeight = 1200;
// Generous: the sanitizer build of the player starts slowly.
constexpr int kStartTimeoutMs = 20000;

// Two plain rectangles on a dark page. The button on link 7 waits for the
// controller before it changes; the lamp on link 8 only follows the
// controller.
const QRect kButton(400, 300, 400, 300);
const QRect kLamp(1100, 300, 400, 300);
const QColor kButtonOff("#1E3A5F");
const QColor kButtonOn("#F2C230");
const QColor kLampOff("#5A1E1E");
const QColor kLampOn("#2EB872");

QJsonObject rectangle(const QRect& r, const QColor& color)
{
    return {{"left", QString::number(r.x())},
            {"top", QString::number(r.y())},
            {"width", QString::number(r.width())},
            {"height", QString::number(r.height())},
            {"background-color", color.name(QColor::HexRgb)},
            {"z-index", "1"}};
}

QJsonObject linkedElement(const char* id, const char* linkId, const QRect& r, const QColor& off, const QColor& on)
{
    return {{"id", id},
            {"attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", linkId}}},
            {"current_state", "0"},
            {"states", QJsonObject{{"0", rectangle(r, off)}, {"1", rectangle(r, on)}}}};
}

QByteArray projectJson(int controllerPort)
{
    QJsonObject button = linkedElement("light", "7", kButton, kButtonOff, kButtonOn);
    button.insert("action1", QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "Value"}, {"value", "1"}}});
    const QJsonObject lamp = linkedElement("lamp", "8", kLamp, kLampOff, kLampOn);
    const QJsonObject page{{"id", "main"},
                           {"name", "Main"},
                           {"background_color", "#101418"},
                           {"elements", QJsonArray{button, lamp}}};
    const QJsonObject project{{"global_width", kDesignWidth},
                              {"global_height", kDesignHeight},
                              {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
                              {"start_page", "Main"},
                              {"pages", QJsonArray{page}}};
    return QJsonDocument(project).toJson();
}


// The player on the X server, its log collected as it comes.
class Player {
public:
    Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() { TestUtil::stopProcess(process); }

    // `launcher` goes before the player's command line (e.g. prlimit).
    // `options` go after the project.
    bool start(const XServer& x, const QString& project, const QStringList& launcher = {},
               const QStringList& options = {})
    {
        QProcessEnvironment env = x.clientEnvironment();
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kro-e.*=true"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { log += process.readAll(); });
        const QStringList command = launcher + QStringList{QStringLiteral(KRO_PLAYER_EXE), project} + options;
        process.start(command.constFirst(), command.mid(1));
        return process.waitForStarted(10000);
    }

    QProcess process;
    QByteArray log;
};

// Where the window is on the screen and how the design maps into it: the
// canvas is scaled uniformly to fit and centred.
struct WindowPlacement {
    QRect geometry;

    QPoint windowPointFor(QPointF design) const
    {
        const double scale = std::min(double(geometry.width()) / kDesignWidth, double(geometry.height()) / kDesignHeight);
        const QPointF offset((geometry.width() - kDesignWidth * scale) / 2, (geometry.height() - kDesignHeight * scale) / 2);
        return (offset + design * scale).toPoint();
    }
    QPoint screenPointFor(QPointF design) const { return geometry.topLeft() + windowPointFor(design); }
};

// The player's visible window on the X server; empty while there is none.
QByteArray playerWindow(const XServer& x)
{
    const QByteArray found = x.run("xdotool", {"search", "--onlyvisible", "--name", "^KRO-E Player$"}).out.trimmed();
    return found.split('\n').constFirst();
}

std::optional<WindowPlacement> placementOf(const XServer& x, const QByteArray& window)
{
    const std::optional<QRect> geometry = x.windowGeometry(QString::fromLatin1(window));
    return geometry ? std::optional<WindowPlacement>(WindowPlacement{*geometry}) : std::nullopt;
}

// The colour at the centre of a design rectangle on the screen; invalid
// when the screen could not be grabbed.
QColor colourAt(const XServer& x, const WindowPlacement& placement, const QRect& designRect)
{
    const QImage screen = x.screenshot(kStartTimeoutMs);
    const QPoint at = placement.screenPointFor(QRectF(designRect).center());
    if (screen.isNull() || !screen.rect().contains(at))
        return {};
    return screen.pixelColor(at);
}

// Software rendering draws flat colours exactly; a small tolerance keeps
// the check about the colour, not about the last bit of a blend.
bool near(const QColor& a, const QColor& b)
{
    return a.isValid() && TestUtil::coloursNear(a, b, 6);
}

QJsonObject asObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The first message of `action` (and page, for state requests) the
// controller recorded; empty when none came.
QJsonObject firstMessage(const RecordingController& controller, const QString& action, const QString& linkOrPage)
{
    for (const QByteArray& text : controller.texts) {
        const QJsonObject message = asObject(text);
        if (message.value("action").toString() != action)
            continue;
        if (message.value("link_id").toString() == linkOrPage || message.value("page_id").toString() == linkOrPage)
            return message;
    }
    return {};
}

QByteArray controllerUpdate(const QString& linkId, const QString& value)
{
    const QJsonObject update{{"LinkID", linkId}, {"Value", value}};
    const QJsonObject message{{"protocol", "vede_api_v1"}, {"updates", QJsonArray{update}}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

} // namespace

class PlayerEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void clickReachesTheControllerAndAnswersRepaint();
    void keepsDrawingAndAnsweringUnderAFloodOfPeers();
    void fullScreenCoversABareScreen_data();
    void fullScreenCoversABareScreen();
};

namespace {

// Silent peers from a process of their own (their descriptors are not the
// test's), from many loopback addresses; they hold their connections until
// the process ends.
class SilentPeers {
public:
    SilentPeers(int port, int count, int firstSource)
    {
        QStringList sources;
        for (int n = 0; n < 40; ++n)
            sources << QStringLiteral("127.0.%1.%2").arg(firstSource).arg(n + 2);
        _process.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(KRO_SOURCE_DIR "/tests/services/network/notify_flood_peer.py"),
                        QString::number(port), QString::number(count), sources.join(',')});
    }
    ~SilentPeers() { TestUtil::stopProcess(_process); }
    // Waits until every connection was tried.
    bool connected(int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            _out += _process.readAllStandardOutput();
            return _out.contains("connected ");
        }, timeoutMs);
    }

private:
    QProcess _process;
    QByteArray _out;
};

} // namespace

void PlayerEndToEndTest::clickReachesTheControllerAndAnswersRepaint()
{
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }

    RecordingController controller;
    QVERIFY(controller.listening);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stage = dir.filePath("stage");
    TestUtil::writeFile(stage + "/project.json", projectJson(controller.port()));
    const QString bundle = dir.filePath("Panel.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage));

    XServer x;
    QVERIFY2(x.start(QSize(kDesignWidth, kDesignHeight), kStartTimeoutMs), x.errors().constData());

    Player player;
    QVERIFY(player.start(x, bundle));
    const auto why = [&] { return QByteArray("player log:\n" + player.log); };

    // Connected, the player asks for every value of the project.
    QTRY_VERIFY2_WITH_TIMEOUT(!firstMessage(controller, "request_page_states", "project_start").isEmpty(),
                              why().constData(), kStartTimeoutMs);
    const QJsonArray asked = firstMessage(controller, "request_page_states", "project_start").value("link_ids").toArray();
    QVERIFY2(asked.contains(QJsonValue("7")) && asked.contains(QJsonValue("8")),
             QJsonDocument(asked).toJson(QJsonDocument::Compact).constData());

    // The window comes up at the design size: the screen has room for it.
    QByteArray window;
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = playerWindow(x)).isEmpty(), why().constData(), kStartTimeoutMs);
    std::optional<WindowPlacement> placement;
    QTRY_VERIFY2_WITH_TIMEOUT((placement = placementOf(x, window))
                                  && placement->geometry.size() == QSize(kDesignWidth, kDesignHeight),
                              why().constData(), kStartTimeoutMs);

    // Both elements are drawn in their first state before anything happens.
    QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, kButton), kButtonOff), why().constData(), kStartTimeoutMs);
    QVERIFY(near(colourAt(x, *placement, kLamp), kLampOff));

    // A click on the button sends 7=1; the button waits for the answer.
    const QPoint click = placement->windowPointFor(QRectF(kButton).center());
    const auto clicked = x.run("xdotool", {"mousemove", "--window", QString::fromLatin1(window), QString::number(click.x()),
                                           QString::number(click.y()), "click", "1"});
    QVERIFY2(clicked.exitCode == 0, clicked.err.constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!firstMessage(controller, "update", "7").isEmpty(), why().constData(), kStartTimeoutMs);
    const QJsonObject sent = firstMessage(controller, "update", "7");
    QCOMPARE(sent.value("value").toString(), QString("1"));
    QCOMPARE(sent.value("protocol").toString(), QString("vede_api_v1"));
    QVERIFY(near(colourAt(x, *placement, kButton), kButtonOff));

    // The controller's echo switches the button on.
    controller.send(controllerUpdate("7", "1"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, kButton), kButtonOn), why().constData(), kStartTimeoutMs);

    // A value the controller sends on its own changes the lamp, and only it.
    controller.send(controllerUpdate("8", "1"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, kLamp), kLampOn), why().constData(), kStartTimeoutMs);
    QVERIFY(near(colourAt(x, *placement, kButton), kButtonOn));
    controller.send(controllerUpdate("8", "0"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, kLamp), kLampOff), why().constData(), kStartTimeoutMs);

    // The controller's values are shown, never sent back: the click's value
    // is the only one the panel sent.
    QList<QByteArray> updates;
    for (const QByteArray& text : controller.texts) {
        if (asObject(text).value("action").toString() == "update")
            updates.append(text);
    }
    QVERIFY2(updates.size() == 1, updates.join('\n').constData());
}

void PlayerEndToEndTest::keepsDrawingAndAnsweringUnderAFloodOfPeers()
{
    // A player held to 1,024 open files, as a service gets by default, and
    // 1,100 silent connections to each of its notice port and its FTP port
    // from 80 addresses of the LAN: once they killed the player. It turns
    // away what is past its caps, and goes on drawing, answering the
    // controller and greeting a newcomer on FTP.
    for (const char* tool : {"Xvfb", "xdotool", "import", "prlimit"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    RecordingController controller;
    QVERIFY(controller.listening);
    QTemporaryDir dir;
    const QString stage = dir.filePath("stage");
    TestUtil::writeFile(stage + "/project.json", projectJson(controller.port()));
    const QString bundle = dir.filePath("Panel.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage));
    XServer x;
    QVERIFY2(x.start(QSize(kDesignWidth, kDesignHeight), kStartTimeoutMs), x.errors().constData());
    Player player;
    QVERIFY(player.start(x, bundle, {"prlimit", "--nofile=1024:1024", "--"}));
    const auto why = [&] { return QByteArray("player log:\n" + player.log); };
    QTRY_VERIFY2_WITH_TIMEOUT(!firstMessage(controller, "request_page_states", "project_start").isEmpty(),
                              why().constData(), kStartTimeoutMs);
    // The services are up once the FTP port greets.
    const auto greeting = [] {
        QTcpSocket ftp;
        ftp.connectToHost(QHostAddress::LocalHost, 2121);
        if (!ftp.waitForConnected(2000))
            return QByteArray();
        while (!ftp.canReadLine() && ftp.waitForReadyRead(5000)) {
        }
        return ftp.readLine();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(greeting().startsWith("220"), why().constData(), kStartTimeoutMs);

    SilentPeers notices(7889, 1100, 1);
    SilentPeers uploads(2121, 1100, 2);
    QVERIFY(notices.connected(60000));
    QVERIFY(uploads.connected(60000));

    // Still answering: a newcomer on FTP gets a reply line (the greeting,
    // or "421" while the caps are full) instead of silence.
    const QByteArray reply = greeting();
    QVERIFY2(reply.startsWith("220") || reply.startsWith("421"), (reply + "\n" + why()).constData());

    // Still drawing and still talking to the controller.
    QByteArray window;
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = playerWindow(x)).isEmpty(), why().constData(), kStartTimeoutMs);
    std::optional<WindowPlacement> placement;
    QTRY_VERIFY2_WITH_TIMEOUT((placement = placementOf(x, window)).has_value(), why().constData(), kStartTimeoutMs);
    controller.send(controllerUpdate("8", "1"));
    QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, kLamp), kLampOn), why().constData(), kStartTimeoutMs);
    const QPoint click = placement->windowPointFor(QRectF(kButton).center());
    QVERIFY(x.run("xdotool", {"mousemove", "--window", QString::fromLatin1(window), QString::number(click.x()),
                              QString::number(click.y()), "click", "1"})
                .exitCode == 0);
    QTRY_VERIFY2_WITH_TIMEOUT(!firstMessage(controller, "update", "7").isEmpty(), why().constData(), kStartTimeoutMs);
    QCOMPARE(player.process.state(), QProcess::Running);
    QVERIFY2(!player.log.contains("Too many open files"), why().constData());
}

void PlayerEndToEndTest::fullScreenCoversABareScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("option");
    QTest::newRow("800x480 --fullscreen") << QSize(800, 480) << "--fullscreen";
    QTest::newRow("portrait 1080x1920 --fullscreen") << QSize(1080, 1920) << "--fullscreen";
    QTest::newRow("800x480 --kiosk") << QSize(800, 480) << "--kiosk";
}

// An X server without a window manager, as many panels run: the window takes
// the whole screen from its origin, and the project is drawn scaled into it
// (the page's four corners are on the screen).
void PlayerEndToEndTest::fullScreenCoversABareScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, option);
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QRect page(0, 0, kDesignWidth, kDesignHeight);
    const QJsonObject cover{{"id", "cover"}, {"current_state", "0"}, {"states", QJsonObject{{"0", rectangle(page, kLampOn)}}}};
    const QJsonObject project{{"global_width", kDesignWidth},
                              {"global_height", kDesignHeight},
                              {"start_page", "Main"},
                              {"pages", QJsonArray{QJsonObject{{"id", "main"},
                                                               {"name", "Main"},
                                                               {"background_color", "#101418"},
                                                               {"elements", QJsonArray{cover}}}}}};
    const QString stage = dir.filePath("stage");
    TestUtil::writeFile(stage + "/project.json", QJsonDocument(project).toJson());
    const QString bundle = dir.filePath("Cover.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage));

    XServer x;
    QVERIFY2(x.start(screen, kStartTimeoutMs), x.errors().constData());
    Player player;
    QVERIFY(player.start(x, bundle, {}, {option}));
    const auto why = [&] { return QByteArray("player log:\n" + player.log); };
    QTRY_VERIFY2_WITH_TIMEOUT(player.log.contains("[kro-e] project opened:"), why().constData(), kStartTimeoutMs);
    QByteArray window;
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = playerWindow(x)).isEmpty(), why().constData(), kStartTimeoutMs);
    std::optional<WindowPlacement> placement;
    QTRY_VERIFY2_WITH_TIMEOUT((placement = placementOf(x, window)) && placement->geometry == QRect(QPoint(0, 0), screen),
                              why() + (placement ? QByteArray::number(placement->geometry.width()) + "x"
                                                       + QByteArray::number(placement->geometry.height()) + "+"
                                                       + QByteArray::number(placement->geometry.x()) + "+"
                                                       + QByteArray::number(placement->geometry.y())
                                                 : QByteArray()),
                              kStartTimeoutMs);
    // Just inside each corner of the page.
    for (const QRect corner : {QRect(8, 8, 8, 8), QRect(kDesignWidth - 16, 8, 8, 8), QRect(8, kDesignHeight - 16, 8, 8),
                               QRect(kDesignWidth - 16, kDesignHeight - 16, 8, 8)}) {
        QTRY_VERIFY2_WITH_TIMEOUT(near(colourAt(x, *placement, corner), kLampOn),
                                  qPrintable(QStringLiteral("corner %1,%2: %3").arg(corner.x()).arg(corner.y())
                                                 .arg(colourAt(x, *placement, corner).name())),
                                  kStartTimeoutMs);
    }
}

QTEST_GUILESS_MAIN(PlayerEndToEndTest)
#include "player_end_to_end_test.moc"
