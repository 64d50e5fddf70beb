// What the start screen's Open button makes of the file the dialog hands
// over: a project path, a notice, or nothing at all.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "services/project/project_loader.h"
#include "services/shell/pick_project_file.h"
#include "support/test_util.h"

class PickProjectFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void outcomes_data();
    void outcomes();
    void aFileWithoutALocalPathGetsItsPlacePrepared();
    void thePanelDialogListsEveryLetterCase();
};

void PickProjectFileTest::outcomes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("outcome");

    // outcome: "ok" (closes with the absolute path), "unsupported" (the
    // notice), "cancelled" (nothing).
    QTest::newRow("bundle") << "Lobby.vede" << true << "ok";
    QTest::newRow("ekro in capitals") << "Lobby.EKRO" << true << "ok";
    QTest::newRow("plain project") << "Hall.tpxproj" << true << "ok";
    QTest::newRow("another kind") << "notes.txt" << true << "unsupported";
    QTest::newRow("a zip that is no bundle") << "archive.zip" << true << "unsupported";
    QTest::newRow("project name, no file") << "Gone.vede" << false << "unsupported";
    QTest::newRow("nothing chosen") << "" << false << "cancelled";
}

void PickProjectFileTest::outcomes()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, outcome);

    QTemporaryDir dir;
    std::optional<QUrl> picked;
    if (!name.isEmpty()) {
        const QString path = dir.filePath(name);
        if (exists)
            TestUtil::writeFile(path, "{}");
        picked = QUrl::fromLocalFile(path);
    }
    const PickProjectResult result = PickProjectFile::fromDialog(picked);
    if (outcome == "ok") {
        QVERIFY(!result.isCancelled());
        QCOMPARE(result.path(), std::optional<QString>(QFileInfo(dir.filePath(name)).absoluteFilePath()));
        QVERIFY(!result.message());
    } else if (outcome == "unsupported") {
        QVERIFY(!result.isCancelled());
        QVERIFY(!result.path());
        QCOMPARE(result.message(), std::optional<QString>("Неподдерживаемый файл. Нужен .vede, .ekro или .tpxproj"));
    } else {
        QVERIFY(result.isCancelled());
        QVERIFY(!result.path());
        QVERIFY(!result.message());
    }
}

void PickProjectFileTest::aFileWithoutALocalPathGetsItsPlacePrepared()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(documents + "/picked_projects").removeRecursively();
    // Only the contents could be handed over (no local file): the folder a
    // copy would go to is made, nothing is copied, and the user is told.
    const PickProjectResult result = PickProjectFile::fromDialog(QUrl("content://provider/documents/Remote.vede"));
    QCOMPARE(result.message(), std::optional<QString>(PickProjectFile::unsupportedMessage()));
    QVERIFY(QFileInfo(documents + "/picked_projects").isDir());
    QVERIFY(!QFileInfo::exists(documents + "/picked_projects/Remote.vede"));
}

void PickProjectFileTest::thePanelDialogListsEveryLetterCase()
{
    // The patterns as the panel's dialog lists a folder with them (without
    // regard to letter case): exactly the files the loader takes.
    QTemporaryDir dir;
    const QStringList names{"Mixed.Vede", "LOBBY.EKRO", "hall.TpxProj", "plain.vede", "notes.txt", "Hall.tpxproj.bak",
                            "vede", "archive.zip", "Lobby.ekro.txt"};
    QStringList projects;
    for (const QString& name : names) {
        TestUtil::writeFile(dir.filePath(name), "x");
        if (ProjectLoader::isPlayerProjectFile(name))
            projects.append(name);
    }
    QCOMPARE(projects.size(), 4);
    QStringList listed = QDir(dir.path()).entryList(PickProjectFile::patterns(), QDir::Files);
    listed.sort();
    projects.sort();
    QCOMPARE(listed, projects);
}

QTEST_GUILESS_MAIN(PickProjectFileTest)
#include "pick_project_file_test.moc"
