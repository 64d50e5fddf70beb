// Canvas benchmark: how long the canvas takes to compose, build the items of
// and draw a page of 500 mixed elements on the software scene-graph renderer,
// and how long one element's state change costs afterwards. See
// bench/README.md.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include "common/doc_values.h"
#include "emulator/scene/canvas_scene.h"
#include "emulator/engine/emulator_canvas.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBuildTargetMs = 2.0;
constexpr double kFromScratchTargetMs = 15.0;
constexpr double kFirstFrameTargetMs = 100.0;
constexpr double kChangeTargetMs = 0.5;
constexpr double kNextFrameTargetMs = 2.0;
// At canvas scale 2 every view renders four times the pixels.
constexpr double kNextFrameAtScale2TargetMs = 4.0;
constexpr int kPictureSizes[] = {64, 128, 192, 256};

struct Settings {
    int runs = 20;
    int elements = 500;
    // The canvas scales to run at (the window is the design size times the
    // scale); 1 and 2 unless one is asked for.
    std::vector<double> scales{1, 2};
};

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        bool ok = true;
        if (argument == "--runs" && i + 1 < arguments.size())
            settings.runs = arguments[++i].toInt(&ok);
        else if (argument == "--elements" && i + 1 < arguments.size())
            settings.elements = arguments[++i].toInt(&ok);
        else if (argument == "--scale" && i + 1 < arguments.size()) {
            settings.scales = {arguments[++i].toDouble(&ok)};
            ok = ok && settings.scales[0] > 0 && settings.scales[0] <= 4;
        } else
            return std::nullopt;
        if (!ok || settings.runs < 1 || settings.elements < 1)
            return std::nullopt;
    }
    return settings;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the composition took in each run: the whole change less its reconcile.
std::vector<double> stateBuildTimesAfterChange(const std::vector<double>& whole, const std::vector<double>& reconcile)
{
    std::vector<double> result;
    for (std::size_t i = 0; i < whole.size() && i < reconcile.size(); ++i)
        result.push_back(whole[i] - reconcile[i]);
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void report(const char* name, const std::vector<double>& values, double target)
{
    const double mid = median(values);
    if (target > 0)
        std::printf("%-44s median %8.3f ms   min %8.3f ms   target <= %.1f ms: %s\n", name, mid, minimum(values), target,
                    mid <= target ? "PASS" : "MISS");
    else
        std::printf("%-44s median %8.3f ms   min %8.3f ms\n", name, mid, minimum(values));
}

// ---- the page ----

// Pictures of a few sizes, as icons and photos on a control page; a
// gradient so that the decoder and the painter have real pixels.
bool writePictures(const QString& folder)
{
    QDir().mkpath(folder + "/images");
    for (int size : kPictureSizes) {
        QImage image(size, size, QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, size, size);
        gradient.setColorAt(0, QColor(20, 120, 220));
        gradient.setColorAt(1, QColor(240, 200, 40));
        painter.fillRect(image.rect(), gradient);
        painter.end();
        if (!image.save(QStringLiteral("%1/images/p%2.png").arg(folder).arg(size), "PNG"))
            return false;
    }
    return true;
}

// One element in a grid cell; every fourth is a plain box with border and
// radius, then a text of a few words, a picture and an icon glyph. State
// "1" differs from "0" by its colours only, as a feedback state does.
Json element(int n, int columns)
{
    const int cell = 1920 / columns;
    const int rowHeight = 48;
    Json states = Json::object();
    for (int state = 0; state < 2; ++state) {
        Json style = Json::object();
        DocValues::setMember(style, "left", std::to_string((n % columns) * cell + 2));
        DocValues::setMember(style, "top", std::to_string((n / columns) * rowHeight + 2));
        DocValues::setMember(style, "width", std::to_string(cell - 4) + "px");
        DocValues::setMember(style, "height", std::to_string(rowHeight - 4) + "px");
        DocValues::setMember(style, "background-color", state ? "#2E7D32" : "#37474F");
        switch (n % 4) {
        case 0:
            DocValues::setMember(style, "border-width", "2px");
            DocValues::setMember(style, "border-color", state ? "#A5D6A7" : "#90A4AE");
            DocValues::setMember(style, "border-style", "solid");
            DocValues::setMember(style, "border-radius", "8px");
            break;
        case 1:
            DocValues::setMember(style, "text", "Room " + std::to_string(n) + " lights on");
            DocValues::setMember(style, "text-color", state ? "#FFFF00" : "#FFFFFF");
            DocValues::setMember(style, "font-size", "14px");
            DocValues::setMember(style, "border-radius", "4px");
            break;
        case 2:
            DocValues::setMember(style, "image",
                                 "images/p" + std::to_string(kPictureSizes[(n / 4) % std::size(kPictureSizes)]) + ".png");
            break;
        default:
            DocValues::setMember(style, "icon", "\\u2605");
            DocValues::setMember(style, "icon-color", state ? "#FFC107" : "#FFFFFF");
            DocValues::setMember(style, "font-size", "28px");
            break;
        }
        DocValues::setMember(states, std::to_string(state), std::move(style));
    }
    Json record = Json::object();
    DocValues::setMember(record, "id", "e" + std::to_string(n));
    DocValues::setMember(record, "current_state", "0");
    DocValues::setMember(record, "states", std::move(states));
    return record;
}

Json project(const QString& folder, int count)
{
    // About 1.9 rows of 40 per 100 elements: 500 fill 13 rows of the design.
    const int columns = 40;
    Json elements = Json::array();
    for (int n = 0; n < count; ++n)
        elements.push_back(element(n, columns));
    Json main = Json::object();
    DocValues::setMember(main, "id", "main");
    DocValues::setMember(main, "name", "Main");
    DocValues::setMember(main, "background_color", "#101010");
    DocValues::setMember(main, "elements", std::move(elements));
    Json document = Json::object();
    DocValues::setMember(document, "_project_path", folder.toStdString());
    DocValues::setMember(document, "websocket_url", "ws://127.0.0.1:9");
    DocValues::setMember(document, "screensaver_time", "600");
    DocValues::setMember(document, "global_width", 1920);
    DocValues::setMember(document, "global_height", 1200);
    DocValues::setMember(document, "pages", Json::array({std::move(main)}));
    return document;
}

Json* elementById(Json& document, const std::string& id)
{
    for (Json& page : document["pages"])
        for (Json& record : page["elements"])
            if (DocValues::memberText(record, "id") == id)
                return &record;
    return nullptr;
}

const SceneNode* nodeFor(const Scene& scene, const Json* record)
{
    for (const SceneLayer& layer : scene.layers)
        for (const SceneNode& node : layer.nodes)
            if (node.element == record)
                return &node;
    return nullptr;
}

// Turns the event loop until `done` or 10 s passed.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

// The frame cost: from beforeSynchronizing (items polished, so the canvas
// has rebuilt) to frameSwapped (synchronised, rendered, flushed), plus the
// time from the request to the swap, which also holds the render loop's
// wait for its next tick.
struct FrameClock {
    QQuickWindow& window;
    Clock::time_point requested;
    Clock::time_point synchronising;
    std::optional<double> workMs;
    std::optional<double> wallMs;
    QMetaObject::Connection before;
    QMetaObject::Connection after;

    explicit FrameClock(QQuickWindow& w)
        : window(w)
    {
        before = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, [this] { synchronising = Clock::now(); });
        after = QObject::connect(&window, &QQuickWindow::frameSwapped, [this] {
            if (workMs)
                return;
            workMs = msSince(synchronising);
            wallMs = msSince(requested);
        });
    }
    ~FrameClock()
    {
        QObject::disconnect(before);
        QObject::disconnect(after);
    }
    void start()
    {
        workMs.reset();
        wallMs.reset();
        requested = Clock::now();
    }
};

int benchAt(const Settings& settings, double canvasScale, const QString& folderPath);

} // namespace

int main(int argc, char** argv)
{
    // Before any window: the software scene graph, as on panels without a
    // usable GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::optional<Settings> settings = readArguments(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: render_bench [--runs N] [--elements N] [--scale 1|2]\n");
        return 2;
    }

    QTemporaryDir folder(QDir::tempPath() + "/render_bench-XXXXXX");
    if (!folder.isValid() || !writePictures(folder.path())) {
        std::fprintf(stderr, "cannot write the pictures to a temporary folder\n");
        return 1;
    }
    for (double scale : settings->scales)
        if (const int failed = benchAt(*settings, scale, folder.path()))
            return failed;
    return 0;
}

namespace {

int benchAt(const Settings& settingsValue, double canvasScale, const QString& folderPath)
{
    const Settings* settings = &settingsValue;
    const Json document = project(folderPath, settings->elements);
    const std::string changedId = "e" + std::to_string(settings->elements / 2);
    const QSize windowSize(int(std::lround(1920 * canvasScale)), int(std::lround(1200 * canvasScale)));

    QQuickWindow window;
    window.resize(windowSize);
    window.show();
    if (!waitFor([&] { return window.isExposed(); })) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    const QSGRendererInterface* renderer = window.rendererInterface();
    std::printf("\nrender_bench: %d elements (boxes, texts, pictures, icon glyphs), %d timed runs, canvas scale %g "
                "(window %d x %d)\n",
                settings->elements, settings->runs, canvasScale, windowSize.width(), windowSize.height());
    std::printf("platform %s, scene graph %s, render loop %s\n", qPrintable(QGuiApplication::platformName()),
                renderer && renderer->graphicsApi() == QSGRendererInterface::Software ? "software" : "NOT software",
                qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP") ? "default" : qgetenv("QSG_RENDER_LOOP").constData());
    bool correct = true;

    // 1. The pure scene of the page.
    std::vector<double> buildTimes;
    {
        Json copy = document;
        for (int run = 0; run <= settings->runs; ++run) {
            const Clock::time_point start = Clock::now();
            const Scene scene = CanvasScene::build(copy, std::string("main"), OrderedIdSet());
            const double ms = msSince(start);
            correct = correct && scene.layers.size() == 1 && scene.layers[0].nodes.size() == std::size_t(settings->elements);
            if (run > 0)
                buildTimes.push_back(ms);
        }
    }

    // 3. From creating the running screen to the swap of the first frame
    // that shows the page (its views exist). The first run decodes the
    // pictures; the image cache keeps them for the later runs.
    std::vector<double> firstFrameTimes;
    double coldFirstFrame = 0;
    EmulatorScreen* screen = nullptr;
    for (int run = 0; run <= settings->runs; ++run) {
        delete screen;
        screen = nullptr;
        QCoreApplication::processEvents();
        std::optional<double> shownMs;
        const Clock::time_point start = Clock::now();
        screen = new EmulatorScreen(document, QStringLiteral("bench"));
        EmulatorScreen* current = screen;
        const auto watch = QObject::connect(&window, &QQuickWindow::frameSwapped, [&, current] {
            EmulatorCanvas* canvas = current->canvas();
            if (!shownMs && canvas && canvas->viewCount() >= std::size_t(settings->elements))
                shownMs = msSince(start);
        });
        screen->setParentItem(window.contentItem());
        const bool shown = waitFor([&] { return shownMs.has_value(); });
        QObject::disconnect(watch);
        if (!shown) {
            std::fprintf(stderr, "the page was never shown\n");
            return 1;
        }
        if (run == 0)
            coldFirstFrame = *shownMs;
        else
            firstFrameTimes.push_back(*shownMs);
    }
    // The screen stays for 4 and 5, once its start sequence has settled.
    if (!screen)
        return 1;
    EmulatorCanvas* canvas = screen->canvas();
    QTest::qWait(300);
    window.resize(windowSize);
    QTest::qWait(100);

    // 4. One element's state changes, then the canvas rebuilds at once:
    // the whole scene is composed again and the items brought in line.
    // EmulatorCanvasState::build alone (the same composition and the
    // registrations, nothing changed) is timed in the same runs; the
    // difference of the medians stands for the reconcile.
    std::vector<double> changeTimes;
    std::vector<double> reconcileTimes;
    std::vector<double> releaseTimes;
    std::vector<double> stateBuildTimes;
    std::vector<double> unchangedTimes;
    std::vector<double> frameWork;
    std::vector<double> frameWall;
    std::vector<double> idleFrameWork;
    std::vector<double> grabChanged;
    std::vector<double> grabIdle;
    Json* changed = elementById(screen->state().document(), changedId);
    EmulatorCanvasState* state = canvas ? canvas->state() : nullptr;
    if (!changed || !state) {
        std::fprintf(stderr, "the screen has no canvas or no element %s\n", changedId.c_str());
        return 1;
    }
    int flips = 0;
    const auto flip = [&] {
        ++flips;
        DocValues::setMember(*changed, "current_state", flips % 2 ? "1" : "0");
        return std::string(flips % 2 ? "1" : "0");
    };
    for (int run = 0; run <= settings->runs; ++run) {
        const std::string wanted = flip();
        Clock::time_point start = Clock::now();
        Scene next = state->build();
        const double composeMs = msSince(start);
        start = Clock::now();
        canvas->reconcile(std::move(next));
        const double reconcileMs = msSince(start);
        const double changeMs = composeMs + reconcileMs;
        // The canvas frees the scene it replaced on the next turn of the
        // event loop, after the frame; timed here on its own.
        start = Clock::now();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        const double releaseMs = msSince(start);
        const SceneNode* node = nodeFor(canvas->scene(), changed);
        correct = correct && node && node->stateKey == wanted && canvas->viewCount() == std::size_t(settings->elements);

        double buildMs = 0;
        {
            start = Clock::now();
            const Scene scene = state->build();
            buildMs = msSince(start);
        }
        // The same rebuild again with nothing changed: what the change
        // itself adds (one view restyled) is the difference.
        start = Clock::now();
        canvas->rebuildNow();
        const double unchangedMs = msSince(start);
        if (run > 0) {
            changeTimes.push_back(changeMs);
            reconcileTimes.push_back(reconcileMs);
            releaseTimes.push_back(releaseMs);
            stateBuildTimes.push_back(buildMs);
            unchangedTimes.push_back(unchangedMs);
        }
        // Draw what changed before the next run.
        QTest::qWait(20);
    }

    // 5. The frame after a change, against a frame with nothing changed.
    {
        FrameClock frame(window);
        for (int run = 0; run <= settings->runs; ++run) {
            flip();
            frame.start();
            canvas->scheduleRebuild();
            if (!waitFor([&] { return frame.workMs.has_value(); })) {
                std::fprintf(stderr, "no frame after the change\n");
                return 1;
            }
            const double work = *frame.workMs;
            const double wall = *frame.wallMs;
            QTest::qWait(20);

            frame.start();
            window.update();
            if (!waitFor([&] { return frame.workMs.has_value(); })) {
                std::fprintf(stderr, "no frame without a change\n");
                return 1;
            }
            if (run > 0) {
                frameWork.push_back(work);
                frameWall.push_back(wall);
                idleFrameWork.push_back(*frame.workMs);
            }
            QTest::qWait(20);
        }
        // grabWindow renders the whole window synchronously (its polish, so
        // the rebuild, included) into a fresh picture.
        for (int run = 0; run <= settings->runs; ++run) {
            flip();
            canvas->scheduleRebuild();
            Clock::time_point start = Clock::now();
            QImage grabbed = window.grabWindow();
            const double changedMs = msSince(start);
            start = Clock::now();
            grabbed = window.grabWindow();
            const double idleMs = msSince(start);
            correct = correct && grabbed.size() == windowSize
                      && std::abs(canvas->renderScale() - canvasScale) < 1e-9;
            if (run > 0) {
                grabChanged.push_back(changedMs);
                grabIdle.push_back(idleMs);
            }
        }
    }
    delete screen;

    if (!correct) {
        std::printf("the page was not built as expected; the figures are not comparable\n");
        return 1;
    }

    // 2. A fresh canvas on a live state, timed from its empty start to the
    // items of the whole page. Last, so that the screen above does not share
    // the window's frames with it.
    std::vector<double> scratchTimes;
    std::vector<double> scratchBuildTimes;
    {
        EmulatorScreenState live(document, [] {}, QStringLiteral("bench-scratch"), {});
        live.start();
        for (int run = 0; run <= settings->runs; ++run) {
            auto* fresh = new EmulatorCanvas(window.contentItem());
            fresh->setSize(QSizeF(1920, 1200));
            fresh->setTransformOrigin(QQuickItem::TopLeft);
            fresh->setScale(canvasScale);
            fresh->attach([&live](EmulatorCanvasState::Hooks hooks) -> EmulatorCanvasState& {
                return live.createCanvas(std::move(hooks));
            },
                          [&live] { live.releaseCanvas(); });
            fresh->state()->currentPageId = "main";
            Clock::time_point start = Clock::now();
            fresh->rebuildNow();
            const double ms = msSince(start);
            correct = correct && fresh->viewCount() == std::size_t(settings->elements);
            start = Clock::now();
            const Scene scene = fresh->state()->build();
            const double buildMs = msSince(start);
            delete fresh;
            QCoreApplication::processEvents();
            if (run > 0) {
                scratchTimes.push_back(ms);
                scratchBuildTimes.push_back(buildMs);
            }
        }
    }
    if (!correct) {
        std::printf("a fresh canvas did not build the page; the figures are not comparable\n");
        return 1;
    }

    report("1. CanvasScene::build", buildTimes, kBuildTargetMs);
    report("2. fresh canvas: rebuildNow (all items)", scratchTimes, kFromScratchTargetMs);
    report("   of which EmulatorCanvasState::build", scratchBuildTimes, 0);
    std::printf("%-44s %8.3f ms (cold: pictures decoded)\n", "3. screen created -> page's first frame, run 0", coldFirstFrame);
    report("3. screen created -> page's first frame", firstFrameTimes, kFirstFrameTargetMs);
    report("4. one state changed: reconcile (diff + update)", reconcileTimes, kChangeTargetMs);
    report("   the scene composed anew before it", stateBuildTimesAfterChange(changeTimes, reconcileTimes), 0);
    report("   the previous scene freed after it", releaseTimes, 0);
    report("   rebuildNow, nothing changed", unchangedTimes, 0);
    report("   EmulatorCanvasState::build (no change)", stateBuildTimes, 0);
    report("5. next frame after a change (sync+render)", frameWork,
           canvasScale > 1 ? kNextFrameAtScale2TargetMs : kNextFrameTargetMs);
    report("   frame with nothing changed", idleFrameWork, 0);
    report("   request -> frameSwapped after a change", frameWall, 0);
    report("   grabWindow after a change (with rebuild)", grabChanged, 0);
    report("   grabWindow with nothing changed", grabIdle, 0);
    return 0;
}

} // namespace
