// Project load benchmark: how long ProjectLoader::loadForEmulator takes on a
// large bundle, how its extraction compares with `unzip` on the same file, and
// how fast the project document decodes and goes through the four passes,
// next to a plain nlohmann parse of the same text. See bench/README.md.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include "emulator/document/slider_helpers.h"
#include "emulator/document/state_helpers.h"
#include "loader_bench_corpus.h"
#include "services/project/project_loader.h"
#include "services/project/project_loader_workspace.h"
#include "support/task_util.h"

namespace {


// Goes through nanoseconds because QElapsedTimer::elapsed() gives whole milliseconds, too coarse
// for the shorter steps.
double millisecondsOf(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The argument is a copy, so sorting leaves the caller's vector in run order; main relies on that
// when it adds up the passes of one run by index. The vector must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Decimal megabytes over seconds: 20,000,000 bytes in 400 ms is 20 / 0.4 = 50 MB/s. The time must
// be above zero.
double megabytesPerSecond(qint64 bytes, double milliseconds)
{
    return double(bytes) / 1e6 / (milliseconds / 1e3);
}

struct Settings {
    int runs = 5;
    double scale = 1.0;
    // Turns off the automatic removal of the temporary folder, so that the bundle and the unpacked
    // files can be looked at afterwards.
    bool keep = false;
    QString folder; // where the temporary folder goes; the system's temp folder by default
};

// Returns nothing after printing the usage text when an option is unknown, lacks its value or has
// a number out of range. --keep is the only option that takes no value, so its branch does not
// look at hasValue.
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
        else if (a == QLatin1String("--keep"))
            settings.keep = true;
        else
            ok = false;
        if (!ok || settings.runs < 1 || settings.scale <= 0) {
            std::fprintf(stderr,
                         "usage: loader_bench [--runs N (timed runs, default 5)] [--scale F (input size, default 1)]\n"
                         "                    [--dir FOLDER (for the temporary files)] [--keep (leave them there)]\n");
            return std::nullopt;
        }
    }
    return settings;
}

// One load with the moments at which the loader reported its phases: the
// old working folder is renamed aside at 0.05, the last entry is written at 0.82,
// the project file is about to be read at 0.88, decoded at 0.92, settled at 1.
struct LoadTimes {
    // All times here are milliseconds since the start of the load, not lengths of phases; main
    // subtracts neighbours to get those. 0 means that the mark has not been reached.
    double removed = 0;
    double extracted = 0;
    double readStart = 0;
    double decoded = 0;
    double total = 0;
    // The loader's working folder, read from the document; main needs it later to run the resource
    // pass by itself.
    QString projectFolder;
};

// Times one load from outside, using nothing but the progress values the loader reports. The marks
// therefore depend on the loader's progress scale: if its steps change, the thresholds here and
// the row names in main must change with them.
LoadTimes timeLoad(const QString& bundle)
{
    LoadTimes times;
    QElapsedTimer clock;
    // Each threshold is paired with the field it fills, so the callback needs no branch per phase.
    const std::array<std::pair<double, double*>, 4> marks = {{{0.05, &times.removed},
                                                              {0.82, &times.extracted},
                                                              {0.88, &times.readStart},
                                                              {0.92, &times.decoded}}};
    // Only the first report at or above a threshold is kept. A report that jumps over several
    // thresholds fills them all with one time: 0.90 arriving straight after 0.80 sets both
    // extracted and readStart.
    auto onProgress = [&](double value) {
        for (const auto& [at, slot] : marks) {
            if (value >= at && *slot == 0)
                *slot = millisecondsOf(clock);
        }
    };
    clock.start();
    // The document lives in a local until the function returns, so its destruction falls after
    // total has been taken.
    Json project = TaskUtil::await(ProjectLoader::loadForEmulator(bundle, onProgress));
    times.total = millisecondsOf(clock);
    // Freeing the document is not part of the load.
    times.projectFolder = QString::fromStdString(project.value("_project_path", std::string()));
    return times;
}

// The time includes starting the process, as a caller of the tool would see it. A failure ends the
// whole benchmark, since there would be nothing to compare with.
double timeUnzip(const QString& bundle, const QString& target)
{
    QProcess unzip;
    QElapsedTimer clock;
    clock.start();
    // -o overwrites without asking, so unzip cannot stop at a prompt that nobody answers; -q
    // spares it the output of one line per entry, which would count as extraction time.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-q"), bundle, QStringLiteral("-d"), target});
    // -1 waits without a time limit; the default limit of 30 seconds could cut off a large bundle
    // on a slow disk. The call also returns false when the program could not be started.
    if (!unzip.waitForFinished(-1) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        std::fprintf(stderr, "unzip failed: %s\n", unzip.readAllStandardError().constData());
        std::exit(1);
    }
    return millisecondsOf(clock);
}

// Strings of the document that the resource pass pointed into the working
// folder: shows that the pass did hit real files.
int stringsUnder(const Json& node, const std::string& folder)
{
    // rfind with position 0 tests only the start of the string, so long texts are not searched
    // through.
    if (node.is_string())
        return node.get_ref<const std::string&>().rfind(folder, 0) == 0 ? 1 : 0;
    int count = 0;
    // Walking an object visits its values, not its keys, so a key that looks like a path is not
    // counted. Numbers, booleans and null add 0.
    if (node.is_structured()) {
        for (const auto& item : node)
            count += stringsUnder(item, folder);
    }
    return count;
}

// A line of the final table with its texts already formatted. The rows are built positionally in
// main, so the order of the fields matters.
struct Row {
    std::string name;
    // 0 leaves the cell blank, as in the rows that hold only a ratio.
    double ms = 0;
    double mbps = 0;      // 0: not a throughput
    std::string relation; // ratio to the reference of its group
    std::string target;
    // "ok" or "MISSED" for rows with a target, otherwise empty.
    std::string verdict;
};

// Zero numbers become empty cells instead of 0.0, which would read as a measured result. The name
// column pads to 44 characters but does not cut, so a longer name pushes its row out of line.
void printSummary(const std::vector<Row>& rows)
{
    std::printf("\n%-44s %10s %10s %12s %16s %s\n", "measure (median)", "ms", "MB/s", "ratio", "target", "");
    std::printf("%s\n", std::string(104, '-').c_str());
    for (const Row& row : rows) {
        const std::string ms = row.ms > 0 ? QString::number(row.ms, 'f', 1).toStdString() : "";
        const std::string mbps = row.mbps > 0 ? QString::number(row.mbps, 'f', 1).toStdString() : "";
        std::printf("%-44s %10s %10s %12s %16s %s\n", row.name.c_str(), ms.c_str(), mbps.c_str(), row.relation.c_str(),
                    row.target.c_str(), row.verdict.c_str());
    }
}

std::string times(double ratio)
{
    return QString::number(ratio, 'f', 2).toStdString() + "x";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Settings> settings = readArguments(app.arguments());
    if (!settings)
        return 2;
    // zip is needed to build the corpus and unzip for the comparison. Checking both first avoids
    // finding out only after the files have been generated.
    for (const char* tool : {"zip", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "the %s tool is missing (Debian package \"%s\")\n", tool, tool);
            return 1;
        }
    }
    QTemporaryDir temporary((settings->folder.isEmpty() ? QDir::tempPath() : settings->folder)
                            + QStringLiteral("/kro-loader-bench-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(temporary.errorString()));
        return 1;
    }
    // Set before any file is made, so that --keep also preserves the folder when a later step
    // fails and main returns early.
    temporary.setAutoRemove(!settings->keep);
    const QString folder = temporary.path();

    std::printf("Generating the bundle in %s (scale %.2f) ...\n", qPrintable(folder), settings->scale);
    QElapsedTimer clock;
    clock.start();
    QString error;
    LoaderBenchCorpus::Options options;
    options.scale = settings->scale;
    // The bundle and the loader's input text come from one call, so projectJson is the same text
    // as the project.json inside the archive.
    const auto bundle = LoaderBenchCorpus::build(folder, options, &error);
    if (!bundle) {
        std::fprintf(stderr, "cannot generate the bundle: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 jsonBytes = bundle->projectJson.size();
    std::printf("  %d entries (%d stored), %.1f MB packed, %.1f MB unpacked; project.json %.1f MB, %d pages, "
                "%d elements, %d picture/icon references to bundle files; made in %.1f s\n",
                bundle->entries, bundle->storedEntries, double(bundle->bundleBytes) / 1e6,
                double(bundle->unpackedBytes) / 1e6, double(jsonBytes) / 1e6, bundle->pages, bundle->elements,
                bundle->resourceReferences, millisecondsOf(clock) / 1e3);

    // Extraction. Loader and unzip alternate so that the disk's background
    // write-back of one run falls on both alike; sync() before every run
    // keeps the previous run's dirty pages out of the next run's time. The
    // first round of each is a warm-up and is not counted.
    const QString unzipTarget = folder + QStringLiteral("/unzip_out");
    std::vector<LoadTimes> loads;
    std::vector<double> unzips;
    std::vector<double> unzipRemovals;
    QString projectFolder;
    std::printf("\nExtraction: loadForEmulator vs unzip -o -q (1 warm-up + %d runs each)\n", settings->runs);
    for (int run = 0; run <= settings->runs; ++run) {
        ::sync();
        LoadTimes load;
        try {
            load = timeLoad(bundle->path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the loader failed: %s\n", e.what());
            return 1;
        }
        // Replaced in every round, warm-up included; the document part below uses the folder of
        // the last load.
        projectFolder = load.projectFolder;
        // The old working folder is deleted in the background after the
        // load; it finishes before unzip runs, so that the two never share
        // the disk, and its time is shown apart.
        QElapsedTimer deletion;
        // This clock starts after the load has returned, so it shows only how much longer the
        // deletion went on, not how long it took in all.
        deletion.start();
        TaskUtil::await(ProjectWorkspace::removalsDone());
        const double deletionMs = millisecondsOf(deletion);

        // As the loader does, unzip always starts from an empty folder.
        QElapsedTimer removal;
        // Timed apart from unzip, because the loader's matching step, moving the old folder aside,
        // is also shown apart. In the warm-up there is no folder yet and the call has nothing to
        // do.
        removal.start();
        QDir(unzipTarget).removeRecursively();
        const double removalMs = millisecondsOf(removal);
        ::sync();
        const double unzipMs = timeUnzip(bundle->path, unzipTarget);

        std::printf("  %s loader %.1f ms (move aside %.1f, extract %.1f, read+decode %.1f, passes %.1f; "
                    "background deletion went on %.1f ms after it) | unzip %.1f ms (remove %.1f before it)\n",
                    run == 0 ? "warm-up:" : qPrintable(QStringLiteral("run %1:  ").arg(run)), load.total, load.removed,
                    load.extracted - load.removed, load.decoded - load.readStart, load.total - load.decoded,
                    deletionMs, unzipMs, removalMs);
        if (run == 0)
            continue;
        loads.push_back(load);
        unzips.push_back(unzipMs);
        unzipRemovals.push_back(removalMs);
    }
    // Takes the median of one phase over all counted runs. Each phase may get its median from a
    // different run, so the phases need not add up to the median total.
    auto loadMedian = [&](const std::function<double(const LoadTimes&)>& part) {
        std::vector<double> values;
        for (const LoadTimes& load : loads)
            values.push_back(part(load));
        return median(values);
    };
    const double loadTotal = loadMedian([](const LoadTimes& t) { return t.total; });
    const double loadRemove = loadMedian([](const LoadTimes& t) { return t.removed; });
    const double loadExtract = loadMedian([](const LoadTimes& t) { return t.extracted - t.removed; });
    const double loadDecode = loadMedian([](const LoadTimes& t) { return t.decoded - t.readStart; });
    const double loadPasses = loadMedian([](const LoadTimes& t) { return t.total - t.decoded; });
    const double unzipMs = median(unzips);
    const double unzipRemoveMs = median(unzipRemovals);
    // Below 1 the loader is faster: 450 ms against 500 ms gives 0.90x and meets the target in the
    // table.
    const double extractRatio = loadExtract / unzipMs;
    // Adds to each side what it spends on getting rid of the previous output: a move aside for the
    // loader, a full deletion for unzip. The loader's background deletion is not part of it, so
    // this row carries no target.
    const double withRemovalRatio = (loadRemove + loadExtract) / (unzipRemoveMs + unzipMs);

    // The document: decoded anew for every run, since the passes change it.
    // The resource pass looks files up in the working folder the loader has
    // just filled, as it does during a load.
    const QByteArray& text = bundle->projectJson;
    std::vector<double> plain, decode, resources, states, sliders, feedback;
    int rewritten = 0;
    std::printf("\nDocument: %.1f MB of JSON (1 warm-up + %d runs)\n", double(jsonBytes) / 1e6, settings->runs);
    for (int run = 0; run <= settings->runs; ++run) {
        QElapsedTimer step;
        step.start();
        // Held in an optional so that reset() can free the tree before the next clock starts.
        // Neither the cost of freeing it nor its memory then weighs on parseProjectJson.
        std::optional<Json> parsed = Json::parse(text.constData(), text.constData() + text.size());
        const double plainMs = millisecondsOf(step);
        parsed.reset();

        step.restart();
        Json document = ProjectLoader::parseProjectJson(text);
        const double decodeMs = millisecondsOf(step);
        step.restart();
        // The four passes change the same document in place, each working on the result of the one
        // before. Moving one would change the input, and so the time, of those after it.
        ProjectLoader::_normalizeResourcePaths(document, projectFolder);
        const double resourceMs = millisecondsOf(step);
        step.restart();
        ProjectLoader::_migrateLegacyElementStates(document);
        const double stateMs = millisecondsOf(step);
        step.restart();
        SliderHelpers::normalizeSlidersInProject(document);
        const double sliderMs = millisecondsOf(step);
        step.restart();
        StateHelpers::resetLocalFeedbackStatesInProject(document);
        const double feedbackMs = millisecondsOf(step);

        std::printf("  %s nlohmann parse %.1f ms, parseProjectJson %.1f ms, passes %.1f + %.1f + %.1f + %.1f ms\n",
                    run == 0 ? "warm-up:" : qPrintable(QStringLiteral("run %1:  ").arg(run)), plainMs, decodeMs,
                    resourceMs, stateMs, sliderMs, feedbackMs);
        // The count walks the whole document, so it is made once, in the round that is not
        // counted, and after the last clock has been read.
        if (run == 0) {
            // The trailing slash keeps a sibling folder whose name merely starts the same way from
            // matching.
            rewritten = stringsUnder(document, QDir::toNativeSeparators(projectFolder).toStdString() + "/");
            continue;
        }
        plain.push_back(plainMs);
        decode.push_back(decodeMs);
        resources.push_back(resourceMs);
        states.push_back(stateMs);
        sliders.push_back(sliderMs);
        feedback.push_back(feedbackMs);
    }
    std::printf("  the resource pass pointed %d strings into %s\n", rewritten, qPrintable(projectFolder));

    // The passes are added up run by run before the median is taken, so the sums stand for runs
    // that did happen; adding four separate medians would mix runs.
    std::vector<double> allPasses, decodeAndPasses;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        allPasses.push_back(resources[i] + states[i] + sliders[i] + feedback[i]);
        decodeAndPasses.push_back(decode[i] + allPasses.back());
    }
    // The reference for every document row, so it must be set before documentRow is first called.
    const double plainMs = median(plain);
    // Builds a row whose throughput counts the JSON text, whatever the pass does with it, so that
    // all document rows compare directly. Only a row given a minimum gets a verdict: 20 MB in 350
    // ms is 57.1 MB/s, which is "ok" against 50.
    auto documentRow = [&](std::string name, const std::vector<double>& values, std::string target = {},
                           std::optional<double> minimum = std::nullopt) {
        const double ms = median(values);
        const double mbps = megabytesPerSecond(jsonBytes, ms);
        std::string verdict;
        if (minimum)
            verdict = mbps >= *minimum ? "ok" : "MISSED";
        return Row{std::move(name), ms, mbps, times(ms / plainMs) + " parse", std::move(target), verdict};
    };

    std::vector<Row> rows;
    rows.push_back({"load: whole loadForEmulator", loadTotal, 0, "", "", ""});
    rows.push_back({"load: move the old working folder aside", loadRemove, 0, "", "", ""});
    // Extraction is measured against the unpacked size and the JSON rows against the text size, so
    // the MB/s of the two groups do not compare with each other.
    rows.push_back({"load: extraction (0.05 to 0.82)", loadExtract, megabytesPerSecond(bundle->unpackedBytes, loadExtract),
                    "", "", ""});
    rows.push_back({"load: read + decode project.json", loadDecode, megabytesPerSecond(jsonBytes, loadDecode), "", "", ""});
    rows.push_back({"load: four passes", loadPasses, megabytesPerSecond(jsonBytes, loadPasses), "", "", ""});
    rows.push_back({"unzip -o -q into an empty folder", unzipMs, megabytesPerSecond(bundle->unpackedBytes, unzipMs), "", "", ""});
    rows.push_back({"remove unzip's folder (not in unzip's time)", unzipRemoveMs, 0, "", "", ""});
    rows.push_back({"extraction / unzip", 0, 0, times(extractRatio), "<= 1.00x", extractRatio <= 1.0 ? "ok" : "MISSED"});
    rows.push_back({"(remove + extraction) / (remove + unzip)", 0, 0, times(withRemovalRatio), "", ""});
    // Compared with itself, so its ratio reads 1.00x.
    rows.push_back(documentRow("JSON: nlohmann::ordered_json::parse", plain));
    rows.push_back(documentRow("JSON: ProjectLoader::parseProjectJson", decode, ">= 50 MB/s", 50.0));
    rows.push_back(documentRow("pass 1: _normalizeResourcePaths", resources));
    rows.push_back(documentRow("pass 2: _migrateLegacyElementStates", states));
    rows.push_back(documentRow("pass 3: normalizeSlidersInProject", sliders));
    rows.push_back(documentRow("pass 4: resetLocalFeedbackStatesInProject", feedback));
    rows.push_back(documentRow("four passes", allPasses, ">= 50 MB/s", 50.0));
    rows.push_back(documentRow("parseProjectJson + four passes", decodeAndPasses));
    printSummary(rows);
    std::printf("\nMB = 10^6 bytes; extraction throughput counts unpacked bytes, document rows the JSON text.\n");
    if (settings->keep)
        std::printf("Files kept in %s\n", qPrintable(folder));
    // A missed target shows only in the table; the exit code reports whether the benchmark ran,
    // not how fast it was.
    return 0;
}
