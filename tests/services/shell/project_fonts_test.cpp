// The font registry: the name-table reader against fontTools on real and
// made-up fonts, hostile bytes, the bounds on what a name table and a
// project may cost, the alias rules (built-in names are never taken over, a
// project's fonts go with it), where a project's font files are found, and
// that Qt really draws with what was registered.

#include <functional>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "services/shell/project_fonts.h"
#include "support/json_test_util.h"
#include "support/task_util.h"
#include "support/test_fonts.h"
#include "support/test_util.h"

namespace {

// Taken from the source tree by its full path, so the test may be started from any folder.
const QString kScript = QStringLiteral(KRO_SOURCE_DIR "/tests/services/shell/font_fixtures.py");
const QString kPython = QStringLiteral("/usr/bin/python3");

// Ends the run if the file cannot be read, so a missing fixture never passes as an empty font.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

std::optional<QString> resolve(const char* name) { return ProjectFonts::resolveFamily(QString::fromUtf8(name)); }

// Opens a project in three steps: forget the previous project's fonts, read the project's fonts
// folder, then read the files its document lists. Both loads are awaited, but finishLoading() is
// left to the caller, so tests can look at the pending families before they are registered.
void loadProject(const Json& document)
{
    ProjectFonts::prepareForProjectLoad();
    TaskUtil::await(ProjectFonts::loadWorkspace(QString::fromStdString(DocValues::textOr(document, "_project_path", ""))));
    TaskUtil::await(ProjectFonts::loadProjectFonts(document));
}

// A font file of one table, "name", made by hand: `count` records, record
// j being recordOf(j), over the string storage `storage`, which starts
// `storageOffset` bytes into the table (right after the records when none).
struct NameRecord {
    quint16 platform;
    quint16 nameId;
    quint16 offset;
    quint16 length;
};

QByteArray nameTableFont(quint32 count, const std::function<NameRecord(quint32)>& recordOf,
                         const QByteArray& storage, std::optional<quint16> storageOffset = std::nullopt)
{
    QByteArray table;
    const auto put16 = [&table](quint32 value) {
        table.append(char(value >> 8));
        table.append(char(value));
    };
    put16(0);
    put16(count);
    put16(storageOffset.value_or(quint16(6 + 12 * count)));
    for (quint32 j = 0; j < count; ++j) {
        const NameRecord record = recordOf(j);
        put16(record.platform);
        put16(record.platform == 3 ? 1 : 0);
        put16(record.platform == 3 ? 0x409 : 0);
        put16(record.nameId);
        put16(record.length);
        put16(record.offset);
    }
    table += storage;
    QByteArray font("\x00\x01\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00", 12);
    QByteArray directory("name\0\0\0\0", 8);
    for (const quint32 value : {quint32(12 + 16), quint32(table.size())})
        for (int shift = 24; shift >= 0; shift -= 8)
            directory.append(char(value >> shift));
    return font + directory + table;
}

// A name table that asks for gigabytes: 65,535 records, every one a family, full
// or PostScript name of 65,534 bytes, all in one region of the file that
// starts at the records themselves; 32,767 of them differ.
QByteArray nameTableBomb()
{
    return nameTableFont(
        65535,
        [](quint32 j) {
            static constexpr quint16 ids[] = {1, 4, 6, 16};
            return NameRecord{3, ids[j % 4], quint16(2 * (j % 32767)), 65534};
        },
        {}, 6);
}

QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode()));
    }
    return bytes;
}

// `count` Windows family records, named by `name` of their index.
QByteArray namedFont(quint32 count, const std::function<QString(quint32)>& name)
{
    QByteArray storage;
    std::vector<NameRecord> records;
    for (quint32 j = 0; j < count; ++j) {
        const QByteArray text = utf16(name(j));
        records.push_back(NameRecord{3, 1, quint16(storage.size()), quint16(text.size())});
        storage += text;
    }
    return nameTableFont(count, [&](quint32 j) { return records[j]; }, storage);
}

// Builds the least a project document needs here: the folder it lies in and its list of font
// files.
Json projectAt(const QString& folder, const QStringList& fonts = {})
{
    Json document = Json::object();
    document["_project_path"] = folder.toStdString();
    Json list = Json::array();
    for (const QString& font : fonts)
        list.push_back(font.toStdString());
    document["fonts"] = list;
    return document;
}

} // namespace

class ProjectFontsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void namesMatchFontTools_data();
    void namesMatchFontTools();
    void decodeUtf16_data();
    void decodeUtf16();
    void hostileBytesNeverReadOutside();
    void nameTablesAreBounded_data();
    void nameTablesAreBounded();
    void nameTableBombLeavesTheProjectsFonts();
    void projectFontFilesAreBounded();

    void aliasesResolve_data();
    void aliasesResolve();
    void builtInNamesAreNeverTakenOver();
    void previousProjectsFontsAreForgotten();
    void projectFilesAreFound();
    void unreadableFilesAreLoggedAndSkipped();

    void qtDrawsWithTheRegisteredFaces();
    void reopeningAProjectRegistersNothingNew();

private:
    QString fixture(const QString& name) const { return _fixtures.filePath(name); }
    QTemporaryDir _fixtures;
    QTemporaryDir _builtIns;
};

void ProjectFontsTest::initTestCase()
{
    QVERIFY(_fixtures.isValid());
    // The script writes the made-up fonts into the fixtures folder, working from the first of the
    // test fonts. Without them no later test has input, hence the check on its exit code.
    const TestUtil::ProcessResult made =
        TestUtil::run(kPython, {kScript, QStringLiteral("make"), _fixtures.path(), TestFonts::files().first()});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    // The built-in files, out of the resources, for fontTools to read.
    for (const ProjectFonts::BundledFont& font : ProjectFonts::bundledFonts()) {
        // fontTools runs in another process and cannot see Qt resources, so each built-in file is
        // copied to disk. An asset that cannot be opened is passed over here; the exact list in
        // namesMatchFontTools_data() would then notice it.
        QFile asset(QStringLiteral(":/") + QString::fromLatin1(font.asset));
        if (asset.open(QIODevice::ReadOnly))
            TestUtil::writeFile(_builtIns.filePath(QFileInfo(asset.fileName()).fileName()), asset.readAll());
    }
    // Registered ahead of all tests, so that aliases such as "fa" and "Tahoma" are there from the
    // first one on.
    ProjectFonts::ensureBundled();
    ProjectFonts::finishLoading();
}

void ProjectFontsTest::init()
{
    ProjectFonts::prepareForProjectLoad();
}

void ProjectFontsTest::namesMatchFontTools_data()
{
    QTest::addColumn<QString>("path");
    // Takes whatever fonts the script made, so a new fixture gets its row without a change here.
    for (const QString& name : QDir(_fixtures.path()).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << fixture(name);
    // Four of the built-ins: the two missing ones have no file.
    const QStringList builtIns = QDir(_builtIns.path()).entryList(QDir::Files, QDir::Name);
    // Compares the exact list, so a built-in that goes missing or is added must be entered here.
    // Capitals come first because QDir::Name sorts with regard to case.
    QCOMPARE(builtIns, QStringList({QStringLiteral("TAHOMA.TTF"), QStringLiteral("TAHOMABD.TTF"),
                                    QStringLiteral("dripicons-v2.ttf"), QStringLiteral("fontawesome.ttf"),
                                    QStringLiteral("themify.ttf")}));
    for (const QString& name : builtIns)
        QTest::newRow(qPrintable(QStringLiteral("built-in ") + name)) << _builtIns.filePath(name);
}

void ProjectFontsTest::namesMatchFontTools()
{
    QFETCH(QString, path);
    // fontTools is the reference: the script prints a JSON object that maps the path to the family
    // names it read from the same file.
    const TestUtil::ProcessResult read = TestUtil::run(kPython, {kScript, QStringLiteral("names"), path});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    QStringList expected;
    for (const QVariant& name : QJsonDocument::fromJson(read.out).object().value(path).toArray().toVariantList())
        expected.append(name.toString());
    // The lists are compared in order, not only by content. The order matters because a font is
    // filed under its first name.
    QCOMPARE(ProjectFonts::_readFamilyNames(bytesOf(path)), expected);
}

void ProjectFontsTest::decodeUtf16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Optional, because no text and empty text differ: too few bytes for one character give no
    // value, while blanks alone give an empty string.
    QTest::addColumn<std::optional<QString>>("text");
    QTest::newRow("nothing") << QByteArray() << std::optional<QString>();
    QTest::newRow("one byte") << QByteArray("A") << std::optional<QString>();
    // The length is passed because these bytes contain NULs, at which a plain literal would end.
    QTest::newRow("big-endian") << QByteArray("\0A\0b", 4) << std::optional<QString>(QStringLiteral("Ab"));
    QTest::newRow("odd tail dropped") << QByteArray("\0A\0b\0", 5) << std::optional<QString>(QStringLiteral("Ab"));
    // The units are 0000 0041 0000 0042; dropping the zero units leaves "AB".
    QTest::newRow("NULs removed") << QByteArray("\0\0\0A\0\0\0B", 8) << std::optional<QString>(QStringLiteral("AB"));
    QTest::newRow("trimmed") << QByteArray("\0 \0A\0 ", 6) << std::optional<QString>(QStringLiteral("A"));
    QTest::newRow("only blanks") << QByteArray("\0 \0 ", 4) << std::optional<QString>(QString());
    // A surrogate pair: D83D gives 3D and DE00 gives 200, and 10000 + 3D * 400 + 200 = 1F600, all
    // in hex. The two units must become one character.
    QTest::newRow("pair beyond 16 bits") << QByteArray("\xd8\x3d\xde\x00", 4)
                                         << std::optional<QString>(QString::fromUcs4(U"\U0001F600"));
    QTest::newRow("non-ASCII") << QByteArray("\x00\xe9\x04\x14", 4)
                               << std::optional<QString>(QString::fromUtf8("\xc3\xa9\xd0\x94"));
}

void ProjectFontsTest::decodeUtf16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(ProjectFonts::_decodeUtf16(bytes), text);
}

// Every prefix length around the directory and the name table, and random
// changes to the bytes that hold the offsets and lengths. Under the
// sanitizer build any read outside the bytes fails the test.
void ProjectFontsTest::hostileBytesNeverReadOutside()
{
    const QStringList sources{fixture(QStringLiteral("my_font.ttf")), fixture(QStringLiteral("mixed.ttf")),
                              _builtIns.filePath(QStringLiteral("TAHOMABD.TTF"))};
    // A fixed seed gives the same changes on every run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    for (const QString& source : sources) {
        const QByteArray whole = bytesOf(source);
        const QStringList full = ProjectFonts::_readFamilyNames(whole);
        // Makes sure the uncut file gives names at all; without any, the cuts below would have
        // nothing to lose.
        QVERIFY(!full.isEmpty());
        // Goes byte by byte up to 1024, then in steps of 97 to keep large files quick. The step is
        // odd, so the cuts keep falling on different alignments.
        for (qsizetype length = 0; length < whole.size(); length += (length < 1024 ? 1 : 97)) {
            // A cut file gives some of the names or none, never a new one.
            for (const QString& name : ProjectFonts::_readFamilyNames(whole.left(length)))
                QVERIFY2(full.contains(name), qPrintable(name));
        }
        for (int round = 0; round < 400; ++round) {
            QByteArray mutated = whole;
            // bounded(8) gives 0 to 7, so one to eight bytes change in a round.
            const int changes = 1 + random.bounded(8);
            for (int i = 0; i < changes; ++i) {
                // Mostly the table directory and the name table's records.
                const qsizetype at = random.bounded(2) ? random.bounded(qMin<qsizetype>(mutated.size(), 512))
                                                       : random.bounded(mutated.size());
                mutated[at] = char(random.bounded(256));
            }
            // Every fourth round also cuts the file. The bound is exclusive, so at least one byte
            // goes and the result may be empty. The names read from changed bytes are not checked,
            // since a changed letter is a legitimate new name.
            if (round % 4 == 0)
                mutated.truncate(random.bounded(mutated.size()));
            (void)ProjectFonts::_readFamilyNames(mutated);
        }
    }

    // Hand-made directories that point past the end.
    QByteArray header(12, '\0');
    header[4] = char(0xff); // 65535 tables in a 12-byte file
    header[5] = char(0xff);
    QVERIFY(ProjectFonts::_readFamilyNames(header).isEmpty());
    // A 12-byte header and one 16-byte directory entry, 28 bytes in all. Within the entry the tag
    // takes bytes 0 to 3, the offset 8 to 11 and the length 12 to 15, high byte first, so index 12
    // + 11 is the low byte of the offset.
    QByteArray nameAtEnd(12 + 16, '\0');
    nameAtEnd[5] = 1;
    nameAtEnd.replace(12, 4, "name");
    // Offset = the file's last byte, length 0: inside the file, yet its
    // header is not.
    nameAtEnd[12 + 11] = char(nameAtEnd.size() - 1);
    QVERIFY(ProjectFonts::_readFamilyNames(nameAtEnd).isEmpty());
    // Adds the 6 bytes of a name table's own header, making 34. The offset becomes 28 and the
    // length 6, so the table now lies wholly inside the file and the reader gets as far as its
    // record count.
    QByteArray manyRecords = nameAtEnd + QByteArray(6, '\0');
    manyRecords[12 + 11] = char(nameAtEnd.size());
    manyRecords[12 + 15] = 6;
    manyRecords[nameAtEnd.size() + 2] = char(0xff); // 65535 records, none there
    manyRecords[nameAtEnd.size() + 3] = char(0xff);
    QVERIFY(ProjectFonts::_readFamilyNames(manyRecords).isEmpty());
    // One byte short of the 12-byte header, so not even the number of tables may be read.
    QVERIFY(ProjectFonts::_readFamilyNames(QByteArray(11, 'x')).isEmpty());
}

void ProjectFontsTest::nameTablesAreBounded_data()
{
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<bool>("oversized");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("logged");

    const auto sameString = [](quint32 count) {
        return nameTableFont(count, [](quint32) { return NameRecord{3, 1, 0, 65534}; }, utf16(QString(32767, 'A')));
    };
    const QString notRegistered = QStringLiteral("its name table has %1 records and %2 bytes of names "
                                                 "\\(at most 4096 and 262144\\): not registered");
    QTest::newRow("65,535 records at one region")
        << nameTableBomb() << true << 0 << false << notRegistered.arg(65535).arg(65535LL * 65534);
    QTest::newRow("4,097 records of a style name")
        << nameTableFont(4097, [](quint32) { return NameRecord{3, 2, 0, 2}; }, QByteArray("\0A", 2)) << true << 0
        << false << notRegistered.arg(4097).arg(4097 * 2);
    QTest::newRow("5 records at one 64 KB string") << sameString(5) << true << 0 << false
                                                    << notRegistered.arg(5).arg(5 * 65534);
    // Within the table's bounds, but one name longer than what is kept.
    QTest::newRow("4 records at one 64 KB string")
        << sameString(4) << false << 0 << true << QStringLiteral("names past 8192 characters left out");
    // 1,000 names of 10 characters: the first 819 are kept.
    QTest::newRow("1,000 family names")
        << namedFont(1000, [](quint32 j) { return QStringLiteral("Family%1").arg(j, 4, 10, QLatin1Char('0')); })
        << false << 819 << true << QStringLiteral("names past 8192 characters left out");
}

// Whatever the name table asks for, reading it takes time and memory in
// proportion to the bounds, and a file past them is not registered.
void ProjectFontsTest::nameTablesAreBounded()
{
    QFETCH(QByteArray, font);
    QFETCH(bool, oversized);
    QFETCH(int, kept);
    QFETCH(bool, dropped);
    QFETCH(QString, logged);

    const ProjectFonts::NameTable table = ProjectFonts::_readNameTable(font);
    QCOMPARE(table.oversized, oversized);
    QCOMPARE(table.names.size(), kept);
    QCOMPARE(table.namesDropped, dropped);
    qsizetype characters = 0;
    for (const QString& name : table.names)
        characters += name.size();
    QVERIFY(characters <= ProjectFonts::kMaxNameCharsPerFile);
    QCOMPARE(ProjectFonts::_readFamilyNames(font), table.names);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[kro-e\\] project font a file of %1 bytes: ")
                                                              .arg(font.size())
                                                          + logged + "$"));
    ProjectFonts::_ingestBytes(font);
    if (oversized)
        QCOMPARE(ProjectFonts::pendingFamilies(), QStringList{});
    else
        QCOMPARE(ProjectFonts::pendingFamilies(),
                 QStringList{kept ? table.names.first() : QStringLiteral("kro_font_%1").arg(font.size())});
}

// That name table beside a real font in a project's "fonts" folder, and
// listed in its document too: the load ends, takes memory in proportion to
// the files rather than to what their names claim, logs one line for each
// time the file is met, and the real font registers.
void ProjectFontsTest::nameTableBombLeavesTheProjectsFonts()
{
    QTemporaryDir project;
    QVERIFY(QDir(project.path()).mkdir(QStringLiteral("fonts")));
    // A name the log line must not pass on as it stands.
    const QString bombName = QStringLiteral("fonts/bomb\x1b[2J.ttf");
    TestUtil::writeFile(project.filePath(bombName), nameTableBomb());
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), project.filePath(QStringLiteral("fonts/beta.ttf")));
    const QString logged = QRegularExpression::escape(QDir::toNativeSeparators(project.path()))
                           + QStringLiteral("/fonts/bomb\\\\x1b\\[2J\\.ttf: its name table has 65535 records");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[kro-e\\] project font ") + logged));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[kro-e\\] project font ") + logged));

    const qint64 before = TestUtil::residentBytes();
    loadProject(projectAt(project.path(), {bombName}));
    QCOMPARE(ProjectFonts::pendingFamilies(), QStringList{QStringLiteral("Beta Sans")});
    ProjectFonts::finishLoading();
    const qint64 grown = TestUtil::residentBytes() - before;
    QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes more").arg(grown)));

    QCOMPARE(resolve("beta sans regular"), QStringLiteral("Beta Sans"));
    QVERIFY(!ProjectFonts::registeredQtFamilies(QStringLiteral("Beta Sans")).isEmpty());
}

// A project of more font files than a project may have: the first ones
// found are read, the rest (from the folder, then from the list) skipped
// with one line for each place; the next project starts afresh.
void ProjectFontsTest::projectFontFilesAreBounded()
{
    const int extra = 5;
    QTemporaryDir project;
    QVERIFY(QDir(project.path()).mkdir(QStringLiteral("fonts")));
    for (int i = 0; i < ProjectFonts::kMaxProjectFontFiles + extra; ++i)
        TestUtil::writeFile(project.filePath(QStringLiteral("fonts/f%1.ttf").arg(i)),
                            namedFont(1, [i](quint32) { return QStringLiteral("Tiny %1").arg(i); }));
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), project.filePath(QStringLiteral("beta.ttf")));

    const QString past = QStringLiteral("^\\[kro-e\\] project fonts past 256 files or 256 MiB: ");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(past + QRegularExpression::escape(project.path())
                                            + QStringLiteral("/fonts/f\\d+\\.ttf and %1 more skipped$").arg(extra - 1)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(past + QRegularExpression::escape(project.filePath(
                                                                     QStringLiteral("beta.ttf")))
                                                          + QStringLiteral(" and 0 more skipped$")));
    loadProject(projectAt(project.path(), {QStringLiteral("beta.ttf")}));
    const QStringList pending = ProjectFonts::pendingFamilies();
    QCOMPARE(pending.size(), ProjectFonts::kMaxProjectFontFiles);
    for (const QString& family : pending)
        QVERIFY2(family.startsWith(QStringLiteral("Tiny ")), qPrintable(family));

    QTemporaryDir next;
    loadProject(projectAt(next.path(), {project.filePath(QStringLiteral("beta.ttf"))}));
    QCOMPARE(ProjectFonts::pendingFamilies(), QStringList{QStringLiteral("Beta Sans")});
}

void ProjectFontsTest::aliasesResolve_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("family");
    // The name serves both as the row's title and as the input, so a failure shows exactly what
    // was asked for.
    const auto row = [](const char* name, std::optional<QString> family) {
        QTest::newRow(name) << QString::fromUtf8(name) << family;
    };
    // Any name found in the file leads to its family, whatever the letter case.
    row("my font bold", QStringLiteral("My Font"));
    row("MY FONT", QStringLiteral("My Font"));
    row("  my font  ", QStringLiteral("My Font"));
    row("MyFont-Bold", QStringLiteral("My Font"));
    row("font awesome", QStringLiteral("FontAwesome"));
    row("FONT AWESOME", QStringLiteral("FontAwesome"));
    row("fa", QStringLiteral("FontAwesome"));
    row("FontAwesome 5", QStringLiteral("FontAwesome"));
    row("themify icons", QStringLiteral("themify"));
    row("Dripicons", QStringLiteral("dripicons-v2"));
    // The registry knows this alias although no file for the font is among the built-ins, so the
    // name resolves even where nothing can be drawn with it.
    row("crestronav", QStringLiteral("Crestron AV"));
    row("pictonic", QStringLiteral("pictonic"));
    row("TahomaBD", QStringLiteral("Tahoma"));
    row("WineTahoma", QStringLiteral("Tahoma"));
    // An unknown name is not refused but handed back trimmed, so that Qt can look for it among the
    // system's fonts.
    row(" Arial ", QStringLiteral("Arial"));
    // Only a name with nothing in it resolves to no family.
    row("   ", std::nullopt);
}

void ProjectFontsTest::aliasesResolve()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, family);
    // Needed in every row, because init() has dropped the font again since the last one.
    ProjectFonts::_ingestBytes(bytesOf(fixture(QStringLiteral("my_font.ttf"))));
    ProjectFonts::finishLoading();
    QCOMPARE(ProjectFonts::resolveFamily(name), family);
}

void ProjectFontsTest::builtInNamesAreNeverTakenOver()
{
    QTemporaryDir project;
    QVERIFY(QDir(project.path()).mkdir(QStringLiteral("fonts")));
    // Two project fonts that carry names belonging to built-ins. The Tahoma one must be dropped
    // altogether; the other may be registered but must not capture the alias "fa".
    QFile::copy(fixture(QStringLiteral("tahoma_named.ttf")), project.filePath(QStringLiteral("fonts/t.ttf")));
    QFile::copy(fixture(QStringLiteral("fa_named.ttf")), project.filePath(QStringLiteral("fonts/fa.ttf")));
    // Listed explicitly as well: still ignored.
    loadProject(projectAt(project.path(), {QStringLiteral("fonts/t.ttf")}));
    // Tahoma is absent although its file was offered twice, by the folder and by the list.
    QCOMPARE(ProjectFonts::pendingFamilies(), QStringList{QStringLiteral("fa")});
    // Comes back as it was asked for, like any unknown name, so the dropped file left no alias
    // behind.
    QCOMPARE(resolve("Tahoma Regular"), QStringLiteral("Tahoma Regular"));
    QCOMPARE(resolve("fa"), QStringLiteral("fa")); // until the registration ends
    ProjectFonts::finishLoading();
    // The family "fa" is registered by now, yet the built-in alias still wins. The project's font
    // remains reachable through its other name, checked next.
    QCOMPARE(resolve("fa"), QStringLiteral("FontAwesome"));
    QCOMPARE(resolve("Not Awesome"), QStringLiteral("fa"));
    QCOMPARE(resolve("tahoma"), QStringLiteral("Tahoma"));
}

void ProjectFontsTest::previousProjectsFontsAreForgotten()
{
    QTemporaryDir a;
    QVERIFY(QDir(a.path()).mkdir(QStringLiteral("fonts")));
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), a.filePath(QStringLiteral("fonts/beta.ttf")));
    loadProject(projectAt(a.path()));
    ProjectFonts::finishLoading();
    QCOMPARE(resolve("beta sans regular"), QStringLiteral("Beta Sans"));

    QTemporaryDir b;
    loadProject(projectAt(b.path()));
    ProjectFonts::finishLoading();
    // Unknown names come back unchanged, so the lower case is the proof: a surviving alias would
    // have answered "Beta Sans".
    QCOMPARE(resolve("beta sans regular"), QStringLiteral("beta sans regular"));
    QCOMPARE(resolve("fa"), QStringLiteral("FontAwesome"));
    // The files are gone as well as the aliases, while the built-in font checked next must outlast
    // the change of project.
    QVERIFY(ProjectFonts::registeredQtFamilies(QStringLiteral("Beta Sans")).isEmpty());
    QVERIFY(!ProjectFonts::registeredQtFamilies(QStringLiteral("FontAwesome")).isEmpty());
}

void ProjectFontsTest::projectFilesAreFound()
{
    QTemporaryDir project;
    QTemporaryDir elsewhere;
    const QDir root(project.path());
    // "dir.ttf" is a folder with a font's extension, which the scan must pass over.
    QVERIFY(root.mkpath(QStringLiteral("fonts/sub")) && root.mkpath(QStringLiteral("fonts/dir.ttf")));
    // The folder: any letter case of ".ttf"/".otf", files only, not below.
    QFile::copy(fixture(QStringLiteral("my_font.ttf")), root.filePath(QStringLiteral("fonts/MY.TTF")));
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), root.filePath(QStringLiteral("fonts/beta.Otf")));
    QFile::copy(fixture(QStringLiteral("odd_windows.ttf")), root.filePath(QStringLiteral("fonts/odd.txt")));
    QFile::copy(fixture(QStringLiteral("mixed.ttf")), root.filePath(QStringLiteral("fonts/sub/mixed.ttf")));
    // The list: relative to the project, absolute, and an absolute path that
    // is gone, found again by its last component in the project folder.
    QFile::copy(fixture(QStringLiteral("mac_only.ttf")), root.filePath(QStringLiteral("mac_only.ttf")));
    QFile::copy(fixture(QStringLiteral("mixed.ttf")), elsewhere.filePath(QStringLiteral("mixed.ttf")));
    // Blanks around a path are trimmed. The missing file and the empty entry add nothing and must
    // not stop the entries after them.
    const QStringList listed{QStringLiteral(" fonts/MY.TTF "), elsewhere.filePath(QStringLiteral("mixed.ttf")),
                             QStringLiteral("/gone/away/mac_only.ttf"), QStringLiteral("missing.ttf"),
                             QStringLiteral("fonts/odd.txt"), QString()};
    Json document = projectAt(project.path(), listed);
    document["fonts"].push_back(42); // read as the text "42": no such file

    ProjectFonts::prepareForProjectLoad();
    TaskUtil::await(ProjectFonts::loadWorkspace(project.path()));
    QStringList fromFolder = ProjectFonts::pendingFamilies();
    // Sorted because the order in which the folder is read is not part of what is tested.
    fromFolder.sort();
    // "odd.txt", the file below "sub" and the folder "dir.ttf" are left out. They are told apart
    // from the two accepted files by extension, depth and kind.
    QCOMPARE(fromFolder, QStringList({QStringLiteral("Beta Sans"), QStringLiteral("My Font")}));
    TaskUtil::await(ProjectFonts::loadProjectFonts(document));
    // The second load adds to the pending families of the first instead of replacing them. "My
    // Font" now comes from two sources but is listed once.
    QStringList all = ProjectFonts::pendingFamilies();
    all.sort();
    // A file listed by name is read even when its extension is another.
    QCOMPARE(all, QStringList({QStringLiteral("Beta Sans"), QStringLiteral("Café Mac"), QStringLiteral("My Font"),
                               QStringLiteral("Odd Family"), QStringLiteral("Typo Family")}));
    ProjectFonts::finishLoading();
    // The same file from the folder and from the list: two faces of one
    // family (Qt keeps one copy of identical bytes).
    QVERIFY(ProjectFonts::pendingFamilies().isEmpty());
    QCOMPARE(resolve("my font bold"), QStringLiteral("My Font"));
    QCOMPARE(resolve("Surr \U0001F600"), QStringLiteral("Typo Family"));
    // The letter case is ignored beyond ASCII too: the capital É finds the é in the file's name.
    QCOMPARE(resolve("CAFÉ MAC FULL"), QStringLiteral("Café Mac"));
    QCOMPARE(resolve("Wide"), QStringLiteral("Odd Family"));
}

void ProjectFontsTest::unreadableFilesAreLoggedAndSkipped()
{
    QTemporaryDir project;
    QVERIFY(QDir(project.path()).mkdir(QStringLiteral("fonts")));
    // An empty file passes the scan by its extension and fails only when it is read.
    TestUtil::writeFile(project.filePath(QStringLiteral("fonts/empty.ttf")), {});
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), project.filePath(QStringLiteral("fonts/beta.ttf")));
    const QString empty = QDir::toNativeSeparators(project.filePath(QStringLiteral("fonts/empty.ttf")));
    // A device never ends: it is refused before it is read.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[kro-e] font load failed %1: empty file").arg(empty)));
    // ignoreMessage() also demands the message: the test fails if the warning does not come. Both
    // must be announced before loadProject() writes them.
    QTest::ignoreMessage(QtWarningMsg, "[kro-e] project font /dev/zero: not a regular file");
    loadProject(projectAt(project.path(), {QStringLiteral("/dev/zero")}));
    // Neither refused file stopped the sound one from being read.
    QCOMPARE(ProjectFonts::pendingFamilies(), QStringList{QStringLiteral("Beta Sans")});

    // A file the font system refuses: filed under its length, logged when
    // registered, and the rest still registers.
    const QByteArray garbage("this is no font at all, only text in a .ttf file");
    // Handed in directly, past the checks on files, so that the bytes themselves are what the
    // registry has to cope with.
    ProjectFonts::_ingestBytes(garbage);
    // The text is 48 bytes long, so the name is "kro_font_48".
    const QString generated = QStringLiteral("kro_font_%1").arg(garbage.size());
    QCOMPARE(ProjectFonts::pendingFamilies(), QStringList({QStringLiteral("Beta Sans"), generated}));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("[kro-e] FontLoader(%1): the font system did not accept a file of "
                                                   "%2 bytes")
                                        .arg(generated)
                                        .arg(garbage.size())));
    ProjectFonts::finishLoading();
    // The name stays known although the registration failed; that no Qt family stands behind it is
    // checked next.
    QCOMPARE(resolve(qPrintable(generated)), generated);
    QVERIFY(ProjectFonts::registeredQtFamilies(generated).isEmpty());
    QVERIFY(!ProjectFonts::registeredQtFamilies(QStringLiteral("Beta Sans")).isEmpty());
}

void ProjectFontsTest::qtDrawsWithTheRegisteredFaces()
{
    ProjectFonts::_ingestBytes(bytesOf(fixture(QStringLiteral("my_font.ttf"))));
    ProjectFonts::_ingestBytes(bytesOf(fixture(QStringLiteral("no_name.ttf"))));
    ProjectFonts::_ingestBytes(bytesOf(fixture(QStringLiteral("typo_differs.ttf"))));
    ProjectFonts::finishLoading();
    // Read after finishLoading(), as the new families are not in Qt's database before that.
    const QStringList families = QFontDatabase::families();
    // Filed as "Canon Name", the first name in the file; Qt calls it after
    // its typographic family.
    QCOMPARE(ProjectFonts::resolveFamily(QStringLiteral("canon name full")), QStringLiteral("Canon Name"));
    // resolveFamily() gives the registry's own name, drawingFamily() the one Qt knows the font by.
    // Only the second may be handed to a QFont.
    QCOMPARE(ProjectFonts::drawingFamily(QStringLiteral("canon name full")), QStringLiteral("Typo Other"));

    struct Case {
        const char* name;
        char32_t character;
    };
    // The test's fontconfig sends every unknown family to DejaVu Sans, so a
    // family that draws is one that was registered.
    for (const Case& c : {Case{"my font bold", U'A'}, Case{"canon name full", U'A'}, Case{"FA", U'\uf015'}, Case{"themify", U'\ue695'},
                          Case{"dripicons", U'a'}, Case{"Tahoma", U'A'}}) {
        const std::optional<QString> family = ProjectFonts::drawingFamily(QString::fromUtf8(c.name));
        QVERIFY2(family && families.contains(*family), c.name);
        QFont font;
        font.setFamilies({*family});
        font.setPixelSize(20);
        // QFontInfo tells which family was really chosen, so a silent switch to another font shows
        // here.
        QCOMPARE(QFontInfo(font).family(), *family);
        // The right family is not enough: the face must also hold the glyph. For the icon fonts,
        // characters from the private use area are asked for, which ordinary text fonts rarely
        // have.
        QVERIFY2(QRawFont::fromFont(font).supportsCharacter(c.character), c.name);
    }
    QVERIFY(QFontDatabase::styles(QStringLiteral("Tahoma")).contains(QStringLiteral("Bold")));
    {
        // Both Tahoma files are one family: bold text takes the bold face.
        QFont bold;
        bold.setFamilies({*ProjectFonts::drawingFamily(QStringLiteral("tahoma bold"))});
        bold.setPixelSize(28);
        bold.setWeight(QFont::Bold);
        const QFontInfo info(bold);
        QCOMPARE(info.family(), QStringLiteral("Tahoma"));
        QCOMPARE(info.styleName(), QStringLiteral("Bold"));
    }
    // Its alias resolves, as aliasesResolve() shows, but Qt has no font of that name.
    QVERIFY(!families.contains(QStringLiteral("pictonic")));

    // A file without names is reachable by its generated name only.
    const QString generated = QStringLiteral("kro_font_%1").arg(bytesOf(fixture(QStringLiteral("no_name.ttf"))).size());
    QCOMPARE(ProjectFonts::resolveFamily(generated), generated);
    const std::optional<QString> nameless = ProjectFonts::drawingFamily(generated);
    // Qt gives a nameless font a family of its own choosing, so the test asks for that name
    // instead of expecting a fixed one.
    QVERIFY(nameless && families.contains(*nameless));
    QFont font;
    font.setFamilies({*nameless});
    QCOMPARE(QFontInfo(font).family(), *nameless);
}

void ProjectFontsTest::reopeningAProjectRegistersNothingNew()
{
    QTemporaryDir project;
    QVERIFY(QDir(project.path()).mkdir(QStringLiteral("fonts")));
    QFile::copy(fixture(QStringLiteral("beta_sans.ttf")), project.filePath(QStringLiteral("fonts/beta.ttf")));
    loadProject(projectAt(project.path()));
    ProjectFonts::finishLoading();
    // Taken after the first opening, so the counts already include the built-ins and this
    // project's font.
    const int files = ProjectFonts::registeredFileCount();
    const qsizetype families = QFontDatabase::families().size();
    // Every round drops the project's fonts and loads them again. The alias has to come back each
    // time, while the same bytes must not be handed to Qt anew; otherwise a player that runs for
    // long would gather copies.
    for (int open = 0; open < 5; ++open) {
        loadProject(projectAt(project.path()));
        ProjectFonts::finishLoading();
        QCOMPARE(resolve("beta sans regular"), QStringLiteral("Beta Sans"));
    }
    QCOMPARE(ProjectFonts::registeredFileCount(), files);
    // Qt's own list is compared as well, since the registry's count alone would not show a family
    // left behind in Qt.
    QCOMPARE(QFontDatabase::families().size(), families);
}

// Unlike the plain tests of this folder, this one needs a GUI application, because Qt's font
// database does not work without one.
QTEST_MAIN(ProjectFontsTest)
#include "project_fonts_test.moc"
