// Which command-line argument names the project to open.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "services/shell/launch_args.h"
#include "support/test_util.h"

class LaunchArgsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void projectPathFrom_data();
    void projectPathFrom();

private:
    QTemporaryDir* _dir = nullptr;
    QString _previousCwd;
};

void LaunchArgsTest::init()
{
    _dir = new QTemporaryDir;
    const QString root = _dir->path();
    TestUtil::writeFile(root + "/Show.VEDE", "x");
    TestUtil::writeFile(root + "/plain.tpxproj", "{}");
    TestUtil::writeFile(root + "/other/Elsewhere.ekro", "x");
    TestUtil::writeFile(root + "/notes.txt", "x");
    TestUtil::writeFile(root + "/-dash.vede", "x");
    QDir().mkpath(root + "/Folder.vede");
    _previousCwd = QDir::currentPath();
    QDir::setCurrent(root + "/other");
}

void LaunchArgsTest::cleanup()
{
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
    QTest::newRow("relative name of a file that lives elsewhere") << QStringList{"Show.VEDE"} << "";
    QTest::newRow("relative with parent part") << QStringList{"../Show.VEDE"} << "@/Show.VEDE";
    QTest::newRow("quoted text starting with a dash") << QStringList{"\"-dash.vede\"", "\"../-dash.vede\""} << "@/-dash.vede";
    QTest::newRow("option looking like a project") << QStringList{"-@/Show.VEDE"} << "";
    QTest::newRow("folder named like a project") << QStringList{"@/Folder.vede"} << "";
    QTest::newRow("other kind of file") << QStringList{"@/notes.txt"} << "";
    QTest::newRow("missing file") << QStringList{"@/Missing.vede"} << "";
    QTest::newRow("first of two projects") << QStringList{"@/plain.tpxproj", "@/Show.VEDE"} << "@/plain.tpxproj";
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
    QCOMPARE(result.value_or(QString()), expected);
}

QTEST_GUILESS_MAIN(LaunchArgsTest)
#include "launch_args_test.moc"
