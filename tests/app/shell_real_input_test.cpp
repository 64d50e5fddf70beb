// The shell's main paths under real input: this test runs the shell in an X
// server of its own and drives it with xdotool, as a person's mouse and
// keyboard would, while it reads what happened from the shell itself. A tap
// on the splash opens the menu, a tap beside the menu closes it and the
// start screen follows, the Open button brings up the file dialog and
// Escape closes it, the dialog browses folders and opens a project by touch
// (a tap and Open, or a double tap), F3 on a running project opens the menu again, and
// clicks and keys in the menu and its dialogs keep the running project's
// screensaver away, as seen on the controller's wire, while a hover does not.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "common/player_version.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "services/controller/vede_websocket.h"
#include "services/shell/i18n.h"
#include "services/shell/platform_plugins.h"
#include "support/recording_controller.h"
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

// Repeats a step of real input, one right after the other, for at least
// `span`; false as soon as a step fails. Each step's events are taken in
// before the next.
bool keepUsing(std::chrono::milliseconds span, const std::function<bool()>& step)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < span.count()) {
        if (!step())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// A point in the content of the open popup (menu or dialog) named `name`,
// `offset` from the content's top-left corner, in window coordinates.
std::optional<QPointF> insidePopup(QQuickWindow* window, const QString& name, QPointF offset)
{
    for (QObject* popup : window->findChildren<QObject*>(name)) {
        if (!popup->property("opened").toBool())
            continue;
        if (auto* item = popup->property("contentItem").value<QQuickItem*>())
            return item->mapToScene(offset);
    }
    return std::nullopt;
}

} // namespace

class ShellRealInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void splashMenuAndStartScreen();
    void openButtonShowsTheFileDialog();
    void theFileDialogOpensAProjectByTouch_data();
    void theFileDialogOpensAProjectByTouch();
    void f3OnARunningProjectOpensTheMenu();
    void useOfTheMenuAndItsDialogsKeepsTheScreensaverAway();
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
    // The dialog is made when first asked for.
    QObject* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(dialog = app.window()->findChild<QObject*>(QStringLiteral("projectFileDialog")), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kTimeoutMs);
    QVERIFY(!open->isEnabled());

    // Escape cancels: no notice, and Open works again.
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);
    QTRY_VERIFY(open->isEnabled());
    QCOMPARE(topName(app), QString("startScreen"));
}

void ShellRealInputTest::theFileDialogOpensAProjectByTouch_data()
{
    QTest::addColumn<bool>("doubleTap");
    QTest::newRow("a tap, then Open") << false;
    QTest::newRow("a double tap") << true;
}

void ShellRealInputTest::theFileDialogOpensAProjectByTouch()
{
    QFETCH(bool, doubleTap);
    // The folder used last holds a folder of shows; the first row of that
    // folder is a project, right where its folder's row was.
    QTemporaryDir dir;
    const QString shows = dir.filePath("Shows");
    const QString project = shows + "/Hall.TPXPROJ";
    TestUtil::writeFile(project, R"({"pages":[{"id":"a","background_color":"#204060"}]})");
    TestUtil::writeFile(shows + "/notes.txt", "not a project");
    QSettings().setValue("last_open_folder", dir.path());
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QQuickWindow* window = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), kTimeoutMs);
    QVERIFY(clickOn(visibleItem(window, "openButton")));
    QTRY_VERIFY_WITH_TIMEOUT(XInput::popupOpen(window, "projectFileDialog"), kTimeoutMs);
    // Goes with the start screen.
    const QPointer<QObject> dialog = window->findChild<QObject*>(QStringLiteral("projectFileDialog"));
    QVERIFY(dialog);
    const auto path = [&] { return visibleItem(window, "fileDialogPath")->property("text").toString(); };
    QCOMPARE(path(), dir.path());
    const auto listed = [&](const QString& name) {
        return QTest::qWaitFor([&] { return visibleItem(window, name); }, kTimeoutMs) ? visibleItem(window, name) : nullptr;
    };

    // A double tap on a folder enters it once: the project that comes under
    // the finger is neither chosen nor opened.
    QQuickItem* folder = listed("folderRow:Shows");
    QVERIFY(folder);
    const QPoint atFolder = window->mapToGlobal(folder->mapToScene(QPointF(folder->width() / 2, folder->height() / 2)).toPoint());
    QVERIFY(xdotool({"mousemove", "--sync", QString::number(atFolder.x()), QString::number(atFolder.y())}));
    QVERIFY(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(path(), shows, kTimeoutMs);
    QVERIFY(listed("fileRow:Hall.TPXPROJ"));
    // Only project files, whatever their letter case.
    QVERIFY(!visibleItem(window, "fileRow:notes.txt"));
    QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl());
    QVERIFY(!visibleItem(window, "fileDialogOpen")->isEnabled());
    QVERIFY(dialog->property("visible").toBool());

    // Up, and a tap on the folder enters it again.
    QVERIFY(clickOn(listed("fileDialogUp")));
    QTRY_COMPARE_WITH_TIMEOUT(path(), dir.path(), kTimeoutMs);
    QVERIFY(clickOn(listed("folderRow:Shows")));
    QTRY_COMPARE_WITH_TIMEOUT(path(), shows, kTimeoutMs);

    QQuickItem* row = listed("fileRow:Hall.TPXPROJ");
    QVERIFY(row);
    if (doubleTap) {
        const QPoint atRow = window->mapToGlobal(row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(atRow.x()), QString::number(atRow.y())}));
        QVERIFY(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    } else {
        // A tap chooses the file; Open opens it. Not where the folder's
        // row was tapped: two quick taps at one place are a double tap.
        QVERIFY(clickAt(window, row->mapToScene(QPointF(row->width() * 0.75, row->height() / 2))));
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "fileDialogOpen")->isEnabled(), kTimeoutMs);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(clickOn(visibleItem(window, "fileDialogOpen")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(app.screen(), kTimeoutMs);
    QCOMPARE(app.screen()->project()->path(), project);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->property("visible").toBool(), kTimeoutMs);
    // The next dialog starts here.
    QCOMPARE(QSettings().value("last_open_folder").toString(), shows);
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

void ShellRealInputTest::useOfTheMenuAndItsDialogsKeepsTheScreensaverAway()
{
    // The screensaver of a one-second period: its start (900 = 1) and end
    // (900 = 0) go to the controller.
    RecordingController controller;
    QVERIFY(controller.listening);
    QTemporaryDir dir;
    const QString project = dir.filePath("Hall.tpxproj");
    TestUtil::writeFile(project, R"({"websocket_ip": "127.0.0.1", "websocket_port": )"
                                     + QByteArray::number(controller.port())
                                     + R"(, "screensaver_time": "1", "screensaver_link_id": "900",
                                     "pages": [{"id": "a", "background_color": "#204060"}]})");
    const QByteArray on = VedeWebSocket::encode(VedeWebSocket::updateMessage("900", "1"));
    const QByteArray off = VedeWebSocket::encode(VedeWebSocket::updateMessage("900", "0"));
    const auto twoPeriods = std::chrono::milliseconds(2000);
    ZadAPlayerApp app(project);
    // Nothing here is about the splash.
    app.setSplashTime(std::chrono::milliseconds(0));
    QVERIFY(app.start());
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.screen() && app.screen()->hasState() && app.screen()->state().link(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().splashVisible(), kTimeoutMs);
    VedeWebSocket& link = *app.screen()->state().link();
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), kTimeoutMs);
    QQuickWindow* window = app.window();

    // The menu over the running screen, and clicks on its card (beside its
    // buttons) for two periods: the screensaver does not start.
    QVERIFY(clickAt(window, QPointF(window->width() / 2.0, window->height() / 2.0)));
    QVERIFY(xdotool({"key", "F3"}));
    QTRY_VERIFY_WITH_TIMEOUT(overlayOpen(app), kTimeoutMs);
    const std::optional<QPointF> card = insidePopup(window, "startOverlay", QPointF(8, 8));
    QVERIFY(card);
    QVERIFY(clickAt(window, *card));
    controller.sentBefore(link);
    QVERIFY(keepUsing(twoPeriods, [&] { return xdotool({"click", "1"}); }));
    QVERIFY(!controller.sentBefore(link).contains(on));
    QVERIFY(overlayOpen(app));
    // Once the clicks stop, it starts behind the menu.
    QTRY_VERIFY_WITH_TIMEOUT(controller.texts.contains(on), kTimeoutMs);

    // The About dialog from the menu: the click ends the screensaver, and
    // typing there for two periods keeps it away. Building it logs no
    // binding loop (its text once took its width from its own dialog).
    QTest::failOnWarning(QRegularExpression("[Bb]inding loop"));
    QVERIFY(clickOn(visibleItem(window, "aboutButton")));
    QTRY_VERIFY_WITH_TIMEOUT(XInput::popupOpen(window, "aboutDialog"), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(controller.texts.contains(off), kTimeoutMs);
    const std::optional<QPointF> about = insidePopup(window, "aboutDialog", QPointF(12, 12));
    QVERIFY(about);
    // It says which version this is.
    QQuickItem* version = visibleItem(window, "aboutVersion");
    QVERIFY(version);
    QCOMPARE(version->property("text").toString(), QStringLiteral("Version %1").arg(PlayerVersion::text()));
    QVERIFY(clickAt(window, *about));
    controller.sentBefore(link);
    QVERIFY(keepUsing(twoPeriods, [] { return XInput::type("abc"); }));
    QVERIFY(!controller.sentBefore(link).contains(on));
    QTRY_VERIFY_WITH_TIMEOUT(controller.texts.contains(on), kTimeoutMs);

    // A key ends it once more; the pointer then only hovers over the
    // dialog, and the screensaver starts while it does.
    QVERIFY(XInput::type("a"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.texts.contains(off), kTimeoutMs);
    controller.sentBefore(link);
    const QPoint global = window->mapToGlobal(about->toPoint());
    bool moved = true;
    QElapsedTimer hovering;
    hovering.start();
    for (int round = 0; moved && !controller.texts.contains(on) && hovering.elapsed() < kTimeoutMs; ++round) {
        // Away from where the pointer is, and back (a move to where it
        // already is would wait for a motion that never comes).
        const QPoint to = global + (round % 2 == 0 ? QPoint(40, 10) : QPoint(0, 0));
        moved = xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
        QCoreApplication::processEvents();
    }
    QVERIFY(moved);
    QVERIFY(controller.texts.contains(on));
    QVERIFY(XInput::popupOpen(window, "aboutDialog"));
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
