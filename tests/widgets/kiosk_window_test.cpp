// The player's window under kiosk mode: full screen without a frame, a
// request to close it refused, and everything given back when kiosk mode
// ends.

#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "services/shell/kiosk_mode.h"
#include "widgets/kiosk_window.h"

class KioskWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void lockedUntilKioskModeEnds_data();
    void lockedUntilKioskModeEnds();
    void aWindowWithoutKioskClosesAsAnyOther();
};

#ifndef Q_MOC_RUN
namespace {

// Presses that close windows elsewhere; here only the window manager could
// make a close request of them, which is refused.
void pressClosingKeys(QWindow* window)
{
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
}

} // namespace
#endif

void KioskWindowTest::cleanup()
{
    KioskMode::instance().setActive(false);
}

void KioskWindowTest::lockedUntilKioskModeEnds_data()
{
    QTest::addColumn<bool>("activeBeforeInstall");
    QTest::addColumn<bool>("fullScreenBefore");
    QTest::newRow("kiosk from the start") << true << false;
    QTest::newRow("kiosk turned on later") << false << false;
    // Shown full screen (--fullscreen, or a start in kiosk mode): full
    // screen it stays once kiosk mode ends.
    QTest::newRow("a full-screen window") << false << true;
}

void KioskWindowTest::lockedUntilKioskModeEnds()
{
    QFETCH(bool, activeBeforeInstall);
    QFETCH(bool, fullScreenBefore);
    KioskMode& mode = KioskMode::instance();
    mode.setActive(activeBeforeInstall);
    QQuickWindow window;
    window.resize(320, 200);
    if (fullScreenBefore)
        KioskWindowGuard::coverScreen(&window);
    else
        window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Qt::WindowFlags before = window.flags();
    QVERIFY(!(before & Qt::FramelessWindowHint));
    auto* guard = new KioskWindowGuard(&window);
    QCOMPARE(guard->engaged(), activeBeforeInstall);
    mode.setActive(true);

    for (int round = 0; round < 2; ++round) {
        QVERIFY(guard->engaged());
        QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
        QVERIFY(window.flags() & Qt::FramelessWindowHint);
        QCOMPARE(window.geometry(), window.screen()->geometry());
        pressClosingKeys(&window);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());

        // The confirmed way out, then (second round) kiosk mode once more.
        mode.exit();
        QVERIFY(!guard->engaged());
        QCOMPARE(window.flags(), before);
        if (fullScreenBefore) {
            QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
            QCOMPARE(window.geometry(), window.screen()->geometry());
        } else {
            QTRY_COMPARE(window.visibility(), QWindow::Windowed);
            QCOMPARE(window.size(), QSize(320, 200));
        }
        QVERIFY(window.isVisible());
        if (round == 0)
            mode.setActive(true);
    }
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
}

void KioskWindowTest::aWindowWithoutKioskClosesAsAnyOther()
{
    QQuickWindow window;
    window.resize(320, 200);
    window.show();
    auto* guard = new KioskWindowGuard(&window);
    QVERIFY(!guard->engaged());
    QCOMPARE(window.visibility(), QWindow::Windowed);
    QVERIFY(!(window.flags() & Qt::FramelessWindowHint));
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(KioskWindowTest)
#include "kiosk_window_test.moc"
