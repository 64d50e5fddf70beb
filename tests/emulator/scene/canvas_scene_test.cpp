// The composition of one canvas frame: layers, z order, index paths and view
// keys, shown states, opacity, registration, slider overlays, page
// backgrounds and which view a pointer reaches.

#include <QTest>

#include <QTemporaryDir>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/scene/canvas_scene.h"
#include "emulator/scene/draw_bounds.h"

using JsonTestUtil::parse;

// The tests feed small JSON projects to CanvasScene::build and compare the resulting layers,
// nodes, overlays and registrations with values worked out by hand. Build numbers the views,
// resolves their shown states and writes those states back into the document, so some checks look
// at the document afterwards. The pointer tests pass the finished scene on to
// CanvasScene::hitTest, which answers with a node, a bare layer or nothing. A few helpers, such as
// designSize, layoutSize, pageBackgroundColor and joinBackgroundPath, are also called directly.
class CanvasSceneTest : public QObject {
    Q_OBJECT

private slots:
    void layersFollowThePageAndTheOpenSubpages();
    void layoutSize_data();
    void layoutSize();
    void elementsSortByTheFirstStatesZIndex();
    void hiddenElementsAreLeftOut();
    void opacity_data();
    void opacity();
    void childrenAndRegistrations();
    void sliderOverlays();
    void hitTesting_data();
    void hitTesting();
    void subpageBackgroundsTakeThePointer_data();
    void subpageBackgroundsTakeThePointer();
    void pageBackgrounds_data();
    void pageBackgrounds();
    void backgroundPictures();
    void deepNesting();
};

#ifndef Q_MOC_RUN

namespace {

// Works on layers and on children alike, and keeps the order in which the nodes are drawn.
QStringList keys(const std::vector<SceneNode>& nodes)
{
    QStringList list;
    for (const SceneNode& node : nodes)
        list << QString::fromStdString(node.key);
    return list;
}

// Keeps duplicates, so a slider's two registrations, one for the overlay and one for the view,
// both show up.
QStringList registrations(const Scene& scene)
{
    QStringList list;
    for (const SceneRegistration& registration : scene.registrations)
        list << QString::fromStdString(registration.pageId + ":" + registration.elementId);
    return list;
}

// A page "main" of 1000 by 600 design pixels:
//   under: a button at 0,0 100x100 (z 0)
//   ghost: a button over it with "Touch" "0" (z 1)
//   off:   a disabled button at 200,0 (z 0)
//   box:   a button at 300,0 100x100 holding a child at 50,50 100x100 that
//          reaches beyond the box
//   sl:    a slider at 0,200 200x40
// and a sub-page "pop" at 500,0 200x200 with a button filling it.
const QByteArray kHitProject = R"({"global_width": 1000, "global_height": 600, "pages": [
  {"id": "main", "elements": [
    {"id": "under", "states": {"0": {"left": 0, "top": 0}}},
    {"id": "ghost", "attributes": {"Touch": "0"}, "states": {"0": {"left": 0, "top": 0, "z-index": 1}}},
    {"id": "off", "attributes": {"Enable": "0"}, "states": {"0": {"left": 200, "top": 0}}},
    {"id": "box", "states": {"0": {"left": 300, "top": 0}}, "children": [
      {"id": "inner", "states": {"0": {"left": 50, "top": 50}}}]},
    {"id": "sl", "type": "slider", "states": {"0": {"left": 0, "top": 200, "width": 200, "height": 40}}}
  ]},
  {"id": "pop", "x": 500, "y": 0, "width": 200, "height": 200, "elements": [
    {"id": "popbtn", "states": {"0": {"left": 0, "top": 0, "width": 200, "height": 200}}}]}
]})";

} // namespace

void CanvasSceneTest::layersFollowThePageAndTheOpenSubpages()
{
    Json document = parse(R"({"pages": [
      {"id": "main", "elements": []},
      {"id": "s1", "name": "SubPage1", "x": 10, "y": 20, "width": 300, "elements": []},
      {"name": "SubPage2", "elements": []}
    ]})");
    // Without a page there are no layers, but the design size still falls back to 1920 by 1200.
    Scene empty = CanvasScene::build(document, std::nullopt, {});
    QVERIFY(empty.layers.empty());
    QCOMPARE(empty.designSize, QSizeF(1920, 1200));

    // Sub-pages in opening order; an id that no longer resolves is skipped.
    Scene scene = CanvasScene::build(document, std::string("main"), OrderedIdSet{"SubPage2", "gone", "s1"});
    // The page and two sub-pages remain after "gone" is dropped; the page comes first, below the
    // sub-pages.
    QCOMPARE(scene.layers.size(), std::size_t{3});
    QCOMPARE(scene.layers[0].rect, QRectF(0, 0, 1920, 1200));
    QVERIFY(!scene.layers[0].subpage);
    // This is SubPage2, which was found by its name. It has no id, so the layer's page id is
    // empty.
    QCOMPARE(scene.layers[1].pageId, std::string(""));
    QCOMPARE(scene.layers[2].pageId, std::string("s1"));
    // Width and height fall back separately: the page gives 300 but no height, so 1200 comes from
    // the canvas.
    QCOMPARE(scene.layers[2].rect, QRectF(10, 20, 300, 1200));
}

void CanvasSceneTest::layoutSize_data()
{
    // The text carries its own trailing comma, because it is pasted in front of the "pages"
    // member.
    QTest::addColumn<QByteArray>("sizes");
    QTest::addColumn<QSizeF>("design");
    QTest::addColumn<QSizeF>("layout");
    QTest::newRow("absent") << QByteArray() << QSizeF(1920, 1200) << QSizeF(1920, 1200);
    QTest::newRow("given") << QByteArray(R"("global_width": 1280.5, "global_height": 800,)") << QSizeF(1280.5, 800)
                           << QSizeF(1280.5, 800);
    // The design size reports the numbers as they stand in the document; the layout size replaces
    // each one that is not positive by its default.
    QTest::newRow("zero and negative stand in")
        << QByteArray(R"("global_width": 0, "global_height": -5,)") << QSizeF(0, -5) << QSizeF(1920, 1200);
    // The limit applies per axis, so the height of 600 stays as it is.
    QTest::newRow("huge is cut back") << QByteArray(R"("global_width": 1e300, "global_height": 600,)")
                                      << QSizeF(1e300, 600) << QSizeF(DrawBounds::kMaxItemCoord, 600);
}

void CanvasSceneTest::layoutSize()
{
    QFETCH(QByteArray, sizes);
    QFETCH(QSizeF, design);
    QFETCH(QSizeF, layout);
    Json document = parse("{" + sizes + R"( "pages": [{"id": "main", "elements": []},
                                                     {"id": "pop", "x": 10, "elements": []}]})");
    QCOMPARE(CanvasScene::designSize(document), design);
    QCOMPARE(CanvasScene::layoutSize(document), layout);
    // The scene, its main layer and a sub-page without a size of its own
    // all take the layout size: a canvas of no size could not be touched.
    const Scene scene = CanvasScene::build(document, std::string("main"), OrderedIdSet{"pop"});
    QCOMPARE(scene.designSize, layout);
    QCOMPARE(scene.layers.at(0).rect, QRectF(QPointF(0, 0), layout));
    QCOMPARE(scene.layers.at(1).rect, QRectF(QPointF(10, 0), layout));
    // The sub-page starts at x 10, so this point lies on the main layer alone.
    QVERIFY(CanvasScene::hitTest(scene, QPointF(5, 5)).layer);
}

void CanvasSceneTest::elementsSortByTheFirstStatesZIndex()
{
    Json document = parse(R"({"pages": [{"id": "p", "elements": [
      {"id": "a", "current_state": "1", "states": {"0": {"z-index": 2}, "1": {"z-index": 0}}},
      {"id": "b", "states": {"0": {"z-index": "1"}}},
      "not an element",
      {"id": "c", "states": {"0": {"z-index": "1.5"}}},
      {"id": "d"}
    ]}]})");
    Scene scene = CanvasScene::build(document, std::string("p"), {});
    const SceneLayer& layer = scene.layers.at(0);
    // Keys count the sorted elements, and the entry that is not an object takes no number.
    QCOMPARE(keys(layer.nodes), (QStringList{"emu-p-0", "emu-p-1", "emu-p-2", "emu-p-3"}));
    QStringList ids;
    for (const SceneNode& node : layer.nodes)
        ids << QString::fromStdString(node.element->at("id").get<std::string>());
    // The text "1" counts as 1, but "1.5" counts as 0. That puts c level with d, and their
    // document order decides between them.
    QCOMPARE(ids, (QStringList{"c", "d", "b", "a"}));
    // The shown state is written back; a missing one is the first style state.
    QCOMPARE(document["pages"][0]["elements"][4]["current_state"], Json("0"));
    QCOMPARE(layer.nodes[3].stateKey, std::string("1"));
    // The kind of an element that names no type.
    QCOMPARE(layer.nodes[3].kind, std::string("motion"));
    // An element without a position or size gets a 100 by 100 box at the origin.
    QCOMPARE(layer.nodes[0].rect, QRectF(0, 0, 100, 100));
}

void CanvasSceneTest::hiddenElementsAreLeftOut()
{
    Json document = parse(R"({"pages": [{"id": "p", "elements": [
      {"id": "gone", "attributes": {"Visible": "0"}, "states": {"0": {}, "1": {}},
       "children": [{"id": "child"}]},
      {"id": "shown", "attributes": {"Visible": 0.0}}
    ]}]})");
    Scene scene = CanvasScene::build(document, std::string("p"), {});
    // The hidden element still uses up number 0, so showing or hiding it does not change the key
    // of its neighbour.
    QCOMPARE(keys(scene.layers[0].nodes), QStringList{"emu-p-1"});
    // Hiding an element also takes its children out of the registrations.
    QCOMPARE(registrations(scene), QStringList{"p:shown"});
    // A hidden element is left untouched in the document, whereas a drawn one has its shown state
    // written back.
    QVERIFY(!document["pages"][0]["elements"][0].contains("current_state"));
}

void CanvasSceneTest::opacity_data()
{
    QTest::addColumn<QByteArray>("opacity");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("drawn");
    QTest::newRow("plain") << QByteArray() << true << 1.0;
    // A disabled element is drawn at 0.2 at most: full opacity drops to 0.2, while the 0.1 of the
    // next row is already below that and stays.
    QTest::newRow("disabled") << QByteArray() << false << 0.2;
    QTest::newRow("disabled faint stays faint") << QByteArray("0.1") << false << 0.1;
    QTest::newRow("disabled nearly invisible") << QByteArray("0.005") << false << 0.01;
    // Opacity is held between 0.01 and 1, so even 0 does not make a view fully invisible.
    QTest::newRow("enabled invisible") << QByteArray("0") << true << 0.01;
    QTest::newRow("half") << QByteArray("\"0.5\"") << true << 0.5;
    QTest::newRow("above one") << QByteArray("1.5") << true << 1.0;
    QTest::newRow("negative") << QByteArray("-1") << true << 0.01;
    QTest::newRow("not a number") << QByteArray("\"abc\"") << true << 1.0;
    // The suffix is refused here and the default of 1 applies, although positions such as "10px"
    // are read as numbers.
    QTest::newRow("px is not a number here") << QByteArray("\"0.5px\"") << true << 1.0;
}

void CanvasSceneTest::opacity()
{
    QFETCH(QByteArray, opacity);
    QFETCH(bool, enabled);
    QFETCH(double, drawn);
    // An empty value leaves the member out of the state, which is how the rows without a value
    // test the default.
    const QByteArray style = opacity.isEmpty() ? QByteArray("{}") : "{\"opacity\": " + opacity + "}";
    Json document = parse(R"({"pages": [{"id": "p", "elements": [{"attributes": {"Enable": ")"
                          + QByteArray(enabled ? "1" : "0") + R"("}, "states": {"0": )" + style + "}}]}]}");
    Scene scene = CanvasScene::build(document, std::string("p"), {});
    QCOMPARE(scene.layers[0].nodes.at(0).opacity, drawn);
}

void CanvasSceneTest::childrenAndRegistrations()
{
    Json document = parse(R"({"pages": [{"id": "p", "elements": [
      {"id": "a", "states": {"0": {"z-index": 1}}},
      {"id": "parent", "states": {"0": {"left": "10px", "top": " 20 px "}},
       "children": [{"id": "c0", "children": [{"id": "g"}]}, 7, {"id": "c2", "attributes": {"Visible": "0"}}, {"id": "c3"}]},
      {"id": "s", "type": "slider"}
    ]}]})");
    Scene scene = CanvasScene::build(document, std::string("p"), {});
    const SceneLayer& layer = scene.layers[0];
    // The parent and the slider share z 0 and keep their order, and a follows with z 1, so parent
    // is view 0, s view 1 and a view 2.
    QCOMPARE(keys(layer.nodes), (QStringList{"emu-p-0", "emu-p-1", "emu-p-2"}));
    const SceneNode& parent = layer.nodes[0];
    // Positions accept a px suffix and spaces around the number.
    QCOMPARE(parent.rect, QRectF(10, 20, 100, 100));
    // Children are numbered by their place in the array: the 7 at place 1 and the hidden c2 at
    // place 2 leave gaps. Elements of a page are numbered after sorting instead, with entries that
    // are not objects left out.
    QCOMPARE(keys(parent.children), (QStringList{"emu-p-0.0", "emu-p-0.3"}));
    QCOMPARE(keys(parent.children[0].children), QStringList{"emu-p-0.0.0"});
    // Overlays register first, then the element views in drawing order.
    QCOMPARE(registrations(scene), (QStringList{"p:s", "p:parent", "p:c0", "p:g", "p:c3", "p:s", "p:a"}));
}

void CanvasSceneTest::sliderOverlays()
{
    Json document = parse(R"({"pages": [{"id": "p", "elements": [
      {"id": "s1", "type": "slider", "current_state": "1", "states": {"0": {}, "1": {"left": 0, "top": 0, "width": 300, "height": 40}}},
      {"id": "s2", "type": "slider", "attributes": {"Touch": "0"}},
      {"id": "s3", "type": "slider", "attributes": {"Visible": "0"}},
      {"id": "s4", "type": "slider", "attributes": {"Enable": "0"}, "children": [{"type": "slider"}]}
    ]}]})");
    Scene scene = CanvasScene::build(document, std::string("p"), {});
    const SceneLayer& layer = scene.layers[0];
    // No overlay exists for the slider with "Touch" "0", for the hidden one, or for the slider
    // nested in s4; the nested one has no overlay because only a page's own elements get them. The
    // last key keeps its slider's index 3.
    QCOMPARE(keys(layer.overlays), (QStringList{"emu-touch-p-0", "emu-touch-p-3"}));
    // Taken from the shown state "1", a 300 by 40 box, widened by 32 on each side: 300 + 64 = 364
    // and 40 + 64 = 104.
    QCOMPARE(layer.overlays[0].rect, QRectF(-32, -32, 364, 104));
    // A disabled slider keeps its overlay, which is marked as disabled.
    QVERIFY(!layer.overlays[1].enabled);
    // The slider's own view lets the pointer pass and cannot be pressed, so its overlay is the
    // part that takes input.
    QVERIFY(layer.nodes[0].passThrough);
    QVERIFY(!layer.nodes[0].pressable);
}

void CanvasSceneTest::hitTesting_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("hit");
    QTest::newRow("through a Touch 0 button") << QPointF(50, 50) << "under";
    // A disabled button still takes the pointer, unlike one with "Touch" "0", which lets it
    // through to what lies below.
    QTest::newRow("disabled swallows") << QPointF(250, 50) << "off";
    // The child's box starts at 300 + 50 = 350 and 0 + 50 = 50, so the point is inside both boxes
    // and the child wins over its parent.
    QTest::newRow("child inside its parent") << QPointF(380, 80) << "inner";
    QTest::newRow("parent around the child") << QPointF(320, 20) << "box";
    // The point is inside the child's box, which reaches to 450,150, but the parent ends at
    // 400,100 and the search does not look past a parent that was missed.
    QTest::newRow("child outside its parent is not hit") << QPointF(420, 120) << "";
    QTest::newRow("slider overlay above the page") << QPointF(100, 220) << "touch:sl";
    // The slider covers 0 to 200 by 200 to 240, and its overlay -32 to 232 by 168 to 272, so a
    // point beside the slider still counts.
    QTest::newRow("overlay margin") << QPointF(210, 190) << "touch:sl";
    QTest::newRow("sub-page on top") << QPointF(550, 50) << "popbtn";
    QTest::newRow("empty canvas") << QPointF(900, 500) << "";
    // The overlay reaches to x -32, but a point off the canvas hits nothing even there.
    QTest::newRow("outside the canvas") << QPointF(-10, 220) << "";
}

void CanvasSceneTest::hitTesting()
{
    QFETCH(QPointF, point);
    QFETCH(QString, hit);
    Json document = parse(kHitProject);
    const Scene scene = CanvasScene::build(document, std::string("main"), OrderedIdSet{"pop"});
    const SceneHit result = CanvasScene::hitTest(scene, point);
    // The prefix tells an overlay from the view of the same slider, since both refer to the same
    // element.
    QString name;
    if (result.node)
        name = (result.node->role == SceneNode::Role::SliderOverlay ? QStringLiteral("touch:") : QString())
            + QString::fromStdString(result.node->element->at("id").get<std::string>());
    QCOMPARE(name, hit);
}

void CanvasSceneTest::subpageBackgroundsTakeThePointer_data()
{
    // A sub-page "cover" at 0,0 300x300 over the page's button "under"
    // (0,0 100x100), holding one button "inside" at 200,200 50x50.
    QTest::addColumn<QByteArray>("background"); // the sub-page's background keys
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("hit"); // element id, "layer:" + page id, or "" for nothing
    QTest::newRow("default white covers the button") << QByteArray() << QPointF(50, 50) << "layer:cover";
    QTest::newRow("colour covers the button") << QByteArray(R"("background_color": "#102030",)") << QPointF(50, 50)
                                              << "layer:cover";
    QTest::newRow("its own button above it") << QByteArray() << QPointF(220, 220) << "inside";
    QTest::newRow("transparent lets the touch through")
        << QByteArray(R"("background_color": "transparent",)") << QPointF(50, 50) << "under";
    // This short form does not cover what lies below, in contrast to the six digits above.
    QTest::newRow("a colour without opacity lets the touch through")
        << QByteArray(R"("background_color": "#FFF",)") << QPointF(50, 50) << "under";
    // The picture alone is enough to take the pointer, even with the colour set to transparent.
    QTest::newRow("a picture over no colour covers the button")
        << QByteArray(R"("background_color": "transparent", "background_image": "bg.png",)") << QPointF(50, 50)
        << "layer:cover";
    QTest::newRow("outside the sub-page") << QByteArray() << QPointF(350, 50) << "layer:main";
    // No button lies at this point on either page, so the search ends at the main page's white
    // background.
    QTest::newRow("through a transparent sub-page to the page")
        << QByteArray(R"("background_color": "transparent",)") << QPointF(150, 150) << "layer:main";
}

void CanvasSceneTest::subpageBackgroundsTakeThePointer()
{
    QFETCH(QByteArray, background);
    QFETCH(QPointF, point);
    QFETCH(QString, hit);
    QTemporaryDir dir;
    // The content is no real picture; building and hit testing need the file to exist, not to be
    // decodable.
    TestUtil::writeFile(dir.filePath("bg.png"), "picture");
    // The picture's relative path is resolved against this folder.
    Json document = parse(R"({"_project_path": ")" + dir.path().toUtf8() + R"(", "pages": [
      {"id": "main", "elements": [{"id": "under", "states": {"0": {"left": 0, "top": 0}}}]},
      {"id": "cover", )" + background + R"( "x": 0, "y": 0, "width": 300, "height": 300, "elements": [
        {"id": "inside", "states": {"0": {"left": 200, "top": 200, "width": 50, "height": 50}}}]}
    ]})");
    const Scene scene = CanvasScene::build(document, std::string("main"), OrderedIdSet{"cover"});
    const SceneHit result = CanvasScene::hitTest(scene, point);
    // A node takes precedence over a layer, and an empty name would mean that the pointer reached
    // neither.
    QString name;
    if (result.node)
        name = QString::fromStdString(result.node->element->at("id").get<std::string>());
    else if (result.layer)
        name = "layer:" + QString::fromStdString(result.layer->pageId);
    QCOMPARE(name, hit);
}

void CanvasSceneTest::pageBackgrounds_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("colour");
    QTest::newRow("absent") << QByteArray() << "#ffffffff";
    QTest::newRow("transparent") << QByteArray("\"transparent\"") << "";
    QTest::newRow("six digits") << QByteArray("\"#102030\"") << "#ff102030";
    // In the eight digit form the alpha comes first: 80, then red 10, green 20 and blue 30.
    QTest::newRow("eight digits") << QByteArray("\"#80102030\"") << "#80102030";
    // Colour names are not accepted, so "red" gives the white default.
    QTest::newRow("not a colour") << QByteArray("\"red\"") << "#ffffffff";
    // An alpha of 0.5 is 127.5 out of 255, rounded up to 128, which is 80 in hexadecimal.
    QTest::newRow("rgba") << QByteArray("\"rgba(255, 0, 0, 0.5)\"") << "#80ff0000";
}

void CanvasSceneTest::pageBackgrounds()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, colour);
    const Json parsed = value.isEmpty() ? Json() : parse(value);
    // A null pointer stands for an absent key. That differs from the text "transparent", which
    // gives no colour, while an absent key gives white.
    const auto result = CanvasScene::pageBackgroundColor(value.isEmpty() ? nullptr : &parsed);
    QCOMPARE(result ? result->name(QColor::HexArgb) : QString(), colour);
}

void CanvasSceneTest::backgroundPictures()
{
    // The last argument picks Windows or POSIX path rules, so both can be checked on any platform.
    // A joined Windows path also has its slashes turned into backslashes.
    QCOMPARE(CanvasScene::joinBackgroundPath("C:\\proj", "img/bg.png", true), QString("C:\\proj\\img\\bg.png"));
    // An absolute path replaces the folder and keeps its own slashes unchanged.
    QCOMPARE(CanvasScene::joinBackgroundPath("C:\\proj", "D:/bg.png", true), QString("D:/bg.png"));
    QCOMPARE(CanvasScene::joinBackgroundPath("C:\\proj", "\\\\server\\bg.png", true), QString("\\\\server\\bg.png"));
    QCOMPARE(CanvasScene::joinBackgroundPath("/proj", "img/bg.png", false), QString("/proj/img/bg.png"));
    QCOMPARE(CanvasScene::joinBackgroundPath("/proj", "/abs/bg.png", false), QString("/abs/bg.png"));

    QTemporaryDir dir;
    TestUtil::writeFile(dir.filePath("img/bg.png"), "picture");
    const std::optional<QString> folder = dir.path();
    QCOMPARE(CanvasScene::pageBackgroundImage(parse(R"({"background_image": "img/bg.png"})"), folder),
             std::optional<QString>(dir.filePath("img/bg.png")));
    QCOMPARE(CanvasScene::pageBackgroundImage(parse(R"({"background_image": "img/missing.png"})"), folder), std::nullopt);
    // This names the existing folder, not a file, so existing on disk is not enough to count as a
    // picture.
    QCOMPARE(CanvasScene::pageBackgroundImage(parse(R"({"background_image": "img"})"), folder), std::nullopt);
    QCOMPARE(CanvasScene::pageBackgroundImage(parse(R"({"background_image": ""})"), folder), std::nullopt);
}

void CanvasSceneTest::deepNesting()
{
    Json document = parse(R"({"pages": [{"id": "p", "elements": []}]})");
    // Points at the array that receives the next element, and moves one level down on each pass.
    Json* level = &document["pages"][0]["elements"];
    for (int i = 0; i < 10000; ++i) {
        level->push_back(parse(R"({"states": {"0": {"left": 0, "top": 0, "width": 10, "height": 10}}})"));
        // setMember returns the stored array, so the pointer refers into the document and not to
        // the temporary that was passed in.
        level = &DocValues::setMember(level->back(), "children", Json::array());
    }
    // Registered before the build, because the message must arrive after this call; its absence
    // fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("elements nested deeper than 100 levels are not drawn"));
    const Scene scene = CanvasScene::build(document, std::string("p"), {});
    // What can be drawn is drawn: the page's element and 100 levels below it.
    const SceneHit hit = CanvasScene::hitTest(scene, QPointF(5, 5));
    QVERIFY(hit.node);
    // The boxes all cover the point, so the deepest drawn view is hit. Its path is "0" for the
    // page's element plus ".0" for each of 100 levels: 1 + 2 * 100 = 201 characters.
    QCOMPARE(hit.node->indexPath.size(), std::size_t{1 + 2 * CanvasScene::kMaxNestingDepth});
    // These elements are drawn but have no id, and views without an id are not registered.
    QCOMPARE(scene.registrations.size(), std::size_t{0});
}

#endif // Q_MOC_RUN

QTEST_GUILESS_MAIN(CanvasSceneTest)
#include "canvas_scene_test.moc"
