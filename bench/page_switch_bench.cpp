// Heavy page switches: a generated project of 200 pages full of large
// pictures, walked page by page by a controller, this build of the player
// against another one in the same run, on both scene graphs. Each switch is
// timed from the controller's message to the first frame the player swaps
// afterwards. See bench/README.md.

#include <cstdio>
#include <optional>
#include <random>
#include <vector>


#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent/QtConcurrentMap>

#include "player_process.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

// Writes a project of large noisy JPEG pictures, then measures how long two builds of the player
// take to change pages in it. main parses the options, makes or reuses the project and opens one
// WebSocket server that serves as controller for all walks. For each renderer and round it calls
// walk for build A and then for build B; walk starts the player, waits for it to connect, sends
// page changes and notes when the last frame of each one is reported on standard error. The
// samples are pooled per build and printed by report. The project must be written and the server
// listening before a player starts.
constexpr double kTargetP90Ms = 100.0;
constexpr int kWidth = 1920;
constexpr int kHeight = 1200;
constexpr int kPicturesPerPage = 4;
constexpr QSize kPictureSize{800, 600};
// The controller's address the project names; the benchmark runs in a
// network of its own, so the fixed port is free.
constexpr quint16 kControllerPort = 8765;
// A switch is over when no frame has come for this long.
constexpr int kQuietMs = 400;

// The defaults are a valid run except for other, which has to come from the command line.
// preferences collects one line for each --preference given, while --renderer replaces the whole
// list of renderers with a single one.
struct Settings {
    QString player = QStringLiteral(KRO_PLAYER_EXE);
    QString other;
    QString folder;
    int pages = 200;
    int switches = 40;
    int rounds = 2;
    int pauseMs = 1200;
    QByteArray preferences;
    QStringList renderers{QStringLiteral("software"), QStringLiteral("opengl")};
};

// Returns nothing for an unknown option, an option without its value or a value out of range, and
// main then prints the usage and exits with 2.
std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        bool ok = true;
        // The index goes along with the list because an option that takes a value uses up two
        // arguments; the branches below do the same with ++i.
        if (PlayerProcess::takeBuildOption(arguments, i, settings.player, settings.other))
            continue;
        if (argument == "--dir" && i + 1 < arguments.size())
            settings.folder = arguments[++i];
        else if (argument == "--pages" && i + 1 < arguments.size())
            settings.pages = arguments[++i].toInt(&ok);
        else if (argument == "--switches" && i + 1 < arguments.size())
            settings.switches = arguments[++i].toInt(&ok);
        else if (argument == "--rounds" && i + 1 < arguments.size())
            settings.rounds = arguments[++i].toInt(&ok);
        else if (argument == "--pause" && i + 1 < arguments.size())
            settings.pauseMs = arguments[++i].toInt(&ok);
        else if (argument == "--renderer" && i + 1 < arguments.size())
            settings.renderers = QStringList{arguments[++i]};
        else if (argument == "--preference" && i + 1 < arguments.size())
            settings.preferences += arguments[++i].toUtf8() + "\n";
        else
            return std::nullopt;
        // Runs after each option parsed here. As the defaults pass, a failure comes from a value
        // just read: "--pages abc" clears ok, "--pages 2" falls under the minimum. From three
        // pages on, the previous and the next page are different pages, and neither is the current
        // one.
        if (!ok || settings.pages < 3 || settings.switches < 1 || settings.rounds < 1 || settings.pauseMs < 0)
            return std::nullopt;
    }
    if (settings.other.isEmpty())
        return std::nullopt;
    return settings;
}

// A picture that JPEG cannot make much smaller: a gradient of the page's
// own colour under noise from a fixed seed.
QImage noisyPicture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    // The state of the xorshift generator below must not be zero, as zero would only give zeros
    // again; the + 1 keeps seed 0 away from that. The multiplication wraps at 32 bits, which is
    // well defined for unsigned numbers, and spreads neighbouring seeds far apart.
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 stores one 32-bit QRgb for each pixel, which is what makes this cast valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state & 63);
            // Red grows with x, green with y, and blue is flat; the same noise of 0 to 63 is added
            // to all three, and & 255 wraps the sum. With seed 1, halfway down a 600 pixel
            // picture, green is 127 + 91 = 218 plus noise, so a noise of 63 gives 281, which wraps
            // to 25.
            line[x] = qRgb((x * 255 / size.width() + int(seed * 37) + noise) & 255,
                           (y * 255 / size.height() + int(seed * 91) + noise) & 255, (int(seed * 53) + noise) & 255);
        }
    }
    return image;
}

// The project file holds positions and sizes as strings, so the numbers are converted here.
QJsonObject box(int left, int top, int width, int height)
{
    return {{"left", QString::number(left)},
            {"top", QString::number(top)},
            {"width", QString::number(width)},
            {"height", QString::number(height)}};
}

// A button with a single state, whose action shows the page with the id in target. The walk does
// not press these buttons; it changes pages by controller messages, so they count here as content
// to draw.
QJsonObject pageButton(const QString& id, const QString& text, int left, const QString& target)
{
    QJsonObject state = box(left, 1080, 300, 90);
    state.insert("text", text);
    state.insert("text-color", "#FFFFFF");
    state.insert("font-size", "32px");
    state.insert("background-color", "#CC1E88E5");
    state.insert("z-index", "5");
    return {{"id", id},
            {"current_state", "0"},
            {"states", QJsonObject{{"0", state}}},
            {"action0", QJsonArray{QJsonObject{{"property", "SHOW"}, {"value", target}}}}};
}

// The project: pages p0 ... p(n-1), each with a full-screen background, four
// large pictures, a title and buttons to the previous and the next page; page
// pN carries the link identifier "PN", so the controller can show it.
std::optional<QString> makeProject(const QString& folder, int pages)
{
    const QString path = folder + QStringLiteral("/heavy_%1.tpxproj").arg(pages);
    // The project file alone decides whether the folder is reused, and its name carries nothing
    // but the page count. After a change to the pictures or the layout made here, a folder kept
    // with --dir has to be emptied for the change to take effect.
    if (QFileInfo::exists(path)) {
        std::printf("project: %s (made before)\n", qPrintable(path));
        return path;
    }
    QDir().mkpath(folder + "/images");
    struct Picture {
        QString path;
        QSize size;
        quint32 seed;
    };
    // Pictures are only listed while the pages are built, so that they can be made in parallel
    // afterwards.
    std::vector<Picture> pictures;
    QJsonArray pageList;
    for (int n = 0; n < pages; ++n) {
        const QString background = QStringLiteral("images/bg_%1.jpg").arg(n);
        // Each page has eight seeds to itself: page 1 uses 9 for the background and 10 to 13 for
        // its pictures, page 2 starts at 17. No two pictures share a seed as long as
        // kPicturesPerPage is at most 7.
        pictures.push_back({folder + "/" + background, QSize(kWidth, kHeight), quint32(n * 8 + 1)});
        QJsonArray elements;
        for (int k = 0; k < kPicturesPerPage; ++k) {
            const QString image = QStringLiteral("images/p%1_%2.jpg").arg(n).arg(k);
            pictures.push_back({folder + "/" + image, kPictureSize, quint32(n * 8 + 2 + k)});
            // Two columns at 100 and 1000, two rows at 60 and 560. The boxes are 460 high, less
            // than the 600 of the picture, so the lower row ends at 1020, above the title and the
            // buttons at 1080.
            QJsonObject state = box(100 + (k % 2) * 900, 60 + (k / 2) * 500, kPictureSize.width(), 460);
            state.insert("image", image);
            state.insert("z-index", "2");
            elements.append(QJsonObject{{"id", QStringLiteral("picture%1").arg(k)},
                                        {"attributes", QJsonObject{{"Touch", "0"}}},
                                        {"current_state", "0"},
                                        {"states", QJsonObject{{"0", state}}}});
        }
        QJsonObject title = box(760, 1080, 400, 90);
        title.insert("text", QStringLiteral("Page %1").arg(n));
        title.insert("text-color", "#FFFFFF");
        title.insert("font-size", "40px");
        title.insert("z-index", "4");
        elements.append(QJsonObject{{"id", "title"}, {"current_state", "0"}, {"states", QJsonObject{{"0", title}}}});
        // Adding pages before the subtraction keeps the remainder from going negative: with 200
        // pages, page 0 leads back to (0 + 199) % 200 = 199, and page 199 leads on to 0.
        elements.append(pageButton("previous", "Previous", 100, QStringLiteral("p%1").arg((n + pages - 1) % pages)));
        elements.append(pageButton("next", "Next", 1520, QStringLiteral("p%1").arg((n + 1) % pages)));
        pageList.append(QJsonObject{{"id", QStringLiteral("p%1").arg(n)},
                                    {"name", QStringLiteral("Page %1").arg(n)},
                                    {"link_id", QStringLiteral("P%1").arg(n)},
                                    {"background_color", "#101820"},
                                    {"background_image", background},
                                    {"elements", elements}});
    }
    QElapsedTimer clock;
    clock.start();
    // Spreads the pictures over the global thread pool and returns when the last one is written.
    // Each call makes, saves and frees its own image, so the threads share nothing that changes. A
    // picture that cannot be written ends the whole program.
    QtConcurrent::blockingMap(pictures, [](const Picture& picture) {
        if (!noisyPicture(picture.size, picture.seed).save(picture.path, "JPEG", 85))
            qFatal("cannot write %s", qPrintable(picture.path));
    });
    qint64 bytes = 0;
    for (const Picture& picture : pictures)
        bytes += QFileInfo(picture.path).size();
    const QJsonObject project{{"start_page", "p0"},
                              {"global_width", QString::number(kWidth)},
                              {"global_height", QString::number(kHeight)},
                              {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(kControllerPort)},
                              {"pages", pageList}};
    // Written after all the pictures, because its existence is what marks the folder as complete
    // for a later run.
    TestUtil::writeFile(path, QJsonDocument(project).toJson(QJsonDocument::Compact));
    // Four bytes for each pixel: (1920 * 1200 + 4 * 800 * 600) * 4 bytes is about 16.1 MiB a page.
    const double decodedPerPage =
        (double(kWidth) * kHeight + double(kPicturesPerPage) * kPictureSize.width() * kPictureSize.height()) * 4 / 1048576.0;
    std::printf("project: %d pages, %zu JPEG pictures, %.0f MB of files, %.1f MiB decoded a page (made in %.1f s)\n",
                pages, pictures.size(), double(bytes) / 1e6, decodedPerPage, double(clock.elapsed()) / 1000.0);
    return path;
}

// The result of one player's walk. Each switch adds either a time to switchMs or one to timeouts,
// so together they make up the number of switches asked for; rssMiB is read once, after the last
// switch.
struct Walk {
    std::vector<double> switchMs;
    int timeouts = 0;
    double rssMiB = 0;
};

// One player started on the project, then walked: mostly forward, now and
// then back, as a fixed seed says, the same for every player.
std::optional<Walk> walk(QWebSocketServer& controller, const Settings& settings, const QString& player,
                         const QString& project, const QString& renderer)
{
    // An X server for each player: what one player leaves on a server
    // cannot slow the next one down.
    XServer x;
    if (!x.start(QSize(kWidth, kHeight))) {
        std::fprintf(stderr, "no X server: %s\n", x.errors().constData());
        return std::nullopt;
    }
    // A new home for each player, so that settings or caches one leaves there do not reach the
    // next. It is declared before the process and therefore removed after the process object is
    // gone.
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(PlayerProcess::environment(x, home.path(), renderer));
    if (!settings.preferences.isEmpty())
        PlayerProcess::writePreferences(home.path(), settings.preferences);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProgram(player);
    process.setArguments({project});

    QByteArray pending;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    double lastFrameMs = -1;
    // Runs while an event loop is spinning, so in this function it is waitFor that lets frames be
    // noticed. A report may arrive in pieces, hence the buffer; each one found overwrites
    // lastFrameMs, which leaves the time of the latest. The time is that of reading the report,
    // counted from the last start of clock.
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        pending += process.readAllStandardError();
        if (PlayerProcess::saysFrameSwapped(pending)) {
            lastFrameMs = double(clock.nsecsElapsed()) / 1e6;
            pending.clear();
        }
        // Other output must not grow the buffer without bound; the tail is kept because it may
        // hold the beginning of a frame report.
        if (pending.size() > 65536)
            pending = pending.right(1024);
    });
    QWebSocket* link = nullptr;
    const auto connection = QObject::connect(&controller, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* next = controller.nextPendingConnection()) {
            // The server would otherwise own the socket until the end of the benchmark; as a child
            // of the process object it goes away with this walk.
            next->setParent(&process);
            link = next;
        }
        loop.quit();
    });
    // May return early: a new connection quits the loop too, and so does a timer left over from an
    // earlier wait that was cut short. Callers that need the full time have to check a clock, as
    // settle does.
    const auto waitFor = [&](int ms) {
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    process.start();
    QElapsedTimer started;
    started.start();
    // Up to a minute for the player to connect, given up sooner when the process has ended or
    // could not be started.
    while (!link && started.elapsed() < 60000 && process.state() != QProcess::NotRunning)
        waitFor(1000);
    // The server outlives this call, while the handler refers to local variables, so it must be
    // removed before any return.
    QObject::disconnect(connection);
    if (!link) {
        std::fprintf(stderr, "%s never reached the controller (exit %d): %s\n", qPrintable(player), process.exitCode(),
                     pending.right(2000).constData());
        TestUtil::stopProcess(process, 5000);
        return std::nullopt;
    }
    // The start page is decoded and shown; then the player is left alone.
    const auto settle = [&](int ms) {
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < ms)
            waitFor(int(ms - quiet.elapsed()));
    };
    settle(3000);

    Walk result;
    // Seeded anew in each walk, and std::mt19937 gives the same numbers everywhere, so both builds
    // visit the same pages in the same order in each round.
    std::mt19937 random(20270102);
    int page = 0;
    for (int n = 0; n < settings.switches; ++n) {
        // One draw in four goes back a page, the others go forward, both wrapping round at the
        // ends of the project.
        const int next = (random() % 4 == 0) ? (page + settings.pages - 1) % settings.pages : (page + 1) % settings.pages;
        const QJsonObject message{
            {"protocol", "vede_api_v1"},
            {"updates", QJsonArray{QJsonObject{{"LinkID", QStringLiteral("P%1").arg(next)}, {"Value", "1"}},
                                   // The page left is not shown again when
                                   // cached values are replayed.
                                   QJsonObject{{"LinkID", QStringLiteral("P%1").arg(page)}, {"Value", "0"}}}}};
        // Buffer, frame time and clock are reset together before sending, so that the times noted
        // from here on count from this message.
        pending.clear();
        lastFrameMs = -1;
        clock.start();
        link->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        // Pushes the message out now rather than when the event loop next runs.
        link->flush();
        // The switch is over at the last frame before the player goes quiet
        // (the new page, and what its show list and the replayed values
        // change); other frames come earlier.
        settle(settings.pauseMs);
        // With a pause of 1200 ms and a last frame at 1100, only 100 ms have been quiet, so
        // another 400 are waited; if nothing comes, the gap is 500 and 1100 is recorded. The limit
        // of 10 s ends the wait for a player that never stops drawing. Without any frame there is
        // nothing to extend, and the switch counts as a timeout.
        while (lastFrameMs >= 0 && clock.elapsed() - lastFrameMs < kQuietMs && clock.elapsed() < 10000)
            settle(kQuietMs);
        if (lastFrameMs >= 0)
            result.switchMs.push_back(lastFrameMs);
        else
            ++result.timeouts;
        page = next;
    }
    // Has to be read while the player is still running.
    result.rssMiB = double(TestUtil::residentBytes(process.processId())) / 1048576.0;
    TestUtil::stopProcess(process, 5000);
    // A walk without a single time counts as failed, since main takes percentiles of its list.
    if (result.switchMs.empty())
        return std::nullopt;
    return result;
}

// The target is checked against the p90 for A and B alike. MISSED is only a printed mark; it does
// not change the exit code.
void report(const char* name, const std::vector<double>& values, int timeouts, double rssMiB)
{
    const double p90 = PlayerProcess::percentile(values, 0.9);
    std::printf("  %s  median %7.1f ms  p90 %7.1f ms  max %7.1f ms  (%zu switches, %d without a frame)  RSS after %.0f MiB%s\n",
                name, PlayerProcess::percentile(values, 0.5), p90, PlayerProcess::percentile(values, 1.0), values.size(),
                timeouts, rssMiB, p90 <= kTargetP90Ms ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    // The player binds fixed ports, the controller's too: the whole
    // benchmark moves into a network of its own first.
    if (!PlayerProcess::enterPrivateNetwork(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    const std::optional<Settings> settings = readArguments(application.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: page_switch_bench --vs OTHER_PLAYER [--player PLAYER] [--dir FOLDER] [--pages N]\n"
                             "                         [--switches N] [--rounds N] [--pause MS] [--preference KEY=VALUE]\n"
                             "                         [--renderer software|opengl]\n");
        return 2;
    }
    // Holds the project when no --dir is given and is deleted at the end of main, after all the
    // walks. A folder named with --dir stays, which saves making the pictures again.
    QTemporaryDir scratch;
    const QString folder = settings->folder.isEmpty() ? scratch.path() : settings->folder;
    const std::optional<QString> project = makeProject(folder, settings->pages);
    if (!project)
        return 1;
    QWebSocketServer controller(QStringLiteral("controller"), QWebSocketServer::NonSecureMode);
    if (!controller.listen(QHostAddress::LocalHost, kControllerPort)) {
        std::fprintf(stderr, "cannot listen on %d\n", kControllerPort);
        return 1;
    }
    std::printf("A: %s\nB: %s\n%d switches a walk, %d ms apart, %d rounds of A then B\n", qPrintable(settings->player),
                qPrintable(settings->other), settings->switches, settings->pauseMs, settings->rounds);
    for (const QString& renderer : settings->renderers) {
        // Fresh for each renderer, so times from the two scene graphs are not mixed.
        std::vector<double> a;
        std::vector<double> b;
        std::vector<double> ratios;
        int timeoutsA = 0;
        int timeoutsB = 0;
        double rssA = 0;
        double rssB = 0;
        for (int round = 0; round < settings->rounds; ++round) {
            // A and B take turns within a round, so that a machine growing slower or faster during
            // the run affects both.
            const std::optional<Walk> walkA = walk(controller, *settings, settings->player, *project, renderer);
            const std::optional<Walk> walkB = walk(controller, *settings, settings->other, *project, renderer);
            if (!walkA || !walkB)
                return 1;
            a.insert(a.end(), walkA->switchMs.begin(), walkA->switchMs.end());
            b.insert(b.end(), walkB->switchMs.begin(), walkB->switchMs.end());
            timeoutsA += walkA->timeouts;
            timeoutsB += walkB->timeouts;
            // Times and timeouts add up over the rounds, but the memory shown is that of the last
            // round.
            rssA = walkA->rssMiB;
            rssB = walkB->rssMiB;
            // Below 1 means that A was faster: 80 ms against 100 ms gives 0.800. One ratio for
            // each round shows how much the comparison itself varies.
            ratios.push_back(PlayerProcess::percentile(walkA->switchMs, 0.9)
                             / PlayerProcess::percentile(walkB->switchMs, 0.9));
        }
        std::printf("\nrenderer %s: controller message -> the last frame of the switch\n", qPrintable(renderer));
        report("A", a, timeoutsA, rssA);
        report("B", b, timeoutsB, rssB);
        std::printf("  A/B ratio of the p90s, round by round:");
        for (double ratio : ratios)
            std::printf(" %.3f", ratio);
        std::printf("\n");
    }
    return 0;
}
