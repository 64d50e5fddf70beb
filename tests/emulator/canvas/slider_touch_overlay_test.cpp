// The slider's touch overlay: which presses start a drag, the value a
// position gives, what a drag sends to a real controller and what the
// release leaves behind.

#include <cmath>
#include <limits>
#include <memory>

#include <QTest>

#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

#include "emulator/canvas/slider_touch_overlay.h"
#include "services/controller/vede_websocket.h"

using JsonTestUtil::parse;

namespace {

// Overlay positions count from a corner 32 px up and left of the track, so a press can land beside
// the track and still reach the overlay. The rows that pass a bare QPointF use this: x 12 is 20 px
// before the track's start.
constexpr double kMargin = 32;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A slider 0..100 step 5 on link identifier 11 whose drag list sends its
// value and whose release list sends "7" to link identifier 50.
const QByteArray kProject = R"({"pages": [{"id": "main", "elements": [
  {"id": "sl", "type": "slider", "attributes": {"Type Feedback": "LinkID", "LinkID": "11", "Value": "40"},
   "states": {"0": {"slider-up-limit": 100, "slider-down-limit": 0, "slider-step": 5},
              "1": {"slider-up-limit": 100, "slider-down-limit": 0, "slider-step": 5}},
   "action1": [{"property": "Value"}],
   "action0": [{"property": "Value", "value": "7", "link_id": "50"}]}
]}]})";

// The expected bytes of one update message, built with VedeWebSocket's own functions so that they
// can be compared directly with what the controller recorded. The value is text: "45" and "45.0"
// would be different messages.
QByteArray update(const std::string& linkId, const std::string& value)
{
    return VedeWebSocket::encode(VedeWebSocket::updateMessage(linkId, value));
}

// The project with `styles` (a JSON map) laid over the track state's style.
Json project(const QByteArray& styles, const QByteArray& value = "40")
{
    // Each call parses a document of its own, so a test may change its copy freely. The styles go
    // into state "0" only; state "1" keeps the limits 0 and 100 and the step 5.
    Json document = parse(kProject);
    Json& slider = document["pages"][0]["elements"][0];
    const Json extra = parse(styles);
    for (const auto& [key, item] : extra.items())
        DocValues::setMember(slider["states"]["0"], key, item);
    DocValues::setMember(slider["attributes"], "Value", value.toStdString());
    return document;
}

QString shown(const Json& element)
{
    const Json* attributes = DocValues::member(element, "attributes");
    const Json* value = attributes ? DocValues::member(*attributes, "Value") : nullptr;
    return value ? QString::fromStdString(DocValues::asText(*value)) : QStringLiteral("<none>");
}

// Turns a point measured from the track's corner into the overlay's coordinates: onTrack(100, 20)
// is (132, 52). Expected values can then be read off the track alone: x 50 of 200 is a quarter.
QPointF onTrack(double x, double y)
{
    return {x + kMargin, y + kMargin};
}

// The engine's canvas, optionally linked to a real controller, and one
// overlay over the slider "sl" with a hand-set clock.
struct Fixture {
    // The order of the members matters, since they are destroyed from last to first: the canvas,
    // whose runner holds a plain pointer to the link, goes before the link, and the link before
    // the controller it talks to.
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<VedeWebSocket> link;
    TestCanvas canvas;
    // Hand-set time, moved only by the tests, which makes durations exact: a press at 1000000 and
    // a release after adding 1200 must give a "Time" of "1200".
    std::int64_t clock = 1'000'000;
    int refreshes = 0;
    int holds = 0;
    int releases = 0;
    std::unique_ptr<EmulatorSliderTouchOverlay> overlay;

    explicit Fixture(Json document, QSizeF trackSize = {200, 40}, bool enabled = true, bool linked = false)
        : canvas(std::move(document))
    {
        // Without `linked` both pointers stay null, and sent() must not be called. With it the
        // link connects to the port the recording controller reports, and the runner gets the link
        // before the page is shown. The connection is not up yet when the constructor returns, so
        // tests wait for open().
        if (linked) {
            controller = std::make_unique<RecordingController>();
            link = std::make_unique<VedeWebSocket>(QStringLiteral("127.0.0.1"), controller->port());
            link->connect();
            canvas.runner->controllerLink = link.get();
        }
        canvas.showPage("main");
        overlay = std::make_unique<EmulatorSliderTouchOverlay>(config(trackSize, enabled));
    }
    ~Fixture()
    {
        // The overlay goes first because its callbacks capture this fixture and its configuration
        // points into the canvas. The link is then closed and waited for while the controller
        // still exists.
        overlay.reset();
        if (link)
            TaskUtil::await(link->dispose());
    }
    // Builds a configuration bound to this fixture's slider, clock and counters. Tests also call
    // it later to hand a living overlay a changed configuration, so everything but the size and
    // the enabled flag stays the same between two calls.
    EmulatorSliderTouchOverlay::Config config(QSizeF trackSize, bool enabled)
    {
        EmulatorSliderTouchOverlay::Config c;
        c.element = &slider();
        c.runner = canvas.runner.get();
        c.enabled = enabled;
        c.trackSize = trackSize;
        c.refresh = [this] { ++refreshes; };
        c.now = [this] { return clock; };
        // Taking a hold gives back the function that ends it. Counting both sides lets a test see
        // a hold that was never ended or was ended twice: after a finished drag `releases` must
        // equal `holds`.
        c.holdScroll = [this] {
            ++holds;
            return [this] { ++releases; };
        };
        return c;
    }
    // Asks both ends: the link must be open and the controller must have a current connection. The
    // null check on the link comes first, so the controller is not touched in a fixture without a
    // link.
    bool open() const { return link && link->isOpen() && controller->current; }
    Json& slider() { return canvas.element("main", "sl"); }
    // Gives the messages since the previous call, not the whole history: after the three updates
    // of a drag have been read, the next call returns just the one sent by the release. It needs a
    // linked fixture.
    QList<QByteArray> sent() { return controller->sentBefore(*link); }
};

} // namespace

// The tests call pointerDown, pointerMove and pointerUp directly with made-up pointer numbers; no
// window or input events are involved. The slider's element is the shared state: the overlay
// writes value and press marks into it, and the tests read them back from there.
class SliderTouchOverlayTest : public QObject {
    Q_OBJECT

private slots:
    void touchModeFromStyles_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<bool>("dragAndDrop");
        // A missing field means drag and drop, but a field that is present must spell it, apart
        // from case and outer blanks. Empty text, other words and a number all give the touch
        // slider.
        QTest::newRow("absent") << QByteArray("{}") << true;
        QTest::newRow("any case, blanks") << QByteArray(R"({"slider-type-touch": "  drag-AND-drop "})") << true;
        QTest::newRow("touch slider") << QByteArray(R"({"slider-type-touch": "Touch-slider"})") << false;
        QTest::newRow("empty") << QByteArray(R"({"slider-type-touch": ""})") << false;
        QTest::newRow("other") << QByteArray(R"({"slider-type-touch": "Drag"})") << false;
        QTest::newRow("not text") << QByteArray(R"({"slider-type-touch": 3})") << false;
    }

    void touchModeFromStyles()
    {
        QFETCH(QByteArray, styles);
        QFETCH(bool, dragAndDrop);
        QCOMPARE(sliderTouchModeFromProject(parse(styles)) == SliderTouchMode::dragAndDrop, dragAndDrop);
    }

    // A 200 x 40 horizontal track (40 x 200 vertical) at value 50 out of
    // 0..100: the 20 px knob spans 90..110 along the track, and a
    // drag-and-drop press is caught from 75 up to, not including, 125.
    void pressAcceptance_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QSizeF>("track");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("value");
        const QByteArray dnd = "{}";
        const QByteArray touch = R"({"slider-type-touch": "Touch-slider"})";
        // The vertical cases swap the track to 40 x 200, so the position along the track is y, and
        // the value falls as y grows.
        const QByteArray vertical = R"({"slider-type": "Vertical"})";
        const QSizeF h(200, 40);
        const QSizeF v(40, 200);
        QTest::newRow("dnd on the knob") << dnd << h << onTrack(100, 20) << true << true << "50";
        // The catch range reaches 25 px to each side of the knob's centre at 100, 15 px more than
        // the knob itself. An accepted press also moves the value at once to the pressed point: 75
        // of 200 is 37.5.
        QTest::newRow("dnd catch edge left") << dnd << h << onTrack(75, 20) << true << true << "37.5";
        QTest::newRow("dnd just inside right") << dnd << h << onTrack(124, 20) << true << true << "62";
        QTest::newRow("dnd catch edge right") << dnd << h << onTrack(125, 20) << true << false << "50";
        QTest::newRow("dnd 50 px away") << dnd << h << onTrack(160, 20) << true << false << "50";
        QTest::newRow("dnd far on the bar") << dnd << h << onTrack(5, 20) << true << false << "50";
        // Only the distance along the track decides: this point is level with the knob's centre
        // (132 - 32 = 100) but 29 px above the track, and it is still caught.
        QTest::newRow("dnd margin above knob") << dnd << h << QPointF(132, 3) << true << true << "50";
        QTest::newRow("dnd right button") << dnd << h << onTrack(100, 20) << false << false << "50";
        // A knob of size 0 cannot be caught at all, not even exactly at its centre; the extra
        // catch range does not apply to it.
        QTest::newRow("dnd no knob") << QByteArray(R"({"slider-touch-size": 0})") << h << onTrack(100, 20) << true
                                     << false << "50";
        // 105 px from the top of 200 leaves 95 below, and 95 / 200 of the range 0..100 is 47.5.
        QTest::newRow("dnd vertical knob") << vertical << v << onTrack(20, 105) << true << true << "47.5";
        QTest::newRow("dnd vertical away") << vertical << v << onTrack(20, 10) << true << false << "50";
        QTest::newRow("touch far on the bar") << touch << h << onTrack(10, 20) << true << true << "5";
        // Presses beyond the track's ends are held to the limits: -20 px gives 0, and 228 px in
        // the next row gives 100.
        QTest::newRow("touch 20 px left of start") << touch << h << QPointF(12, 52) << true << true << "0";
        QTest::newRow("touch far right in margin") << touch << h << QPointF(260, 0) << true << true << "100";
        QTest::newRow("touch right button") << touch << h << onTrack(10, 20) << false << false << "50";
    }

    void pressAcceptance()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QSizeF, track);
        QFETCH(QPointF, position);
        QFETCH(bool, primary);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        // The value 50 puts the knob's centre at 100 px, which the catch ranges of the rows rely
        // on.
        Fixture f(project(styles, "50"), track);
        QCOMPARE(f.overlay->pointerDown(1, position, primary), accepted);
        QCOMPARE(f.overlay->dragging(), accepted);
        // A refused press must leave no trace: value still "50", no pressed mark and no scroll
        // hold. An accepted one sets all of them together.
        QCOMPARE(shown(f.slider()), value);
        QCOMPARE(DocValues::isFlag(DocValues::member(f.slider(), "_is_pressed")), accepted);
        QCOMPARE(f.holds, accepted ? 1 : 0);
    }

    // Touch-slider mode, so every press lands; the written value is not
    // snapped (the engine snaps what it sends).
    void valueFromPosition_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QSizeF>("track");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QString>("value");
        const QSizeF h(200, 40);
        const QSizeF v(40, 200);
        QTest::newRow("horizontal") << QByteArray("{}") << h << onTrack(50, 20) << "25";
        // The value runs from the down limit to the up limit, whichever is larger: 100 + (0 - 100)
        // * 0.25 = 75.
        QTest::newRow("horizontal reversed")
            << QByteArray(R"({"slider-up-limit": 0, "slider-down-limit": 100})") << h << onTrack(50, 20) << "75";
        QTest::newRow("vertical grows upwards") << QByteArray(R"({"slider-type": "Vertical"})") << v
                                                << onTrack(20, 50) << "75";
        // y 0 lies 32 px above the track and is held to its top edge, which stands for the up
        // limit.
        QTest::newRow("vertical top edge") << QByteArray(R"({"slider-type": "Vertical"})") << v << QPointF(52, 0)
                                           << "100";
        QTest::newRow("vertical bottom edge") << QByteArray(R"({"slider-type": "Vertical"})") << v
                                              << onTrack(20, 200) << "0";
        // The point is three quarters of the way up, so 10 + (-10 - 10) * 0.75 = -5.
        QTest::newRow("vertical reversed")
            << QByteArray(R"({"slider-type": "Vertical", "slider-up-limit": -10, "slider-down-limit": 10})") << v
            << onTrack(20, 50) << "-5";
        // Anything but the exact spelling counts as vertical. The row can tell the two apart: read
        // as horizontal, x 20 of 40 would give 50, not 75.
        QTest::newRow("type is case-sensitive") << QByteArray(R"({"slider-type": "horizontal"})") << v
                                                << onTrack(20, 50) << "75";
        // With no range between the limits, every position gives that one value: 30 + 0 * 0.75 =
        // 30.
        QTest::newRow("equal limits") << QByteArray(R"({"slider-up-limit": 30, "slider-down-limit": 30})") << h
                                      << onTrack(150, 20) << "30";
        QTest::newRow("step 0 not snapped") << QByteArray(R"({"slider-step": 0})") << h << onTrack(33, 20) << "16.5";
        QTest::newRow("negative step not snapped") << QByteArray(R"({"slider-step": -5})") << h << onTrack(33, 20)
                                                   << "16.5";
        QTest::newRow("step 10 not snapped") << QByteArray(R"({"slider-step": 10})") << h << onTrack(33, 20)
                                             << "16.5";
        // A track without length has no fraction to compute; the value falls back to the down
        // limit instead of dividing by zero. The vertical row shows that this is not the same as
        // standing at the top edge, which would give 100.
        QTest::newRow("zero track: down limit") << QByteArray(R"({"slider-down-limit": 20})") << QSizeF(0, 0)
                                                << onTrack(50, 50) << "20";
        QTest::newRow("zero vertical track: down limit")
            << QByteArray(R"({"slider-type": "Vertical", "slider-down-limit": 20})") << QSizeF(0, 0)
            << onTrack(0, 0) << "20";
        // A position that is not a number counts as 0 px along the track. For a horizontal slider
        // that is the down limit, for a vertical one the top edge and so the up limit, 100.
        QTest::newRow("NaN position horizontal") << QByteArray("{}") << h << QPointF(kNaN, kNaN) << "0";
        QTest::newRow("NaN position vertical") << QByteArray(R"({"slider-type": "Vertical"})") << v
                                               << QPointF(kNaN, kNaN) << "100";
        // Infinity is held to the track's end like any other point beyond it.
        QTest::newRow("infinite position") << QByteArray("{}") << h << QPointF(kInf, -kInf) << "100";
        QTest::newRow("infinite track") << QByteArray("{}") << QSizeF(kInf, kInf) << onTrack(50, 20) << "0";
    }

    void valueFromPosition()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QSizeF, track);
        QFETCH(QPointF, position);
        QFETCH(QString, value);
        Json document = project(styles, "50");
        // Set after the row's styles, so that no row depends on where the knob is; in
        // drag-and-drop mode many of these presses would be refused.
        DocValues::setMember(document["pages"][0]["elements"][0]["states"]["0"], "slider-type-touch", "Touch-slider");
        Fixture f(std::move(document), track);
        QVERIFY(f.overlay->pointerDown(1, position, true));
        QCOMPARE(shown(f.slider()), value);
        // One press asks for exactly one refresh, even where the value comes from a fallback.
        QCOMPARE(f.refreshes, 1);
    }

    void dragSendsSnappedValuesAndReleaseRunsOnce()
    {
        Fixture f(project("{}"), {200, 40}, true, true);
        QTRY_VERIFY(f.open());
        // Makes the remembered value equal to the one the press is about to give. Without this,
        // the update for "40" below would not show that a press sends regardless of it.
        DocValues::setMember(f.slider(), "_slider_last_linkid_value", 40.0);
        // On the knob (value 40 sits at x 80): the press sends even the
        // unchanged value.
        QVERIFY(f.overlay->pointerDown(7, onTrack(80, 20), true));
        QCOMPARE(f.slider()["_press_time"], Json(1'000'000));
        // Snapping goes to the nearest step of 5: 41.5 / 5 = 8.3 rounds to 8, so 40, which was
        // just sent. At x 87, 43.5 / 5 = 8.7 rounds to 9, so 45 is new and goes out.
        f.overlay->pointerMove(7, onTrack(83, 20));   // 41.5 -> 40: nothing
        f.overlay->pointerMove(7, onTrack(87, 20));   // 43.5 -> 45
        f.overlay->pointerMove(7, onTrack(89, 90));   // 44.5 -> 45: nothing
        f.overlay->pointerMove(7, QPointF(400, 20));  // the margin: 100
        QCOMPARE(shown(f.slider()), QStringLiteral("100"));
        // Five positions, three messages: a move whose snapped value equals the last one sent
        // stays silent, although the element still gets the unsnapped value.
        QCOMPARE(f.sent(), (QList<QByteArray>{update("11", "40"), update("11", "45"), update("11", "100")}));
        // The duration is written by the release, so during the drag it must not exist yet.
        QVERIFY(!DocValues::member(f.slider()["attributes"], "Time"));

        f.clock += 1200;
        // The press and the moves have already asked for refreshes; only the one added by the
        // release is of interest.
        const int before = f.refreshes;
        f.overlay->pointerUp(7);
        QVERIFY(!f.overlay->dragging());
        QCOMPARE(f.refreshes, before + 1);
        QCOMPARE(f.slider()["attributes"]["Time"], Json("1200"));
        QCOMPARE(f.slider()["_is_pressed"], Json(false));
        // The remembered value belongs to a single drag and is removed with it, so it cannot
        // silence a message of the next one.
        QVERIFY(!f.slider().contains("_slider_last_linkid_value"));
        QCOMPARE(f.sent(), QList<QByteArray>{update("50", "7")});
        QCOMPARE(f.releases, f.holds);

        // Moves and releases after the end change nothing.
        const Json released = f.slider();
        // Pointer 7 is no longer the active one. If the move still counted it would write 0, and a
        // second release would send "7" again; comparing the whole element catches either.
        f.overlay->pointerMove(7, onTrack(0, 20));
        f.overlay->pointerUp(7);
        QCOMPARE(f.slider(), released);
        QCOMPARE(f.sent(), QList<QByteArray>{});
    }

    void disabledTakesThePointerAndDoesNothing()
    {
        Fixture f(project(R"({"slider-type-touch": "Touch-slider"})"), {200, 40}, false, true);
        QTRY_VERIFY(f.open());
        // The whole element is kept for comparison, so a pressed mark, a press time or a duration
        // written by mistake would show as well as a changed value.
        const Json before = f.slider();
        // The press is accepted and its pointer remembered until the release, yet it does not
        // become a drag. Callers must therefore not take a true result to mean that dragging() is
        // true.
        QVERIFY(f.overlay->pointerDown(1, onTrack(150, 20), true));
        QVERIFY(f.overlay->activePointer() == 1);
        QVERIFY(!f.overlay->dragging());
        f.overlay->pointerMove(1, onTrack(10, 20));
        f.clock += 500;
        f.overlay->pointerUp(1);
        QCOMPARE(f.slider(), before);
        QCOMPARE(f.refreshes, 0);
        QCOMPARE(f.holds, 0);
        QCOMPARE(f.sent(), QList<QByteArray>{});
        QVERIFY(!f.overlay->activePointer());
    }

    // A second accepted press takes the drag over and starts it afresh;
    // the first finger no longer moves or ends anything.
    void secondPressTakesOver()
    {
        Fixture f(project(R"({"slider-type-touch": "Touch-slider"})"));
        QVERIFY(f.overlay->pointerDown(1, onTrack(20, 20), true));
        f.clock += 300;
        QVERIFY(f.overlay->pointerDown(2, onTrack(100, 20), true));
        QVERIFY(f.overlay->activePointer() == 2);
        // The second press takes a hold of its own and the first one's hold is ended, so exactly
        // one remains open during the takeover.
        QCOMPARE(f.holds, 2);
        QCOMPARE(f.releases, 1);
        f.overlay->pointerMove(1, onTrack(0, 20));
        QCOMPARE(shown(f.slider()), QStringLiteral("50"));
        f.overlay->pointerUp(1);
        QVERIFY(f.overlay->dragging());
        f.overlay->pointerMove(2, onTrack(120, 20));
        QCOMPARE(shown(f.slider()), QStringLiteral("60"));
        f.clock += 400;
        f.overlay->pointerUp(2);  // also what a cancel does
        QVERIFY(!f.overlay->dragging());
        // Counted from the second press: 400, not the 700 since the first finger came down.
        QCOMPARE(f.slider()["attributes"]["Time"], Json("400"));
        QCOMPARE(f.releases, 2);
    }

    void scrollHoldsEndWithTheOverlay()
    {
        Fixture f(project("{}"));
        QVERIFY(f.overlay->pointerDown(1, onTrack(80, 20), true));
        QCOMPARE(f.holds, 1);
        QCOMPARE(f.releases, 0);
        // Destroying the overlay in the middle of a drag must end its hold, as no release will
        // reach it any more; otherwise the page would stay unable to scroll.
        f.overlay.reset();
        QCOMPARE(f.releases, 1);
    }

    // The refresh rebuilds the canvas: it hands the overlay its new
    // configuration, or removes it, while the overlay is still working.
    void refreshMayRebuildOrRemoveTheOverlay()
    {
        Fixture f(project(R"({"slider-type-touch": "Touch-slider"})"));
        EmulatorSliderTouchOverlay::Config rebuilt = f.config({200, 40}, true);
        // This runs inside pointerDown and replaces the very configuration, callback included,
        // that the overlay is working with. The overlay must not rely on the old one after calling
        // refresh. The new one has the plain counting refresh, so the rebuild happens once.
        rebuilt.refresh = [&f] {
            ++f.refreshes;
            EmulatorSliderTouchOverlay::Config next = f.config({100, 40}, true);
            f.overlay->update(next);
        };
        f.overlay->update(rebuilt);
        QVERIFY(f.overlay->pointerDown(1, onTrack(50, 20), true));
        QCOMPARE(shown(f.slider()), QStringLiteral("25"));
        QVERIFY(f.overlay->dragging());  // survives the rebuild
        // The same point now means something else: 50 of 200 gave 25, 50 of the new 100 gives 50.
        // The drag goes on with the new track size.
        f.overlay->pointerMove(1, onTrack(50, 20));  // the new size: 50 of 100
        QCOMPARE(shown(f.slider()), QStringLiteral("50"));

        EmulatorSliderTouchOverlay::Config removing = f.config({200, 40}, true);
        // Here the overlay is destroyed while its own pointerMove is still running, so that method
        // may not touch its members after the refresh. The value 75 (150 of 200) is in the element
        // because it is written before the refresh.
        removing.refresh = [&f] { f.overlay.reset(); };
        f.overlay->update(removing);
        f.overlay->pointerMove(1, onTrack(150, 20));
        QVERIFY(!f.overlay);
        QCOMPARE(shown(f.slider()), QStringLiteral("75"));
        QCOMPARE(f.releases, f.holds);
    }

    void badInputNeverBreaks_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QSizeF>("track");
        QTest::newRow("NaN limits") << QByteArray(R"({"slider-up-limit": "NaN", "slider-down-limit": "NaN"})")
                                    << QByteArray("{}") << QSizeF(200, 40);
        // Each limit is a valid double, but their difference, 2e308, overflows to infinity.
        QTest::newRow("huge limits") << QByteArray(R"({"slider-up-limit": 1e308, "slider-down-limit": -1e308})")
                                     << QByteArray("{}") << QSizeF(200, 40);
        QTest::newRow("huge knob") << QByteArray(R"({"slider-touch-size": 1e300})") << QByteArray("{}")
                                   << QSizeF(200, 40);
        QTest::newRow("negative track") << QByteArray("{}") << QByteArray("{}") << QSizeF(-5, -5);
        QTest::newRow("NaN track") << QByteArray("{}") << QByteArray("{}") << QSizeF(kNaN, kNaN);
        QTest::newRow("huge track") << QByteArray("{}") << QByteArray("{}") << QSizeF(1e300, 1e300);
        QTest::newRow("attributes not a map") << QByteArray("{}") << QByteArray(R"({"attributes": [1]})")
                                              << QSizeF(200, 40);
        QTest::newRow("odd press time and lists")
            << QByteArray("{}") << QByteArray(R"({"_press_time": "x", "action0": 5, "action1": {"a": 1}})")
            << QSizeF(200, 40);
        QTest::newRow("no states") << QByteArray("{}") << QByteArray(R"({"states": null})") << QSizeF(200, 40);
    }

    void badInputNeverBreaks()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, element);
        QFETCH(QSizeF, track);
        Json document = project(styles);
        Json& slider = document["pages"][0]["elements"][0];
        const Json extra = parse(element);
        // Laid over the slider last and at the top level, so a row can replace whole parts:
        // "states": null also removes the styles set just before.
        for (const auto& [key, item] : extra.items())
            DocValues::setMember(slider, key, item);
        Fixture f(std::move(document), track);
        const QPointF positions[] = {onTrack(0, 0), QPointF(kNaN, 3), QPointF(kInf, -kInf), QPointF(-1e300, 1e300),
                                     onTrack(80, 20)};
        // Every press position is combined with every move position. Some presses may be refused,
        // so moves and releases without an active drag are covered too. No values are checked:
        // what must hold is that the drag is over and each scroll hold has been ended.
        for (const QPointF& position : positions) {
            f.overlay->pointerDown(1, position, true);
            for (const QPointF& move : positions)
                f.overlay->pointerMove(1, move);
            f.overlay->pointerUp(1);
        }
        QVERIFY(!f.overlay->dragging());
        QCOMPARE(f.releases, f.holds);
    }
};

// No GUI application is needed, as nothing is shown; the core application still supplies the event
// loop that the link to the controller runs on.
QTEST_GUILESS_MAIN(SliderTouchOverlayTest)
#include "slider_touch_overlay_test.moc"
