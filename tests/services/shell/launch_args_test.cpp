// Which command-line argument names the project to open.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "common/player_version.h"
#include "services/shell/launch_args.h"
#include "support/test_util.h"

// Checks what LaunchArgs reads from a command line: the project to open, the options it does not
// know, the toolkit options to hand on, and the help or version text. Finding a project depends on
// real files and on the current folder, so init() builds a small tree and moves into its "other"
// folder, and cleanup() undoes both. The two run around every data row, so no row sees another's
// files. The project rows have "@" replaced by the tree's root, while the option and text rows are
// passed on as written.
class LaunchArgsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void projectPathFrom_data();
    void projectPathFrom();
    void unknownAndToolkitOptions_data();
    void unknownAndToolkitOptions();
    void informationText_data();
    void informationText();

private:
    // Owned by the test: made in init() and deleted in cleanup(), so it is valid only while a test
    // function runs.
    QTemporaryDir* _dir = nullptr;
    QString _previousCwd;
};

void LaunchArgsTest::init()
{
    _dir = new QTemporaryDir;
    const QString root = _dir->path();
    // The names are chosen for their traps: capitals in the extension, a project in a subfolder, a
    // file of another kind, a leading dash, and further down a folder with a project's extension.
    TestUtil::writeFile(root + "/Show.VEDE", "x");
    TestUtil::writeFile(root + "/plain.tpxproj", "{}");
    TestUtil::writeFile(root + "/other/Elsewhere.ekro", "x");
    TestUtil::writeFile(root + "/notes.txt", "x");
    TestUtil::writeFile(root + "/-dash.vede", "x");
    QDir().mkpath(root + "/Folder.vede");
    // The current folder belongs to the whole process, so it is noted before the move and restored
    // afterwards.
    _previousCwd = QDir::currentPath();
    QDir::setCurrent(root + "/other");
}

void LaunchArgsTest::cleanup()
{
    // Step out first: some systems refuse to remove a folder that is still the current one.
    QDir::setCurrent(_previousCwd);
    delete _dir;
    _dir = nullptr;
}

void LaunchArgsTest::projectPathFrom_data()
{
    // "@" stands for the temporary root; the current folder is @/other.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // empty: absent
    QTest::newRow("option then quoted absolute path, capital extension")
        << QStringList{"--fullscreen", "\"@/Show.VEDE\""} << "@/Show.VEDE";
    QTest::newRow("blanks around and dot parts folded") << QStringList{"  @/other/../plain.tpxproj  "} << "@/plain.tpxproj";
    QTest::newRow("relative to the current folder") << QStringList{"Elsewhere.ekro"} << "@/other/Elsewhere.ekro";
    // The relative name resolves to @/other/Show.VEDE, which does not exist. The file of that name
    // one level up must not be found instead.
    QTest::newRow("relative name of a file that lives elsewhere") << QStringList{"Show.VEDE"} << "";
    QTest::newRow("relative with parent part") << QStringList{"../Show.VEDE"} << "@/Show.VEDE";
    // The opening quote keeps both arguments from counting as options. The first resolves to
    // @/other/-dash.vede, which is missing, so the search goes on, and the second reaches the file
    // in the root.
    QTest::newRow("quoted text starting with a dash") << QStringList{"\"-dash.vede\"", "\"../-dash.vede\""} << "@/-dash.vede";
    QTest::newRow("option looking like a project") << QStringList{"-@/Show.VEDE"} << "";
    QTest::newRow("folder named like a project") << QStringList{"@/Folder.vede"} << "";
    QTest::newRow("other kind of file") << QStringList{"@/notes.txt"} << "";
    QTest::newRow("missing file") << QStringList{"@/Missing.vede"} << "";
    QTest::newRow("first of two projects") << QStringList{"@/plain.tpxproj", "@/Show.VEDE"} << "@/plain.tpxproj";
    // A single quote mark is both the first and the last character, so removing a pair of quotes
    // has to cope with a text one character long.
    QTest::newRow("lone quote and empty") << QStringList{"\"", "", "\"\"", "   "} << "";
    QTest::newRow("no arguments") << QStringList{} << "";
}

void LaunchArgsTest::projectPathFrom()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const QString root = _dir->path();
    for (QString& argument : arguments)
        argument.replace("@", root);
    expected.replace("@", root);
    const std::optional<QString> result = LaunchArgs::projectPathFrom(arguments);
    // An absent result is compared as empty text, which is how the rows write "no project".
    QCOMPARE(result.value_or(QString()), expected);
}

void LaunchArgsTest::unknownAndToolkitOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QStringList>("toolkit"); // handed to a helper process
    QTest::newRow("the player's options and a project")
        << QStringList{"--kiosk", "--fullscreen", "@/Show.VEDE"} << QStringList{} << QStringList{};
    // One wrong letter or one dash too few makes an option unknown, and the unknown ones are
    // reported in the order given.
    QTest::newRow("a mistyped option among known ones")
        << QStringList{"--kiosk", "--fulscreen", "-kiosk"} << QStringList{"--fulscreen", "-kiosk"} << QStringList{};
    // Both values start with a dash, yet each belongs to the option before it and is not reported.
    // Only -style is the toolkit's, so only that pair is handed on; --dump-project and its value
    // stay behind.
    QTest::newRow("an option's value is no option")
        << QStringList{"--dump-project", "-odd.vede", "-style", "-Basic"} << QStringList{} << QStringList{"-style", "-Basic"};
    // The debugger option is recognised, so it is not unknown, but it is left out of what the
    // helper process receives.
    QTest::newRow("the toolkit's own, as given on the command line")
        << QStringList{"-platform", "offscreen", "-reverse", "-qwindowgeometry", "800x480", "-qmljsdebugger=port:1"}
        << QStringList{} << QStringList{"-platform", "offscreen", "-reverse", "-qwindowgeometry", "800x480"};
    // The option is the last argument, so there is no value to take: it is handed on alone and
    // nothing is read past the end of the list.
    QTest::newRow("a toolkit option without its value, last")
        << QStringList{"--kiosk", "-display"} << QStringList{} << QStringList{"-display"};
    // Blanks around a known option are ignored, while an unknown one is reported with its quotes,
    // just as it was typed.
    QTest::newRow("quoted, and with blanks")
        << QStringList{"\"--nope\"", "  --kiosk  "} << QStringList{"\"--nope\""} << QStringList{};
    QTest::newRow("a lone dash and a double dash") << QStringList{"-", "--"} << QStringList{"-", "--"} << QStringList{};
    QTest::newRow("no options") << QStringList{"plain.tpxproj", ""} << QStringList{} << QStringList{};
}

void LaunchArgsTest::unknownAndToolkitOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, unknown);
    QFETCH(QStringList, toolkit);
    QCOMPARE(LaunchArgs::unknownOptions(arguments), unknown);
    QCOMPARE(LaunchArgs::toolkitArguments(arguments), toolkit);
}

void LaunchArgsTest::informationText_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // "usage", "version" or "" for absent
    QTest::newRow("--version") << QStringList{"--version"} << "version";
    QTest::newRow("--help after an option and a project") << QStringList{"--kiosk", "@/Show.VEDE", "--help"} << "usage";
    QTest::newRow("-h") << QStringList{"-h"} << "usage";
    // The order does not decide: --version stands first here and the usage text is still the
    // answer.
    QTest::newRow("help wins over version") << QStringList{"--version", "--help"} << "usage";
    // Near misses such as --versions and -help give no text, so the match is on the whole
    // argument.
    QTest::newRow("neither") << QStringList{"--kiosk", "--versions", "-help"} << "";
}

void LaunchArgsTest::informationText()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const std::optional<QString> text = LaunchArgs::informationText(arguments);
    if (expected.isEmpty()) {
        QVERIFY(!text);
    } else if (expected == "version") {
        // The whole text is compared, including the line break at its end.
        QCOMPARE(text.value_or(QString()), QStringLiteral("kro_e_player %1\n").arg(PlayerVersion::text()));
    } else {
        QVERIFY(text);
        QVERIFY2(text->startsWith("Usage: kro_e_player [OPTION]... [PROJECT]\n"), qPrintable(*text));
        // Every option the player knows is listed.
        for (const char* option : {"--fullscreen", "--kiosk", "--dump-project PATH", "--check PROJECT", "--help", "--version"})
            QVERIFY2(text->contains(QStringLiteral("\n  %1 ").arg(option)), option);
    }
}

QTEST_GUILESS_MAIN(LaunchArgsTest)
#include "launch_args_test.moc"
