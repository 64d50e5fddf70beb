// The project loader against bundles made by the real `zip` tool and by
// libzip, plain project files, and hostile input.

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "services/project/project_loader.h"
#include "services/project/project_loader_workspace.h"
#include "support/bundle_util.h"
#include "support/task_util.h"
#include "support/test_util.h"

using BundleUtil::Entry;

namespace {

// What one load yields, held as plain values so that a test can check a failure without a try
// block of its own. An empty error stands for success. After a failure the document keeps its
// default value, while progress still holds whatever was reported before the exception.
struct LoadResult {
    Json document;
    QList<double> progress;
    QString error;
    // Tells a project file that could not be found from one whose content was rejected;
    // missingProjectFile relies on the difference.
    bool fileSystemError = false;
};

// Runs the loader to its end and turns exceptions into fields of the result. Default limits suit
// the tests that do not care about space; failedBundlesLeaveNoWorkingFolder passes its own.
LoadResult load(const QString& path, ProjectExtractionLimits limits = {})
{
    LoadResult result;
    try {
        // The progress callback writes into the local result by reference, so the load has to be
        // over before this function returns; awaiting it here ensures that.
        result.document = TaskUtil::await(
            ProjectLoader::loadForEmulator(path, [&](double v) { result.progress.append(v); }, std::move(limits)));
    } catch (const ProjectFileSystemError& error) {
        // Handlers are tried from the top, so the narrower type stands before std::exception; only
        // this one sets the flag.
        result.error = QString::fromUtf8(error.what());
        result.fileSystemError = true;
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

// Paths are relative to the root and sorted, because a directory iterator promises no order and
// the tests compare whole lists. Hidden files are included, so strays cannot go unnoticed, but
// folders are not listed: an empty folder leaves no trace in the result.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Folders that old working folders were renamed to, waiting for deletion.
QStringList asideFolders(const QString& folder)
{
    // The Hidden filter matters: the renamed folders start with a dot, as in
    // .Show_workspace.removing-999999-1, and would otherwise be left out of the list, making the
    // checks for an empty list pass for no reason.
    return QDir(folder).entryList({"*.removing-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Sets the size that the central directory states for the entry `name`.
bool declareSize(QByteArray& bundle, const QByteArray& name, quint32 size)
{
    // Finds each central directory record by its signature and goes on searching 4 bytes later
    // when the name does not match. Local file headers have another signature, so they keep the
    // true size and only the central directory lies.
    for (qsizetype at = bundle.indexOf("PK\x01\x02"); at >= 0; at = bundle.indexOf("PK\x01\x02", at + 4)) {
        // The name length is a little-endian 16-bit field at offset 28. The casts to uchar stop
        // bytes above 0x7f from turning negative. For images/zeros.bin the bytes are 0x10 0x00,
        // which gives 16.
        const auto nameLength = quint16(uchar(bundle[at + 28]) | uchar(bundle[at + 29]) << 8);
        // The name follows the 46 fixed bytes of the record. Comparing exactly that many bytes
        // keeps a longer name with the same beginning from matching.
        if (bundle.mid(at + 46, nameLength) != name)
            continue;
        // The unpacked size is a little-endian 32-bit field at offset 24, written lowest byte
        // first: 1000 is 0x3e8 and becomes e8 03 00 00.
        for (int i = 0; i < 4; ++i)
            bundle[at + 24 + i] = char((size >> (8 * i)) & 0xff);
        return true;
    }
    // No record has this name, so the bundle is unchanged. Callers must check the result, or they
    // would go on to test an unaltered bundle.
    return false;
}

std::string str(const Json& document, const char* key)
{
    // A missing key reads as an empty string, so a comparison reports a failed test instead of
    // ending in an exception.
    return document.value(key, std::string());
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table of rows for the slot
// with the same name before it. Slots that need files create their own temporary folder, so no
// test depends on what another one left on disk.
class ProjectLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void recognisesProjectFileNames_data();
    void recognisesProjectFileNames();
    void reportsProgressInOrder();
    void unpacksRealZipBundles_data();
    void unpacksRealZipBundles();
    void reopeningReplacesTheWorkingFolder();
    void entriesLeavingTheWorkingFolderAreNotWritten();
    void missingProjectFile_data();
    void missingProjectFile();
    void badInputFailsCleanly_data();
    void badInputFailsCleanly();
    void damagedBundlesFailCleanly_data();
    void damagedBundlesFailCleanly();
    void failedBundlesLeaveNoWorkingFolder_data();
    void failedBundlesLeaveNoWorkingFolder();
    void headersThatDisagreeOnDetailsStillLoad_data();
    void headersThatDisagreeOnDetailsStillLoad();
    void runsThePassesInOrder();
    void normalizeOne_data();
    void normalizeOne();
    void parseMatchesPlainJsonParse_data();
    void parseMatchesPlainJsonParse();
    void veryLargeObjectsParse();
    void elementsNestedDeeplyStillLoad();
};

void ProjectLoaderTest::recognisesProjectFileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<bool>("project");
    QTest::newRow("vede") << "a/b.vede" << true << true;
    QTest::newRow("upper EKRO") << "C:\\x\\SHOW.EKRO" << true << true;
    QTest::newRow("tpxproj mixed case") << "p.TpxProj" << false << true;
    QTest::newRow("zip") << "p.zip" << false << false;
    QTest::newRow("vede inside name") << "p.vede.bak" << false << false;
    // A name that consists of nothing but the extension still counts, so the check must not
    // require a base name before the dot.
    QTest::newRow("bare extension") << ".vede" << true << true;
}

void ProjectLoaderTest::recognisesProjectFileNames()
{
    QFETCH(QString, path);
    QFETCH(bool, bundle);
    QFETCH(bool, project);
    QCOMPARE(ProjectLoader::isZipBundle(path), bundle);
    QCOMPARE(ProjectLoader::isPlayerProjectFile(path), project);
}

// Checks the exact sequence of progress values, first for a bundle and then for a plain project
// file, which has nothing to unpack and so reports fewer steps.
void ProjectLoaderTest::reportsProgressInOrder()
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Four.vede");
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()},
                                                 {"images/", {}},
                                                 {"images/a.png", "a"},
                                                 {"fonts/f.ttf", "f"},
                                                 {"icons/i.png", "i"}}));
    const LoadResult fromBundle = load(bundle);
    QVERIFY2(fromBundle.error.isEmpty(), qPrintable(fromBundle.error));
    // Unpacking covers 0.15 to 0.8 in equal steps, one for each file: 0.65 / 4 = 0.1625, hence
    // 0.3125, 0.475, 0.6375 and 0.8. The archive has five entries, but the folder entry images/
    // adds no step.
    const QList<double> expected{0.02, 0.05, 0.12, 0.15, 0.3125, 0.475, 0.6375, 0.8, 0.82, 0.88, 0.92, 1.0};
    // Comparing the sizes first ends the test on a mismatch, so the loop below cannot index past
    // the end of the reported list.
    QCOMPARE(fromBundle.progress.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(fromBundle.progress[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));

    const QString plain = dir.filePath("plain/Show.tpxproj");
    TestUtil::writeFile(plain, BundleUtil::minimalProjectJson());
    const LoadResult fromPlain = load(plain);
    QVERIFY2(fromPlain.error.isEmpty(), qPrintable(fromPlain.error));
    // The last three values are the same as for a bundle, because both kinds of project share the
    // steps after the file has been read.
    QCOMPARE(fromPlain.progress, (QList<double>{0.4, 0.88, 0.92, 1.0}));
    // A plain project has no working folder: its resources are looked up beside the file, so the
    // project path is the folder the file is in, and the bundle path is the file itself.
    QCOMPARE(str(fromPlain.document, "_project_path"), QDir(dir.filePath("plain")).absolutePath().toStdString());
    QCOMPARE(str(fromPlain.document, "_bundle_path"), plain.toStdString());
}

void ProjectLoaderTest::unpacksRealZipBundles_data()
{
    QTest::addColumn<QStringList>("zipOptions");
    QTest::addColumn<QString>("bundleName");
    QTest::addColumn<QString>("workspaceName");
    // Only the last extension is dropped to form the folder name, so the inner dot of Demo.Pack
    // survives.
    QTest::newRow("deflated") << QStringList{"-9"} << "Demo.Pack.vede" << "Demo.Pack_workspace";
    QTest::newRow("stored") << QStringList{"-0"} << "Stored.ekro" << "Stored_workspace";
    QTest::newRow("upper-case extension") << QStringList{} << "LOUD.VEDE" << "LOUD_workspace";
}

// Packs a staged folder with the zip tool, loads it, and checks three things: the files on disk,
// the image paths rewritten to absolute ones, and the keys that the loader adds.
void ProjectLoaderTest::unpacksRealZipBundles()
{
    QFETCH(QStringList, zipOptions);
    QFETCH(QString, bundleName);
    QFETCH(QString, workspaceName);
    QTemporaryDir dir;
    const QString stage = dir.filePath("stage");
    const QByteArray picture(70000, 'p');
    // In this raw string the two backslashes are a JSON escape for one, so the button image is
    // given as images\btn.png and has to be matched with a file unpacked under a forward slash.
    TestUtil::writeFile(stage + "/project.json",
                        R"({"pages":[{"id":"p","background_image":"images/deep/bg.png",
                            "elements":[{"id":"b","states":{"0":{"image":"images\\btn.png"}}}]}]})");
    TestUtil::writeFile(stage + "/images/deep/bg.png", picture);
    // A Windows-made bundle names its entries with backslashes.
    TestUtil::writeFile(stage + "/images\\btn.png", "btn");
    // An empty file several folders down shows that parent folders are created as needed and that
    // an entry without data still produces a file.
    TestUtil::writeFile(stage + "/resources/a/b/c/readme.txt", "");
    const QString bundle = dir.filePath(bundleName);
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage, zipOptions));

    const LoadResult result = load(bundle);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    const QString workspace = dir.filePath(workspaceName);
    QCOMPARE(str(result.document, "_project_path"), workspace.toStdString());
    // The entry named with a backslash has to arrive as btn.png inside images, not as a file whose
    // name contains a backslash.
    QCOMPARE(filesBelow(workspace),
             (QStringList{"images/btn.png", "images/deep/bg.png", "project.json", "resources/a/b/c/readme.txt"}));
    QCOMPARE(TestUtil::readFile(workspace + "/images/deep/bg.png"), picture);
    const Json& page = result.document["pages"][0];
    QCOMPARE(page["background_image"].get<std::string>(), (workspace + "/images/deep/bg.png").toStdString());
    QCOMPARE(page["elements"][0]["states"]["0"]["image"].get<std::string>(),
             (workspace + "/images/btn.png").toStdString());
    // The player's own keys come last, after the document's.
    const auto last = std::prev(result.document.end(), 2);
    // This depends on Json keeping insertion order. In a sorted map both keys would come before
    // "pages", since an underscore sorts ahead of lower-case letters.
    QCOMPARE(last.key(), std::string("_project_path"));
    QCOMPARE(std::next(last).key(), std::string("_bundle_path"));
}

// Loads the same bundle path four times, each time over a different leftover: nothing, a used
// working folder, one from an older bundle, and a link. The result must match the bundle alone
// each time.
void ProjectLoaderTest::reopeningReplacesTheWorkingFolder()
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Show.vede");
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()},
                                                 {"images/old.png", "old"},
                                                 {"images/keep.png", "keep"}}));
    QVERIFY(load(bundle).error.isEmpty());
    const QString workspace = dir.filePath("Show_workspace");
    // A file that is not in the bundle; it would survive if the loader merely unpacked over the
    // existing folder.
    TestUtil::writeFile(workspace + "/stray/left-behind.txt", "x");
    // What a player that ended while deleting an old working folder left.
    TestUtil::writeFile(dir.filePath(".Show_workspace.removing-999999-1/images/old.png"), "old");
    QVERIFY(load(bundle).error.isEmpty());
    // The new folder must be complete as soon as the load returns, even though the old one may
    // still be on its way out in the background.
    QCOMPARE(filesBelow(workspace), (QStringList{"images/keep.png", "images/old.png", "project.json"}));
    // Deletion runs in the background, so looking for renamed folders before it is done would give
    // a result that depends on timing. The wait also covers the folder planted above, which this
    // process did not create.
    TaskUtil::await(ProjectWorkspace::removalsDone());
    QCOMPARE(asideFolders(dir.path()), QStringList());

    // The new bundle drops old.png and changes the content of keep.png, so both a stale file and a
    // stale version of a file would show up.
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()},
                                                 {"images/keep.png", "kept"}}));
    QVERIFY(load(bundle).error.isEmpty());
    QCOMPARE(filesBelow(workspace), (QStringList{"images/keep.png", "project.json"}));
    QCOMPARE(TestUtil::readFile(workspace + "/images/keep.png"), QByteArray("kept"));

    // A working folder that is a link to somewhere else: the link goes, the
    // folder it points to is left alone.
    const QString elsewhere = dir.filePath("elsewhere");
    TestUtil::writeFile(elsewhere + "/precious.txt", "mine");
    // A link cannot be created where something already exists, so the real folder has to go first.
    QVERIFY(QDir(workspace).removeRecursively());
    QVERIFY(QFile::link(elsewhere, workspace));
    QVERIFY(load(bundle).error.isEmpty());
    QCOMPARE(TestUtil::readFile(elsewhere + "/precious.txt"), QByteArray("mine"));
    // The load must have put a real folder in place of the link; otherwise the entries would have
    // been unpacked into the folder it points to.
    QVERIFY(!QFileInfo(workspace).isSymLink());
    TaskUtil::await(ProjectWorkspace::removalsDone());
    QCOMPARE(asideFolders(dir.path()), QStringList());
}

// Entries that would land outside the working folder are skipped without failing the load, so the
// good entries of the same bundle still arrive.
void ProjectLoaderTest::entriesLeavingTheWorkingFolderAreNotWritten()
{
    QTemporaryDir dir;
    // The bundle sits two folders down so that a path climbing out of the working folder still
    // ends inside the temporary folder, where the listing at the end can see it. For example,
    // ../escaped1.txt would appear as inner/deeper/escaped1.txt.
    const QString bundleDir = dir.filePath("inner/deeper");
    QVERIFY(QDir().mkpath(bundleDir));
    const QString bundle = bundleDir + "/Evil.vede";
    // The last entry contains .. as well but resolves to images/fine.png inside the working
    // folder, so it must be written: what counts is where a path ends, not whether it has dots in
    // it.
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()},
                                                 {"../escaped1.txt", "x"},
                                                 {"..\\escaped2.txt", "x"},
                                                 {"images/../../escaped3.txt", "x"},
                                                 {dir.filePath("escaped4.txt"), "x"},
                                                 {"C:/escaped5.txt", "x"},
                                                 {"images/../images/fine.png", "fine"}}));
    const LoadResult result = load(bundle);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // The list covers the whole temporary folder and not only the workspace, so it fails on any
    // file written beside or above it.
    QCOMPARE(filesBelow(dir.path()), (QStringList{"inner/deeper/Evil.vede", "inner/deeper/Evil_workspace/images/fine.png",
                                                  "inner/deeper/Evil_workspace/project.json"}));
}

void ProjectLoaderTest::missingProjectFile_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<bool>("plain");
    // Only a project.json at the top of the archive counts; one in a sub-folder is not searched
    // for.
    QTest::newRow("project.json in a sub-folder")
        << QList<Entry>{{"show/project.json", BundleUtil::minimalProjectJson()}} << false;
    QTest::newRow("empty archive") << QList<Entry>{} << false;
    QTest::newRow("only folder entries") << QList<Entry>{{"images/", {}}, {"fonts\\", {}}} << false;
    // The entry project.json/x makes project.json a folder, so a check for mere existence would
    // wrongly accept it.
    QTest::newRow("project.json is a folder") << QList<Entry>{{"project.json/x", "{}"}} << false;
    QTest::newRow("plain file that does not exist") << QList<Entry>{} << true;
}

void ProjectLoaderTest::missingProjectFile()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(bool, plain);
    QTemporaryDir dir;
    QString path;
    QString expectedPath;
    if (plain) {
        path = dir.filePath("nowhere/Show.tpxproj");
        expectedPath = path;
    } else {
        path = dir.filePath("Show.vede");
        // The 22 bytes written instead are a lone end-of-central-directory record: 4 bytes of
        // signature and 18 zeros, which state that there are no entries. That is a valid ZIP
        // archive, so the load gets as far as looking for project.json.
        if (entries.isEmpty()) // libzip writes no file for an empty archive
            TestUtil::writeFile(path, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        else
            QVERIFY(BundleUtil::writeWithLibzip(path, entries));
        // For a bundle, the message names the place in the working folder where project.json
        // should have been, not the bundle itself.
        expectedPath = dir.filePath("Show_workspace/project.json");
    }
    const LoadResult result = load(path);
    QVERIFY(result.fileSystemError);
    QVERIFY2(result.error.contains("Project file not found"), qPrintable(result.error));
    QVERIFY2(result.error.contains(expectedPath), qPrintable(result.error));
}

// Each row pairs project text with a piece of the message it must cause. The first rows fail while
// the text is parsed; the last four are valid JSON whose structure is wrong.
void ProjectLoaderTest::badInputFailsCleanly_data()
{
    QTest::addColumn<QByteArray>("projectJson");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not UTF-8") << QByteArray("{\"pages\":[{\"name\":\"\xff\xfe\"}]}") << "not valid JSON";
    QTest::newRow("array at top") << QByteArray("[1,2]") << "JSON object";
    QTest::newRow("number at top") << QByteArray("123") << "JSON object";
    QTest::newRow("empty file") << QByteArray() << "not valid JSON";
    QTest::newRow("truncated") << QByteArray(R"({"pages":[{"id":"a")") << "not valid JSON";
    // The number is beyond the range of a double, about 1.8e308. The message has to quote it so
    // that it can be found in the file.
    QTest::newRow("number overflow") << QByteArray(R"({"global_width":1e400})") << "1e400";
    // The brackets balance, so this is well-formed JSON and only the nesting limit can reject it.
    // The next row does the same with objects.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << "nested deeper";
    QTest::newRow("deep objects") << QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray(100000, '}')
                                  << "nested deeper";
    // One byte over the limit, the smallest string that must be refused. Keys have the same limit,
    // which the next row checks.
    QTest::newRow("huge string") << "{\"text\":\"" + QByteArray(ProjectLoader::kMaxStringBytes + 1, 'a') + "\"}"
                                 << "longer than";
    QTest::newRow("huge key") << "{\"" + QByteArray(ProjectLoader::kMaxStringBytes + 1, 'k') + "\":1}"
                              << "longer than";
    QTest::newRow("pages not a list") << QByteArray(R"({"pages":{"id":"a"}})") << "\"pages\" is not a list";
    // The message names the list that holds the bad item, because the item itself has no key.
    QTest::newRow("page not a map") << QByteArray(R"({"pages":["a"]})") << "\"pages\" is not a map";
    QTest::newRow("elements not a list") << QByteArray(R"({"pages":[{"elements":3}]})") << "\"elements\" is not a list";
    QTest::newRow("children not a list")
        << QByteArray(R"({"pages":[{"elements":[{"children":"x"}]}]})") << "\"children\" is not a list";
}

// Feeds the same text in as a plain file and as project.json in a bundle, since both routes must
// end in the same message. If a load succeeds by mistake, the error is empty and cannot contain
// the expected text.
void ProjectLoaderTest::badInputFailsCleanly()
{
    QFETCH(QByteArray, projectJson);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString plain = dir.filePath("Bad.tpxproj");
    TestUtil::writeFile(plain, projectJson);
    const LoadResult fromPlain = load(plain);
    QVERIFY2(fromPlain.error.contains(expected), qPrintable(fromPlain.error.left(300)));

    const QString bundle = dir.filePath("Bad.vede");
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", projectJson}}));
    const LoadResult fromBundle = load(bundle);
    QVERIFY2(fromBundle.error.contains(expected), qPrintable(fromBundle.error.left(300)));
}

void ProjectLoaderTest::damagedBundlesFailCleanly_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a zip at all") << "garbage" << "not a valid ZIP archive";
    QTest::newRow("empty file") << "empty" << "not a valid ZIP archive";
    QTest::newRow("cut in half") << "truncate" << "not a valid ZIP archive";
    QTest::newRow("entry data corrupted") << "flip" << "damaged";
}

void ProjectLoaderTest::damagedBundlesFailCleanly()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Broken.vede");
    QByteArray payload;
    // Scattered numbers (0, 7919, 5831 and so on) pack poorly, so the deflated data stays long
    // enough for the bytes changed below to lie inside it. A run of equal bytes would shrink to
    // almost nothing.
    for (int i = 0; i < 5000; ++i)
        payload += QByteArray::number(i * 7919 % 10007) + ' ';
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", BundleUtil::minimalProjectJson()},
                                                 {"images/data.bin", payload}}));
    QByteArray bytes = TestUtil::readFile(bundle);
    if (damage == "garbage")
        bytes = QByteArray(4096, 'x');
    else if (damage == "empty")
        bytes.clear();
    else if (damage == "truncate")
        bytes.truncate(bytes.size() / 2);
    else if (damage == "flip") {
        // The deflated data of the second entry sits a little after its name.
        const qsizetype at = bytes.indexOf("images/data.bin") + 15 + 40;
        // An exclusive or with a mask that is not zero changes the byte whatever it was, so the
        // damage does not depend on how libzip packed the data.
        bytes[at] = char(bytes[at] ^ 0x5a);
        bytes[at + 1] = char(bytes[at + 1] ^ 0x5a);
    }
    TestUtil::writeFile(bundle, bytes);
    const LoadResult result = load(bundle);
    QVERIFY2(result.error.contains(expected), qPrintable(result.error));
}

void ProjectLoaderTest::failedBundlesLeaveNoWorkingFolder_data()
{
    // A bundle of 8 MiB of zeros (a few kilobytes packed), checked against
    // bounds made small for the test; "" expects the load to succeed.
    constexpr qint64 MiB = 1 << 20;
    QTest::addColumn<qint64>("maxUnpacked");
    QTest::addColumn<qint64>("freeBytes"); // -1: unknown
    QTest::addColumn<qint64>("margin");
    QTest::addColumn<QByteArray>("lieAbout");   // entry whose declared size is changed
    QTest::addColumn<quint32>("declared");
    QTest::addColumn<QByteArray>("projectJson");
    QTest::addColumn<QString>("expected");
    const QByteArray good = BundleUtil::minimalProjectJson();
    // The zeros and the small project file fit in 16 MiB, and also in the 64 - 4 = 60 MiB of
    // usable disk space.
    QTest::newRow("within every bound") << 16 * MiB << 64 * MiB << 4 * MiB << QByteArray() << 0u << good << "";
    QTest::newRow("an entry over the total") << 4 * MiB << qint64(-1) << 0LL << QByteArray() << 0u << good
                                             << "unpacks to more than 4194304 bytes (the entry images/zeros.bin";
    // The zeros alone fit in 8 MiB + 10 bytes, but not together with project.json, so the bound
    // has to apply to the running sum and not to each entry by itself.
    QTest::newRow("entries together over the total") << 8 * MiB + 10 << qint64(-1) << 0LL << QByteArray() << 0u << good
                                                     << "bytes up to the entry images/zeros.bin)";
    // 12 MiB free less a margin of 4 MiB leaves 8 MiB, which the zeros fill exactly, so
    // project.json tips it over. The total bound of 16 MiB is not reached, which leaves free space
    // as the only cause.
    QTest::newRow("more than the free space less the margin")
        << 16 * MiB << 12 * MiB << 4 * MiB << QByteArray() << 0u << good << "the disk has 12582912 bytes free";
    // 300 MiB is also over the total bound of 16 MiB, yet the message must be the one about the
    // project file, so that check has to come before the one on the total.
    QTest::newRow("project.json declares more than a project may hold")
        << 16 * MiB << qint64(-1) << 0LL << QByteArray("project.json") << 300u * 1024 * 1024 << good
        << "The project file is too large (314572800 bytes";
    // The declared 1000 bytes pass every check made in advance; the excess shows only while the
    // entry is being unpacked, so the bytes really produced must be counted too.
    QTest::newRow("an entry larger than it declares")
        << 16 * MiB << qint64(-1) << 0LL << QByteArray("images/zeros.bin") << 1000u << good
        << "images/zeros.bin is damaged (it holds more than the 1000 bytes it declares)";
    // Here the unpacking succeeds and the failure comes afterwards, when a complete working folder
    // already exists. It has to be removed all the same.
    QTest::newRow("a project that does not decode")
        << 16 * MiB << qint64(-1) << 0LL << QByteArray() << 0u << QByteArray("{\"pages\": [") << "not valid JSON";
}

// Checks that a failed load leaves neither the folder it was filling nor the one from an earlier
// load, and that a load within the bounds replaces the old folder.
void ProjectLoaderTest::failedBundlesLeaveNoWorkingFolder()
{
    QFETCH(qint64, maxUnpacked);
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, margin);
    QFETCH(QByteArray, lieAbout);
    QFETCH(quint32, declared);
    QFETCH(QByteArray, projectJson);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Bomb.vede");
    QVERIFY(BundleUtil::writeWithLibzip(bundle, {{"project.json", projectJson},
                                                 {"images/zeros.bin", QByteArray(8 << 20, '\0')}}));
    if (!lieAbout.isEmpty()) {
        QByteArray bytes = TestUtil::readFile(bundle);
        // Without this check a misspelt entry name would leave the bundle honest, and the row
        // would test nothing.
        QVERIFY(declareSize(bytes, lieAbout, declared));
        TestUtil::writeFile(bundle, bytes);
    }
    // A working folder from an earlier load, which the load replaces.
    const QString workspace = dir.filePath("Bomb_workspace");
    TestUtil::writeFile(workspace + "/images/old.png", "old");

    ProjectExtractionLimits limits;
    limits.maxUnpackedBytes = maxUnpacked;
    limits.freeSpaceMarginBytes = margin;
    QString askedFor;
    // Stands in for the real disk query so that the free space is the same on every machine, and
    // records the folder asked about. It refers to local variables, which is fine because load
    // returns only after the loader is done.
    limits.freeBytesAt = [&](const QString& folder) {
        askedFor = folder;
        return freeBytes;
    };
    const LoadResult result = load(bundle, limits);
    if (expected.isEmpty()) {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(askedFor, workspace);
        QCOMPARE(filesBelow(workspace), (QStringList{"images/zeros.bin", "project.json"}));
    } else {
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
        // The workspace path must be gone altogether, old.png included: a half-filled or outdated
        // folder could be mistaken for a good one.
        QVERIFY(!QFileInfo::exists(workspace));
    }
    // The old folder, and the failed one, are deleted in the background.
    TaskUtil::await(ProjectWorkspace::removalsDone());
    QCOMPARE(asideFolders(dir.path()), QStringList());
}

void ProjectLoaderTest::headersThatDisagreeOnDetailsStillLoad_data()
{
    // Offsets into a local file header; the central directory keeps the
    // original values. unzip accepts such archives, and so must the player.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("mask");
    QTest::newRow("modification time, lowest bit") << 10 << 0x01;
    QTest::newRow("modification date, a day bit") << 12 << 0x02;
}

// Changes a field in the local headers only, confirms that unzip accepts the result, and then
// expects the loader to accept it with the content intact.
void ProjectLoaderTest::headersThatDisagreeOnDetailsStillLoad()
{
    QFETCH(int, offset);
    QFETCH(int, mask);
    QTemporaryDir dir;
    const QString stage = dir.filePath("stage");
    const QByteArray picture = QByteArray("deflates well ").repeated(500);
    TestUtil::writeFile(stage + "/project.json", BundleUtil::minimalProjectJson());
    TestUtil::writeFile(stage + "/images/a.png", picture);
    const QString bundle = dir.filePath("Tool.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, stage));
    QByteArray bytes = TestUtil::readFile(bundle);
    int changed = 0;
    // Visits local file headers by their signature and flips the chosen bit in each one. The
    // central directory records have a different signature and are not touched.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        bytes[at + offset] = char(bytes[at + offset] ^ mask);
        ++changed;
    }
    // One header for project.json and one for the picture. Another count would mean that the
    // archive holds further entries, or that packed data happened to contain the signature and was
    // altered.
    QCOMPARE(changed, 2);
    TestUtil::writeFile(bundle, bytes);
    // Proves the premise of the test with an independent tool before the loader is judged; if
    // unzip refused the archive, a failing load would say nothing.
    const auto test = TestUtil::run("unzip", {"-t", bundle});
    QVERIFY2(test.exitCode == 0, test.out.constData());

    const LoadResult result = load(bundle);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(TestUtil::readFile(dir.filePath("Tool_workspace/images/a.png")), picture);
}

// One project is built so that the outcome shows the order of the passes: image paths first, then
// renumbering of states that start at "1", then the reset of elements without outside feedback.
void ProjectLoaderTest::runsThePassesInOrder()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("show/Show.tpxproj");
    TestUtil::writeFile(dir.filePath("show/images/btn.png"), "png");
    TestUtil::writeFile(project, R"({
      "start_page": "Main",
      "pages": [{
        "name": "Main",
        "elements": [
          {"id": "legacy", "type": "button", "current_state": "2",
           "attributes": {"Type Feedback": "LinkID"},
           "states": {"1": {"image": "images\\btn.png"}, "2": {"text": "Hello"}, "3": {}}},
          {"id": "local", "states": {"1": {}, "2": {}}, "current_state": "2",
           "children": [{"id": "child", "states": {"0": {}, "1": {}}, "current_state": "1"}]},
          {"id": "slider", "type": "slider", "current_state": "1",
           "attributes": {"Value": "40"},
           "states": {"0": {"slider-up-limit": "100"}, "1": {"slider-up-limit": "255"}, "All States": {}}}
        ]}]})");
    const LoadResult result = load(project);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    const Json& elements = result.document["pages"][0]["elements"];

    // Legacy numbering moved to "0".., and the path rewritten before that.
    const Json& legacy = elements[0];
    // States "1", "2", "3" become "0", "1", "2", and the current state moves with them from "2" to
    // "1". The LinkID feedback keeps this element out of the reset, so it stays at "1" and gets no
    // Value.
    QCOMPARE(legacy["current_state"].get<std::string>(), std::string("1"));
    QCOMPARE(legacy["states"]["0"]["image"].get<std::string>(), dir.filePath("show/images/btn.png").toStdString());
    QCOMPARE(legacy["states"]["1"]["text"].get<std::string>(), std::string("Hello"));
    QVERIFY(!legacy["attributes"].contains("Value"));

    // Migrated first ("2" -> "1"), then released by the local-feedback reset.
    const Json& local = elements[1];
    QCOMPARE(local["current_state"].get<std::string>(), std::string("0"));
    // The project gives this element no attributes at all, so the reset has to create them and not
    // just overwrite a value.
    QCOMPARE(local["attributes"]["Value"].get<std::string>(), std::string("0"));
    const Json& child = local["children"][0];
    // The child's states already start at "0" and are not renumbered. Its current state goes from
    // "1" to "0" by the reset alone, which shows that the reset reaches nested children.
    QCOMPARE(child["current_state"].get<std::string>(), std::string("0"));
    QCOMPARE(child["attributes"]["Value"].get<std::string>(), std::string("0"));

    // Slider: one range for every state, released, value kept.
    const Json& slider = elements[2];
    // The states began with 100 and 255 as their upper limits, and both must end with 255. "All
    // States" is no real state and must not be given a limit.
    QCOMPARE(slider["states"]["0"]["slider-up-limit"].get<std::string>(), std::string("255"));
    QCOMPARE(slider["states"]["1"]["slider-up-limit"].get<std::string>(), std::string("255"));
    QVERIFY(!slider["states"]["All States"].contains("slider-up-limit"));
    QCOMPARE(slider["current_state"].get<std::string>(), std::string("0"));
    // Unlike the button above, whose Value is set to "0", a slider keeps its stored position when
    // its state is released.
    QCOMPARE(slider["attributes"]["Value"].get<std::string>(), std::string("40"));
}

// The rows fall into two groups: text that names an existing file becomes an absolute path, and
// nearly everything else must come back unchanged, because the same function also sees labels,
// colours and URLs.
void ProjectLoaderTest::normalizeOne_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // "@" stands for the project folder
    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain text") << "Hello" << "Hello";
    QTest::newRow("colour") << "#ff00aa" << "#ff00aa";
    QTest::newRow("backslashes") << "images\\btn.png" << "@/images/btn.png";
    // The part from the known folder name onwards is kept and looked up in the project: C:/x/ is
    // dropped, and Images is matched with the images folder on disk.
    QTest::newRow("foreign absolute, folder found case-insensitively") << "C:/x/Images/btn.png" << "@/images/btn.png";
    QTest::newRow("folder name inside a word") << "myicons/star.png" << "@/icons/star.png";
    // The first candidate, images/star.png/icons/star.png, does not exist, so the search must go
    // on to the next folder name and find icons/star.png.
    QTest::newRow("second folder name tried") << "images/star.png/icons/star.png" << "@/icons/star.png";
    QTest::newRow("relative file in project folder") << "./top.txt" << "@/top.txt";
    QTest::newRow("missing resource stays") << "images/missing.png" << "images/missing.png";
    // An absolute path is tidied even when the file is missing, whereas the relative one in the
    // row before is returned as it was.
    QTest::newRow("absolute missing is normalised") << "/nowhere//a/../b.png" << "/nowhere/b.png";
    QTest::newRow("url stays") << "rtsp://10.0.0.5/live" << "rtsp://10.0.0.5/live";
    // The value is one backslash followed by uf015. Turning backslashes into slashes would destroy
    // the glyph, so the change may only be kept if it leads to a file.
    QTest::newRow("glyph notation \\u") << "\\uf015" << "\\uf015";
    QTest::newRow("glyph notation \\x") << "\\xe900" << "\\xe900";
    // This also begins with a backslash and an x, like the glyph in the row before, but it leads
    // to an existing file. The beginning alone therefore cannot decide.
    QTest::newRow("absolute with backslashes, found") << "\\x\\Images\\btn.png" << "@/images/btn.png";
    QTest::newRow("link to a file counts") << "icons/link.png" << "@/icons/link.png";
    QTest::newRow("link to a folder does not") << "icons/dirlink" << "icons/dirlink";
    QTest::newRow("folder does not") << "images" << "images";
    QTest::newRow("trailing slash") << "icons/star.png/" << "icons/star.png/";
}

void ProjectLoaderTest::normalizeOne()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString folder = dir.path();
    TestUtil::writeFile(folder + "/images/btn.png", "");
    TestUtil::writeFile(folder + "/icons/star.png", "");
    TestUtil::writeFile(folder + "/top.txt", "");
    QVERIFY(QFile::link(folder + "/top.txt", folder + "/icons/link.png"));
    QVERIFY(QFile::link(folder + "/images", folder + "/icons/dirlink"));
    // The temporary folder has a new name on each run, so the table uses a placeholder that is
    // filled in here. QFETCH made a local copy, so the table row itself is not changed.
    expected.replace("@", folder);
    QCOMPARE(QString::fromStdString(ProjectLoader::_normalizeOne(input.toStdString(), folder)), expected);
}

void ProjectLoaderTest::parseMatchesPlainJsonParse_data()
{
    QTest::addColumn<QByteArray>("text");
    // The last number is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one;
    // passing through a double would round it.
    QTest::newRow("scalars") << QByteArray(R"({"a":1,"b":-2,"c":1.5,"d":1e3,"e":true,"f":null,"g":"x","h":18446744073709551615})");
    QTest::newRow("order kept") << QByteArray(R"({"z":1,"a":2,"m":{"y":[1,{"b":2,"a":1}],"x":[]}})");
    // The last value wins but the key keeps its first place, so the result is {"a":3,"b":2}.
    QTest::newRow("duplicate keys") << QByteArray(R"({"a":1,"b":2,"a":3})");
    QString big = "{";
    // With i % 60, the keys k0 to k39 occur twice and k40 to k59 once; k5 then comes a third time
    // with a string. The object ends up with 60 keys.
    for (int i = 0; i < 100; ++i)
        big += QString("\"k%1\":%1,").arg(i % 60);
    big += "\"k5\":\"last\"}";
    QTest::newRow("duplicates in a large object") << big.toUtf8();
    QTest::newRow("unicode and escapes") << QByteArray(R"({"t":"\u00e9\ud83d\ude00\n","\u0041":"Ж"})");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}");
}

// Compares the project parser with the JSON library's own one. The dumped text shows the order of
// keys as well as their values, so a difference in either is caught.
void ProjectLoaderTest::parseMatchesPlainJsonParse()
{
    QFETCH(QByteArray, text);
    const Json ours = ProjectLoader::parseProjectJson(text);
    const Json reference = Json::parse(text.constData(), text.constData() + text.size());
    QCOMPARE(QString::fromStdString(ours.dump()), QString::fromStdString(reference.dump()));
}

void ProjectLoaderTest::veryLargeObjectsParse()
{
    // A plain ordered-map build would take minutes on this; it must not.
    QByteArray text = "{";
    const int count = 300000;
    for (int i = 0; i < count; ++i)
        text += "\"key" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // Repeats an early key at the very end, so that a shortcut for large objects has to handle
    // duplicates too, even when they are far apart.
    text += "\"key7\":\"again\"}";
    const Json parsed = ProjectLoader::parseProjectJson(text);
    QCOMPARE(parsed.size(), std::size_t(count));
    QCOMPARE(parsed["key7"].get<std::string>(), std::string("again"));
    // The repeated key keeps its place at index 7 with the new value, and the last member is still
    // the one numbered 299999. Appending the duplicate would break the checks on size and on the
    // last member.
    QCOMPARE(std::next(parsed.begin(), 7).key(), std::string("key7"));
    QCOMPARE(parsed.back().get<int>(), count - 1);
}

void ProjectLoaderTest::elementsNestedDeeplyStillLoad()
{
    // 10,000 levels of "children" are far below the nesting limit and must
    // pass through every load pass.
    const int levels = 10000;
    QByteArray text = R"({"pages":[{"id":"p","elements":[)";
    // Each level opens an object and a list, so 10,000 elements make about 20,000 levels of JSON.
    // A pass that calls itself for each level could run out of stack here.
    for (int i = 0; i < levels; ++i)
        text += R"({"id":"e)" + QByteArray::number(i) + R"(","states":{"1":{},"2":{}},"current_state":"2","children":[)";
    // Closes the list and the object of each level, innermost first, and then the elements list,
    // the page, the pages list and the document.
    text += QByteArray("]}").repeated(levels) + "]}]}";
    QTemporaryDir dir;
    const QString project = dir.filePath("Deep.tpxproj");
    TestUtil::writeFile(project, text);
    const LoadResult result = load(project);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // A pointer is used because it has to move down one level at a time, and assigning to a
    // reference would overwrite the document instead.
    const Json* element = &result.document["pages"][0]["elements"][0];
    // Starts at 1 because the pointer already stands on e0; after 9,999 steps it is on e9999, the
    // innermost element.
    for (int i = 1; i < levels; ++i)
        element = &(*element)["children"][0];
    QCOMPARE((*element)["id"].get<std::string>(), "e" + std::to_string(levels - 1));
    // The current state went from "2" to "1" by renumbering and then to "0" by the reset, so both
    // passes reached the deepest level.
    QCOMPARE((*element)["current_state"].get<std::string>(), std::string("0"));
    QVERIFY((*element)["states"].contains("0"));
}

// Runs without a GUI application, so the tests need no display. The moc file is included after the
// class because Q_OBJECT is used in a source file and the generated code needs the full class
// definition.
QTEST_GUILESS_MAIN(ProjectLoaderTest)
#include "project_loader_test.moc"
