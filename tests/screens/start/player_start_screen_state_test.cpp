// The start screen's texts: which buttons each presentation offers, the
// address block for each kind of network, closing with or without a
// project, and the file dialog's remembered switch.

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "screens/start/player_start_screen_state.h"
#include "services/network/network_utils.h"
#include "services/shell/i18n.h"
#include "support/test_util.h"

// Checks PlayerStartScreenState through its public interface alone, comparing the texts, flags and
// results it returns with fixed expectations. The two table-driven tests take their rows from the
// slot of the same name ending in _data, and Qt Test runs the test once per row. Most tests build
// their own screens, but two things outlive a screen: the loaded I18n strings and the stored
// QSettings value. Tests that change either one therefore reset it themselves.
class PlayerStartScreenStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonsOfEachPresentation_data();
    void buttonsOfEachPresentation();
    void addressBlock_data();
    void addressBlock();
    void aboutBodyLosesItsMarkup();
    void closing();
    void theFileDialogsHiddenSwitchIsRemembered();
};

void PlayerStartScreenStateTest::initTestCase()
{
    // Qt Test runs this slot once before the first test. English lines such as "Device address: …"
    // are compared exactly, so the language is fixed here.
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void PlayerStartScreenStateTest::buttonsOfEachPresentation_data()
{
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<bool>("kiosk");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("exitKiosk");
    QTest::newRow("full page") << false << false << false << false;
    QTest::newRow("full page, kiosk") << false << true << false << false;
    QTest::newRow("overlay") << true << false << true << false;
    // Of the four combinations, only overlay with kiosk offers the exit button; the close button
    // follows overlay alone.
    QTest::newRow("overlay, kiosk") << true << true << true << true;
}

void PlayerStartScreenStateTest::buttonsOfEachPresentation()
{
    QFETCH(bool, overlay);
    QFETCH(bool, kiosk);
    QFETCH(bool, close);
    QFETCH(bool, exitKiosk);
    // Both constructor arguments get the same value, so the rows cover only the pairs false/false
    // and true/true.
    PlayerStartScreenState screen(overlay, overlay);
    screen.setKiosk(kiosk);
    QCOMPARE(screen.closeButtonShown(), close);
    QCOMPARE(screen.exitKioskButtonShown(), exitKiosk);
}

void PlayerStartScreenStateTest::addressBlock_data()
{
    // Each row streams its values in this column order, and QFETCH finds them by name and type, so
    // a new column has to be added in the rows and in the test too.
    QTest::addColumn<QString>("primaryIp");
    QTest::addColumn<QStringList>("lanIps");
    QTest::addColumn<bool>("emulator");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("ftpRunning");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("ftp");

    QTest::newRow("LAN, FTP running")
        << "192.168.1.20" << QStringList{"192.168.1.20"} << false << "" << true << "Device address: 192.168.1.20"
        << false << "FTP: 192.168.1.20:2121";
    QTest::newRow("LAN, FTP not running")
        << "192.168.1.20" << QStringList{"192.168.1.20"} << false << "" << false << "Device address: 192.168.1.20"
        << false << "FTP: не запущен";
    QTest::newRow("no LAN") << "127.0.0.1" << QStringList{} << false << NetworkUtils::noLanHint() << false
                            << "Device address: 127.0.0.1" << false << "FTP: не запущен";
    QTest::newRow("emulator only") << "10.0.2.15" << QStringList{} << true
                                   << "С ПК (эмулятор): adb forward tcp:2121 tcp:2121\nFTP: 127.0.0.1:2121" << true
                                   << "Device address: 10.0.2.15" << true << "FTP: 10.0.2.15:2121";
    // An empty primary address shows as an ellipsis, not as a blank.
    QTest::newRow("no address at all") << "" << QStringList{} << false << "" << false << "Device address: …"
                                       << false << "FTP: не запущен";
}

void PlayerStartScreenStateTest::addressBlock()
{
    QFETCH(QString, primaryIp);
    QFETCH(QStringList, lanIps);
    QFETCH(bool, emulator);
    QFETCH(QString, hint);
    QFETCH(bool, ftpRunning);
    QFETCH(QString, address);
    QFETCH(bool, warning);
    QFETCH(QString, ftp);

    PlayerStartScreenState screen(false, false);
    // The look-up of this build answers with the no-LAN record; the rows set
    // the record themselves.
    QTRY_VERIFY(screen.networkKnown());
    // Filled only after the screen's own look-up has answered, so that a late answer can't replace
    // the row's record.
    DeviceNetworkInfo info;
    info.primaryIp = primaryIp;
    info.lanIps = lanIps;
    info.isEmulator = emulator;
    // A row with an empty hint leaves the field untouched, and networkHint() must then still read
    // as an empty string.
    if (!hint.isEmpty())
        info.hint = hint;
    screen.setNetworkInfo(info, ftpRunning);
    QCOMPARE(screen.addressLine(), address);
    QCOMPARE(screen.emulatorWarningShown(), warning);
    QCOMPARE(screen.ftpLine(), ftp);
    QCOMPARE(screen.ftpRunning(), ftpRunning);
    QCOMPARE(screen.networkHint(), hint);
}

void PlayerStartScreenStateTest::aboutBodyLosesItsMarkup()
{
    // The lone "<" in "1 < 2" must survive while the b and a tags go, so removing everything after
    // a "<" would fail here.
    I18n::initFrom(R"({"en":{"player.about.body":"<b>Bold</b> and <a href=\"x\">linked</a> 1 < 2"}})", "en_US");
    PlayerStartScreenState screen(true, true);
    QCOMPARE(screen.aboutBody(), QString("Bold and linked 1 < 2"));
    // Called as a plain function to load the real strings again for the tests that follow.
    initTestCase();
}

void PlayerStartScreenStateTest::closing()
{
    // The full page closes only with a project; the overlay also without.
    PlayerStartScreenState page(false, false);
    QSignalSpy pageClosed(&page, &PlayerStartScreenState::closed);
    page.close();
    QCOMPARE(pageClosed.size(), 0);
    page.close("/p/A.vede");
    // The second close is ignored: the signal count stays at 1 and the result keeps the first
    // path, A.vede.
    page.close("/p/B.vede");
    QCOMPARE(pageClosed.size(), 1);
    QCOMPARE(page.closure()->result(), std::optional<QString>("/p/A.vede"));

    PlayerStartScreenState overlay(true, true);
    overlay.close();
    QVERIFY(overlay.isClosed());
    QCOMPARE(overlay.closure()->result(), std::nullopt);
    // No file dialog once closed.
    QVERIFY(!overlay.beginPick());

    // A screen that goes without closing closes without a project.
    std::shared_ptr<PlayerStartScreenState::Closure> closure;
    {
        PlayerStartScreenState gone(false, false);
        // The shared pointer keeps the closure alive past the screen, so the result can be read
        // after the destructor has run.
        closure = gone.closure();
    }
    QVERIFY(closure->isDone());
    QCOMPARE(closure->result(), std::nullopt);
}

void PlayerStartScreenStateTest::theFileDialogsHiddenSwitchIsRemembered()
{
    // Clears what an earlier run may have stored; otherwise the first check for false could fail.
    QSettings().remove(PlayerStartScreenState::pickShowsHiddenKey);
    {
        PlayerStartScreenState screen(false, false);
        QVERIFY(!screen.property("pickShowsHidden").toBool());
        QSignalSpy changed(&screen, &PlayerStartScreenState::pickShowsHiddenChanged);
        // setProperty returns true only for a property declared with Q_PROPERTY, so a misspelt
        // name fails here instead of creating a dynamic property.
        QVERIFY(screen.setProperty("pickShowsHidden", true));
        QCOMPARE(changed.size(), 1);
        // The same again tells nobody.
        screen.setProperty("pickShowsHidden", true);
        QCOMPARE(changed.size(), 1);
    }
    // The next start screen's dialog shows them from the start.
    PlayerStartScreenState next(true, true);
    // This is a new object built with other arguments, so the value must come from storage and be
    // shared by both presentations.
    QVERIFY(next.property("pickShowsHidden").toBool());
    next.setProperty("pickShowsHidden", false);
    // Switching off is stored as well, and at once: next is still alive when the temporary screen
    // reads the value.
    QVERIFY(!PlayerStartScreenState(false, false).property("pickShowsHidden").toBool());
}

// The .moc include after this is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the meta-object code would be missing at link time.
QTEST_MAIN(PlayerStartScreenStateTest)
#include "player_start_screen_state_test.moc"
