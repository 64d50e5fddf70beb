// The project files of the upload folder as the projects dialog lists and
// deletes them, on a real folder with files, folders and links.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "services/network/local_projects.h"
#include "support/task_util.h"
#include "support/test_util.h"

// Checks how project files are listed and deleted, each time on a fresh temporary tree with an
// upload folder and a sibling folder outside it. Qt Test calls init() before each test function
// and again before each data row, so a row may delete files without affecting the next. Most tests
// pass the folder explicitly to listNow() and removeNow(). The last test instead uses the default
// folder under the home directory, through list() and remove(), whose tasks are awaited.
class LocalProjectsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void listsProjectFilesByName();
    void aMissingFolderListsNothing();
    void removes_data();
    void removes();
    void theWorkingFolderGoesWithItsProject_data();
    void theWorkingFolderGoesWithItsProject();
    void theUploadFolderIsTheServersOne();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString _folder;
    QString _outside;
};

void LocalProjectsTest::init()
{
    // Assigning a new directory destroys the previous QTemporaryDir, which deletes its tree from
    // the disk.
    _dir = std::make_unique<QTemporaryDir>();
    _folder = _dir->filePath("uploads");
    _outside = _dir->filePath("elsewhere");
    QVERIFY(QDir().mkpath(_folder + "/sub"));
    QVERIFY(QDir().mkpath(_outside));
    // Only the first three names and .hidden.vede are expected in the listing. Road.vede.part ends
    // in another suffix, and sub/deep.vede is not directly in the folder.
    for (const char* name : {"b.vede", "A.ekro", "c.TPXPROJ", "readme.txt", ".hidden.vede", "Road.vede.part",
                             "sub/deep.vede"})
        TestUtil::writeFile(_folder + "/" + name, "x");
    TestUtil::writeFile(_outside + "/target.vede", "x");
    // A folder with a project's name, and links to a project file and to a
    // folder outside.
    QVERIFY(QDir().mkpath(_folder + "/folder.vede"));
    // The listing leaves this link out although its name fits, yet removeNow() accepts it and
    // deletes the link itself.
    QVERIFY(QFile::link(_outside + "/target.vede", _folder + "/link.vede"));
    QVERIFY(QFile::link(_outside, _folder + "/out"));
}

void LocalProjectsTest::listsProjectFilesByName()
{
    QStringList names;
    QStringList paths;
    for (const LocalProjectFile& file : LocalProjects::listNow(_folder)) {
        names << file.name;
        paths << file.path;
    }
    // Lower-case order: "." sorts before letters.
    QCOMPARE(names, (QStringList{".hidden.vede", "A.ekro", "b.vede", "c.TPXPROJ"}));
    // Index 1 is A.ekro, because names and paths are filled in the same order and .hidden.vede
    // comes first.
    QCOMPARE(paths.at(1), _folder + "/A.ekro");
}

void LocalProjectsTest::aMissingFolderListsNothing()
{
    QVERIFY(LocalProjects::listNow(_dir->filePath("nothing-here")).isEmpty());
    QVERIFY(LocalProjects::listNow(QString()).isEmpty());
}

void LocalProjectsTest::removes_data()
{
    // Relative to the temporary directory, not to the upload folder, so that rows can also name
    // its siblings.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("deleted");
    // A file or folder that must still exist afterwards; empty skips that check.
    QTest::addColumn<QString>("stays");
    QTest::newRow("a project file") << "uploads/b.vede" << true << "";
    QTest::newRow("in a subfolder") << "uploads/sub/deep.vede" << true << "";
    // Resolves to uploads/A.ekro, which is inside the folder, so ".." alone is no reason to
    // refuse.
    QTest::newRow("through ..") << "uploads/sub/../A.ekro" << true << "";
    QTest::newRow("not a project file") << "uploads/readme.txt" << false << "uploads/readme.txt";
    QTest::newRow("missing") << "uploads/gone.vede" << false << "";
    QTest::newRow("the folder itself") << "uploads" << false << "uploads/b.vede";
    QTest::newRow("a folder with a project's name") << "uploads/folder.vede" << false << "uploads/folder.vede";
    QTest::newRow("outside") << "elsewhere/target.vede" << false << "elsewhere/target.vede";
    QTest::newRow("out by ..") << "uploads/../elsewhere/target.vede" << false << "elsewhere/target.vede";
    // As text this path lies under uploads, but "out" is a link to elsewhere. Comparing the
    // unresolved strings would let it through.
    QTest::newRow("out through a linked folder") << "uploads/out/target.vede" << false << "elsewhere/target.vede";
    // "uploads-old" begins with "uploads", so a prefix comparison without the separator would take
    // it for the upload folder.
    QTest::newRow("a folder named like the upload folder")
        << "uploads-old/x.vede" << false << "";
#ifndef Q_OS_WIN
    QTest::newRow("another letter case is another folder") << "UPLOADS/b.vede" << false << "uploads/b.vede";
#endif
    // The link goes, the file it points to stays.
    QTest::newRow("a link to a project file") << "uploads/link.vede" << true << "elsewhere/target.vede";
}

void LocalProjectsTest::removes()
{
    QFETCH(QString, path);
    QFETCH(bool, deleted);
    QFETCH(QString, stays);
    // init() makes neither of these two sibling folders, so each row adds them before it deletes
    // anything.
    QVERIFY(QDir().mkpath(_dir->filePath("uploads-old")));
    TestUtil::writeFile(_dir->filePath("uploads-old/x.vede"), "x");
    QVERIFY(QDir().mkpath(_dir->filePath("UPLOADS")));
    TestUtil::writeFile(_dir->filePath("UPLOADS/b.vede"), "x");

    const QString full = _dir->filePath(path);
    QCOMPARE(LocalProjects::removeNow(_folder, full), deleted);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is
    // needed to notice a link left behind.
    if (deleted)
        QVERIFY(!QFileInfo::exists(full) && !QFileInfo(full).isSymLink());
    if (!stays.isEmpty())
        QVERIFY2(QFileInfo::exists(_dir->filePath(stays)), qPrintable(stays));
    QVERIFY(QFileInfo::exists(_dir->filePath("uploads-old/x.vede")));
}

void LocalProjectsTest::theWorkingFolderGoesWithItsProject_data()
{
    // Here both path and workspace are relative to the upload folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("asLink");
    // Tells whether the working folder goes; the project file itself must be gone in each row.
    QTest::addColumn<bool>("removed");
    QTest::newRow("the working folder") << "b.vede" << "b_workspace" << false << true;
    QTest::newRow("in a subfolder") << "sub/deep.vede" << "sub/deep_workspace" << false << true;
    // Only the last suffix is cut: x.y.ekro gives x.y_workspace, not x_workspace.
    QTest::newRow("a name with dots") << "x.y.ekro" << "x.y_workspace" << false << true;
    QTest::newRow("a link of that name") << "b.vede" << "b_workspace" << true << false;
    QTest::newRow("the full file name") << "b.vede" << "b.vede_workspace" << false << false;
    QTest::newRow("a longer name") << "b.vede" << "b_workspace2" << false << false;
#ifndef Q_OS_WIN
    QTest::newRow("another letter case") << "b.vede" << "B_workspace" << false << false;
#endif
    QTest::newRow("in another folder") << "b.vede" << "sub/b_workspace" << false << false;
    // gone.vede never exists, so nothing is deleted and the folder that matches its name has to
    // stay.
    QTest::newRow("a project that is not deleted") << "gone.vede" << "gone_workspace" << false << false;
}

void LocalProjectsTest::theWorkingFolderGoesWithItsProject()
{
    QFETCH(QString, path);
    QFETCH(QString, workspace);
    QFETCH(bool, asLink);
    QFETCH(bool, removed);
    TestUtil::writeFile(_folder + "/x.y.ekro", "x");
    const QString folder = _folder + "/" + workspace;
    if (asLink) {
        QVERIFY(QFile::link(_outside, folder));
    } else {
        // Unpacked files, a subfolder, and a link out that is removed, not followed.
        QVERIFY(QDir().mkpath(folder + "/images"));
        TestUtil::writeFile(folder + "/project.json", "{}");
        TestUtil::writeFile(folder + "/images/a.png", "x");
        QVERIFY(QFile::link(_outside, folder + "/images/out"));
    }
    LocalProjects::removeNow(_folder, _folder + "/" + path);
    QVERIFY(!QFileInfo::exists(_folder + "/" + path));
    // Counts as removed only when neither a folder nor a link of that name is left, even a
    // dangling link.
    QCOMPARE(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink(), removed);
    // The link row is left out because it never creates images/a.png.
    if (!removed && !asLink)
        QVERIFY(QFileInfo::exists(folder + "/images/a.png"));
    // Both the images/out link and the workspace link lead to this folder, so a deletion that
    // followed them would take this file.
    QVERIFY(QFileInfo::exists(_outside + "/target.vede"));
}

// Without a running FTP server the folder is where it would serve from, and
// nothing is created by listing it.
void LocalProjectsTest::theUploadFolderIsTheServersOne()
{
    const QString folder = LocalProjects::folder();
    QCOMPARE(folder, QDir::homePath() + "/.kro-e-player/ftp_uploads");
    QVERIFY(TaskUtil::await(LocalProjects::list()).isEmpty());
    // Needs a home directory without this folder at the start, and must come before mkpath() below
    // creates it.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QDir().mkpath(folder));
    TestUtil::writeFile(folder + "/Hall.vede", "x");
    const QList<LocalProjectFile> listed = TaskUtil::await(LocalProjects::list());
    QCOMPARE(listed, (QList<LocalProjectFile>{{folder + "/Hall.vede", "Hall.vede"}}));
    QVERIFY(TaskUtil::await(LocalProjects::remove(folder + "/Hall.vede")));
    // The first call has already deleted the file, so the same path now gives false.
    QVERIFY(!TaskUtil::await(LocalProjects::remove(folder + "/Hall.vede")));
}

QTEST_GUILESS_MAIN(LocalProjectsTest)
#include "local_projects_test.moc"
