// Names from outside cut to their last component, and whether a path is a
// regular file really inside a folder once every link is followed: real
// links, a real pipe and real folders in a temporary folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "common/file_names.h"

// Builds one tree of real files, folders, links and a pipe in a temporary folder, then asks
// FileNames about paths in it. Qt Test runs initTestCase once before the tables, so all rows share
// that tree and only read it. Rows name paths relative to the temporary folder, and at() makes
// them absolute just before the call. The lastComponent table works on plain text and needs none
// of the files.
class FileNamesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lastComponent_data();
    void lastComponent();
    void regularFileInside_data();
    void regularFileInside();

private:
    QString at(const QString& relative) const { return _dir.path() + QLatin1Char('/') + relative; }
    // Returns void because QVERIFY leaves the function with a bare return; a failure is recorded
    // there and ends only this helper.
    void write(const QString& relative)
    {
        QFile file(at(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    void link(const QString& target, const QString& relative)
    {
        // The target is stored as given, so a relative one is resolved from the folder that holds
        // the link: "Demo.vede" in up/Relative.vede means up/Demo.vede.
        QVERIFY2(QFile::link(target, at(relative)), qPrintable(relative));
    }

    QTemporaryDir _dir;
};

void FileNamesTest::initTestCase()
{
    QVERIFY(_dir.isValid());
    // up/ is the folder; out/ lies beside it.
    QVERIFY(QDir().mkpath(at("up/sub")));
    // A folder with a file's name, so that a check going by the ending alone would accept it.
    QVERIFY(QDir().mkpath(at("up/Folder.vede")));
    QVERIFY(QDir().mkpath(at("out")));
    // "upper" begins with "up", so comparing paths as bare text without a separator after the
    // folder would take its files for files inside up/.
    QVERIFY(QDir().mkpath(at("upper")));
    write("up/Demo.vede");
    write("up/sub/Deep.vede");
    write("out/Secret.vede");
    write("upper/Sibling.vede");
    link("Demo.vede", "up/Relative.vede");
    link("sub/Deep.vede", "up/IntoSub.vede");
    link(at("out/Secret.vede"), "up/Absolute.vede");
    link("../out/Secret.vede", "up/Up.vede");
    link("../upper/Sibling.vede", "up/Prefix.vede");
    link("Missing.vede", "up/Dangling.vede");
    link("Loop.vede", "up/Loop.vede");
    link(at("out"), "up/outlink");
    link("Folder.vede", "up/FolderLink.vede");
    // A pipe exists and has the right name but is no regular file. Opening one for reading
    // normally waits for a writer, so its kind has to be found without opening it.
    QCOMPARE(::mkfifo(QFile::encodeName(at("up/Pipe.vede")).constData(), 0600), 0);
    // The folder reached through a link of its own.
    link(at("up"), "uplink");
}

void FileNamesTest::lastComponent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare") << "Demo.vede" << "Demo.vede";
    QTest::newRow("slashes") << "/a/b/Demo.vede" << "Demo.vede";
    // Backslashes separate on every platform, also where they are legal in file names.
    QTest::newRow("backslashes") << "C:\\x\\Demo.vede" << "Demo.vede";
    QTest::newRow("mixed") << "a\\b/c\\Demo.vede" << "Demo.vede";
    // Nothing follows the last separator, so the result is empty and not "a". Callers have to
    // expect an empty name.
    QTest::newRow("trailing separator") << "a/" << "";
}

void FileNamesTest::lastComponent()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(FileNames::lastComponent(text), expected);
}

void FileNamesTest::regularFileInside_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("a file") << "up" << "up/Demo.vede" << true;
    QTest::newRow("in a subfolder") << "up" << "up/sub/Deep.vede" << true;
    QTest::newRow("a link to a file beside it") << "up" << "up/Relative.vede" << true;
    QTest::newRow("a link into a subfolder") << "up" << "up/IntoSub.vede" << true;
    QTest::newRow("the folder through a link") << "uplink" << "uplink/Demo.vede" << true;
    // Folder and file are spelled differently but lead to the same place, so both sides must be
    // resolved before they are compared.
    QTest::newRow("the folder through a link, the file by the real path") << "uplink" << "up/Demo.vede" << true;
    QTest::newRow("absolute link out") << "up" << "up/Absolute.vede" << false;
    QTest::newRow("relative link out") << "up" << "up/Up.vede" << false;
    QTest::newRow("a link to a folder whose name begins like it") << "up" << "up/Prefix.vede" << false;
    QTest::newRow("through a linked folder that leads out") << "up" << "up/outlink/Secret.vede" << false;
    // The text begins with the folder's path, yet ".." leads out of it again.
    QTest::newRow("dots that lead out") << "up" << "up/../out/Secret.vede" << false;
    QTest::newRow("dangling link") << "up" << "up/Dangling.vede" << false;
    QTest::newRow("link to itself") << "up" << "up/Loop.vede" << false;
    QTest::newRow("missing") << "up" << "up/Missing.vede" << false;
    QTest::newRow("a folder") << "up" << "up/Folder.vede" << false;
    QTest::newRow("a link to a folder") << "up" << "up/FolderLink.vede" << false;
    QTest::newRow("a pipe") << "up" << "up/Pipe.vede" << false;
    QTest::newRow("the folder itself") << "up" << "up" << false;
    QTest::newRow("outside") << "up" << "out/Secret.vede" << false;
    QTest::newRow("other letter case of the folder") << "UP" << "up/Demo.vede" << false;
    QTest::newRow("folder missing") << "nowhere" << "up/Demo.vede" << false;
    // Up to the NUL this is the path of an existing file. A system call would stop reading there
    // and find it, so the name must be refused before that.
    QTest::newRow("NUL in the name") << "up" << QString("up/Demo.vede") + QChar(0) << false;
}

void FileNamesTest::regularFileInside()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QCOMPARE(FileNames::isRegularFileInside(at(folder), at(path)), inside);
}

QTEST_GUILESS_MAIN(FileNamesTest)
#include "file_names_test.moc"
