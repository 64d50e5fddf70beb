// `kro_e_player --check` as a designer runs it: the demo checks clean, the
// exit code tells no error, errors and a project that does not load apart,
// the text is grouped by page, and a bundle's working folder beside it is
// left exactly as it was.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "support/bundle_util.h"
#include "support/test_util.h"

namespace {

// The macro has to be a string literal supplied by the build, since nothing here gives a fallback.
const QString kPlayer = QStringLiteral(KRO_PLAYER_EXE);
const QString kDemo = QStringLiteral(KRO_BINARY_DIR "/examples/demo.vede");

} // namespace

// Each test starts the built player as a separate process and judges it from outside, by its exit
// code, its standard output and the files left on disk.
class CheckCommandTest : public QObject {
    Q_OBJECT

private slots:
    void demoChecksClean();
    void exitCodes_data();
    void exitCodes();
    void textIsGroupedByPage();
    void bundleFolderIsLeftAlone();
};

void CheckCommandTest::demoChecksClean()
{
    const TestUtil::ProcessResult checked = TestUtil::run(kPlayer, {"--check", kDemo, "--json"});
    QVERIFY2(checked.exitCode == 0, checked.out.constData());
    // Output that is not valid JSON gives an empty object here, and value() then yields defaults.
    // "errors" would read as 0 and pass, so the "loaded" comparison is what catches it.
    const QJsonObject report = QJsonDocument::fromJson(checked.out).object();
    QCOMPARE(report.value("loaded").toBool(), true);
    QCOMPARE(report.value("errors").toInt(), 0);
    // The demo's texts use the DejaVu families of the system on purpose
    // (examples/README.md): those are its only warnings.
    QStringList warned;
    for (const QJsonValue& finding : report.value("findings").toArray()) {
        QCOMPARE(finding["code"].toString(), QStringLiteral("font-family-unknown"));
        // Takes the text between the first and the second double quote, which is where the message
        // names the family.
        warned << finding["message"].toString().section(QLatin1Char('"'), 1, 1);
    }
    // The lists are compared by position, so the order of the findings is taken out first. A
    // family reported twice still fails, and "themify" can be appended below because a lower-case
    // t sorts after a capital D.
    warned.sort();
    QStringList expected{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
    // A build without the npm icon fonts (KRO_FETCH_NPM_FONTS=OFF) lacks
    // themify, and the check says so.
    if (!QFile::exists(QStringLiteral(KRO_BINARY_DIR "/assets/fonts/themify.ttf")))
        expected << "themify";
    QCOMPARE(warned, expected);
}

void CheckCommandTest::exitCodes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("exitCode");
    // Naming neither a controller nor a design size costs warnings, and those leave the exit code
    // at 0.
    QTest::newRow("warnings only")
        << QByteArray(R"({"pages": [{"id": "p0"}]})") << 0;
    QTest::newRow("an error")
        << QByteArray(R"({"pages": [{"id": "p0", "action1": [{"property": "SHOW", "value": "p9"}]}]})") << 1;
    QTest::newRow("not JSON") << QByteArray(R"({"pages": [)") << 2;
    // Well-formed JSON, but a project must be an object at the top level.
    QTest::newRow("not an object") << QByteArray(R"([1, 2])") << 2;
}

void CheckCommandTest::exitCodes()
{
    QFETCH(QByteArray, document);
    QFETCH(int, exitCode);
    QTemporaryDir folder;
    TestUtil::writeFile(folder.filePath("p.tpxproj"), document);
    const TestUtil::ProcessResult checked = TestUtil::run(kPlayer, {"--check", folder.filePath("p.tpxproj"), "--json"});
    QCOMPARE(checked.exitCode, exitCode);
    const QJsonObject report = QJsonDocument::fromJson(checked.out).object();
    QCOMPARE(report.value("loaded").toBool(), exitCode != 2);
    // A failed load has to give its reason; a loaded project has to count errors exactly when the
    // exit code is 1.
    if (exitCode == 2)
        QVERIFY(!report.value("error").toString().isEmpty());
    else
        QCOMPARE(report.value("errors").toInt() > 0, exitCode == 1);
}

void CheckCommandTest::textIsGroupedByPage()
{
    QTemporaryDir folder;
    // One error at project level and one on each page. The design size equals the --screen value,
    // so no bands are reported, and the summary line below can demand 0 warnings.
    TestUtil::writeFile(folder.filePath("p.tpxproj"), R"({
      "websocket_url": "http://panel", "global_width": 800, "global_height": 480,
      "pages": [
        {"id": "p0", "name": "Home", "elements": [
          {"id": "go", "action1": [{"property": "SHOW", "value": "Kitchen"}]}]},
        {"id": "p1", "link_id": "3", "elements": [
          {"id": "s", "type": "slider", "states": {"0": {"slider-up-limit": "5", "slider-down-limit": "5"}}}]}]})");
    const TestUtil::ProcessResult checked =
        TestUtil::run(kPlayer, {"--check", folder.filePath("p.tpxproj"), "--screen", "800x480"});
    QCOMPARE(checked.exitCode, 1);
    const QList<QByteArray> lines = checked.out.trimmed().split('\n');
    // One summary line, three group headings and three findings. A failure returns here, so the
    // indexes below stay in range.
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines[0].endsWith("p.tpxproj: 3 errors, 0 warnings"), checked.out.constData());
    QCOMPARE(lines[1], QByteArray("project"));
    QVERIFY2(lines[2].startsWith("  error    websocket_url \"http://panel\" is not a ws:// address"), lines[2].constData());
    QCOMPARE(lines[3], QByteArray("page \"p0\" (Home)"));
    QVERIFY2(lines[4].startsWith("  error    element go, action1[0]: SHOW \"Kitchen\": no page"), lines[4].constData());
    // This page has no name, so its heading lacks the parenthesis that p0 gets.
    QCOMPARE(lines[5], QByteArray("page \"p1\""));
    QVERIFY2(lines[6].contains("element s: the slider's limits are equal (5)"), lines[6].constData());
    // The screen size is checked too.
    QCOMPARE(TestUtil::run(kPlayer, {"--check", folder.filePath("p.tpxproj"), "--screen", "wide"}).exitCode, 2);
}

void CheckCommandTest::bundleFolderIsLeftAlone()
{
    QTemporaryDir folder;
    TestUtil::writeFile(folder.filePath("stage/project.json"), R"({"pages": [{"id": "p0",
        "elements": [{"id": "b", "states": {"0": {"image": "images/gone.png"}}}]}]})");
    const QString bundle = folder.filePath("Lobby.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, folder.filePath("stage")));
    // What a running player unpacked there earlier.
    TestUtil::writeFile(folder.filePath("Lobby_workspace/project.json"), "in use");
    const TestUtil::ProcessResult checked = TestUtil::run(kPlayer, {"--check", bundle, "--json"});
    QCOMPARE(checked.exitCode, 1);
    const QJsonArray findings = QJsonDocument::fromJson(checked.out).object().value("findings").toArray();
    // The bare project also draws warnings, so the expected finding is searched for instead of
    // being taken from a fixed position.
    bool missing = false;
    for (const QJsonValue& finding : findings)
        missing = missing || (finding["code"] == "picture-missing" && finding["file"] == "images/gone.png");
    QVERIFY2(missing, checked.out.constData());
    QCOMPARE(TestUtil::readFile(folder.filePath("Lobby_workspace/project.json")), QByteArray("in use"));
    // entryList sorts by name by default. The exact list shows that the check neither removed the
    // folder nor left one of its own behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"Lobby.vede", "Lobby_workspace", "stage"}));
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CheckCommandTest)
#include "check_command_test.moc"
