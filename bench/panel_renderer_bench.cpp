// A panel without a GPU under light traffic, renderer against renderer: the
// real player on an X server of its own (Mesa's llvmpipe is its OpenGL),
// with the renderer it picks by itself ("auto": the software scene graph
// here) and with OpenGL forced by the "renderer" preference. A controller
// on loopback sends 10 messages a second; a real X pointer (XTest) touches a
// button now and then. Measured: the player's CPU share, and how long from
// a touch until the screen shows the pressed button, and until it shows the
// page the button opens; from a controller's message that shows the other
// page until the screen shows it. With --soak, the player's resident memory
// over a long run of the same traffic instead. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>


#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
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
// Resident memory over a soak stays within this of where it started.
constexpr double kFlatMiB = 2;
constexpr int kWarmUpSeconds = 60;
constexpr int kRssEverySeconds = 10;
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
const QRect kReadout(1200, 200, 500, 100);    // a text the controller sets
const QString kReadoutLinkId = QStringLiteral("200");
const QRect kPicture(100, 500, 1200, 500);    // on page two

struct Settings {
    int seconds = 30;
    int touches = 30;
    int pageChanges = 50;
    int rounds = 1;
    // Minutes of traffic whose memory is followed; 0: the latency run.
    int soakMinutes = 0;
    // Soak: seconds between trips to page two and back (0: none).
    int pageEvery = 0;
    // Empty: both; "auto" or "opengl": that one alone.
    QString only;
    QString player = QStringLiteral(KRO_PLAYER_EXE);
};

QJsonObject rectangle(const QRect& r, const QColor& color, const QString& text = {})
{
    QJsonObject style{{"left", QString::number(r.x())},      {"top", QString::number(r.y())},
                      {"width", QString::number(r.width())}, {"height", QString::number(r.height())},
                      {"background-color", color.name()},    {"z-index", "1"}};
    if (!text.isEmpty()) {
        style.insert("text", text);
        style.insert("text-color", "#E0E0E0");
        style.insert("font-size", "22px");
        style.insert("text-position", "center center");
    }
    return style;
}

QJsonObject button(const QString& id, const QRect& r, const QColor& up, const QColor& down, QJsonArray actions = {},
                   const QString& upText = {}, const QString& downText = {})
{
    QJsonObject element{
        {"id", id},
        {"current_state", "0"},
        {"states", QJsonObject{{"0", rectangle(r, up, upText)}, {"1", rectangle(r, down, downText)}}}};
    if (!actions.isEmpty())
        element.insert("action1", actions);
    return element;
}

// Page one: the press button, the page button and 24 lamps the controller
// switches, each with a text, and a readout the controller writes texts
// into; page two: a back button and a picture. The pages carry the link identifiers
// P1 and P2, whose value 1 from the controller shows them.
QByteArray projectJson(int controllerPort)
{
    QJsonArray one{button("press", kPressButton, kButtonUp, kButtonDown),
                   button("toTwo", kPageButton, kButtonUp, kButtonUp,
                          QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "SHOW"}, {"value", "two"}}})};
    for (int i = 0; i < 24; ++i) {
        const QRect r(100 + (i % 12) * 140, 600 + (i / 12) * 180, 120, 120);
        QJsonObject lamp =
            button(QStringLiteral("lamp%1").arg(i), r, QColor("#5A1E1E"), QColor("#2EB872"), {}, "Off", "On");
        lamp.insert("attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", QString::number(100 + i)}});
        one.append(lamp);
    }
    // A readout the controller writes texts into.
    QJsonObject readout{{"id", "readout"},
                        {"current_state", "0"},
                        {"attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", kReadoutLinkId}}},
                        {"states", QJsonObject{{"0", rectangle(kReadout, kButtonUp, "Waiting")}}}};
    one.append(readout);
    QJsonObject picture = rectangle(kPicture, kPageTwo);
    picture.insert("image", "picture.png");
    const QJsonArray two{button("toOne", kBackButton, kButtonUp, kButtonUp,
                                QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "SHOW"}, {"value", "one"}}}),
                         QJsonObject{{"id", "picture"},
                                     {"attributes", QJsonObject{{"Touch", "0"}}},
                                     {"current_state", "0"},
                                     {"states", QJsonObject{{"0", picture}}}}};
    const QJsonObject project{
        {"global_width", kWidth},
        {"global_height", kHeight},
        {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
        {"start_page", "One"},
        {"pages", QJsonArray{QJsonObject{{"id", "one"}, {"name", "One"}, {"link_id", "P1"},
                                         {"background_color", kPageOne.name()}, {"elements", one}},
                             QJsonObject{{"id", "two"}, {"name", "Two"}, {"link_id", "P2"},
                                         {"background_color", kPageTwo.name()}, {"elements", two}}}}};
    return QJsonDocument(project).toJson();
}

QByteArray message(const QJsonArray& updates)
{
    return QJsonDocument(QJsonObject{{"protocol", "vede_api_v1"}, {"updates", updates}}).toJson(QJsonDocument::Compact);
}

QJsonObject item(const QString& linkId, const QString& value) { return {{"LinkID", linkId}, {"Value", value}}; }

QByteArray update(const QString& linkId, int value)
{
    return message({item(linkId, QString::number(value))});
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
    std::vector<double> controllerPageMs;
    int notUpBeforePress = 0;
    qint64 rssKiB = 0;
    // Soak: seconds after the warm-up, and the resident MiB then.
    std::vector<std::pair<double, double>> rss;
};

qint64 residentKiB(qint64 pid) { return TestUtil::residentBytes(pid) / 1024; }

// Least squares: MiB per second over the samples.
double slopeOf(const std::vector<std::pair<double, double>>& samples)
{
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [t, mib] : samples) {
        sx += t;
        sy += mib;
        sxx += t * t;
        sxy += t * mib;
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The controller's traffic goes on meanwhile: a touch every 5 s for
// `seconds`, on the press button, or every `pageEvery` seconds (0: never)
// on the page button instead, the controller showing page one again 2 s
// later; `tick` called every `tickSeconds` (and at the start and the end).
void touchEvery5s(XSide& x, RecordingController& controller, int seconds, int pageEvery, int tickSeconds = 0,
                  const std::function<void(double)>& tick = {})
{
    QElapsedTimer wall;
    wall.start();
    qint64 nextTouch = 5000;
    qint64 nextTrip = qint64(pageEvery) * 1000;
    qint64 nextTick = 0;
    qint64 backAt = -1;
    while (wall.elapsed() < qint64(seconds) * 1000) {
        if (tick && wall.elapsed() >= nextTick) {
            tick(double(wall.elapsed()) / 1000.0);
            nextTick += qint64(tickSeconds) * 1000;
        }
        if (wall.elapsed() >= nextTouch) {
            const bool trip = pageEvery > 0 && wall.elapsed() >= nextTrip;
            const QPoint at = centre(trip ? kPageButton : kPressButton);
            x.moveTo(at.x(), at.y());
            x.press(true);
            QTest::qWait(100);
            x.press(false);
            x.moveTo(kPageProbe.x(), kPageProbe.y());
            nextTouch += 5000;
            if (trip) {
                if (!untilShown(x, kPageProbe, kPageTwo))
                    std::fprintf(stderr, "page two did not show within 2 s\n");
                nextTrip += qint64(pageEvery) * 1000;
                backAt = wall.elapsed() + 2000;
            }
        }
        if (backAt >= 0 && wall.elapsed() >= backAt) {
            controller.send(update(QStringLiteral("P1"), 1));
            if (!untilShown(x, kPageProbe, kPageOne))
                std::fprintf(stderr, "page one did not show within 2 s\n");
            backAt = -1;
        }
        QTest::qWait(50);
    }
    if (backAt >= 0)
        controller.send(update(QStringLiteral("P1"), 1));
    if (tick)
        tick(double(wall.elapsed()) / 1000.0);
}

std::optional<Outcome> runOnce(const XServer& xServer, XSide& x, const Settings& settings, const QString& preference)
{
    RecordingController controller;
    QTemporaryDir home;
    const QString project = home.filePath("Panel.tpxproj");
    TestUtil::writeFile(project, projectJson(controller.port()));
    QImage picture(kPicture.size(), QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, kPicture.width(), kPicture.height());
        gradient.setColorAt(0, QColor(20, 60, 120));
        gradient.setColorAt(1, QColor(220, 140, 40));
        painter.fillRect(picture.rect(), gradient);
    }
    if (!picture.save(home.filePath("picture.png")))
        return std::nullopt;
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
    player.start(settings.player, {project});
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

    // Traffic: 10 messages a second, round the 24 lamps; every second one
    // also writes a new text into the readout.
    int sent = 0;
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        QJsonArray updates{item(QString::number(100 + sent % 24), QString::number((sent / 24) % 2))};
        if (sent % 2 == 0)
            updates.append(item(kReadoutLinkId, QStringLiteral("%1.%2 \u00b0C").arg(15 + sent / 20 % 15).arg(sent / 2 % 10)));
        controller.send(message(updates));
        ++sent;
    });
    traffic.start(100);
    x.moveTo(kPageProbe.x(), kPageProbe.y());
    QTest::qWait(2000);

    if (settings.soakMinutes > 0) {
        // Memory under the traffic: after a warm-up, read every 10 s.
        touchEvery5s(x, controller, kWarmUpSeconds, settings.pageEvery);
        const double cpuBefore = cpuSeconds(player.processId());
        touchEvery5s(x, controller, settings.soakMinutes * 60, settings.pageEvery, kRssEverySeconds, [&](double at) {
            outcome.rss.emplace_back(at, double(residentKiB(player.processId())) / 1024.0);
            std::fprintf(stderr, "%s pid %lld: %4.0f s %8.1f MiB\n", preference.isEmpty() ? "auto" : "opengl",
                         player.processId(), at, outcome.rss.back().second);
        });
        outcome.cpuPercent = 100.0 * (cpuSeconds(player.processId()) - cpuBefore) / (settings.soakMinutes * 60.0);
        return outcome;
    }

    // CPU under the traffic, with one touch every 5 s.
    const double cpuBefore = cpuSeconds(player.processId());
    touchEvery5s(x, controller, settings.seconds, 0);
    const double cpuAfter = cpuSeconds(player.processId());
    outcome.cpuPercent = 100.0 * (cpuAfter - cpuBefore) / double(settings.seconds);
    outcome.rssKiB = residentKiB(player.processId());

    // Touch to the pressed state on screen, and touch to the next page.
    for (int i = 0; i < settings.touches; ++i) {
        x.moveTo(centre(kPressButton).x(), centre(kPressButton).y());
        QTest::qWait(150);
        // A button still shown pressed from the touch before would be
        // measured as answered at once.
        const bool up = near(pixelAt(x, centre(kPressButton)), kButtonUp);
        outcome.notUpBeforePress += up ? 0 : 1;
        x.press(true);
        const std::optional<double> pressed = untilShown(x, centre(kPressButton), kButtonDown);
        if (pressed && up)
            outcome.pressMs.push_back(*pressed);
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

    // The controller shows page two, then page one again: from the message
    // sent until the page's background is on the screen.
    x.moveTo(kPageProbe.x(), kPageProbe.y());
    for (int i = 0; i < settings.pageChanges; ++i) {
        const bool toTwo = i % 2 == 0;
        const QString from = toTwo ? QStringLiteral("P1") : QStringLiteral("P2");
        const QColor fromColour = toTwo ? kPageOne : kPageTwo;
        // A change missed before leaves the other page: back to where this
        // one starts first.
        if (!near(pixelAt(x, kPageProbe), fromColour)) {
            controller.send(update(from, 1));
            untilShown(x, kPageProbe, fromColour);
        }
        QTest::qWait(300);
        controller.send(update(toTwo ? QStringLiteral("P2") : QStringLiteral("P1"), 1));
        if (const std::optional<double> ms = untilShown(x, kPageProbe, toTwo ? kPageTwo : kPageOne))
            outcome.controllerPageMs.push_back(*ms);
    }
    return outcome;
}

void printSoak(const QString& choice, const Outcome& outcome)
{
    const std::vector<std::pair<double, double>>& rss = outcome.rss;
    if (rss.empty())
        return;
    double low = rss.front().second;
    double high = low;
    for (const auto& sample : rss) {
        low = std::min(low, sample.second);
        high = std::max(high, sample.second);
    }
    const double start = rss.front().second;
    const double perTenMinutes = slopeOf(rss) * 600;
    const double drift = slopeOf(rss) * rss.back().first;
    std::printf("%-8s %-44s %6.2f %9.1f %9.1f %9.1f %9.1f %+11.2f %+9.2f\n", qPrintable(choice),
                qPrintable(outcome.renderer.left(44)), outcome.cpuPercent, start, rss.back().second, low, high,
                perTenMinutes, drift);
    QStringList missed;
    if (high - start > kFlatMiB || start - low > kFlatMiB)
        missed << QStringLiteral("left start %1 %2 MiB").arg(QChar(0xb1)).arg(kFlatMiB);
    if (std::abs(drift) > kFlatMiB)
        missed << QStringLiteral("drift beyond %1 %2 MiB").arg(QChar(0xb1)).arg(kFlatMiB);
    if (!missed.isEmpty())
        std::printf("         MISSED: %s\n", qPrintable(missed.join(", ")));
}

void printLatency(const QString& choice, const Settings& settings, const Outcome& outcome)
{
    std::printf("%-8s %-44s %6.2f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %8.1f\n", qPrintable(choice),
                qPrintable(outcome.renderer.left(44)), outcome.cpuPercent, percentileOf(outcome.pressMs, 0.5),
                percentileOf(outcome.pressMs, 0.9), percentileOf(outcome.pageMs, 0.5),
                percentileOf(outcome.pageMs, 0.9), percentileOf(outcome.controllerPageMs, 0.5),
                percentileOf(outcome.controllerPageMs, 0.9), double(outcome.rssKiB) / 1024.0);
    // What a panel without a GPU must reach with the renderer the player
    // picks by itself.
    if (choice == "auto") {
        QStringList missed;
        if (outcome.cpuPercent > kCpuTargetPercent)
            missed << QStringLiteral("cpu above %1 %").arg(kCpuTargetPercent);
        if (percentileOf(outcome.pressMs, 0.9) > kPressTargetMs)
            missed << QStringLiteral("press p90 above %1 ms").arg(kPressTargetMs);
        if (percentileOf(outcome.pageMs, 0.9) > kPageTargetMs)
            missed << QStringLiteral("page p90 above %1 ms").arg(kPageTargetMs);
        if (percentileOf(outcome.controllerPageMs, 0.9) > kPageTargetMs)
            missed << QStringLiteral("controller page p90 above %1 ms").arg(kPageTargetMs);
        if (!missed.isEmpty())
            std::printf("         MISSED: %s\n", qPrintable(missed.join(", ")));
    }
    if (int(outcome.pressMs.size()) < settings.touches || int(outcome.pageMs.size()) < settings.touches
        || int(outcome.controllerPageMs.size()) < settings.pageChanges)
        std::printf("         (seen within 2 s: %zu of %d presses, %zu of %d page switches, %zu of %d controller page "
                    "changes)\n",
                    outcome.pressMs.size(), settings.touches, outcome.pageMs.size(), settings.touches,
                    outcome.controllerPageMs.size(), settings.pageChanges);
    if (outcome.notUpBeforePress > 0)
        std::printf("         (%d presses not measured: the button still showed pressed before)\n",
                    outcome.notUpBeforePress);
}

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    QString other;
    for (int i = 1; i < arguments.size(); ++i) {
        if (PlayerProcess::takeBuildOption(arguments, i, settings.player, other) && other.isEmpty())
            continue;
        if (i + 1 >= arguments.size() || !other.isEmpty())
            return std::nullopt;
        const QString& name = arguments[i];
        const QString& value = arguments[++i];
        if (name == "--renderer" && (value == "auto" || value == "opengl"))
            settings.only = value;
        else if (name == "--seconds")
            settings.seconds = value.toInt();
        else if (name == "--touches")
            settings.touches = value.toInt();
        else if (name == "--page-changes")
            settings.pageChanges = value.toInt();
        else if (name == "--rounds")
            settings.rounds = value.toInt();
        else if (name == "--soak")
            settings.soakMinutes = value.toInt();
        else if (name == "--page-every")
            settings.pageEvery = value.toInt();
        else
            return std::nullopt;
    }
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    // The player binds its fixed ports (and a second one would hand its
    // project to the first and leave): the whole benchmark moves into a
    // network of its own first, so that two can run side by side.
    if (!PlayerProcess::enterPrivateNetwork(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    const std::optional<Settings> read = readArguments(application.arguments());
    if (!read) {
        std::fprintf(stderr, "usage: panel_renderer_bench [--seconds N] [--touches N] [--page-changes N] [--rounds N]\n"
                             "                            [--soak MINUTES [--page-every SECONDS]] [--renderer auto|opengl]\n"
                             "                            [--player PATH]\n");
        return 2;
    }
    const Settings& settings = *read;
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
    if (settings.soakMinutes > 0) {
        std::printf("%d x %d, 10 messages/s and a touch every 5 s (to page two and back every %d s): resident memory "
                    "every %d s over %d min after %d s, %d round(s)\n",
                    kWidth, kHeight, settings.pageEvery, kRssEverySeconds, settings.soakMinutes, kWarmUpSeconds,
                    settings.rounds);
        std::printf("%-8s %-44s %6s %9s %9s %9s %9s %11s %9s\n", "choice", "renderer", "cpu %", "start MiB", "end MiB",
                    "min MiB", "max MiB", "MiB/10 min", "drift MiB");
    } else {
        std::printf("%d x %d, %d s of traffic (10 updates/s, a touch every 5 s), %d touches, %d controller page "
                    "changes, %d round(s)\n",
                    kWidth, kHeight, settings.seconds, settings.touches, settings.pageChanges, settings.rounds);
        std::printf("%-8s %-44s %6s %9s %9s %9s %9s %9s %9s %8s\n", "choice", "renderer", "cpu %", "press p50",
                    "press p90", "page p50", "page p90", "ctl p50", "ctl p90", "rss MiB");
    }
    std::fflush(stdout);
    for (int round = 0; round < settings.rounds; ++round) {
        for (const QString& choice : {QStringLiteral("auto"), QStringLiteral("opengl")}) {
            if (!settings.only.isEmpty() && settings.only != choice)
                continue;
            const std::optional<Outcome> outcome =
                runOnce(xServer, x, settings, choice == "auto" ? QString() : choice);
            if (!outcome)
                return 1;
            if (settings.soakMinutes > 0)
                printSoak(choice, *outcome);
            else
                printLatency(choice, settings, *outcome);
            std::fflush(stdout);
        }
    }
    return 0;
}
