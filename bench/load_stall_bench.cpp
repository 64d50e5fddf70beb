// How long the event loop of the thread that asks for a project load stands
// still while ProjectLoader::loadForEmulator loads a large bundle: a 1 ms
// timer on that thread notes every turn, and the longest gap between two
// turns is the longest the window could not draw or take a touch. See
// bench/README.md.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "loader_bench_corpus.h"
#include "services/project/project_loader.h"
#include "services/project/project_loader_workspace.h"

namespace {

// runs counts only the measured loads, since main adds a warm-up on top. scale has no effect when
// bundle is set, because no corpus is generated then.
struct Settings {
    int runs = 5;
    double scale = 1.0;
    QString folder; // where the bundle goes; the system's temp folder by default
    QString bundle; // an existing bundle to load instead of a generated one
};

// An option that is unknown or lacks its value falls through to the last branch and gives the
// usage text, as does a number that does not parse. The range check sits inside the loop, so it
// runs after every option, and main turns the empty result into exit code 2.
std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (a == QLatin1String("--runs") && hasValue)
            settings.runs = arguments[++i].toInt(&ok);
        else if (a == QLatin1String("--scale") && hasValue)
            settings.scale = arguments[++i].toDouble(&ok);
        else if (a == QLatin1String("--dir") && hasValue)
            settings.folder = arguments[++i];
        else if (a == QLatin1String("--bundle") && hasValue)
            settings.bundle = arguments[++i];
        else
            ok = false;
        if (!ok || settings.runs < 1 || settings.scale <= 0) {
            std::fprintf(stderr, "usage: load_stall_bench [--runs N (default 5)] [--scale F (input size, default 1)]\n"
                                 "                         [--dir FOLDER (where the bundle and its working folder go)]\n"
                                 "                         [--bundle PATH (load this bundle instead)]\n");
            return std::nullopt;
        }
    }
    return settings;
}

struct Run {
    double totalMs = 0;
    double longestStallMs = 0;
    double stallAtMs = 0; // when the longest stall began, from the start of the load
    // The gap that about 99 in 100 gaps do not exceed, which shows the usual smoothness where
    // longestStallMs shows the single worst moment.
    double p99GapMs = 0;
    // Counts the marks in measure's list, which include one at the start and one at the end
    // besides the timer's ticks.
    int turns = 0;
    double progressLagMs = 0; // the longest time between two progress reports arriving
};

// The document is kept until the measurement ends: freeing 20 MB of
// document is its owner's business, not the load's.
QCoro::Task<> loadOnce(QString bundle, bool* done, std::exception_ptr* error, std::vector<qint64>* reports,
                       const QElapsedTimer* clock, std::optional<Json>* document)
{
    // An exception is stored through the pointer, because measure waits in a plain loop and does
    // not co_await this task. done is set after the try block, so the loop in measure ends on
    // success and on failure alike.
    try {
        QCoro::Task<Json> loading =
            ProjectLoader::loadForEmulator(bundle, [reports, clock](double) { reports->push_back(clock->nsecsElapsed()); });
        *document = co_await std::move(loading);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs one load on this thread's event loop and works out the gaps from the recorded times
// afterwards. The coroutine writes to locals of this function through pointers, so the function
// must not return before done is set. A failed load comes out as the loader's own exception.
Run measure(const QString& bundle)
{
    QElapsedTimer clock;
    std::vector<qint64> turns;
    std::vector<qint64> reports;
    // Room for 65536 marks, about 65 seconds of 1 ms ticks, so that growing the vector does not
    // disturb the timing.
    turns.reserve(1 << 16);
    QTimer ticker;
    // Qt's default coarse timers may be off by some percent and be grouped with others; a precise
    // one keeps to milliseconds.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { turns.push_back(clock.nsecsElapsed()); });
    bool done = false;
    std::exception_ptr error;
    std::optional<Json> document;
    clock.start();
    ticker.start();
    // The mark at 0 makes the part of the load that runs before the coroutine first suspends count
    // as a gap too. Without it, a load that blocked from the very start would show no stall there.
    turns.push_back(0);
    auto runner = loadOnce(bundle, &done, &error, &reports, &clock, &document);
    // WaitForMoreEvents sleeps until something arrives instead of spinning. The ticker guarantees
    // an event soon, so done is looked at again even if the load itself posts nothing.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 end = clock.nsecsElapsed();
    ticker.stop();
    // Closes the last gap. Together with the mark at 0 it leaves at least one gap, so the
    // percentile lookup below has an element to read.
    turns.push_back(end);
    if (error)
        std::rethrow_exception(error);

    Run run;
    run.totalMs = double(end) / 1e6;
    run.turns = int(turns.size());
    std::vector<double> gaps;
    // A gap belongs to the mark before it: with marks at 3 ms and 45 ms the stall is 42 ms long
    // and began at 3 ms.
    for (std::size_t i = 1; i < turns.size(); ++i) {
        gaps.push_back(double(turns[i] - turns[i - 1]) / 1e6);
        if (gaps.back() > run.longestStallMs) {
            run.longestStallMs = gaps.back();
            run.stallAtMs = double(turns[i - 1]) / 1e6;
        }
    }
    // Sorting loses the time order, so it has to come after the search for the longest stall.
    std::sort(gaps.begin(), gaps.end());
    // With 250 gaps the index is 247.5 cut to 247, the third largest gap. The min keeps the index
    // inside the vector.
    run.p99GapMs = gaps[std::min(gaps.size() - 1, std::size_t(double(gaps.size()) * 0.99))];
    // Covers only the time between reports, not the wait before the first or after the last. Fewer
    // than two reports leave the value at 0.
    for (std::size_t i = 1; i < reports.size(); ++i)
        run.progressLagMs = std::max(run.progressLagMs, double(reports[i] - reports[i - 1]) / 1e6);
    return run;
}

// Takes a copy, so the caller's order survives the sort. An even count averages the middle two: 1,
// 2, 3, 4 gives 2.5. The vector must not be empty, which runs >= 1 ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Settings> settings = readArguments(app.arguments());
    if (!settings)
        return 2;
    QTemporaryDir temporary(settings->folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/load_stall_bench-XXXXXX")
                                                       : settings->folder + QStringLiteral("/load_stall_bench-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    QString bundlePath = settings->bundle;
    if (bundlePath.isEmpty()) {
        QString error;
        LoaderBenchCorpus::Options options;
        options.scale = settings->scale;
        const auto bundle = LoaderBenchCorpus::build(temporary.path(), options, &error);
        if (!bundle) {
            std::fprintf(stderr, "cannot generate the bundle: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("load_stall_bench: %d entries, %.1f MB packed, %.1f MB unpacked, project.json %.1f MB, %d elements\n",
                    bundle->entries, double(bundle->bundleBytes) / 1e6, double(bundle->unpackedBytes) / 1e6,
                    double(bundle->projectJson.size()) / 1e6, bundle->elements);
        bundlePath = bundle->path;
    } else {
        std::printf("load_stall_bench: %s\n", qPrintable(bundlePath));
    }
    std::vector<double> totals, stalls, p99s, lags;
    // Runs from 0 to runs inclusive: round 0 is the warm-up, which is printed but left out of the
    // medians.
    for (int i = 0; i <= settings->runs; ++i) {
        Run run;
        try {
            run = measure(bundlePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the load failed: %s\n", e.what());
            return 1;
        }
        // The old working folder goes in the background; not during the next run.
        while (ProjectWorkspace::removalsPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("  %s load %.1f ms, %d event-loop turns, longest stall %.1f ms (from %.1f ms on), 99th percentile "
                    "gap %.2f ms, longest wait between progress reports %.1f ms\n",
                    i == 0 ? "warm-up:" : qPrintable(QStringLiteral("run %1: ").arg(i)), run.totalMs, run.turns,
                    run.longestStallMs, run.stallAtMs, run.p99GapMs, run.progressLagMs);
        if (i == 0)
            continue;
        totals.push_back(run.totalMs);
        stalls.push_back(run.longestStallMs);
        p99s.push_back(run.p99GapMs);
        lags.push_back(run.progressLagMs);
    }
    // Each median is taken on its own, so the four figures need not come from the same run.
    std::printf("median of %d: load %.1f ms, longest stall %.1f ms, 99th percentile gap %.2f ms, longest wait between "
                "progress reports %.1f ms\n",
                settings->runs, median(totals), median(stalls), median(p99s), median(lags));
    return 0;
}
