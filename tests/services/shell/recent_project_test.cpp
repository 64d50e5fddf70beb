// The last project in the preferences store: which names are remembered,
// which stored values are offered again at start, and when the entry goes.

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "services/shell/recent_project.h"
#include "support/test_util.h"

namespace {

// The tests write and read the entry under the key the tested code itself names, but through
// QSettings directly, so each RecentProject function is checked without relying on another one.
const QString kKey = QString::fromLatin1(RecentProject::settingsKey);

// "@" in a table stands for the test's folder.
QString expand(QString text, const QString& root)
{
    // The text is a copy, so the row's own string stays as it was. Text without "@" comes back
    // unchanged: an empty string stays empty and can still mean "no entry".
    return text.replace(QLatin1Char('@'), root);
}

} // namespace

// Drives save, storedPath and clearIfSame from tables. Each row starts from a cleared store and a
// fresh folder, puts the earlier entry in place with QSettings, calls the one function under test
// and reads the entry back through another QSettings object, which sees changes made in the same
// process at once.
class RecentProjectTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void save_data();
    void save();
    void storedPath_data();
    void storedPath();
    void clearIfSame_data();
    void clearIfSame();

private:
    // The preferences live in a folder of the test's own, never in the
    // user's.
    QTemporaryDir _settingsDir;
    // Held by pointer so that init() can replace it; the assignment deletes the previous row's
    // folder with its files.
    std::unique_ptr<QTemporaryDir> _dir;
};

// The names, format and paths must be set before the first default-constructed QSettings, which
// picks its file from them. The last check matters most: init() clears the store, and Qt Test runs
// no test once this function fails, so a store outside the test's folder is never cleared.
void RecentProjectTest::initTestCase()
{
    QVERIFY(_settingsDir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("KRO-E-test"));
    QCoreApplication::setApplicationName(QStringLiteral("recent-project-test"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settingsDir.path());
    QVERIFY(QSettings().fileName().startsWith(_settingsDir.path()));
}

void RecentProjectTest::init()
{
    // init() runs before each table row, not just each test, so a row meaning "no entry" finds
    // none left by the row before.
    QSettings().clear();
    _dir = std::make_unique<QTemporaryDir>();
    const QString root = _dir->path();
    TestUtil::writeFile(root + "/Show.vede", "x");
    // The upper-case extension is there for the rows that expect letter case in the extension not
    // to matter.
    TestUtil::writeFile(root + "/Hall.TPXPROJ", "{}");
    TestUtil::writeFile(root + "/notes.txt", "x");
    // A folder with a project's extension: it exists and its name fits, so only a check that the
    // path is a file can turn it down.
    QDir().mkpath(root + "/Folder.ekro");
}

void RecentProjectTest::save_data()
{
    QTest::addColumn<QString>("previous"); // stored before; empty: no entry
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("expected"); // stored after; empty: no entry

    QTest::newRow("project file") << "" << "@/Show.vede" << "@/Show.vede";
    QTest::newRow("capital extension") << "" << "@/Hall.TPXPROJ" << "@/Hall.TPXPROJ";
    QTest::newRow("replaces the previous one") << "@/Show.vede" << "@/Hall.TPXPROJ" << "@/Hall.TPXPROJ";
    // The name decides, not the disk: the open-project flow saves only what
    // it has just opened.
    QTest::newRow("missing file with a project name") << "" << "@/gone.ekro" << "@/gone.ekro";
    QTest::newRow("kept as given, not normalised") << "" << "@/sub/../Show.vede" << "@/sub/../Show.vede";
    QTest::newRow("other kind of file") << "@/Show.vede" << "@/notes.txt" << "@/Show.vede";
    QTest::newRow("project name followed by another extension") << "" << "@/Show.vede.bak" << "";
    // The blank makes the name end in ".vede ", and save() does not trim it away, whereas
    // storedPath() trims what it reads. A refused name leaves the earlier entry alone instead of
    // removing it.
    QTest::newRow("blank after the extension") << "@/Show.vede" << "@/Show.vede " << "@/Show.vede";
    QTest::newRow("empty") << "@/Show.vede" << "" << "@/Show.vede";
}

void RecentProjectTest::save()
{
    QFETCH(QString, previous);
    QFETCH(QString, saved);
    QFETCH(QString, expected);
    const QString root = _dir->path();
    // Writing an empty string would still create an entry, and contains() would then be true, so
    // an empty cell has to skip the write.
    if (!previous.isEmpty())
        QSettings().setValue(kKey, expand(previous, root));

    RecentProject::save(expand(saved, root));

    const QSettings settings;
    // Presence is compared apart from the value, because value() gives an empty string both for a
    // missing entry and for an empty one.
    QCOMPARE(settings.contains(kKey), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(settings.value(kKey).toString(), expand(expected, root));
}

void RecentProjectTest::storedPath_data()
{
    // A QVariant rather than a QString, so that "no entry" (invalid) and a stored empty string
    // (valid) are two different rows.
    QTest::addColumn<QVariant>("stored"); // invalid: no entry
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("no entry") << QVariant() << "";
    QTest::newRow("existing project file") << QVariant("@/Show.vede") << "@/Show.vede";
    QTest::newRow("capital extension") << QVariant("@/Hall.TPXPROJ") << "@/Hall.TPXPROJ";
    QTest::newRow("blanks around are trimmed") << QVariant(" \t@/Show.vede\n ") << "@/Show.vede";
    QTest::newRow("deleted file") << QVariant("@/gone.vede") << "";
    QTest::newRow("folder named like a project") << QVariant("@/Folder.ekro") << "";
    QTest::newRow("existing file of another kind") << QVariant("@/notes.txt") << "";
    QTest::newRow("empty") << QVariant("") << "";
    QTest::newRow("blanks only") << QVariant("   ") << "";
}

void RecentProjectTest::storedPath()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    const QString root = _dir->path();
    if (stored.isValid())
        QSettings().setValue(kKey, expand(stored.toString(), root));

    const std::optional<QString> path = RecentProject::storedPath();
    QCOMPARE(path.value_or(QString()), expand(expected, root));
    // value_or() above gives the same empty string for no path and for an optional holding an
    // empty one; this line tells them apart.
    QCOMPARE(path.has_value(), !expected.isEmpty());

    // Asking never changes the entry, even when it is of no use now.
    const QSettings settings;
    QCOMPARE(settings.contains(kKey), stored.isValid());
    if (stored.isValid())
        QCOMPARE(settings.value(kKey).toString(), expand(stored.toString(), root));
}

// The rows fix the comparison as one of exact text: letter case, blanks and "sub/.." all count,
// and the disk is not consulted.
void RecentProjectTest::clearIfSame_data()
{
    QTest::addColumn<QString>("stored"); // empty: no entry
    QTest::addColumn<QString>("cleared");
    QTest::addColumn<bool>("removed");

    QTest::newRow("same path") << "@/Show.vede" << "@/Show.vede" << true;
    QTest::newRow("same path of a deleted file") << "@/gone.vede" << "@/gone.vede" << true;
    QTest::newRow("differs in letter case") << "@/Show.vede" << "@/show.vede" << false;
    // storedPath() would offer this entry as "@/Show.vede" after trimming, yet the comparison uses
    // the untrimmed stored text, so the entry stays.
    QTest::newRow("differs by a trailing blank") << "@/Show.vede " << "@/Show.vede" << false;
    QTest::newRow("same file, other spelling") << "@/Show.vede" << "@/sub/../Show.vede" << false;
    QTest::newRow("another project") << "@/Show.vede" << "@/Hall.TPXPROJ" << false;
    QTest::newRow("empty path, no entry") << "" << "" << false;
}

void RecentProjectTest::clearIfSame()
{
    QFETCH(QString, stored);
    QFETCH(QString, cleared);
    QFETCH(bool, removed);
    const QString root = _dir->path();
    if (!stored.isEmpty())
        QSettings().setValue(kKey, expand(stored, root));

    RecentProject::clearIfSame(expand(cleared, root));

    const QSettings settings;
    // An entry is left only if there was one and the row does not expect its removal. With nothing
    // stored the result is false either way, so the call must not create an entry.
    QCOMPARE(settings.contains(kKey), !stored.isEmpty() && !removed);
    if (!stored.isEmpty() && !removed)
        QCOMPARE(settings.value(kKey).toString(), expand(stored, root));
}

QTEST_GUILESS_MAIN(RecentProjectTest)
#include "recent_project_test.moc"
