// The on-screen keyboard on a real window: the player (in this process) on
// an X server of its own with the keyboard chosen, driven by real clicks
// (xdotool). In the server connect dialog, the address field brings the
// keyboard with its number keys; tapping them types the address, and the
// field stays above the keyboard, where the user sees it.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include "app.h"
#include "services/shell/i18n.h"
#include "services/shell/on_screen_keyboard.h"
#include "services/shell/platform_plugins.h"
#include "support/test_util.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

constexpr int kWaitMs = 30000;

using XInput::clickOn;
using XInput::popupOpen;
using XInput::visibleItem;

// The keyboard's visible key that types `text`.
QQuickItem* keyFor(QQuickWindow* window, const QString& text)
{
    return XInput::findVisible(window, [&text](QQuickItem* item) {
        return item->property("key").isValid() && item->property("text").toString() == text && item->width() > 0;
    });
}

} // namespace

class OnScreenKeyboardWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theAddressIsTypedOnTheScreen();
};

void OnScreenKeyboardWindowTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void OnScreenKeyboardWindowTest::theAddressIsTypedOnTheScreen()
{
    QVERIFY(ZadAPlayerAppState::onScreenKeyboard());
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QQuickWindow* window = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "projectsButton"), kWaitMs);
    // Not loaded before a text field asks for it.
    QVERIFY(!window->findChild<QObject*>("onScreenKeyboard"));
    QVERIFY(clickOn(visibleItem(window, "projectsButton")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "connectServerButton"), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "connectServerButton")));
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "serverConnectDialog"), kWaitMs);
    QQuickItem* address = visibleItem(window, "serverAddressField");
    QVERIFY(address);
    QTRY_VERIFY_WITH_TIMEOUT(address->hasActiveFocus(), kWaitMs);

    // The keyboard comes with number keys for the address.
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "onScreenKeyboard"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(keyFor(window, "7"), kWaitMs);
    for (const QString key : {"1", "0", ".", "7"}) {
        QQuickItem* item = keyFor(window, key);
        QVERIFY2(item, qPrintable(key));
        QVERIFY(clickOn(item));
    }
    QTRY_COMPARE_WITH_TIMEOUT(address->property("text").toString(), QString("10.7"), kWaitMs);
    // The field is not under the keyboard.
    QQuickItem* one = keyFor(window, "1");
    QVERIFY(one);
    const QRectF field = address->mapRectToScene(QRectF(0, 0, address->width(), address->height()));
    QObject* keyboard = window->findChild<QObject*>("onScreenKeyboard");
    QVERIFY(keyboard);
    QVERIFY2(field.bottom() <= keyboard->property("y").toReal(),
             qPrintable(QStringLiteral("field bottom %1, keyboard top %2").arg(field.bottom()).arg(keyboard->property("y").toReal())));
    // The dialog's buttons too.
    QQuickItem* ok = visibleItem(window, "serverConnectOk");
    QVERIFY(ok);
    QVERIFY(ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height())).bottom() <= keyboard->property("y").toReal());
}

int main(int argc, char** argv)
{
    XServer x;
    if (!XInput::showOnOwnServer(x, {"Xvfb", "xdotool"}))
        return 1;
    // As the player starts on a panel with the keyboard chosen.
    registerPlatformPlugins();
    QSettings().setValue(OnScreenKeyboard::settingsKey, "on");
    OnScreenKeyboard::prepare();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication application(argc, argv);
    OnScreenKeyboardWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "on_screen_keyboard_window_test.moc"
