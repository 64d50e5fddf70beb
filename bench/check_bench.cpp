// Project checker benchmark: what a check costs next to the load it starts
// with (on the loader benchmark's large bundle), and that the document
// checks grow linearly with the project (documents of n and 4n pages). See
// bench/README.md.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "loader_bench_corpus.h"
#include "services/checker/project_check.h"
#include "services/project/project_loader.h"
#include "support/task_util.h"

namespace {

double millisecondsOf(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A loaded-looking document of `pages` pages, each with 50 elements (a
// button that shows the next page, a slider, a stream, children) and their
// action lists: the shape the document checks walk.
Json syntheticDocument(int pages)
{
    Json list = Json::array();
    for (int p = 0; p < pages; ++p) {
        Json elements = Json::array();
        for (int e = 0; e < 50; ++e) {
            const std::string id = "e" + std::to_string(p) + "_" + std::to_string(e);
            Json element = {{"id", id},
                            {"type", e % 10 == 0 ? "slider" : e % 10 == 1 ? "stream" : "button"},
                            {"attributes", {{"LinkID", std::to_string(e)}, {"Type Feedback", "LinkID"}}},
                            {"states",
                             {{"0",
                               {{"text", "x"},
                                {"font-family", "Tahoma"},
                                {"stream-url", "rtsp://camera/" + id},
                                {"slider-up-limit", "100"}}},
                              {"1", {{"text", "y"}}}}},
                            {"action1",
                             {{{"property", "SHOW"}, {"value", "p" + std::to_string((p + 1) % pages)}},
                              {{"property", "text"}, {"target", id}, {"value", "z"}}}},
                            {"children", {{{"id", id + "_c"}, {"states", {{"0", Json::object()}}}}}}};
            elements.push_back(std::move(element));
        }
        list.push_back({{"id", "p" + std::to_string(p)}, {"name", "Page " + std::to_string(p)},
                        {"elements", std::move(elements)}});
    }
    return {{"global_width", 1920}, {"global_height", 1080}, {"websocket_url", "ws://127.0.0.1:8765"},
            {"pages", std::move(list)}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.*=false"));
    const int runs = 5;
    double scale = 0.25;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--scale")); at >= 0 && at + 1 < arguments.size())
        scale = arguments[at + 1].toDouble();

    std::printf("document checks (checkDocument), median of %d runs:\n", runs);
    for (int pages : {100, 400, 1600}) {
        const Json document = syntheticDocument(pages);
        std::vector<double> times;
        std::size_t findings = ProjectCheck::checkDocument(document).size(); // warm-up
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            findings = ProjectCheck::checkDocument(document).size();
            times.push_back(millisecondsOf(clock));
        }
        const double ms = median(times);
        std::printf("  %4d pages, %6d elements: %8.1f ms  (%.2f us per element, %zu findings)\n", pages,
                    pages * 100, ms, ms * 1000 / (pages * 100), findings);
    }

    QTemporaryDir folder;
    QString error;
    const auto corpus = LoaderBenchCorpus::build(folder.path(), {scale}, &error);
    if (!corpus) {
        std::fprintf(stderr, "check_bench: cannot build the corpus: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("bundle at scale %.2f: %.1f MB, %d entries, %d pages, %d elements\n", scale,
                double(corpus->bundleBytes) / 1e6, corpus->entries, corpus->pages, corpus->elements);
    std::vector<double> loads, checks;
    std::size_t findings = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        TaskUtil::await(ProjectLoader::loadForEmulator(corpus->path));
        loads.push_back(millisecondsOf(clock));
        clock.restart();
        const ProjectCheck::Report report = TaskUtil::await(ProjectCheck::checkProject(corpus->path));
        checks.push_back(millisecondsOf(clock));
        if (!report.loaded) {
            std::fprintf(stderr, "check_bench: the corpus does not load: %s\n", report.loadError.c_str());
            return 1;
        }
        findings = report.findings.size();
    }
    std::printf("  load alone: %8.1f ms\n  whole check: %7.1f ms  (%zu findings; pictures decoded, fonts read)\n",
                median(loads), median(checks), findings);
    return 0;
}
