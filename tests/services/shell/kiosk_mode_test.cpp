// Whether a start asks for kiosk mode (the rule, and the player itself
// started with the option or the preference), and what leaving it changes.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "services/shell/kiosk_mode.h"

// Checks how start arguments and a stored preference combine into kiosk mode, first by calling the
// rule directly and then through a real player process. The rule's rows hand
// KioskMode::activeFromStartup an argument list and an ini file in a temporary folder. The exit
// test drives the shared KioskMode instance, counts its signals, and reads the ini file again to
// show that leaving kiosk mode changed nothing there. The process test cannot look inside the
// player, so it judges the start by the log lines alone.
class KioskModeTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void activeFromStartup_data();
    void activeFromStartup();
    void exitLastsForThisRunOnly();
    void thePlayerStartsInKiosk_data();
    void thePlayerStartsInKiosk();
};

void KioskModeTest::cleanup()
{
    // instance() is one object for the whole process, so a test that leaves it active would pass
    // that state on to the next. Qt Test calls this after every data row as well.
    KioskMode::instance().setActive(false);
}

void KioskModeTest::activeFromStartup_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVariant>("preference"); // invalid: not stored
    QTest::addColumn<bool>("expected");
    const QVariant none;
    QTest::newRow("nothing") << QStringList{"kro_e_player"} << none << false;
    QTest::newRow("option") << QStringList{"kro_e_player", "--kiosk"} << none << true;
    QTest::newRow("option after a project") << QStringList{"/p/show.vede", "--fullscreen", "--kiosk"} << none << true;
    // The option counts only as a whole argument in exact spelling: one dash, capitals or an
    // attached value do not ask for kiosk mode.
    QTest::newRow("option's look-alikes") << QStringList{"-kiosk", "--KIOSK", "--kiosk=1", "kiosk"} << none << false;
    QTest::newRow("preference 1") << QStringList{} << QVariant("1") << true;
    QTest::newRow("preference true") << QStringList{} << QVariant("true") << true;
    QTest::newRow("preference True with blanks") << QStringList{} << QVariant("  True ") << true;
    // An ini file holds text only, so the boolean comes back as the word "true" and has to pass
    // the same reading as the rows above.
    QTest::newRow("preference stored as a boolean") << QStringList{} << QVariant(true) << true;
    QTest::newRow("preference 0") << QStringList{} << QVariant("0") << false;
    QTest::newRow("preference false") << QStringList{} << QVariant("false") << false;
    // Only 1 and true switch it on; other words and numbers that might read as consent, such as
    // yes or 2, count as off.
    QTest::newRow("preference yes") << QStringList{} << QVariant("yes") << false;
    QTest::newRow("preference 2") << QStringList{} << QVariant("2") << false;
    QTest::newRow("preference empty") << QStringList{} << QVariant("") << false;
    QTest::newRow("option wins over preference off") << QStringList{"--kiosk"} << QVariant("0") << true;
}

void KioskModeTest::activeFromStartup()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariant, preference);
    QFETCH(bool, expected);
    QTemporaryDir folder;
    QSettings settings(folder.filePath("prefs.ini"), QSettings::IniFormat);
    // An invalid variant leaves the key out of the file altogether, which is a different case from
    // the stored empty text in the "preference empty" row.
    if (preference.isValid())
        settings.setValue(KioskMode::preferenceKey, preference);
    settings.sync();
    // Read back from the file, as the next start reads it.
    QSettings reread(folder.filePath("prefs.ini"), QSettings::IniFormat);
    QCOMPARE(KioskMode::activeFromStartup(arguments, reread), expected);
}

void KioskModeTest::exitLastsForThisRunOnly()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("prefs.ini");
    {
        // The inner scope matters: the destructor of QSettings writes pending changes out, so the
        // file is complete before it is read below.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(KioskMode::preferenceKey, "1");
    }
    KioskMode& mode = KioskMode::instance();
    // The spy has to be connected before the first setActive, or the change to true would go
    // uncounted.
    QSignalSpy changes(&mode, &KioskMode::activeChanged);
    mode.setActive(KioskMode::activeFromStartup({}, QSettings(file, QSettings::IniFormat)));
    QVERIFY(mode.isActive());
    mode.setActive(true);
    mode.exit();
    QVERIFY(!mode.isActive());
    mode.exit();
    // Four calls make two signals: false to true reports, the repeated true is silent, the first
    // exit reports false, and the second exit finds nothing to change.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    // The next start finds the panel's set-up unchanged.
    QSettings next(file, QSettings::IniFormat);
    QCOMPARE(next.value(KioskMode::preferenceKey).toString(), QStringLiteral("1"));
    QVERIFY(KioskMode::activeFromStartup({}, next));
}

void KioskModeTest::thePlayerStartsInKiosk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("preferences"); // the player's settings file
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain start") << QStringList{} << QByteArray() << false;
    QTest::newRow("--kiosk") << QStringList{"--kiosk"} << QByteArray() << true;
    // Qt's ini format keeps keys without a group under [General], so this text sets a top-level
    // kiosk_mode.
    QTest::newRow("preference") << QStringList{} << QByteArray("[General]\nkiosk_mode=true\n") << true;
    QTest::newRow("preference off") << QStringList{} << QByteArray("[General]\nkiosk_mode=0\n") << false;
}

void KioskModeTest::thePlayerStartsInKiosk()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, preferences);
    QFETCH(bool, expected);
    // The player's own preferences store, in a home folder of the test's.
    QTemporaryDir home;
    // With no preferences given, no file is made at all, so the player starts as in a new home
    // folder.
    if (!preferences.isEmpty()) {
        QVERIFY(QDir().mkpath(home.filePath(".config/KRO-E")));
        QFile file(home.filePath(".config/KRO-E/kro-e-player.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(preferences);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    // Qt prefers XDG_CONFIG_HOME to HOME/.config. If the variable were inherited, the player would
    // read its settings there and miss the file written above.
    env.remove("XDG_CONFIG_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The checks below read log lines, so the player's categories are switched on whatever their
    // default level.
    env.insert("QT_LOGGING_RULES", "kro-e.*=true");
    QProcess player;
    player.setProcessEnvironment(env);
    // readAll() returns one channel only, and Qt's log messages usually go to standard error.
    // Merging puts both into what the loop collects.
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(KRO_PLAYER_EXE, arguments);
    QVERIFY(player.waitForStarted(10000));
    // Kiosk mode is decided before video playback starts, which every
    // start reports.
    QByteArray log;
    QDeadlineTimer deadline(30000);
    // The loop ends at the marker line, after 30 seconds, or when the player exits by itself.
    // Output is collected piece by piece, so the search runs over the whole log and a marker split
    // between two reads is still found.
    while (!log.contains("video playback prepared") && !deadline.hasExpired() && player.state() == QProcess::Running) {
        player.waitForReadyRead(200);
        log += player.readAll();
    }
    // The player is stopped before any check, because a failing check returns at once and would
    // leave it running while its home folder is removed.
    player.kill();
    player.waitForFinished(10000);
    // This comes first because a player that died early also logs no kiosk line, and the rows
    // expecting false would then pass for the wrong reason.
    QVERIFY2(log.contains("video playback prepared"), log.constData());
    QCOMPARE(log.contains("[kro-e] kiosk mode on"), expected);
}

QTEST_GUILESS_MAIN(KioskModeTest)
#include "kiosk_mode_test.moc"
