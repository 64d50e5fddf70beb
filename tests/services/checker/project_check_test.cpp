// The project checker against small broken projects: each one differs from
// a clean project by one mistake and must give exactly the finding for it,
// where it is. The clean project gives none, also when its own font file
// provides the family its styles name.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "services/checker/project_check.h"
#include "support/task_util.h"
#include "support/test_fonts.h"
#include "support/test_util.h"

using ProjectCheck::Finding;
using ProjectCheck::Severity;

// The main test is driven by data: a row supplies a patch for the clean project, files to put
// beside it, a screen size and the one finding that must come out. The other two cover a project
// without findings and extreme nesting.
class ProjectCheckTest : public QObject {
    Q_OBJECT

private slots:
    void cleanProjectHasNoFinding();
    void oneMistakeOneFinding_data();
    void oneMistakeOneFinding();
    void deepTreesGiveShortLocations();
};

namespace {

// A project that checks clean: controller, design size, one start page with
// a button that opens a sub-page, the sub-page closing itself.
Json cleanProject()
{
    // Parts of this project exist to keep a check quiet: without the width, the controller address
    // or a valid start page, the rows below get a finding. "popup" carries no is_subpage flag, yet
    // opening it with SHOW_SUBPAGE must count as correct.
    return Json::parse(R"({
      "global_width": 1024, "global_height": 600,
      "websocket_url": "ws://127.0.0.1:8765",
      "start_page": "main",
      "pages": [
        {"id": "main", "name": "Main", "elements": [
          {"id": "b1", "type": "button", "states": {"0": {"text": "Open", "font-family": "Tahoma"}},
           "action1": [{"type": "PROPERTY", "property": "SHOW_SUBPAGE", "value": "popup"}]}]},
        {"id": "popup", "name": "SubPage Popup", "elements": [
          {"id": "close", "states": {"0": {"icon": "&#xf00d;", "icon-font-family": "FontAwesome"}},
           "action1": [{"type": "PROPERTY", "property": "HIDE_SUBPAGE", "value": "popup"}]}]}
      ]})");
}

// A BMP header that claims 10,000 x 10,000 pixels of 24 bits (400 MB
// decoded) and holds no pixels.
QByteArray hugeBmpHeader()
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. Fields not set below stay
    // zero.
    QByteArray bytes(54, '\0');
    // BMP stores numbers with the lowest byte first: 10000 is 0x2710 and becomes the bytes 10 27
    // 00 00.
    auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);
    // The pixel data is declared to start at byte 54, which is exactly where the file ends.
    put32(10, 54);
    put32(14, 40);
    // Width and height. At four bytes a pixel, 10,000 x 10,000 comes to 400,000,000 bytes, so the
    // size has to be judged from the header before anything is decoded.
    put32(18, 10000);
    put32(22, 10000);
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

// The rows fill this by position, so the order of the fields matters. An empty string is compared
// like any other value: it demands that the finding leaves that part of its location empty.
struct Expected {
    Severity severity;
    std::string code;
    std::string pageId;
    std::string elementId;
    std::string state;
    std::string action;
    std::string file;
};

// Waits for the checker's task and hands back the findings alone. The reason for a failed load
// cannot travel in that list, so it goes to the test log.
std::vector<Finding> check(const QString& path, ProjectCheck::Options options = {})
{
    const ProjectCheck::Report report = TaskUtil::await(ProjectCheck::checkProject(path, options));
    if (!report.loaded)
        qWarning("not loaded: %s", report.loadError.c_str());
    return report.findings;
}

// Gives one line per finding for failure messages. A missing SHOW target reads target-missing
// [main/go//action0[0]/] after its severity, with empty slots for the parts it does not have.
QString describe(const std::vector<Finding>& findings)
{
    QStringList lines;
    // The single arg() call with all its values replaces the markers in one pass, so a percent
    // sign inside a message is not taken for another marker.
    for (const Finding& finding : findings)
        lines << QStringLiteral("%1 %2 [%3/%4/%5/%6/%7] %8")
                     .arg(ProjectCheck::severityName(finding.severity), QString::fromStdString(finding.code),
                          QString::fromStdString(finding.location.pageId),
                          QString::fromStdString(finding.location.elementId),
                          QString::fromStdString(finding.location.state),
                          QString::fromStdString(finding.location.action),
                          QString::fromStdString(finding.location.file), QString::fromStdString(finding.message));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the struct in a QVariant. The macro has to stand outside
// any namespace and before the first use of the type.
Q_DECLARE_METATYPE(Expected)

void ProjectCheckTest::cleanProjectHasNoFinding()
{
    // The project's own font provides the family a style names.
    QTemporaryDir folder;
    Json document = cleanProject();
    // Lower case on purpose: the font has to match the family without regard to case.
    document["pages"][0]["elements"][0]["states"]["0"]["font-family"] = "dejavu sans";
    TestUtil::writeFile(folder.filePath("p.tpxproj"), QByteArray::fromStdString(document.dump()));
    // QFile::copy does not create folders, so the target folder must exist first.
    QVERIFY(QDir().mkpath(folder.filePath("fonts")));
    // value(0) of an empty list is an empty path, for which the copy fails, so missing test fonts
    // show up here. The copy's name, sans.ttf, does not spell out the family, which therefore has
    // to come from the font itself.
    QVERIFY(QFile::copy(TestFonts::files().value(0), folder.filePath("fonts/sans.ttf")));
    const std::vector<Finding> findings = check(folder.filePath("p.tpxproj"));
    QVERIFY2(findings.empty(), qPrintable(describe(findings)));
}

void ProjectCheckTest::oneMistakeOneFinding_data()
{
    // A JSON merge patch joins objects key by key, replaces arrays whole and removes a key whose
    // new value is null. A row that touches "pages" must therefore bring a complete page list.
    QTest::addColumn<QByteArray>("patch");     // merged into the clean project
    QTest::addColumn<QByteArray>("files");     // "path=content;..." beside the project
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<Expected>("expected");
    const Severity E = Severity::Error;
    const Severity W = Severity::Warning;
    // The main page with these elements besides its button.
    auto mainWith = [](const char* elements) {
        // The patch replaces the whole page list, so the button and the sub-page are repeated
        // here; without them the rows would report more than their own mistake. The comma is
        // written only when there are extra elements, which keeps the JSON valid.
        return QByteArray(R"({"pages": [{"id": "main", "name": "Main", "elements": [
          {"id": "b1", "states": {"0": {}}, "action1": [{"property": "SHOW_SUBPAGE", "value": "popup"}]})")
               + (elements[0] ? "," : "") + elements + R"(]},
          {"id": "popup", "name": "SubPage Popup", "elements": [
            {"id": "close", "action1": [{"property": "HIDE_SUBPAGE", "value": "popup"}]}]}]})";
    };
    // A default QSize is -1 x -1 and not valid, which the test reads as "set no screen".
    const QSize none;

    QTest::newRow("picture missing")
        << mainWith(R"({"id": "pic", "states": {"0": {"image": "images/nope.png"}}})") << QByteArray() << none
        << Expected{E, "picture-missing", "main", "pic", "0", "", "images/nope.png"};
    // The raw string holds a JSON escape and the expected value a C++ escape; both mean one
    // backslash. The finding must quote the path as the project wrote it, and name state 2, not
    // the intact state 0.
    QTest::newRow("icon picture missing")
        << mainWith(R"({"id": "pic", "states": {"0": {}, "2": {"icon": "icons\\gone.PNG"}}})") << QByteArray() << none
        << Expected{E, "picture-missing", "main", "pic", "2", "", "icons\\gone.PNG"};
    // The file exists this time, so the finding must be about its content and not about a missing
    // picture.
    QTest::newRow("picture does not decode")
        << mainWith(R"({"id": "pic", "states": {"0": {"image": "images/bad.png"}}})")
        << QByteArray("images/bad.png=not a picture") << none
        << Expected{E, "picture-undecodable", "main", "pic", "0", "", "images/bad.png"};
    // The picture belongs to the page itself, so the element and state parts stay empty. HUGE is
    // swapped for the oversized header when the file is written.
    QTest::newRow("picture past the decode limit")
        << QByteArray(R"({"pages": [{"id": "main", "background_image": "images/huge.bmp", "elements": [
             {"id": "b1", "action1": [{"property": "SHOW_SUBPAGE", "value": "popup"}]}]},
             {"id": "popup", "is_subpage": true}]})")
        << QByteArray("images/huge.bmp=HUGE") << none << Expected{E, "picture-too-large", "main", "", "", "", "images/huge.bmp"};
    QTest::newRow("listed font missing")
        << QByteArray(R"({"fonts": ["fonts/nope.ttf"]})") << QByteArray() << none
        << Expected{E, "font-missing", "", "", "", "", "fonts/nope.ttf"};
    // The project does not list this file: lying in the fonts folder is enough for it to be
    // checked. Nothing follows the equals sign, so the file is empty.
    QTest::newRow("font refused")
        << QByteArray("{}") << QByteArray("fonts/empty.ttf=") << none
        << Expected{E, "font-refused", "", "", "", "", "fonts/empty.ttf"};
    // The file is a working font; it is refused for the family it brings, which the player already
    // has.
    QTest::newRow("project font with a built-in family's name")
        << QByteArray("{}") << QByteArray("fonts/MyTahoma.ttf=TAHOMA") << none
        << Expected{E, "font-refused", "", "", "", "", "fonts/MyTahoma.ttf"};
    // The family stands under "icon-family" here, a different key from the clean project's
    // "icon-font-family", so the row also proves that this key is read.
    QTest::newRow("built-in family without its file")
        << mainWith(R"({"id": "t", "states": {"0": {"icon": "e001", "icon-family": "Pictonic Icons"}}})") << QByteArray()
        << none << Expected{W, "font-family-unknown", "main", "t", "0", "", ""};
    QTest::newRow("font family nobody provides")
        << mainWith(R"({"id": "t", "states": {"0": {"text": "x", "font-family": "No Such Family"}}})") << QByteArray()
        << none << Expected{W, "font-family-unknown", "main", "t", "0", "", ""};
    QTest::newRow("SHOW of a page that does not exist")
        << mainWith(R"({"id": "go", "action0": [{"property": "SHOW", "value": "nowhere"}]})") << QByteArray() << none
        << Expected{E, "target-missing", "main", "go", "", "action0[0]", ""};
    // The location follows the nesting: the condition is entry 0 of action1, and the hide comes
    // second among its children, behind the delay, hence children[1].
    QTest::newRow("HIDE_SUBPAGE inside a condition, of nothing")
        << mainWith(R"({"id": "go", "action1": [{"type": "CONDITION", "children": [{"property": "DELAY", "value": "10"},
             {"property": "HIDE_SUBPAGE", "value": "ghost"}]}]})")
        << QByteArray() << none << Expected{E, "target-missing", "main", "go", "", "action1[0].children[1]", ""};
    // The target exists, so this is a warning about its kind and not a missing target. It is
    // reported at the action, not at the page.
    QTest::newRow("a page opened as a sub-page")
        << QByteArray(R"({"pages": [{"id": "main", "elements": [
             {"id": "b1", "action1": [{"property": "SHOW_SUBPAGE", "value": "Other"}]}]},
             {"id": "other", "name": "Other", "elements": [{"id": "x", "action1": [{"property": "SHOW", "value": "main"}]}]}]})")
        << QByteArray() << none << Expected{W, "target-kind", "main", "b1", "", "action1[0]", ""};
    QTest::newRow("a page hidden as a sub-page")
        << QByteArray(R"({"pages": [{"id": "main", "elements": [
             {"id": "b1", "action1": [{"property": "HIDE", "value": "other"}]}]},
             {"id": "other", "link_id": "12"}]})")
        << QByteArray() << none << Expected{W, "target-kind", "main", "b1", "", "action1[0]", ""};
    // The lost page has no id, so the finding has to name it by its name.
    QTest::newRow("page no one reaches")
        << QByteArray(R"({"pages": [{"id": "main", "elements": [
             {"id": "b1", "action1": [{"property": "SHOW_SUBPAGE", "value": "popup"}]}]},
             {"id": "popup", "is_subpage": true}, {"name": "Lost"}]})")
        << QByteArray() << none << Expected{W, "page-unreachable", "Lost", "", "", "", ""};
    QTest::newRow("viewport of a missing page")
        << mainWith(R"({"id": "view", "type": "scrolling", "attributes": {"SubPage Show": "nope"}})") << QByteArray()
        << none << Expected{E, "viewport-missing", "main", "view", "", "", ""};
    // An element without an id is named by its position: #1.0 is the first child of the second
    // element, since the button takes index 0. The page is named "Main" here while its id is
    // "main", and both mean the same page.
    QTest::newRow("viewport of its own page")
        << mainWith(R"({"children": [{"type": "scrolling", "attributes": {"SubPage Show": "Main"}}]})") << QByteArray()
        << none << Expected{E, "viewport-self", "main", "#1.0", "", "", ""};
    // Two elements share the id, yet one finding is expected, not one for each of them.
    QTest::newRow("duplicate element id")
        << mainWith(R"({"id": "b1", "states": {"0": {}}})") << QByteArray() << none
        << Expected{E, "element-id-duplicate", "main", "b1", "", "", ""};
    // "50" and "50px" must count as the same number. The finding is about the slider as a whole,
    // so it names no state, and the empty state 1 adds nothing.
    QTest::newRow("slider with equal limits")
        << mainWith(R"({"id": "s", "type": "slider", "states": {"0": {"slider-up-limit": "50", "slider-down-limit": "50px"}, "1": {}}})")
        << QByteArray() << none << Expected{E, "slider-limits", "main", "s", "", "", ""};
    // Inverted limits still span a range, so they get a warning where equal limits get an error.
    QTest::newRow("slider with inverted limits")
        << mainWith(R"({"id": "s", "type": "slider", "states": {"0": {"slider-up-limit": "0", "slider-down-limit": "100"}}})")
        << QByteArray() << none << Expected{W, "slider-limits", "main", "s", "", "", ""};
    // No lower limit is given. Counted from 0, steps of 3 reach 9 and then miss the upper limit of
    // 10.
    QTest::newRow("slider step that does not divide the range")
        << mainWith(R"({"id": "s", "type": "slider", "states": {"0": {"slider-up-limit": "10", "slider-step": "3"}}})")
        << QByteArray() << none << Expected{W, "slider-step", "main", "s", "", "", ""};
    QTest::newRow("stream with an unusable address")
        << mainWith(R"({"id": "cam", "type": "stream", "states": {"0": {"stream-url": "camera one"}}})") << QByteArray()
        << none << Expected{E, "stream-address", "main", "cam", "0", "", ""};
    // A missing address is a warning on the element; the unusable address above is an error on the
    // state that holds it.
    QTest::newRow("stream without an address")
        << mainWith(R"({"id": "cam", "type": "stream", "states": {"0": {}}})") << QByteArray() << none
        << Expected{W, "stream-address", "main", "cam", "", "", ""};
    // A link id of blanks counts as none.
    QTest::newRow("feedback type without link id")
        << mainWith(R"({"id": "fb", "attributes": {"Type Feedback": "LinkID", "LinkID": "  "}})") << QByteArray() << none
        << Expected{E, "feedback-no-link-id", "main", "fb", "", "", ""};
    // " 7" and "7" must be taken as the same link id. The single finding sits on the first of the
    // two elements.
    QTest::newRow("link id shared by disagreeing feedback types")
        << mainWith(R"({"id": "a", "attributes": {"LinkID": "7"}},
                       {"id": "c", "attributes": {"LinkID": " 7", "Type Feedback": "LinkID"}})")
        << QByteArray() << none << Expected{W, "link-id-feedback-mixed", "main", "a", "", "", ""};
    QTest::newRow("action aimed at no element")
        << mainWith(R"({"id": "go", "action1": [{"property": "text", "target": "ghost", "value": "x"}]})") << QByteArray()
        << none << Expected{E, "action-target-missing", "main", "go", "", "action1[0]", ""};
    // null in a merge patch deletes the key, so the project has no address at all.
    QTest::newRow("controller address missing")
        << QByteArray(R"({"websocket_url": null})") << QByteArray() << none
        << Expected{W, "controller-address", "", "", "", "", ""};
    QTest::newRow("controller address not ws://")
        << QByteArray(R"({"websocket_url": "wss://controller:9000"})") << QByteArray() << none
        << Expected{E, "controller-address", "", "", "", "", ""};
    QTest::newRow("panel number that is no number")
        << QByteArray(R"({"websocket_url": "ws://10.0.0.2", "panel_id": "A"})") << QByteArray() << none
        << Expected{W, "controller-address", "", "", "", "", ""};
    // The height is given as text and the width stays a number; one unusable side is enough for
    // the warning.
    QTest::newRow("design size missing")
        << QByteArray(R"({"global_height": "600"})") << QByteArray() << none
        << Expected{W, "design-size", "", "", "", "", ""};
    // Scaled to fit with its shape kept, 1024 x 600 grows by 1.8 to the full height of 1080 but
    // only to about 1843 pixels of width, which leaves some 77 pixels of the 1920 empty.
    QTest::newRow("bands on the screen")
        << QByteArray("{}") << QByteArray() << QSize(1920, 1080) << Expected{W, "screen-bands", "", "", "", "", ""};
    QTest::newRow("screensaver link id without time")
        << QByteArray(R"({"screensaver_link_id": "90"})") << QByteArray() << none
        << Expected{W, "screensaver", "", "", "", "", ""};
    // A time that is present but unreadable is an error, while the missing time in the row above
    // is a warning.
    QTest::newRow("screensaver time that is no number")
        << QByteArray(R"({"screensaver_link_id": "90", "screensaver_time": "2 min"})") << QByteArray() << none
        << Expected{E, "screensaver", "", "", "", "", ""};
    QTest::newRow("start page that names nothing")
        << QByteArray(R"({"start_page": "Mian"})") << QByteArray() << none
        << Expected{W, "start-page", "", "", "", "", ""};
}

void ProjectCheckTest::oneMistakeOneFinding()
{
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, files);
    QFETCH(QSize, screen);
    QFETCH(Expected, expected);
    QTemporaryDir folder;
    Json document = cleanProject();
    // Applied to a fresh copy of the clean project, so the rows cannot influence one another.
    document.merge_patch(Json::parse(patch.toStdString()));
    TestUtil::writeFile(folder.filePath("p.tpxproj"), QByteArray::fromStdString(document.dump()));
    // Splitting an empty text still gives one empty entry, which the loop skips.
    for (const QByteArray& file : files.split(';')) {
        if (file.isEmpty())
            continue;
        // Cut at the first equals sign, so a content may contain further ones, but no semicolon,
        // because that separates the files.
        const QByteArray name = file.left(file.indexOf('='));
        const QByteArray content = file.mid(file.indexOf('=') + 1);
        // Stand-ins for bytes a literal cannot hold: a picture header, and the
        // player's own Tahoma as a project font.
        TestUtil::writeFile(folder.filePath(QString::fromUtf8(name)),
                            content == "HUGE"     ? hugeBmpHeader()
                            : content == "TAHOMA" ? TestUtil::readFile(QStringLiteral(KRO_BINARY_DIR "/assets/fonts/TAHOMA.TTF"))
                                                  : content);
    }
    ProjectCheck::Options options;
    // Without a valid size the option keeps its default.
    if (screen.isValid())
        options.screen = screen;
    const std::vector<Finding> findings = check(folder.filePath("p.tpxproj"), options);
    // Returns on failure, so front() below is not reached with an empty list. The exact count also
    // proves that the mistake sets off no second check.
    QVERIFY2(findings.size() == 1, qPrintable(describe(findings)));
    const Finding& found = findings.front();
    QVERIFY2(found.severity == expected.severity, qPrintable(describe(findings)));
    QCOMPARE(found.code, expected.code);
    // A page is named by its id, or by its name when it has no id.
    QCOMPARE(found.location.pageId, expected.pageId);
    QCOMPARE(found.location.elementId, expected.elementId);
    QCOMPARE(found.location.state, expected.state);
    QCOMPARE(found.location.action, expected.action);
    QCOMPARE(found.location.file, expected.file);
    // The wording of a message is left open; it just must not be empty.
    QVERIFY(!found.message.empty());
}

void ProjectCheckTest::deepTreesGiveShortLocations()
{
    // 5,000 levels of unnamed elements with a broken slider at the bottom,
    // and a condition nested 5,000 deep around a SHOW of nothing: one
    // finding each, named by a path cut to its first and last levels.
    constexpr int kLevels = 5000;
    // Text is assembled directly, 5,000 openings and as many closings, with the broken slider in
    // the innermost list.
    QByteArray elements;
    for (int level = 0; level < kLevels; ++level)
        elements += R"({"children": [)";
    elements += R"({"type": "slider", "states": {"0": {"slider-up-limit": "1", "slider-down-limit": "1"}}})";
    for (int level = 0; level < kLevels; ++level)
        elements += "]}";
    QByteArray actions;
    for (int level = 0; level < kLevels; ++level)
        actions += R"({"type": "CONDITION", "children": [)";
    actions += R"({"property": "SHOW", "value": "nowhere"})";
    for (int level = 0; level < kLevels; ++level)
        actions += "]}";
    QTemporaryDir folder;
    // The actions hang on the page itself, next to its elements. The tail closes the action list,
    // the page, the page list and the project, in that order.
    TestUtil::writeFile(folder.filePath("p.tpxproj"),
                        R"({"global_width": 800, "global_height": 480, "websocket_url": "ws://127.0.0.1",
                            "pages": [{"id": "main", "elements": [)" + elements + R"(], "action1": [)" + actions + "]}]}");
    const std::vector<Finding> findings = check(folder.filePath("p.tpxproj"));
    QCOMPARE(findings.size(), std::size_t(2));
    // The order is part of the expectation: the finding for the page's own action comes before the
    // one for its elements.
    QCOMPARE(findings[0].code, std::string("target-missing"));
    std::string lastLevels;
    // The shortened path keeps three levels at the front and nine at the back. For the action, the
    // front is action1[0] and two children, and the ellipsis replaces the levels between.
    for (int level = 0; level < 9; ++level)
        lastLevels += ".children[0]";
    QCOMPARE(findings[0].location.action, "action1[0].children[0].children[0].\u2026" + lastLevels);
    QCOMPARE(findings[1].code, std::string("slider-limits"));
    // The same cut for an element path: three positions, the ellipsis, then nine more.
    QCOMPARE(findings[1].location.elementId, std::string("#0.0.0.\u2026.0.0.0.0.0.0.0.0.0"));
}

// A QCoreApplication is enough here; no window system is started.
QTEST_GUILESS_MAIN(ProjectCheckTest)
#include "project_check_test.moc"
