// Slider benchmark: the time from a pointer move on a dragged slider to the
// frame that shows it, on a page with many other elements, and the memory of
// the player before and after many thousands of moves. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <unistd.h>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/slider_view_item.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// One frame at 60 frames per second.
constexpr double kMoveTargetMs = 16.7;

struct Settings {
    int moves = 300;
    int soak = 10000;
    int elements = 300;
};

std::optional<Settings> readArguments(const QStringList& arguments)
{
    Settings settings;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        bool ok = true;
        if (argument == "--moves" && i + 1 < arguments.size())
            settings.moves = arguments[++i].toInt(&ok);
        else if (argument == "--soak" && i + 1 < arguments.size())
            settings.soak = arguments[++i].toInt(&ok);
        else if (argument == "--elements" && i + 1 < arguments.size())
            settings.elements = arguments[++i].toInt(&ok);
        else
            return std::nullopt;
        if (!ok || settings.moves < 1 || settings.soak < 0 || settings.elements < 0)
            return std::nullopt;
    }
    return settings;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(p * double(values.size() - 1));
    return values[index];
}

// Resident memory of this process in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A horizontal slider of 1200 x 80 at 360,1000 beside a grid of labelled
// boxes, as on a room page with a dimmer below its buttons.
Json project(int elements)
{
    Json list = Json::array();
    Json slider = Json::object();
    DocValues::setMember(slider, "id", "dimmer");
    DocValues::setMember(slider, "type", "slider");
    DocValues::setMember(slider, "attributes", Json{{"Value", "0"}, {"LinkID", "11"}, {"Type Feedback", "LinkID"}});
    DocValues::setMember(slider, "current_state", "0");
    Json track = Json{{"left", "360"},         {"top", "1000"},
                      {"width", "1200"},       {"height", "80"},
                      {"background-color", "#263238"},
                      {"border-radius", "40"}, {"slider-type", "Horizontal"},
                      {"slider-touch-size", "60"}};
    Json split = Json{{"left", "360"}, {"top", "1000"}, {"width", "1200"}, {"height", "80"},
                      {"background-color", "#FFB300"}, {"border-radius", "40"}};
    DocValues::setMember(slider, "states", Json{{"0", track}, {"1", split}});
    const int columns = 20;
    for (int n = 0; n < elements; ++n) {
        Json box = Json::object();
        DocValues::setMember(box, "id", "b" + std::to_string(n));
        DocValues::setMember(box, "type", "button");
        DocValues::setMember(box, "current_state", "0");
        Json style = Json{{"left", std::to_string((n % columns) * 96 + 2)},
                          {"top", std::to_string((n / columns) * 56 + 2)},
                          {"width", "92"},
                          {"height", "52"},
                          {"background-color", "#37474F"},
                          {"border-radius", "8"},
                          {"text", "Button " + std::to_string(n)},
                          {"color", "#FFFFFF"}};
        DocValues::setMember(box, "states", Json{{"0", style}});
        list.push_back(box);
    }
    // Last, so that it is drawn above the boxes: its view key ends in the
    // number of boxes.
    list.push_back(slider);
    return Json{{"global_width", "1920"},
                {"global_height", "1200"},
                {"websocket_url", "ws://127.0.0.1:9"},
                {"pages", Json::array({Json{{"id", "main"}, {"name", "Main"}, {"elements", list}}})}};
}

// An item that notes when the window starts polishing: asked to polish
// right after the move's handling, it is polished first in the frame that
// draws the move (the window polishes the latest requests first).
class PolishProbe : public QQuickItem {
public:
    using QQuickItem::QQuickItem;
    std::optional<Clock::time_point> polished;
    void request()
    {
        polished.reset();
        polish();
    }

protected:
    void updatePolish() override
    {
        if (!polished)
            polished = Clock::now();
    }
};

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::optional<Settings> settings = readArguments(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: slider_bench [--moves N] [--soak N] [--elements N]\n");
        return 2;
    }

    // The window shows the design size 1:1, so a window pixel is a design
    // pixel.
    QQuickWindow window;
    window.resize(1920, 1200);
    auto* screen = new EmulatorScreen(project(settings->elements), QStringLiteral("bench"));
    screen->setParentItem(window.contentItem());
    window.show();
    EmulatorCanvas* canvas = nullptr;
    if (!waitFor([&] {
            canvas = screen->canvas();
            return window.isExposed() && canvas && canvas->viewCount() >= std::size_t(settings->elements + 1)
                   && std::abs(screen->canvasScale() - 1.0) < 1e-9;
        })) {
        std::fprintf(stderr, "the page was never shown\n");
        return 1;
    }
    const EmulatorElementView* view = canvas->viewForKey("emu-main-" + std::to_string(settings->elements));
    if (!view || !view->sliderView()) {
        std::fprintf(stderr, "the slider has no view\n");
        return 1;
    }
    const QSGRendererInterface* renderer = window.rendererInterface();
    std::printf("slider_bench: a slider over %d other elements, %d timed moves, %d soak moves\n", settings->elements,
                settings->moves, settings->soak);
    std::printf("platform %s, scene graph %s\n", qPrintable(QGuiApplication::platformName()),
                renderer && renderer->graphicsApi() == QSGRendererInterface::Software ? "software" : "NOT software");

    // The knob starts at the left end: the drag takes it from there.
    const int y = 1040;
    int x = 400;
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(x, y));
    QTest::qWait(50);

    // Wall time runs from the move to the swap of the frame that shows it
    // and holds the wait for the window's next frame tick; the work is the
    // move's handling plus the frame (polish, sync, render, swap).
    auto* probe = new PolishProbe(window.contentItem());
    Clock::time_point moved;
    double handlingMs = 0;
    std::optional<double> shown;
    std::optional<double> workMs;
    const auto watch = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (shown)
            return;
        shown = msSince(moved);
        workMs = handlingMs + (probe->polished ? msSince(*probe->polished) : *shown);
    });
    const auto step = [&](int next) {
        shown.reset();
        workMs.reset();
        moved = Clock::now();
        QTest::mouseMove(&window, QPoint(next, y));
        handlingMs = msSince(moved);
        probe->request();
        return waitFor([&] { return shown.has_value(); });
    };

    // 1. Pointer move → the frame that shows it, one move per frame, back and
    // forth along the track.
    std::vector<double> times;
    std::vector<double> works;
    const std::uint64_t otherPaints = canvas->viewForKey("emu-main-0") ? canvas->viewForKey("emu-main-0")->paintCount() : 0;
    const std::uint64_t sliderPaints = view->sliderView()->paintCount();
    int direction = 7;
    for (int i = 0; i < settings->moves + 20; ++i) {
        if (x + direction > 1540 || x + direction < 380)
            direction = -direction;
        x += direction;
        if (!step(x)) {
            std::fprintf(stderr, "a move was never drawn\n");
            return 1;
        }
        if (i >= 20) {
            times.push_back(*shown);
            works.push_back(*workMs);
        }
        // The next move comes at another point of the frame.
        QTest::qWait(i % 9);
    }
    const std::uint64_t otherPaintsAfter =
        canvas->viewForKey("emu-main-0") ? canvas->viewForKey("emu-main-0")->paintCount() : 0;
    std::printf("%-40s median %7.3f ms   p95 %7.3f ms   max %7.3f ms   target <= %.1f ms: %s\n",
                "move handled + frame drawn (work)", percentile(works, 0.5), percentile(works, 0.95),
                percentile(works, 1.0), kMoveTargetMs, percentile(works, 0.95) <= kMoveTargetMs ? "PASS" : "MISS");
    std::printf("%-40s median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", "pointer move -> frame swapped (wall)",
                percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0));
    std::printf("%-40s slider %llu, another element %llu\n", "repaints during the timed moves",
                static_cast<unsigned long long>(view->sliderView()->paintCount() - sliderPaints),
                static_cast<unsigned long long>(otherPaintsAfter - otherPaints));

    // 2. Soak: many moves, drawn as fast as the window goes; memory before
    // and after.
    if (settings->soak > 0) {
        const double before = residentMiB();
        for (int i = 0; i < settings->soak; ++i) {
            if (x + direction > 1540 || x + direction < 380)
                direction = -direction;
            x += direction;
            if (i % 10 == 9) {
                if (!step(x)) {
                    std::fprintf(stderr, "a move was never drawn\n");
                    return 1;
                }
            } else {
                QTest::mouseMove(&window, QPoint(x, y));
                QCoreApplication::processEvents();
            }
        }
        QTest::qWait(200);
        const double after = residentMiB();
        std::printf("%-40s RSS before %.1f MiB, after %.1f MiB (%+.1f MiB)\n",
                    qPrintable(QStringLiteral("%1 slider moves").arg(settings->soak)), before, after, after - before);
    }
    QObject::disconnect(watch);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(x, y));
    delete screen;
    QTest::qWait(250);
    return 0;
}
