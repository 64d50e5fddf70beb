// The shell's main paths under real input: this test runs the shell in an X
// server of its own and drives it with xdotool, as a person's mouse and
// keyboard would, while it reads what happened from the shell itself. A tap
// on the splash opens the menu, a tap beside the menu closes it and the
// start screen follows, the Open button brings up the file dialog and
// Escape closes it, and F3 on a running project opens the menu again.

#include <cstdlib>
#include <optional>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "screens/running/emulator_screen.h"
#include "services/shell/i18n.h"
#include "services/shell/platform_plugins.h"
#include "support/test_util.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

constexpr int kTimeoutMs = 20000;
using XInput::clickAt;
using XInput::clickOn;
using XInput::visibleItem;
using XInput::xdotool;

bool overlayOpen(ZadAPlayerApp& app)
{
    return XInput::popupOpen(app.window(), QStringLiteral("startOverlay"));
}

QString topName(ZadAPlayerApp& app)
{
    auto* top = app.navigator()->property("currentItem").value<QQuickItem*>();
    return top ? top->objectName() : QString();
}

} // namespace

class ShellRealInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void splashMenuAndStartScreen();
    void openButtonShowsTheFileDialog();
    void f3OnARunningProjectOpensTheMenu();
};

void ShellRealInputTest::initTestCase()
{
    registerPlatformPlugins();
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void ShellRealInputTest::splashMenuAndStartScreen()
{
    ZadAPlayerApp app(std::nullopt);
    // However slow the build, the splash is still there for the tap.
    app.setSplashTime(std::chrono::seconds(60));
    QVERIFY(app.start());
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QVERIFY(app.state().splashVisible());

    QVERIFY(clickOn(visibleItem(app.window(), "splash")));
    QTRY_VERIFY_WITH_TIMEOUT(overlayOpen(app), kTimeoutMs);
    QVERIFY(!app.state().splashVisible());

    // Beside the card, on the dimmed screen: the menu closes without a
    // choice and the full start screen comes.
    QVERIFY(clickAt(app.window(), QPointF(10, 10)));
    QTRY_VERIFY_WITH_TIMEOUT(!overlayOpen(app), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), kTimeoutMs);
}

void ShellRealInputTest::openButtonShowsTheFileDialog()
{
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), kTimeoutMs);
    QQuickItem* open = visibleItem(app.window(), "openButton");
    QVERIFY(open);

    QVERIFY(clickOn(open));
    QObject* dialog = app.window()->findChild<QObject*>(QStringLiteral("projectFileDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kTimeoutMs);
    QVERIFY(!open->isEnabled());

    // Escape cancels: no notice, and Open works again.
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);
    QTRY_VERIFY(open->isEnabled());
    QCOMPARE(topName(app), QString("startScreen"));
}

void ShellRealInputTest::f3OnARunningProjectOpensTheMenu()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Hall.tpxproj");
    TestUtil::writeFile(project, R"({"pages":[{"id":"a","background_color":"#204060"}]})");
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.screen(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().splashVisible(), kTimeoutMs);

    // The running screen has the keyboard once it is clicked.
    QVERIFY(clickAt(app.window(), QPointF(app.window()->width() / 2.0, app.window()->height() / 2.0)));
    QVERIFY(xdotool({"key", "F3"}));
    QTRY_VERIFY_WITH_TIMEOUT(overlayOpen(app), kTimeoutMs);
    QVERIFY(visibleItem(app.window(), "closeButton"));
    QVERIFY(clickOn(visibleItem(app.window(), "closeButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!overlayOpen(app), kTimeoutMs);
    QVERIFY(app.screen());
}

int main(int argc, char** argv)
{
    // The X server comes first: the application connects to it as it starts.
    XServer x;
    if (!XInput::showOnOwnServer(x, {"Xvfb", "xdotool"}))
        return 1;
    QGuiApplication application(argc, argv);
    ShellRealInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_real_input_test.moc"
