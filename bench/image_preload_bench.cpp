// Picture preload benchmark: how long the picture cache takes to preload a
// page of 50 pictures of 1024 x 768 (decoding them on the worker pool), against
// decoding the same files one after the other on the calling thread.
// See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>

#include "emulator/engine/image_cache.h"
#include "support/task_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Settings {
    int runs = 5;
    int count = 50;
    QString dir;
    bool keep = false;
};

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        bool ok = true;
        if (argument == "--runs" && i + 1 < arguments.size())
            settings.runs = arguments[++i].toInt(&ok);
        else if (argument == "--count" && i + 1 < arguments.size())
            settings.count = arguments[++i].toInt(&ok);
        else if (argument == "--dir" && i + 1 < arguments.size())
            settings.dir = arguments[++i];
        else if (argument == "--keep")
            settings.keep = true;
        else
            return std::nullopt;
        if (!ok || settings.runs < 1 || settings.count < 1)
            return std::nullopt;
    }
    return settings;
}

// Photographs and rendered backgrounds are neither flat nor pure noise: a
// gradient with a few bits of noise per channel gives files of about a
// megabyte, which deflate has to work through like a real picture.
QImage pictureNumber(int n, std::mt19937& random)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const unsigned noise = random();
            line[x] = qRgb(int((x / 4 + n * 5) & 0xFF) ^ int(noise & 0x0F), int((y / 3 + n * 11) & 0xFF) ^ int((noise >> 4) & 0x0F),
                           int(((x + y) / 7) & 0xFF) ^ int((noise >> 8) & 0x0F));
        }
    }
    return image;
}

// The cache's own decoder settings, on the calling thread.
bool decodeHere(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(EmulatorImageCache::kDecodeLimitMiB);
    const QImage image = reader.read();
    return image.width() == kWidth && image.height() == kHeight;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Settings> settings = readArguments(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: image_preload_bench [--runs N] [--count N] [--dir DIR] [--keep]\n");
        return 2;
    }

    QTemporaryDir temporary(settings->dir.isEmpty() ? QDir::tempPath() + "/image_preload_bench-XXXXXX"
                                                    : settings->dir + "/image_preload_bench-XXXXXX");
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(temporary.errorString()));
        return 1;
    }
    temporary.setAutoRemove(!settings->keep);

    QStringList paths;
    qint64 fileBytes = 0;
    std::mt19937 random(20261215);
    for (int n = 0; n < settings->count; ++n) {
        const QString path = temporary.filePath(QStringLiteral("images/picture%1.png").arg(n, 2, 10, QLatin1Char('0')));
        QDir().mkpath(QFileInfo(path).path());
        if (!pictureNumber(n, random).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        fileBytes += QFileInfo(path).size();
        paths << path;
    }
    std::printf("image_preload_bench: %d PNG pictures of %d x %d, %.1f MB of files, %d worker threads, %d timed runs\n",
                settings->count, kWidth, kHeight, double(fileBytes) / 1e6, QThreadPool::globalInstance()->maxThreadCount(),
                settings->runs);

    std::vector<double> sequential;
    std::vector<double> preload;
    std::vector<double> oneByOne;
    bool correct = true;
    // One warm-up round (not counted), then the timed ones; the two ways take
    // turns so that whatever else the machine does affects both alike.
    for (int run = 0; run <= settings->runs; ++run) {
        Clock::time_point start = Clock::now();
        for (const QString& path : std::as_const(paths))
            correct = decodeHere(path) && correct;
        const double sequentialMs = msSince(start);

        // A fresh cache every time, so every picture is decoded; it has the
        // player's capacity, so the later pictures evict the earlier ones just
        // as a page of this size would in the player.
        EmulatorImageCache cache;
        start = Clock::now();
        try {
            TaskUtil::await(cache.preload(paths));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the preload failed: %s\n", error.what());
            return 1;
        }
        const double preloadMs = msSince(start);

        // The cache's own road one picture at a time: each lookup awaited
        // before the next starts, so only the parallelism differs.
        EmulatorImageCache sequentialCache;
        start = Clock::now();
        try {
            for (const QString& path : std::as_const(paths))
                correct = TaskUtil::await(sequentialCache.imageForPath(path)).has_value() && correct;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a lookup failed: %s\n", error.what());
            return 1;
        }
        const double oneByOneMs = msSince(start);
        const std::int64_t cost = std::int64_t(kWidth) * kHeight * 4;
        const qsizetype expected = qsizetype(std::min<std::int64_t>(settings->count, std::max<std::int64_t>(1, cache.capacity() / cost)));
        correct = correct && cache.storedPaths().size() == expected;

        if (run > 0) {
            sequential.push_back(sequentialMs);
            preload.push_back(preloadMs);
            oneByOne.push_back(oneByOneMs);
        }
    }
    if (!correct) {
        std::printf("a picture did not decode as expected; the figures are not comparable\n");
        return 1;
    }

    const double sequentialMedian = median(sequential);
    const double preloadMedian = median(preload);
    const double ratio = preloadMedian / sequentialMedian;
    std::printf("%-36s median %9.1f ms   min %9.1f ms   %6.2f ms a picture\n", "sequential decode on one thread",
                sequentialMedian, *std::min_element(sequential.begin(), sequential.end()),
                sequentialMedian / settings->count);
    std::printf("%-36s median %9.1f ms   min %9.1f ms   %6.2f ms a picture\n", "EmulatorImageCache::preload",
                preloadMedian, *std::min_element(preload.begin(), preload.end()), preloadMedian / settings->count);
    std::printf("%-36s median %9.1f ms   min %9.1f ms   %6.2f ms a picture\n", "imageForPath one after another",
                median(oneByOne), *std::min_element(oneByOne.begin(), oneByOne.end()), median(oneByOne) / settings->count);
    std::printf("%-36s %.2f   target < 1.00: %s\n", "preload / sequential", ratio, ratio < 1.0 ? "ok" : "MISSED");
    std::printf("%-36s %.2f\n", "preload / one after another", preloadMedian / median(oneByOne));
    if (settings->keep)
        std::printf("pictures kept in %s\n", qPrintable(temporary.path()));
    return 0;
}
