// Memory of drawing: the resident memory of the real player at rest on a
// page, and what its screensaver adds when it shows a full-screen picture,
// set against that picture's decoded size. This build against another (an
// older build of the player) in the same run, start by start, on both scene
// graphs. See bench/README.md.

#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "panel_renderer_x.h"
#include "player_process.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;
// Seconds without a touch before the screensaver starts.
constexpr int kScreensaverSeconds = 8;
// Resident memory is read this often while no frame comes.
constexpr int kPollMs = 200;
// The screensaver's frame has been swapped this long ago when its memory
// is read (decoding and painting are over by then).
constexpr int kSettleMs = 1500;
constexpr int kTimeoutMs = 60000;
// The screensaver's extra memory, in decoded pictures.
constexpr double kTargetShare = 2.0;

std::optional<PlayerProcess::RunSettings> readArguments(const QStringList& arguments)
{
    return PlayerProcess::readRunSettings(arguments, 3);
}

QJsonObject box(int left, int top, int width, int height)
{
    return {{"left", QString::number(left)},
            {"top", QString::number(top)},
            {"width", QString::number(width)},
            {"height", QString::number(height)}};
}

// A page with a few buttons, and a screensaver sub-page that shows one
// full-screen picture element over its colour.
QString makeProject(const QString& folder)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, kWidth, kHeight);
        gradient.setColorAt(0, QColor(20, 60, 120));
        gradient.setColorAt(1, QColor(220, 140, 40));
        painter.fillRect(picture.rect(), gradient);
    }
    if (!picture.save(folder + "/saver.png"))
        qFatal("cannot write the picture");

    QJsonArray buttons;
    for (int k = 0; k < 6; ++k) {
        QJsonObject state = box(100 + (k % 3) * 600, 200 + (k / 3) * 400, 500, 300);
        state.insert("text", QStringLiteral("Button %1").arg(k));
        state.insert("text-color", "#FFFFFF");
        state.insert("font-size", "40px");
        state.insert("background-color", "#1E88E5");
        state.insert("border-radius", "20px");
        buttons.append(QJsonObject{{"id", QStringLiteral("b%1").arg(k)},
                                   {"current_state", "0"},
                                   {"states", QJsonObject{{"0", state}}}});
    }
    QJsonObject shown = box(0, 0, kWidth, kHeight);
    shown.insert("image", "saver.png");
    const QJsonArray saverElements{QJsonObject{{"id", "picture"},
                                               {"attributes", QJsonObject{{"Touch", "0"}}},
                                               {"current_state", "0"},
                                               {"states", QJsonObject{{"0", shown}}}}};
    const QJsonArray pages{
        QJsonObject{{"id", "home"}, {"name", "Home"}, {"background_color", "#101820"}, {"elements", buttons}},
        QJsonObject{{"id", "saver"},
                    {"name", "Saver"},
                    {"is_subpage", true},
                    {"x", 0},
                    {"y", 0},
                    {"width", kWidth},
                    {"height", kHeight},
                    {"background_color", "#000000"},
                    {"elements", saverElements}}};
    const QJsonObject project{
        {"start_page", "home"},
        {"global_width", QString::number(kWidth)},
        {"global_height", QString::number(kHeight)},
        {"screensaver_time", QString::number(kScreensaverSeconds)},
        {"screensaver_link_id", "99"},
        {"screensaver_action1",
         QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "SHOW_SUBPAGE"}, {"value", "saver"}}}},
        {"screensaver_action0",
         QJsonArray{QJsonObject{{"type", "PROPERTY"}, {"property", "HIDE_SUBPAGE"}, {"value", "saver"}}}},
        {"pages", pages}};
    const QString path = folder + "/saver.tpxproj";
    TestUtil::writeFile(path, QJsonDocument(project).toJson(QJsonDocument::Compact));
    return path;
}

struct Sample {
    double idleMiB = 0;
    double saverMiB = 0;
    // Once a touch has ended the screensaver and its sub-page is hidden.
    double afterMiB = 0;
};

// One start of `player`: its resident memory at rest on the page, once the
// screensaver's frame has been swapped and has settled, and once a touch
// has ended the screensaver and that frame has settled.
std::optional<Sample> startOnce(const XServer& x, XSide& pointer, const QString& player, const QString& project,
                                const QString& renderer)
{
    QTemporaryDir home;
    if (!home.isValid())
        return std::nullopt;
    QProcess process;
    process.setProcessEnvironment(PlayerProcess::environment(x, home.path(), renderer));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProgram(PlayerProcess::privateNetworkScript());
    process.setArguments({player, project});

    Sample sample;
    bool saverRead = false;
    QEventLoop loop;
    QElapsedTimer clock;
    QByteArray pending;
    qint64 lastFrameMs = -1;
    // The memory read last while no frame came.
    std::optional<double> atRest;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (lastFrameMs >= 0 && clock.elapsed() - lastFrameMs >= kPollMs)
            atRest = TestUtil::residentBytes(process.processId()) / 1048576.0;
    });
    bool ended = false;
    bool afterRead = false;
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [&] {
        const double resident = TestUtil::residentBytes(process.processId()) / 1048576.0;
        if (!saverRead) {
            sample.saverMiB = resident;
            saverRead = true;
            // A tap in the middle of the screen ends the screensaver.
            pointer.moveTo(kWidth / 2, kHeight / 2);
            pointer.press(true);
            pointer.press(false);
            ended = true;
            return;
        }
        sample.afterMiB = resident;
        afterRead = true;
        loop.quit();
    });
    bool saverOn = false;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        pending += process.readAllStandardError();
        // The player says when its screensaver starts; the memory read just
        // before, at rest, is the page's.
        if (!saverOn && pending.contains("[Screensaver] on") && atRest) {
            saverOn = true;
            sample.idleMiB = *atRest;
            poll.stop();
        }
        if (PlayerProcess::saysFrameSwapped(pending)) {
            lastFrameMs = clock.elapsed();
            if (saverOn && !settle.isActive() && (!saverRead || (ended && !afterRead)))
                settle.start(kSettleMs);
        }
        if (!saverOn || PlayerProcess::saysFrameSwapped(pending))
            pending = pending.right(64);
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    poll.start(kPollMs);
    process.start();
    loop.exec();
    TestUtil::stopProcess(process, 5000);
    if (!afterRead) {
        std::fprintf(stderr, "no screensaver frame from %s (%s): %s\n", qPrintable(player), qPrintable(renderer),
                     pending.right(2000).constData());
        return std::nullopt;
    }
    return sample;
}

struct Figures {
    std::vector<double> idle;
    std::vector<double> extra;
    std::vector<double> left;
};

void printFigures(const char* name, const QString& player, const Figures& figures, double decodedMiB)
{
    const double idle = PlayerProcess::percentile(figures.idle, 0.5);
    const double extra = PlayerProcess::percentile(figures.extra, 0.5);
    const double share = extra / decodedMiB;
    std::printf("  %s idle RSS median %6.1f MiB   screensaver adds %5.1f MiB = %.2f x the picture, target <= %.1f%s"
                "   (%s)\n",
                name, idle, extra, share, kTargetShare, share <= kTargetShare ? "" : "  MISSED", qPrintable(player));
    std::printf("    after a touch ended it: %+.1f MiB against the rest\n", PlayerProcess::percentile(figures.left, 0.5));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<PlayerProcess::RunSettings> settings = readArguments(application.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: drawing_memory_bench [--vs OTHER_PLAYER] [--player PLAYER] [--runs N]\n");
        return 2;
    }
    XServer x;
    if (!x.start(QSize(kWidth, kHeight))) {
        std::fprintf(stderr, "no X server: %s\n", x.errors().constData());
        return 1;
    }
    XSide pointer;
    if (!pointer.open(qPrintable(x.display()))) {
        std::fprintf(stderr, "no XTest on %s\n", qPrintable(x.display()));
        return 1;
    }
    QTemporaryDir folder;
    const QString project = makeProject(folder.path());
    const double decodedMiB = double(kWidth) * kHeight * 4 / 1048576.0;
    std::printf("project: a page of 6 buttons; the screensaver shows a %d x %d picture (%.1f MiB decoded)\n", kWidth,
                kHeight, decodedMiB);

    QStringList players{settings->player};
    if (!settings->other.isEmpty())
        players.append(settings->other);
    for (const QString& renderer : {QStringLiteral("software"), QStringLiteral("opengl")}) {
        std::vector<Figures> figures(players.size());
        for (int run = 0; run < settings->runs; ++run) {
            // A and B in turn, so both see the machine alike.
            for (qsizetype p = 0; p < players.size(); ++p) {
                const std::optional<Sample> sample = startOnce(x, pointer, players[p], project, renderer);
                if (!sample)
                    return 1;
                figures[p].idle.push_back(sample->idleMiB);
                figures[p].extra.push_back(sample->saverMiB - sample->idleMiB);
                figures[p].left.push_back(sample->afterMiB - sample->idleMiB);
            }
        }
        std::printf("\n%s (%d starts each)\n", qPrintable(renderer), settings->runs);
        printFigures("A", players[0], figures[0], decodedMiB);
        if (players.size() > 1) {
            printFigures("B", players[1], figures[1], decodedMiB);
            std::printf("  A/B: idle %.3f, screensaver's extra %.3f\n",
                        PlayerProcess::percentile(figures[0].idle, 0.5) / PlayerProcess::percentile(figures[1].idle, 0.5),
                        PlayerProcess::percentile(figures[0].extra, 0.5)
                            / PlayerProcess::percentile(figures[1].extra, 0.5));
        }
    }
    return 0;
}
