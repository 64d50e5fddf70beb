// Start-up benchmark: from the player process's start to its first swapped
// frame, for a project without stream elements, this build against another
// (an older build of the player) in the same run, pair by pair, on both
// scene graphs. Also what the process holds at that frame: the shared
// libraries it maps and its resident memory. See bench/README.md.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "player_process.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

// At least this much faster than the other build.
constexpr double kTargetRatio = 0.70;
constexpr int kFrameTimeoutMs = 60000;

// `--vs` is needed: the figure is a ratio against another build.
std::optional<PlayerProcess::RunSettings> readArguments(const QStringList& arguments)
{
    std::optional<PlayerProcess::RunSettings> settings = PlayerProcess::readRunSettings(arguments, 15);
    if (settings && settings->other.isEmpty())
        return std::nullopt;
    return settings;
}

// The demo bundle unpacked, with its stream element taken out: a project
// of ten pages of pictures, texts and sliders and no stream.
std::optional<QString> makeProject(const QString& folder)
{
    const TestUtil::ProcessResult unzip =
        TestUtil::run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral(KRO_DEMO_BUNDLE),
                                                 QStringLiteral("-d"), folder});
    if (unzip.exitCode != 0)
        return std::nullopt;
    QJsonObject project = QJsonDocument::fromJson(TestUtil::readFile(folder + "/project.json")).object();
    QJsonArray pages = project.value("pages").toArray();
    int streams = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QJsonObject page = pages[p].toObject();
        QJsonArray kept;
        for (const QJsonValue& element : page.value("elements").toArray()) {
            if (element.toObject().value("type").toString() == "stream")
                ++streams;
            else
                kept.append(element);
        }
        page.insert("elements", kept);
        pages[p] = page;
    }
    project.insert("pages", pages);
    const QString path = folder + "/no_streams.tpxproj";
    TestUtil::writeFile(path, QJsonDocument(project).toJson(QJsonDocument::Compact));
    std::printf("project: the demo's %lld pages without its %d stream element(s)\n",
                static_cast<long long>(pages.size()), streams);
    return path;
}

struct Sample {
    double firstFrameMs = 0;
    int sharedObjects = 0;
    bool libmpv = false;
    double rssMiB = 0;
};

// One start of `player` on `project`: the time to the first frame the
// scene graph has swapped, as its render loop reports it.
std::optional<Sample> startOnce(const XServer& x, const QString& player, const QString& project,
                                const QString& renderer)
{
    QTemporaryDir home;
    if (!home.isValid())
        return std::nullopt;
    QProcessEnvironment environment = PlayerProcess::environment(x, home.path(), renderer == "opengl" ? renderer : QStringLiteral("auto"));
    // A panel that was given the on-screen keyboard.
    if (renderer == "auto+keyboard")
        PlayerProcess::writePreferences(home.path(), "on_screen_keyboard=on\n");

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The player binds its fixed ports: in a network of its own.
    process.setProgram(PlayerProcess::privateNetworkScript());
    process.setArguments({player, project});

    Sample sample;
    bool framed = false;
    QEventLoop loop;
    QElapsedTimer clock;
    QByteArray pending;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        pending += process.readAllStandardError();
        if (!framed && PlayerProcess::saysFrameSwapped(pending)) {
            sample.firstFrameMs = clock.nsecsElapsed() / 1e6;
            framed = true;
            const std::set<QByteArray> objects = PlayerProcess::mappedObjects(process.processId());
            sample.sharedObjects = static_cast<int>(objects.size());
            sample.libmpv = std::any_of(objects.begin(), objects.end(),
                                        [](const QByteArray& path) { return path.contains("/libmpv.so"); });
            sample.rssMiB = TestUtil::residentBytes(process.processId()) / 1048576.0;
            loop.quit();
        }
        if (pending.size() > 65536)
            pending = pending.right(1024);
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kFrameTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    process.start();
    loop.exec();
    TestUtil::stopProcess(process, 5000);
    if (!framed) {
        std::fprintf(stderr, "no frame from %s: %s\n", qPrintable(player), pending.right(2000).constData());
        return std::nullopt;
    }
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<PlayerProcess::RunSettings> settings = readArguments(application.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: startup_bench --vs OTHER_PLAYER [--player PLAYER] [--runs N]\n");
        return 2;
    }
    XServer x;
    if (!x.start(QSize(1920, 1200))) {
        std::fprintf(stderr, "no X server: %s\n", x.errors().constData());
        return 1;
    }
    QTemporaryDir folder;
    const std::optional<QString> project = makeProject(folder.path());
    if (!project) {
        std::fprintf(stderr, "cannot unpack %s\n", KRO_DEMO_BUNDLE);
        return 1;
    }
    std::printf("A: %s\nB: %s\n", qPrintable(settings->player), qPrintable(settings->other));
    for (const QString& renderer : {QStringLiteral("auto"), QStringLiteral("opengl"), QStringLiteral("auto+keyboard")}) {
        std::vector<double> a;
        std::vector<double> b;
        std::vector<double> ratios;
        std::optional<Sample> lastA;
        std::optional<Sample> lastB;
        // One pair to warm the disk cache, then A and B in turn.
        for (int run = -1; run < settings->runs; ++run) {
            const std::optional<Sample> sampleA = startOnce(x, settings->player, *project, renderer);
            const std::optional<Sample> sampleB = startOnce(x, settings->other, *project, renderer);
            if (!sampleA || !sampleB)
                return 1;
            if (run < 0)
                continue;
            a.push_back(sampleA->firstFrameMs);
            b.push_back(sampleB->firstFrameMs);
            ratios.push_back(sampleA->firstFrameMs / sampleB->firstFrameMs);
            lastA = sampleA;
            lastB = sampleB;
        }
        const double ratio = PlayerProcess::percentile(ratios, 0.5);
        std::printf("\n%s (%d pairs): process start -> first swap\n", qPrintable(renderer), settings->runs);
        std::printf("  A  median %7.1f ms  p90 %7.1f ms  %d shared objects, libmpv %s, RSS %.1f MiB\n",
                    PlayerProcess::percentile(a, 0.5), PlayerProcess::percentile(a, 0.9), lastA->sharedObjects, lastA->libmpv ? "mapped" : "not mapped",
                    lastA->rssMiB);
        std::printf("  B  median %7.1f ms  p90 %7.1f ms  %d shared objects, libmpv %s, RSS %.1f MiB\n",
                    PlayerProcess::percentile(b, 0.5), PlayerProcess::percentile(b, 0.9), lastB->sharedObjects, lastB->libmpv ? "mapped" : "not mapped",
                    lastB->rssMiB);
        std::printf("  A/B paired ratio: median %.3f (min %.3f, max %.3f), target <= %.2f%s\n", ratio,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    kTargetRatio, ratio <= kTargetRatio ? "" : "  MISSED");
    }
    return 0;
}
