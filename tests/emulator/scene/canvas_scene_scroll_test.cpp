// Scrolling viewports in the scene: the shown page's views, keys and
// registrations, cycles of pages showing each other, directions, content
// sizes, bounds on nesting, and which view a pointer reaches through a
// scrolled content.

#include <QTest>

#include <map>

#include "support/json_test_util.h"

#include "emulator/scene/canvas_scene.h"

using JsonTestUtil::parse;

// Most tests here build a small JSON project, hand it to CanvasScene::build and check the tree
// that comes back: layer, node, the node's scroll and the nodes inside that. Those that need one
// viewport beside two plain elements share viewportProject and read the result through viewportOf,
// which relies on the z-index set there. Build also writes shown states into the document, so the
// documents are mutable and stay alive beside the scene. hitTesting goes one step further and
// passes scroll offsets, looked up by view key, to CanvasScene::hitTest.
class CanvasSceneScrollTest : public QObject {
    Q_OBJECT

private slots:
    void contentKeysAndRegistrations();
    // Qt Test calls the slot with the _data suffix first to fill the rows, then runs its partner
    // once per row, so the two names must stay in step.
    void emptyViewports_data();
    void emptyViewports();
    void directionsAndSizes_data();
    void directionsAndSizes();
    void scrollbars_data();
    void scrollbars();
    void contentBackground_data();
    void contentBackground();
    void aPageShowingItself();
    void pagesShowingEachOther();
    void longChainsStopAtTheNestingDepth();
    void fanOutStopsAtTheViewBudget();
    void hitTesting_data();
    void hitTesting();
};

#ifndef Q_MOC_RUN

namespace {

// Keeps the order of the nodes, so a comparison checks the drawing order as well as the keys.
QStringList keys(const std::vector<SceneNode>& nodes)
{
    QStringList list;
    for (const SceneNode& node : nodes)
        list << QString::fromStdString(node.key);
    return list;
}

// Gives "page:element" in registration order. An id may occur several times: a slider registers
// once for its overlay and once for its view.
QStringList registrations(const Scene& scene)
{
    QStringList list;
    for (const SceneRegistration& registration : scene.registrations)
        list << QString::fromStdString(registration.pageId + ":" + registration.elementId);
    return list;
}

// A page "main" whose third element (z 1) is a viewport with the given
// attributes, and a page "list" (named "List") of the given extra members.
Json viewportProject(const QByteArray& attributes, const QByteArray& listMembers = {})
{
    // The viewport comes first in the array, but m0 and m1 have no z-index and count as 0, so
    // sorting moves it to index 2. The comma before listMembers is added here; callers pass
    // members without one.
    return parse(R"({"pages": [
      {"id": "main", "elements": [
        {"id": "view", "type": "scrolling", "attributes": )" + attributes + R"(,
         "states": {"0": {"left": 100, "top": 50, "width": 300, "height": 200, "z-index": 1}}},
        {"id": "m0"}, {"id": "m1"}]},
      {"id": "list", "name": "List")" + (listMembers.isEmpty() ? QByteArray() : ", " + listMembers) + R"(}
    ]})");
}

// Fits scenes built from viewportProject, where the viewport sorts to index 2. The reference
// points into the scene, so the scene must be a named object that outlives it.
const SceneScroll& viewportOf(const Scene& scene)
{
    return *scene.layers.at(0).nodes.at(2).scroll;
}

} // namespace

void CanvasSceneScrollTest::contentKeysAndRegistrations()
{
    // The reference is padded and uses the page's name, yet it must resolve to the id "list". In
    // the content, a and s share z 0 and keep their document order, while b has z 2, which gives
    // the order a, s, b.
    Json document = viewportProject(R"({"SubPage Show": "  List "})", R"("elements": [
        {"id": "b", "states": {"0": {"z-index": 2}}},
        {"id": "a", "children": [{"id": "a-child"}]},
        {"id": "s", "type": "slider"}])");
    // A child of the viewport is drawn above the content.
    DocValues::setMember(document["pages"][0]["elements"][0], "children", parse(R"([{"id": "kid"}])"));
    const Scene scene = CanvasScene::build(document, std::string("main"), {});

    const SceneNode& view = scene.layers.at(0).nodes.at(2);
    // The number in the key is the place after sorting, 2, not the element's place 0 in the
    // document.
    QCOMPARE(view.key, std::string("emu-main-2"));
    QVERIFY(!view.pressable);
    QVERIFY(view.scroll);
    const SceneScroll& scroll = *view.scroll;
    QCOMPARE(scroll.shownPageId, std::string("list"));
    // The shown page gives no width or height and measures 100 by 100 here; a sub-page opened as a
    // layer would take the layout size instead.
    QCOMPARE(scroll.contentSize, QSizeF(100, 100));
    // A content key is made of the shown page's id, the viewport's index path, ".scroll-" and the
    // sorted index inside the content. The path keeps the views of one page apart when two
    // viewports show it.
    QCOMPARE(keys(scroll.nodes), (QStringList{"emu-list-2.scroll-0", "emu-list-2.scroll-1", "emu-list-2.scroll-2"}));
    QCOMPARE(keys(scroll.nodes[0].children), QStringList{"emu-list-2.scroll-0.0"});
    QCOMPARE(scroll.nodes[0].indexPath, std::string("2.scroll-0"));
    // The overlay carries the index of its slider, which sorts second in the content.
    QCOMPARE(keys(scroll.overlays), QStringList{"emu-touch-list-2.scroll-1"});
    QCOMPARE(scene.viewportSubpageIds.ids(), std::vector<std::string>{"list"});
    // Drawing order: the viewport, its content's overlays and views, then
    // the viewport's own children.
    QCOMPARE(registrations(scene), (QStringList{"main:m0", "main:m1", "main:view", "list:s", "list:a", "list:a-child",
                                                "list:s", "list:b", "main:kid"}));
    // The shown page's elements are live records: their shown state is
    // written back like on a page.
    QVERIFY(document["pages"][1]["elements"][1].contains("current_state"));
}

void CanvasSceneScrollTest::emptyViewports_data()
{
    // The page "list" exists in all four rows, so an empty result comes from the reference and not
    // from a missing target.
    QTest::addColumn<QByteArray>("attributes");
    QTest::newRow("no reference") << QByteArray("{}");
    QTest::newRow("blank reference") << QByteArray(R"({"SubPage Show": "   "})");
    QTest::newRow("unknown page") << QByteArray(R"({"SubPage Show": "nowhere"})");
    // A valid id wrapped in an array is not unwrapped; the value has to be text.
    QTest::newRow("not text") << QByteArray(R"({"SubPage Show": ["list"]})");
}

void CanvasSceneScrollTest::emptyViewports()
{
    QFETCH(QByteArray, attributes);
    Json document = viewportProject(attributes, R"("elements": [{"id": "inside"}])");
    const Scene scene = CanvasScene::build(document, std::string("main"), {});
    const SceneScroll& scroll = viewportOf(scene);
    // An empty page id is how the scene marks a viewport that shows nothing.
    QCOMPARE(scroll.shownPageId, std::string());
    QCOMPARE(scroll.contentSize, QSizeF(0, 0));
    QVERIFY(scroll.nodes.empty());
    // White is the default of a shown page. Without a page there is no colour at all, so the two
    // cases stay distinguishable.
    QVERIFY(!scroll.backgroundColor);
    QVERIFY(scene.viewportSubpageIds.empty());
    // The element would appear here if the page were built and its views dropped afterwards.
    QVERIFY(!registrations(scene).contains("list:inside"));
}

void CanvasSceneScrollTest::directionsAndSizes_data()
{
    // The column holds the JSON text of the attribute, quotes included. An empty array leaves the
    // attribute out, while the row "empty" passes an empty JSON string.
    QTest::addColumn<QByteArray>("direction");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QSizeF>("scrolled");
    // The viewport is 300 by 200, the page 1000 by 100,000.
    const QSizeF tall(300, 100000);
    QTest::newRow("both") << QByteArray(R"("both")") << true << true << QSizeF(1000, 100000);
    QTest::newRow("all") << QByteArray(R"("all")") << true << true << QSizeF(1000, 100000);
    QTest::newRow("padded upper case") << QByteArray(R"("  BOTH ")") << true << true << QSizeF(1000, 100000);
    // On an axis that does not scroll, the content takes the viewport's length: 1000 from the
    // page, 200 from the viewport. The vertical rows mirror this with 300 from the viewport and
    // 100,000 from the page.
    QTest::newRow("Horizontal") << QByteArray(R"("Horizontal")") << false << true << QSizeF(1000, 200);
    QTest::newRow("absent") << QByteArray() << true << false << tall;
    QTest::newRow("Vertical") << QByteArray(R"("Vertical")") << true << false << tall;
    QTest::newRow("empty") << QByteArray(R"("")") << true << false << tall;
    // An unknown word falls back to vertical, just as an absent attribute does.
    QTest::newRow("diagonal") << QByteArray(R"("diagonal")") << true << false << tall;
}

void CanvasSceneScrollTest::directionsAndSizes()
{
    QFETCH(QByteArray, direction);
    QFETCH(bool, vertical);
    QFETCH(bool, horizontal);
    QFETCH(QSizeF, scrolled);
    const QByteArray attributes = direction.isEmpty()
        ? QByteArray(R"({"SubPage Show": "list"})")
        : R"({"SubPage Show": "list", "Type Scrolling": )" + direction + "}";
    Json document = viewportProject(attributes, R"("width": 1000, "height": 100000)");
    const Scene scene = CanvasScene::build(document, std::string("main"), {});
    const SceneScroll& scroll = viewportOf(scene);
    QCOMPARE(scroll.vertical, vertical);
    QCOMPARE(scroll.horizontal, horizontal);
    // The content size is the page's own size whatever the direction; the direction first matters
    // in scrollContentSize.
    QCOMPARE(scroll.contentSize, QSizeF(1000, 100000));
    // The argument repeats the width and height that viewportProject gives the viewport, so the
    // two must be changed together.
    QCOMPARE(scroll.scrollContentSize(QSizeF(300, 200)), scrolled);
}

void CanvasSceneScrollTest::scrollbars_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("scrollbars");
    QTest::newRow("absent") << QByteArray() << true;
    QTest::newRow("text 0") << QByteArray(R"("0")") << false;
    QTest::newRow("number 0") << QByteArray("0") << false;
    QTest::newRow("1") << QByteArray(R"("1")") << true;
    // Unlike the direction, this value is not trimmed, so " 0" leaves the scrollbars on.
    QTest::newRow("padded 0 is not 0") << QByteArray(R"(" 0")") << true;
}

void CanvasSceneScrollTest::scrollbars()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, scrollbars);
    // An empty value leaves the attribute out, which is a different case from giving it a value
    // that means on.
    const QByteArray attributes = value.isEmpty()
        ? QByteArray(R"({"SubPage Show": "list", "Type Scrolling": "Horizontal"})")
        : R"({"SubPage Show": "list", "Type Scrolling": "Horizontal", "Scrollbar Visible": )" + value + "}";
    Json document = viewportProject(attributes);
    const Scene scene = CanvasScene::build(document, std::string("main"), {});
    QCOMPARE(viewportOf(scene).scrollbars, scrollbars);
}

void CanvasSceneScrollTest::contentBackground_data()
{
    QTest::addColumn<QByteArray>("members");
    // Colours are written as alpha, red, green, blue, and an empty string stands for no colour.
    QTest::addColumn<QString>("colour");
    QTest::newRow("absent") << QByteArray() << "#ffffffff";
    QTest::newRow("transparent") << QByteArray(R"("background_color": "transparent")") << "";
    QTest::newRow("a colour") << QByteArray(R"("background_color": "#102030")") << "#ff102030";
    // Text that is not a colour gives the same white as an absent key, not the missing colour of
    // "transparent".
    QTest::newRow("does not parse") << QByteArray(R"("background_color": "reddish")") << "#ffffffff";
}

void CanvasSceneScrollTest::contentBackground()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, colour);
    Json document = viewportProject(R"({"SubPage Show": "list"})", members);
    const Scene scene = CanvasScene::build(document, std::string("main"), {});
    // The reference points into the scene, which is why the scene is held in a local variable
    // rather than built inside the call.
    const auto& result = viewportOf(scene).backgroundColor;
    QCOMPARE(result ? result->name(QColor::HexArgb) : QString(), colour);
}

// Page A holds one viewport that refers to A, the shortest possible cycle.
void CanvasSceneScrollTest::aPageShowingItself()
{
    // The page layer is not an ancestor: the page shows once inside itself,
    // and the same viewport inside that copy is empty.
    Json document = parse(R"({"pages": [{"id": "A", "elements": [
      {"id": "v", "type": "scrolling", "attributes": {"SubPage Show": "A"}}]}]})");
    const Scene scene = CanvasScene::build(document, std::string("A"), {});
    const SceneNode& outer = scene.layers.at(0).nodes.at(0);
    QCOMPARE(outer.scroll->shownPageId, std::string("A"));
    QCOMPARE(keys(outer.scroll->nodes), QStringList{"emu-A-0.scroll-0"});
    const SceneNode& inner = outer.scroll->nodes[0];
    // The inner node is still a viewport with a scroll of its own; the cycle empties its content
    // but does not turn it into a plain view.
    QVERIFY(inner.scroll);
    QCOMPARE(inner.scroll->shownPageId, std::string());
    QVERIFY(inner.scroll->nodes.empty());
    // The shown page is recorded although it is also the page on the canvas.
    QCOMPARE(scene.viewportSubpageIds.ids(), std::vector<std::string>{"A"});
    // Both copies register under the same page and element id, so one element can own several
    // views.
    QCOMPARE(registrations(scene), (QStringList{"A:v", "A:v"}));
}

void CanvasSceneScrollTest::pagesShowingEachOther()
{
    // A shows B and B shows A: page A displays A, B inside it, A inside
    // that, and the next viewport (B again) is empty.
    Json document = parse(R"({"pages": [
      {"id": "A", "elements": [{"type": "scrolling", "attributes": {"SubPage Show": "B"}}]},
      {"id": "B", "elements": [{"type": "scrolling", "attributes": {"SubPage Show": "A"}}]}]})");
    const Scene scene = CanvasScene::build(document, std::string("A"), {});
    const SceneNode* node = &scene.layers.at(0).nodes.at(0);
    QStringList shown;
    QStringList path;
    // Follows the first content node downwards. The node with empty content is still recorded
    // before the loop ends, which is why three keys are expected for two filled viewports.
    while (node) {
        path << QString::fromStdString(node->key);
        shown << QString::fromStdString(node->scroll->shownPageId);
        node = node->scroll->nodes.empty() ? nullptr : &node->scroll->nodes[0];
    }
    // The page id in the key switches with the page shown, while the path grows by ".scroll-0" per
    // level. That suffix tells the two views of page A apart.
    QCOMPARE(path, (QStringList{"emu-A-0", "emu-B-0.scroll-0", "emu-A-0.scroll-0.scroll-0"}));
    QCOMPARE(shown, (QStringList{"B", "A", ""}));
    QCOMPARE(scene.viewportSubpageIds.ids(), (std::vector<std::string>{"B", "A"}));

    // An open sub-page starts without ancestors too.
    const Scene both = CanvasScene::build(document, std::string("A"), OrderedIdSet{"B"});
    // Layer 1 is the opened page B. Its viewport shows A even though A already fills layer 0 and
    // shows B there.
    QCOMPARE(both.layers.at(1).nodes.at(0).scroll->shownPageId, std::string("A"));
}

void CanvasSceneScrollTest::longChainsStopAtTheNestingDepth()
{
    // 2,000 pages, each showing the next.
    Json document = parse(R"({"pages": []})");
    Json& pages = document["pages"];
    constexpr int kPages = 2000;
    for (int i = 0; i < kPages; ++i) {
        Json page = parse(R"({"elements": [{"type": "scrolling", "attributes": {}}]})");
        DocValues::setMember(page, "id", "p" + std::to_string(i));
        // The last page refers to p2000, which does not exist; the depth limit ends the chain long
        // before that.
        DocValues::setMember(page["elements"][0]["attributes"], "SubPage Show", "p" + std::to_string(i + 1));
        pages.push_back(std::move(page));
    }
    // Has to come before the build, since Qt Test matches messages that arrive later and fails the
    // test if this one does not.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("viewports nested deeper than 100 levels stay empty"));
    const Scene scene = CanvasScene::build(document, std::string("p0"), {});
    int shown = 0;
    const SceneNode* node = &scene.layers.at(0).nodes.at(0);
    // Starts at p0's viewport and counts one per filled viewport, so with a limit of 100 the walk
    // ends at the view on p100, whose own viewport is empty.
    while (!node->scroll->nodes.empty()) {
        ++shown;
        node = &node->scroll->nodes[0];
    }
    QCOMPARE(shown, CanvasScene::kMaxNestingDepth);
    // The recorded pages are p1 to p100; the starting page p0 is not shown by a viewport and is
    // missing from the set.
    QCOMPARE(scene.viewportSubpageIds.size(), std::size_t{CanvasScene::kMaxNestingDepth});
    QCOMPARE(node->scroll->shownPageId, std::string());
}

void CanvasSceneScrollTest::fanOutStopsAtTheViewBudget()
{
    // 30 pages, each showing the next twice: 2^30 views without a bound.
    Json document = parse(R"({"pages": []})");
    // The chain is only 29 viewports deep, well within the limit on nesting, so the limit on the
    // number of views has to stop it. The shown pages alone would give 4 views for q1, 8 for q2
    // and so on, doubling with each page.
    for (int i = 0; i < 30; ++i) {
        Json page = parse(R"({"elements": [{"type": "scrolling", "attributes": {}}, {"type": "scrolling", "attributes": {}}]})");
        DocValues::setMember(page, "id", "q" + std::to_string(i));
        for (Json& element : page["elements"])
            DocValues::setMember(element["attributes"], "SubPage Show", "q" + std::to_string(i + 1));
        document["pages"].push_back(std::move(page));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("views inside viewports; further viewports stay empty"));
    const Scene scene = CanvasScene::build(document, std::string("q0"), {});
    std::size_t views = 0;
    // An explicit stack walks the tree. The two views on the page itself are its starting points
    // and are not counted, because they lie outside any viewport.
    std::vector<const SceneNode*> walk{&scene.layers.at(0).nodes[0], &scene.layers.at(0).nodes[1]};
    while (!walk.empty()) {
        const SceneNode* node = walk.back();
        walk.pop_back();
        for (const SceneNode& inner : node->scroll->nodes) {
            ++views;
            walk.push_back(&inner);
        }
    }
    // The lower bound catches a build that gives up far too early; an upper bound alone would pass
    // with no views at all.
    QVERIFY(views > CanvasScene::kMaxViewportViews / 2);
    // The slack of 2 is the content of one page, which holds two views.
    QVERIFY(views <= CanvasScene::kMaxViewportViews + 2);
}

void CanvasSceneScrollTest::hitTesting_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QString>("hit");
    // The expected top left corner of the hit view on the canvas, after scrolling.
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<QStringList>("viewports");
    const QStringList outer{"emu-main-0"};
    QTest::newRow("content at its start") << QPointF(120, 120) << QPointF() << "near" << QPointF(100, 100) << outer;
    // The view "far" lies at 500 in the content, so it is drawn from 100 + 500 - 450 = 150 to 200,
    // and the point at 170 falls on it.
    QTest::newRow("scrolled into view") << QPointF(120, 170) << QPointF(0, 450) << "far" << QPointF(100, 150) << outer;
    // A negative offset moves the content right: "near" then starts at x 130 and the point at 120
    // misses it. The viewport itself is hit and does not count as enclosing itself.
    QTest::newRow("scrolled sideways") << QPointF(120, 120) << QPointF(-30, 0) << "view" << QPointF(100, 100)
                                       << QStringList();
    QTest::newRow("no content under the point") << QPointF(120, 120) << QPointF(0, 450) << "view"
                                                << QPointF(100, 100) << QStringList();
    // Unscrolled, "far" would lie at y 600 to 650 and contain the point, but the viewport's box
    // ends at 300 and cuts it off.
    QTest::newRow("content below the viewport's box") << QPointF(120, 620) << QPointF() << "" << QPointF()
                                                      << QStringList();
    // Scrolled by 250, the slider's corner is at 100,150. Its overlay reaches 32 further on each
    // side, which puts the overlay's corner at 68,118.
    QTest::newRow("slider overlay of the content") << QPointF(120, 150) << QPointF(0, 250) << "touch:sl"
                                                   << QPointF(68, 118) << outer;
    // The viewport's own child does not belong to the scrolled content, so its list of enclosing
    // viewports is empty.
    QTest::newRow("the viewport's child above the content") << QPointF(260, 260) << QPointF() << "kid"
                                                            << QPointF(250, 250) << QStringList();
    // The inner viewport is drawn at 100 + 700 - 650 = 150, and its button 10 further in each
    // direction, at 110,160. Enclosing viewports are listed from the outermost inwards.
    QTest::newRow("a viewport inside the content") << QPointF(115, 165) << QPointF(0, 650) << "leafbtn"
                                                   << QPointF(110, 160)
                                                   << QStringList{"emu-main-0", "emu-list-0.scroll-3"};
}

void CanvasSceneScrollTest::hitTesting()
{
    QFETCH(QPointF, point);
    QFETCH(QPointF, offset);
    QFETCH(QString, hit);
    QFETCH(QPointF, origin);
    QFETCH(QStringList, viewports);
    // A 200 by 200 viewport at 100,100 on "main" shows "list" (300 by
    // 1000): "near" at its top, "far" at 0,500, a slider at 0,300 and a
    // viewport at 0,700 showing "leaf", whose button sits at 10,10.
    Json document = parse(R"({"global_width": 1000, "global_height": 1000, "pages": [
      {"id": "main", "elements": [
        {"id": "view", "type": "scrolling", "attributes": {"SubPage Show": "list"},
         "states": {"0": {"left": 100, "top": 100, "width": 200, "height": 200}},
         "children": [{"id": "kid", "states": {"0": {"left": 150, "top": 150, "width": 50, "height": 50}}}]}]},
      {"id": "list", "width": 300, "height": 1000, "elements": [
        {"id": "near", "states": {"0": {"left": 0, "top": 0, "width": 50, "height": 50}}},
        {"id": "far", "states": {"0": {"left": 0, "top": 500, "width": 100, "height": 50}}},
        {"id": "sl", "type": "slider", "states": {"0": {"left": 0, "top": 300, "width": 100, "height": 20}}},
        {"id": "inner", "type": "scrolling", "attributes": {"SubPage Show": "leaf"},
         "states": {"0": {"left": 0, "top": 700, "width": 100, "height": 100}}}]},
      {"id": "leaf", "elements": [
        {"id": "leafbtn", "states": {"0": {"left": 10, "top": 10, "width": 20, "height": 20}}}]}
    ]})");
    const Scene scene = CanvasScene::build(document, std::string("main"), {});
    // Only the outer viewport has an entry; the lookup below answers a zero offset for other keys,
    // so the inner one counts as unscrolled.
    const std::map<std::string, QPointF> offsets{{"emu-main-0", offset}};
    const SceneHit result = CanvasScene::hitTest(scene, point, [&offsets](const std::string& key) {
        const auto found = offsets.find(key);
        return found == offsets.end() ? QPointF() : found->second;
    });
    QString name;
    if (result.node)
        name = (result.node->role == SceneNode::Role::SliderOverlay ? QStringLiteral("touch:") : QString())
            + QString::fromStdString(result.node->element->at("id").get<std::string>());
    QCOMPARE(name, hit);
    QCOMPARE(result.origin, origin);
    QStringList enclosing;
    for (const SceneNode* viewport : result.viewports)
        enclosing << QString::fromStdString(viewport->key);
    QCOMPARE(enclosing, viewports);
    // Without a lookup function the content counts as unscrolled, so both calls must reach the
    // same node of the same scene.
    if (offset.isNull())
        QCOMPARE(CanvasScene::hitTest(scene, point).node, result.node);
}

#endif // Q_MOC_RUN

// Runs the slots with a core application and no GUI one. The generated moc file is included after
// it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(CanvasSceneScrollTest)
#include "canvas_scene_scroll_test.moc"
