// A panel without a GPU under light traffic, renderer against renderer: the
// real player on an X server of its own (Mesa's llvmpipe is its OpenGL),
// with the renderer it picks by itself ("auto": the software scene graph
// here) and with OpenGL forced by the "renderer" preference. A controller
// on loopback sends 10 updates a second; a real X pointer (XTest) touches a
// button now and then. Measured: the player's CPU share, and how long from
// a touch until the screen shows the pressed button, and until it shows the
// page the button opens. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/recording_controller.h"
#include "support/test_util.h"
#include "support/x_server.h"

#include "panel_renderer_x.h"
#include "player_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCpuTargetPercent = 5;
constexpr double kPressTargetMs = 16.7;
constexpr double kPageTargetMs = 33;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const QColor kButtonUp("#1E3A5F");
const QColor kButtonDown("#F2C230");
const QColor kPageOne("#101418");
const QColor kPageTwo("#3D5A99");
const QRect kPressButton(200, 200, 300, 200); // shows its pressed state
const QRect kPageButton(700, 200, 300, 200);  // opens page two
const QRect kBackButton(700, 200, 300, 200);  // on page two: back to page one
const QPoint kPageProbe(1800, 1000);          // page background only

struct Settings {
    int seconds = 30;
    int touches = 30;
    int rounds = 1;
};

QJsonObject rectangle(const QRect& r, const QColor& color)
{
    return {{"left", QString::number(r.x())},      {"top", QString::number(r.y())},
            {"width", QString::number(r.width())}, {"height", QString::number(r.height())},
            {"background-color", color.name()},    {"z-index", "1"}};
}

QJsonObject button(const QString& id, const QRect& r, const QColor& up, const QColor& down, QJsonArray actions = {})
{
    QJsonObject element{{"id", id},
                        {"current_state", "0"},
                        {"states", QJsonObject{{"0", rectangle(r, up)}, {"1", rectangle(r, down)}}}};
    if (!actions.isEmpty())
        element.insert("action1", actions);
    return element;
}

// Page one: the press button, the page button and 24 lamps the controller
// switches; page two: a back button.
QByteArray projectJson(int controllerPort)
{
    QJsonArray one{button("press", kPressButton, kButtonUp, kButtonDown),
                   button("toTwo", kPageButton, kButtonUp, kButtonUp,
                          QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "SHOW"}, {"value", "two"}}})};
    for (int i = 0; i < 24; ++i) {
        const QRect r(100 + (i % 12) * 140, 600 + (i / 12) * 180, 120, 120);
        QJsonObject lamp = button(QStringLiteral("lamp%1").arg(i), r, QColor("#5A1E1E"), QColor("#2EB872"));
        lamp.insert("attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", QString::number(100 + i)}});
        one.append(lamp);
    }
    const QJsonArray two{button("toOne", kBackButton, kButtonUp, kButtonUp,
                                QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "SHOW"}, {"value", "one"}}})};
    const QJsonObject project{
        {"global_width", kWidth},
        {"global_height", kHeight},
        {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
        {"start_page", "One"},
        {"pages", QJsonArray{QJsonObject{{"id", "one"}, {"name", "One"}, {"background_color", kPageOne.name()}, {"elements", one}},
                             QJsonObject{{"id", "two"}, {"name", "Two"}, {"background_color", kPageTwo.name()}, {"elements", two}}}}};
    return QJsonDocument(project).toJson();
}

QByteArray update(int linkId, int value)
{
    const QJsonObject item{{"LinkID", QString::number(linkId)}, {"Value", QString::number(value)}};
    return QJsonDocument(QJsonObject{{"protocol", "vede_api_v1"}, {"updates", QJsonArray{item}}}).toJson(QJsonDocument::Compact);
}

bool near(const QColor& a, const QColor& b) { return a.isValid() && TestUtil::coloursNear(a, b, 8); }

QColor pixelAt(XSide& x, QPoint at)
{
    const std::int64_t value = x.pixel(at.x(), at.y());
    return value < 0 ? QColor() : QColor::fromRgb(QRgb(value));
}

// Milliseconds from now until `at` shows `colour` (reading it about every
// half millisecond), or nothing after two seconds. The controller's
// messages keep being served meanwhile.
std::optional<double> untilShown(XSide& x, QPoint at, const QColor& colour)
{
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        if (near(pixelAt(x, at), colour))
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line; 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}


// -1 when nothing was seen.
double percentileOf(const std::vector<double>& values, double share)
{
    return values.empty() ? -1 : PlayerProcess::percentile(values, share);
}

QPoint centre(const QRect& r) { return r.center(); }

struct Outcome {
    QString renderer;
    double cpuPercent = -1;
    std::vector<double> pressMs;
    std::vector<double> pageMs;
    qint64 rssKiB = 0;
};

qint64 residentKiB(qint64 pid) { return TestUtil::residentBytes(pid) / 1024; }

std::optional<Outcome> runOnce(const XServer& xServer, XSide& x, const Settings& settings, const QString& preference)
{
    RecordingController controller;
    QTemporaryDir home;
    const QString project = home.filePath("Panel.tpxproj");
    TestUtil::writeFile(project, projectJson(controller.port()));
    if (!preference.isEmpty())
        TestUtil::writeFile(home.filePath("config/KRO-E/kro-e-player.conf"), "[General]\nrenderer=" + preference.toUtf8() + "\n");
    QProcessEnvironment env = xServer.clientEnvironment();
    env.remove("QT_QUICK_BACKEND");
    env.remove("QSG_RHI_BACKEND");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    QProcess player;
    QByteArray log;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&player, &QProcess::readyRead, &player, [&] { log += player.readAll(); });
    player.start(QStringLiteral(KRO_PLAYER_EXE), {project});
    if (!player.waitForStarted())
        return std::nullopt;
    const auto stop = qScopeGuard([&] { TestUtil::stopProcess(player); });
    // The splash goes after 3 s; then the project's first page.
    if (!QTest::qWaitFor([&] { return near(pixelAt(x, kPageProbe), kPageOne) && controller.current; }, 30000)) {
        std::fprintf(stderr, "the project did not show:\n%s\n", log.constData());
        return std::nullopt;
    }
    Outcome outcome;
    const qsizetype line = log.indexOf("[kro-e] renderer: ");
    outcome.renderer = QString::fromUtf8(log.mid(line + 18, log.indexOf('\n', line) - line - 18));

    // Traffic: 10 updates a second, round the 24 lamps.
    int sent = 0;
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        controller.send(update(100 + sent % 24, (sent / 24) % 2));
        ++sent;
    });
    traffic.start(100);
    x.moveTo(kPageProbe.x(), kPageProbe.y());
    QTest::qWait(2000);

    // CPU under the traffic, with one touch every 5 s.
    const double cpuBefore = cpuSeconds(player.processId());
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < settings.seconds * 1000) {
        QTest::qWait(5000);
        x.moveTo(centre(kPressButton).x(), centre(kPressButton).y());
        x.press(true);
        QTest::qWait(100);
        x.press(false);
        x.moveTo(kPageProbe.x(), kPageProbe.y());
    }
    const double cpuAfter = cpuSeconds(player.processId());
    outcome.cpuPercent = 100.0 * (cpuAfter - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    outcome.rssKiB = residentKiB(player.processId());

    // Touch to the pressed state on screen, and touch to the next page.
    for (int i = 0; i < settings.touches; ++i) {
        x.moveTo(centre(kPressButton).x(), centre(kPressButton).y());
        QTest::qWait(150);
        x.press(true);
        if (const std::optional<double> ms = untilShown(x, centre(kPressButton), kButtonDown))
            outcome.pressMs.push_back(*ms);
        x.press(false);
        untilShown(x, centre(kPressButton), kButtonUp);
        x.moveTo(centre(kPageButton).x(), centre(kPageButton).y());
        QTest::qWait(150);
        x.press(true);
        if (const std::optional<double> ms = untilShown(x, kPageProbe, kPageTwo))
            outcome.pageMs.push_back(*ms);
        x.press(false);
        QTest::qWait(150);
        x.press(true);
        untilShown(x, kPageProbe, kPageOne);
        x.press(false);
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Settings settings;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--seconds")
            settings.seconds = arguments[i + 1].toInt();
        else if (arguments[i] == "--touches")
            settings.touches = arguments[i + 1].toInt();
        else if (arguments[i] == "--rounds")
            settings.rounds = arguments[i + 1].toInt();
        else {
            std::fprintf(stderr, "usage: panel_renderer_bench [--seconds N] [--touches N] [--rounds N]\n");
            return 2;
        }
    }
    XServer xServer;
    if (!xServer.start(QSize(kWidth, kHeight))) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", xServer.errors().constData());
        return 1;
    }
    // One connection for the whole run.
    XSide x;
    if (!x.open(xServer.display().toLocal8Bit().constData())) {
        std::fprintf(stderr, "no X connection or no XTest\n");
        return 1;
    }
    std::printf("%d x %d, %d s of traffic (10 updates/s, a touch every 5 s), %d touches, %d round(s)\n", kWidth,
                kHeight, settings.seconds, settings.touches, settings.rounds);
    std::printf("%-8s %-60s %8s %10s %10s %10s %10s %9s\n", "choice", "renderer", "cpu %", "press p50", "press p90",
                "page p50", "page p90", "rss MiB");
    for (int round = 0; round < settings.rounds; ++round) {
        for (const QString& preference : {QString(), QStringLiteral("opengl")}) {
            const std::optional<Outcome> outcome = runOnce(xServer, x, settings, preference);
            if (!outcome)
                return 1;
            std::printf("%-8s %-60s %8.2f %10.1f %10.1f %10.1f %10.1f %9.1f\n",
                        preference.isEmpty() ? "auto" : qPrintable(preference), qPrintable(outcome->renderer.left(60)),
                        outcome->cpuPercent, percentileOf(outcome->pressMs, 0.5), percentileOf(outcome->pressMs, 0.9),
                        percentileOf(outcome->pageMs, 0.5), percentileOf(outcome->pageMs, 0.9),
                        double(outcome->rssKiB) / 1024.0);
            // What a panel without a GPU must reach with the renderer the
            // player picks by itself.
            if (preference.isEmpty()) {
                QStringList missed;
                if (outcome->cpuPercent > kCpuTargetPercent)
                    missed << QStringLiteral("cpu above %1 %").arg(kCpuTargetPercent);
                if (percentileOf(outcome->pressMs, 0.9) > kPressTargetMs)
                    missed << QStringLiteral("press p90 above %1 ms").arg(kPressTargetMs);
                if (percentileOf(outcome->pageMs, 0.9) > kPageTargetMs)
                    missed << QStringLiteral("page p90 above %1 ms").arg(kPageTargetMs);
                if (!missed.isEmpty())
                    std::printf("         MISSED: %s\n", qPrintable(missed.join(", ")));
            }
            if (int(outcome->pressMs.size()) < settings.touches || int(outcome->pageMs.size()) < settings.touches)
                std::printf("         (%zu of %d presses and %zu of %d page switches were seen within 2 s)\n",
                            outcome->pressMs.size(), settings.touches, outcome->pageMs.size(), settings.touches);
            std::fflush(stdout);
        }
    }
    return 0;
}
