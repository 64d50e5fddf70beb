// The Windows file association: the registry values and their order, and the
// start-up decision (name check, stored executable path, first failure
// stops, retry at the next start), run here with a writer that records what
// the registry would receive.

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "platform/windows_file_association.h"
#include "services/shell/windows_file_association.h"

namespace {

using Write = QPair<QString, QString>; // key path, value

// Stands in for the registry: keeps every write it is asked for, and refuses
// the `failAt`th one (1-based; 0 refuses none) as Windows would.
struct RecordingWriter {
    // A refused write is recorded too, so a run that stops at the third value leaves three entries
    // here.
    QList<Write> writes;
    int failAt = 0;

    // The returned function holds a pointer to this object, so the recorder must stay in place and
    // outlive every call made through it. An empty string reports success; other text is the
    // error.
    WindowsFileAssociation::DefaultValueWriter writer()
    {
        return [this](std::u16string_view key, std::u16string_view value) -> std::string {
            // The views are copied into owned strings, so the record stays valid after the
            // caller's buffers are gone.
            writes.append({QString::fromStdU16String(std::u16string(key)),
                           QString::fromStdU16String(std::u16string(value))});
            // The write is appended before this check, which makes the count 1-based: with failAt
            // 3, the third call sees size 3 and is refused. Size is at least 1 here, so failAt 0
            // never matches.
            if (writes.size() == failAt)
                return "RegCreateKeyEx failed with Windows error 5";
            return {};
        };
    }
};

// The lines the association logs under "kro-e.shell".
QStringList g_logged;
// Filled by init() with the handler it replaced. recordShellLines forwards to it and cleanup()
// puts it back.
QtMessageHandler g_previousHandler = nullptr;

void recordShellLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the shell category is captured and kept out of the test output. Everything else,
    // including messages without a category, goes on to the previous handler, so Qt Test still
    // sees its own warnings.
    if (context.category && qstrcmp(context.category, "kro-e.shell") == 0) {
        g_logged.append(message);
        return;
    }
    g_previousHandler(type, context, message);
}

// Both paths end in the file name the start-up check accepts and contain a space, so they differ
// only in where the program lives.
const QString kInstalled = QStringLiteral("C:\\Program Files\\KRO-E\\kro_e_player.exe");
const QString kMoved = QStringLiteral("D:\\Panels\\KRO-E 2\\kro_e_player.exe");

// Written out by hand rather than taken from FileAssociationRegistry, so a changed key, value or
// order there makes the comparisons fail. Only the two command values depend on `exe`.
QList<Write> expectedWrites(const QString& exe)
{
    // For kInstalled this gives "C:\Program Files\KRO-E\kro_e_player.exe" "%1", quotes included.
    // The quotes keep a path with spaces in one piece, and Windows puts the opened file in place
    // of %1.
    const QString command = '"' + exe + QStringLiteral("\" \"%1\"");
    return {
        {QStringLiteral("Software\\Classes\\ZADA.Project"), QStringLiteral("KRO-E Project")},
        {QStringLiteral("Software\\Classes\\ZADA.Project\\shell\\open\\command"), command},
        {QStringLiteral("Software\\Classes\\Applications\\kro_e_player.exe\\shell\\open\\command"), command},
        {QStringLiteral("Software\\Classes\\.ekro"), QStringLiteral("ZADA.Project")},
        {QStringLiteral("Software\\Classes\\.vede"), QStringLiteral("ZADA.Project")},
        {QStringLiteral("Software\\Classes\\.tpxproj"), QStringLiteral("ZADA.Project")},
    };
}

// `value` counts from 1 to 6, like failAt, hence the minus one for the list. failureLine(3) names
// the key under Applications\kro_e_player.exe. Key paths are the same for each executable, so
// kInstalled serves for any row.
QString failureLine(int value)
{
    return QStringLiteral("[kro-e] file association registration failed: RegCreateKeyEx failed with Windows error 5\n"
                          "    at value %1 of 6: HKEY_CURRENT_USER\\%2")
        .arg(value)
        .arg(expectedWrites(kInstalled).at(value - 1).first);
}

} // namespace

// Each case, and each data row of decision(), runs between its own init() and cleanup(). It
// therefore starts with an empty preference file and an empty log, and what one start stores
// cannot influence the next row. Cases that need several starts make them within one function, on
// the same _settings.
class WindowsFileAssociationTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _settings = std::make_unique<QSettings>(_dir->filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        g_logged.clear();
        g_previousHandler = qInstallMessageHandler(recordShellLines);
    }

    void cleanup()
    {
        // The handler is global to the process, so it is restored after each case; otherwise the
        // next init() would save recordShellLines as its own predecessor and forwarding would
        // recurse without end.
        qInstallMessageHandler(g_previousHandler);
        // QSettings writes pending changes when destroyed, so it goes before the directory that
        // holds its file.
        _settings.reset();
        _dir.reset();
    }

    // The table as the registry receives it, for a path with a space and
    // characters beyond the Basic Multilingual Plane kept as UTF-16.
    void registryValuesInOrder()
    {
        // U+1F600 takes two UTF-16 units, D83D and DE00, so a conversion that handled single units
        // only would damage it.
        const QString exe = QStringLiteral("C:\\Users\\J\u00f6rg \U0001F600\\kro_e_player.exe");
        QCOMPARE(QString::fromStdU16String(FileAssociationRegistry::openCommand(exe.toStdU16String())),
                 QStringLiteral("\"C:\\Users\\J\u00f6rg \U0001F600\\kro_e_player.exe\" \"%1\""));
        QList<Write> values;
        for (const auto& value : FileAssociationRegistry::defaultValues(exe.toStdU16String()))
            values.append({QString::fromStdU16String(value.keyPath), QString::fromStdU16String(value.value)});
        QCOMPARE(values, expectedWrites(exe));
    }

    // writeCount includes the refused write, so it equals failAt in the failing rows. An empty
    // storedAfter means the preference must not exist at all.
    void decision_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("writeCount");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QStringList>("logged");

        const QStringList none;
        const QStringList registered{QStringLiteral("[kro-e] file associations -> ") + kInstalled};
        // In the first three rows the file name is not kro_e_player.exe, so nothing is written,
        // stored or logged, even though no path was stored before.
        QTest::newRow("another host's executable") << QStringLiteral("C:\\Tools\\qmlscene.exe") << QString() << 0 << 0
                                                    << QString() << none;
        QTest::newRow("a build without .exe") << QStringLiteral("/opt/kro-e/bin/kro_e_player") << QString() << 0 << 0
                                              << QString() << none;
        QTest::newRow("a renamed copy") << QStringLiteral("C:\\KRO-E\\kro_e_player.exe.old") << QString() << 0 << 0
                                        << QString() << none;
        QTest::newRow("first start") << kInstalled << QString() << 0 << 6 << kInstalled << registered;
        // The name check ignores letter case, but the path is written, stored and logged exactly
        // as given.
        QTest::newRow("name in capitals") << QStringLiteral("C:\\KRO-E\\KRO_E_Player.EXE") << QString() << 0 << 6
                                          << QStringLiteral("C:\\KRO-E\\KRO_E_Player.EXE")
                                          << QStringList{QStringLiteral("[kro-e] file associations -> C:\\KRO-E\\KRO_E_Player.EXE")};
        QTest::newRow("already registered here") << kInstalled << kInstalled << 0 << 0 << kInstalled << none;
        // Unlike the file name, the stored path is compared exactly: the upper-case form counts as
        // a different one, so all six values are written again and the preference takes the
        // current spelling.
        QTest::newRow("stored path differs in letter case") << kInstalled << kInstalled.toUpper() << 0 << 6
                                                            << kInstalled << registered;
        QTest::newRow("moved executable") << kMoved << kInstalled << 0 << 6 << kMoved
                                          << QStringList{QStringLiteral("[kro-e] file associations -> ") + kMoved};
        QTest::newRow("first value refused") << kInstalled << QString() << 1 << 1 << QString()
                                             << QStringList{failureLine(1)};
        // The older path stays stored although two values already went in, so the next start still
        // sees a difference and tries again.
        QTest::newRow("third value refused") << kInstalled << kMoved << 3 << 3 << kMoved
                                             << QStringList{failureLine(3)};
        // Five values are in and the sixth is refused. That still counts as a failure, so no path
        // is stored.
        QTest::newRow("last value refused") << kInstalled << QString() << 6 << 6 << QString()
                                            << QStringList{failureLine(6)};
    }

    void decision()
    {
        QFETCH(QString, exe);
        QFETCH(QString, stored);
        QFETCH(int, failAt);
        QFETCH(int, writeCount);
        QFETCH(QString, storedAfter);
        QFETCH(QStringList, logged);

        // An empty column leaves the key absent, as on a first start, instead of storing an empty
        // string.
        if (!stored.isEmpty())
            _settings->setValue(QStringLiteral("windows_registered_exe"), stored);
        RecordingWriter registry;
        registry.failAt = failAt;
        WindowsFileAssociation::registerAtStartupIfNeeded({exe, _settings.get(), registry.writer()});

        // mid(0, 3) is the first three expected writes and mid(0, 0) an empty list, so one check
        // covers full, stopped and skipped runs, order included.
        QCOMPARE(registry.writes, expectedWrites(exe).mid(0, writeCount));
        QCOMPARE(_settings->value(QStringLiteral("windows_registered_exe")).toString(), storedAfter);
        // value() gives an empty string both for a missing key and for an empty stored one;
        // contains() tells them apart.
        QCOMPARE(_settings->contains(QStringLiteral("windows_registered_exe")), !storedAfter.isEmpty());
        QCOMPARE(g_logged, logged);
    }

    // A refused write leaves the preference alone, so the next start writes
    // all six values again; once they are in, later starts write nothing.
    void failedRegistrationIsRetriedAtTheNextStart()
    {
        RecordingWriter refusing;
        refusing.failAt = 3;
        WindowsFileAssociation::registerAtStartupIfNeeded({kInstalled, _settings.get(), refusing.writer()});
        QCOMPARE(refusing.writes.size(), 3);
        QVERIFY(!_settings->contains(QStringLiteral("windows_registered_exe")));

        RecordingWriter working;
        WindowsFileAssociation::registerAtStartupIfNeeded({kInstalled, _settings.get(), working.writer()});
        // The second start begins again at the first value; it does not resume at the third, where
        // the first start stopped.
        QCOMPARE(working.writes, expectedWrites(kInstalled));
        QCOMPARE(_settings->value(QStringLiteral("windows_registered_exe")).toString(), kInstalled);

        RecordingWriter later;
        WindowsFileAssociation::registerAtStartupIfNeeded({kInstalled, _settings.get(), later.writer()});
        QVERIFY(later.writes.isEmpty());
        // Three starts leave two lines: one failure and one success. The third finds its own path
        // stored and stays silent.
        QCOMPARE(g_logged, (QStringList{failureLine(3), QStringLiteral("[kro-e] file associations -> ") + kInstalled}));
    }

    // Whatever escapes the writer stays inside the service: logged, not stored.
    void writerThatThrowsIsLogged()
    {
        // An exception that got out of this call would end the case here. The logged line carries
        // only the exception's text, without the "at value" part that a refused write adds.
        WindowsFileAssociation::registerAtStartupIfNeeded(
            {kInstalled, _settings.get(), [](std::u16string_view, std::u16string_view) -> std::string {
                 throw std::runtime_error("out of memory");
             }});
        QVERIFY(!_settings->contains(QStringLiteral("windows_registered_exe")));
        QCOMPARE(g_logged, QStringList{QStringLiteral("[kro-e] file association registration failed: out of memory")});
    }

    // Here the running executable is no kro_e_player.exe and there is no
    // registry: the start-up call does nothing at all.
    void thisProcessLeavesEverythingAlone()
    {
        // A non-empty result is an error text, as with the writers above, so this shows that a
        // real write cannot succeed here.
        QVERIFY(!FileAssociationRegistry::setDefaultValue(u"Software\\Classes\\.vede", u"ZADA.Project").empty());
        WindowsFileAssociation::registerAtStartupIfNeeded();
        QVERIFY(g_logged.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    // Declared after _dir, so it is also destroyed first if cleanup() has not run.
    std::unique_ptr<QSettings> _settings;
};

QTEST_GUILESS_MAIN(WindowsFileAssociationTest)
#include "windows_file_association_test.moc"
