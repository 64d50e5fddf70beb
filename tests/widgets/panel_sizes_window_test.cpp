// The player's own screens on real panels: a 7" 800x480 and a 10" 1920x1080
// screen (X servers of the test's own whose -dpi gives them that physical
// size), with the on-screen keyboard, driven by real clicks (xdotool).
//
// - Every touch target of the start screen, the projects dialog, the server
//   connect dialog and the keyboard's hide key is at least 9 mm on the
//   screen both ways, lies inside the window, and text is at least 2.5 mm.
// - The file dialog starts in the upload folder and lists "Mixed.Vede"; it
//   fits the window with Open and Cancel in sight, its rows and buttons a
//   finger's size; the hidden folder above the upload folder lists only
//   after the switch, and Up and a tap on a folder browse there and back.
// - Deleting a file from the device takes the cross and then Delete beside
//   it: a double tap on the cross deletes nothing, and after a delete the
//   row that slides up is not armed.
// - While the keyboard shows, the focused field and the connect dialog's
//   answer (the preview's state and project names) lie above the keyboard;
//   login and password get Latin keys on a Russian system; the password can
//   be shown; the hide key hides the keyboard.
//
// One run per screen: the program runs itself once for each row of the
// table, each on an X server of that size.

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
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
#include "widgets/ui_scale.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr const char* kScreenVariable = "KRO_TEST_PANEL_SCREEN";

struct Panel {
    const char* name;
    QSize size;
    // Dots per inch of the panel: 800x480 on 7" and 1920x1080 on 10.1".
    int dpi;
};
const Panel kPanels[] = {
    {"7in-800x480", {800, 480}, 133},
    {"10in-1920x1080", {1920, 1080}, 218},
};

// The panel this run draws on, and its X server (set in main).
Panel panel;
XServer* xServer = nullptr;

// Saves what the screen shows now, for the README, named after the panel.
void keepScreenshot(const QString& name)
{
    // Lets the last change reach the screen.
    QTest::qWait(500);
    const QString folder = QStringLiteral(KRO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    xServer->screenshot().save(folder + "/" + name + "_" + panel.name + ".png");
}

using XInput::clickOn;
using XInput::popupOpen;
using XInput::visibleItem;

double millimetres(double pixels)
{
    return pixels / (panel.dpi / 25.4);
}

QRectF onScreen(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QQuickItem* item)
{
    const QRectF rect = onScreen(item);
    return QStringLiteral("%1 at %2,%3 %4x%5 px (%6x%7 mm)")
        .arg(item->objectName())
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .arg(millimetres(rect.width()), 0, 'f', 1)
        .arg(millimetres(rect.height()), 0, 'f', 1);
}

// `name` shows whole inside the window and is a finger's size both ways.
void checkTarget(QQuickWindow* window, const QString& name)
{
    QQuickItem* item = visibleItem(window, name);
    QVERIFY2(item, qPrintable(name));
    const QRectF rect = onScreen(item);
    QVERIFY2(QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect),
             qPrintable(describe(item) + " leaves the window"));
    QVERIFY2(millimetres(rect.width()) >= UiScale::kTouchMm - 0.1 && millimetres(rect.height()) >= UiScale::kTouchMm - 0.1,
             qPrintable(describe(item)));
}

// The height of what is drawn of `item` on the screen, down its middle
// column: from the first to the last pixel that differs from the window's
// background colour (an outline, a fill), within the item's rect and a
// little around it.
int drawnHeight(QQuickWindow* window, QQuickItem* item, const QImage& screen)
{
    const QRectF rect = onScreen(item);
    const QPoint top = window->mapToGlobal(QPoint(int(rect.center().x()), int(rect.top()) - 4));
    const QColor background = screen.pixelColor(top);
    int first = -1;
    int last = -1;
    for (int y = top.y(); y <= top.y() + int(rect.height()) + 8 && y < screen.height(); ++y) {
        if (!TestUtil::coloursNear(screen.pixelColor(top.x(), y), background, 24)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Every visible text of the window (the keys' own labels apart: the
// keyboard's style sizes them with its keys) is at least 2.5 mm high.
void checkTexts(QQuickWindow* window)
{
    int texts = 0;
    XInput::findVisible(window, [&](QQuickItem* item) {
        if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
            bool inKeys = false;
            for (QQuickItem* up = item; up; up = up->parentItem())
                inKeys = inKeys || up->inherits("QQuickInputPanel") || QByteArray(up->metaObject()->className()).contains("InputPanel");
            const QFont font = item->property("font").value<QFont>();
            if (!inKeys && !item->property("text").toString().isEmpty()) {
                ++texts;
                const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
                if (millimetres(pixels) < UiScale::kTextMm - 0.05)
                    QTest::qFail(qPrintable(QStringLiteral("text \"%1\" is %2 px (%3 mm)")
                                                .arg(item->property("text").toString())
                                                .arg(pixels)
                                                .arg(millimetres(pixels), 0, 'f', 2)),
                                 __FILE__, __LINE__);
            }
        }
        return false;
    });
    QVERIFY(texts > 0);
}

QRectF keyboardRect(QQuickWindow* window)
{
    QObject* keyboard = window->findChild<QObject*>("onScreenKeyboard");
    if (!keyboard)
        return {};
    return QRectF(keyboard->property("x").toReal(), keyboard->property("y").toReal(), keyboard->property("width").toReal(),
                  keyboard->property("height").toReal());
}

// `name` is visible and lies whole between the window's top and the
// keyboard.
void checkAboveKeyboard(QQuickWindow* window, const QString& name)
{
    QQuickItem* item = visibleItem(window, name);
    QVERIFY2(item, qPrintable(name));
    const QRectF rect = onScreen(item);
    const QRectF keys = keyboardRect(window);
    QVERIFY2(rect.top() >= -0.5 && rect.bottom() <= keys.top() + 0.5 && rect.height() > 0,
             qPrintable(QStringLiteral("%1, keyboard top %2").arg(describe(item)).arg(keys.top())));
}

// The keyboard's visible key that types `text`.
QQuickItem* keyFor(QQuickWindow* window, const QString& text)
{
    return XInput::findVisible(window, [&text](QQuickItem* item) {
        return item->property("key").isValid() && item->property("text").toString() == text && item->width() > 0;
    });
}

// The keyboard's Enter key (it moves to the next field).
QQuickItem* enterKey(QQuickWindow* window)
{
    return XInput::findVisible(window, [](QQuickItem* item) {
        return QByteArray(item->metaObject()->className()).startsWith("EnterKey") && item->width() > 0;
    });
}

bool keyboardShown(QQuickWindow* window)
{
    return popupOpen(window, "onScreenKeyboard");
}

// The file dialog fits the window, its answer (Open, Cancel) in sight, and
// says what it lists without cutting it; its rows and buttons are a
// finger's size, its texts large enough; Open waits for a file.
void checkOpenDialog(QQuickWindow* window, QObject* dialog)
{
    const QRectF frame(dialog->property("x").toReal(), dialog->property("y").toReal(), dialog->property("width").toReal(),
                       dialog->property("height").toReal());
    QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(frame),
             qPrintable(QStringLiteral("the file dialog at %1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    for (const QString name : {"fileDialogUp", "fileDialogShowHidden", "fileDialogCancel", "fileDialogOpen", "fileRow:Mixed.Vede"})
        checkTarget(window, name);
    QVERIFY(!visibleItem(window, "fileDialogOpen")->isEnabled());
    QQuickItem* filter = visibleItem(window, "fileDialogFilter");
    QVERIFY(filter);
    QCOMPARE(filter->property("text").toString(), QString("KRO-E projects (.vede, .ekro, .tpxproj)"));
    QVERIFY(!filter->property("truncated").toBool());
    QVERIFY(filter->height() >= filter->property("contentHeight").toReal() - 0.5);
    QVERIFY(frame.contains(onScreen(filter)));
    // The path elides at its start: its end, the folder's own name, shows.
    QQuickItem* path = visibleItem(window, "fileDialogPath");
    QVERIFY(path);
    QCOMPARE(path->property("elide").toInt(), int(Qt::ElideLeft));
    // Nothing else is cut: the switch's label, the buttons, the names.
    QQuickItem* cut = XInput::findVisible(window, [&](QQuickItem* item) {
        return item != path && item->inherits("QQuickText") && item->property("truncated").toBool();
    });
    QVERIFY2(!cut, qPrintable(cut ? cut->property("text").toString() : QString()));
    checkTexts(window);
}

} // namespace

class PanelSizesWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void thePlayersScreensAreSizedForFingers();
};

void PanelSizesWindowTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void PanelSizesWindowTest::thePlayersScreensAreSizedForFingers()
{
    const QString uploads = QDir::homePath() + "/.kro-e-player/ftp_uploads/";
    TestUtil::writeFile(uploads + "Alpha.tpxproj", "{}");
    TestUtil::writeFile(uploads + "Beta.tpxproj", "{}");
    // A name in mixed case, for the file dialog, and a folder in sight
    // beside the player's hidden one.
    TestUtil::writeFile(uploads + "Mixed.Vede", "x");
    QDir().mkpath(QDir::homePath() + "/Shows");

    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QQuickWindow* window = app.window();
    window->setGeometry(QRect(QPoint(0, 0), panel.size));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), panel.size, kWaitMs);
    qInfo("%s: interface scale %.2f", panel.name, UiScale::instance().scale());

    // The start screen.
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "projectsButton"), kWaitMs);
    for (const QString name : {"projectsButton", "openButton", "aboutButton", "quitButton"})
        checkTarget(window, name);
    checkTexts(window);
    // What a finger aims at is drawn whole: the outline is as high as the
    // target.
    keepScreenshot("start_screen");
    const QImage screen = xServer->screenshot();
    QVERIFY(!screen.isNull());
    for (const QString name : {"projectsButton", "openButton", "aboutButton", "quitButton"}) {
        const int drawn = drawnHeight(window, visibleItem(window, name), screen);
        QVERIFY2(millimetres(drawn) >= UiScale::kTouchMm - 0.1,
                 qPrintable(QStringLiteral("%1 drawn %2 px high (%3 mm)").arg(name).arg(drawn).arg(millimetres(drawn), 0, 'f', 1)));
    }

    // Open: the dialog starts in the upload folder (nothing was picked
    // yet) and lists every letter case of the extensions.
    QVERIFY(clickOn(visibleItem(window, "openButton")));
    QObject* fileDialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(fileDialog = window->findChild<QObject*>("projectFileDialog"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fileDialog->property("visible").toBool(), kWaitMs);
    const auto withText = [&](const QString& text) {
        return XInput::findVisible(window, [&](QQuickItem* item) { return item->property("text").toString() == text; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(withText("Mixed.Vede"), kWaitMs);
    // Measured once it has grown to its size.
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "projectFileDialog"), kWaitMs);
    checkOpenDialog(window, fileDialog);
    keepScreenshot("open_dialog");

    // Hidden folders: the upload folder's parent is one, and lists only once
    // asked to.
    const auto path = [&] { return visibleItem(window, "fileDialogPath")->property("text").toString(); };
    // Each tap a little further right than the last: two quick taps at one
    // place are a double tap.
    double across = 0.2;
    const auto tapWhenListed = [&](const QString& name) {
        if (!QTest::qWaitFor([&] { return visibleItem(window, name); }, kWaitMs))
            return false;
        QQuickItem* item = visibleItem(window, name);
        across = across >= 0.8 ? 0.2 : across + 0.15;
        return XInput::clickAt(window, item->mapToScene(QPointF(item->width() * across, item->height() / 2)));
    };
    QCOMPARE(path(), QDir::homePath() + "/.kro-e-player/ftp_uploads");
    QVERIFY(tapWhenListed("fileDialogUp"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "folderRow:ftp_uploads"), kWaitMs);
    QVERIFY(tapWhenListed("fileDialogUp"));
    QTRY_COMPARE_WITH_TIMEOUT(path(), QDir::homePath(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "folderRow:Shows"), kWaitMs);
    QVERIFY(!visibleItem(window, "folderRow:.kro-e-player"));
    QVERIFY(tapWhenListed("fileDialogShowHidden"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "folderRow:.kro-e-player"), kWaitMs);
    checkTarget(window, "folderRow:.kro-e-player");
    QVERIFY(tapWhenListed("folderRow:.kro-e-player"));
    QVERIFY(tapWhenListed("folderRow:ftp_uploads"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "fileRow:Mixed.Vede"), kWaitMs);
    QCOMPARE(path(), QDir::homePath() + "/.kro-e-player/ftp_uploads");
    // Cancel (Escape is the shell's test's).
    QVERIFY(clickOn(visibleItem(window, "fileDialogCancel")));
    QTRY_VERIFY_WITH_TIMEOUT(!fileDialog->property("visible").toBool(), kWaitMs);
    QVERIFY(visibleItem(window, "openButton")->isEnabled());
    // The switch is remembered.
    QCOMPARE(QSettings().value("open_show_hidden").toString(), QString("true"));

    // The projects dialog.
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "projectsButton")->isEnabled(), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "projectsButton")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "deleteLocal:Beta.tpxproj"), kWaitMs);
    for (const QString name : {"localRow:Alpha.tpxproj", "deleteLocal:Alpha.tpxproj", "connectServerButton", "projectsCancel",
                               "projectsApply"})
        checkTarget(window, name);
    checkTexts(window);

    // A double tap on the cross arms and disarms: nothing goes.
    QQuickItem* cross = visibleItem(window, "deleteLocal:Alpha.tpxproj");
    QVERIFY(XInput::xdotool({"mousemove", "--sync", QString::number(window->mapToGlobal(onScreen(cross).center().toPoint()).x()),
                             QString::number(window->mapToGlobal(onScreen(cross).center().toPoint()).y())}));
    QVERIFY(XInput::xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTest::qWait(300);
    QVERIFY(!visibleItem(window, "confirmDeleteLocal:Alpha.tpxproj"));
    QVERIFY(QFileInfo::exists(uploads + "Alpha.tpxproj"));
    // The cross, then Delete beside it.
    QVERIFY(clickOn(visibleItem(window, "deleteLocal:Alpha.tpxproj")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "confirmDeleteLocal:Alpha.tpxproj"), kWaitMs);
    QVERIFY(QFileInfo::exists(uploads + "Alpha.tpxproj"));
    // Delete sits beside the cross, never over it (once the row has made
    // room for it).
    const auto confirmRect = [&] { return onScreen(visibleItem(window, "confirmDeleteLocal:Alpha.tpxproj")); };
    const QRectF crossRect = onScreen(visibleItem(window, "deleteLocal:Alpha.tpxproj"));
    QTRY_VERIFY_WITH_TIMEOUT(confirmRect().right() <= crossRect.left() + 0.5
                                 && confirmRect().right() >= crossRect.left() - 24 * UiScale::instance().scale(),
                             kWaitMs);
    checkTarget(window, "confirmDeleteLocal:Alpha.tpxproj");
    const QRectF confirm = confirmRect();
    keepScreenshot("projects_dialog_delete");
    QVERIFY(clickOn(visibleItem(window, "confirmDeleteLocal:Alpha.tpxproj")));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(uploads + "Alpha.tpxproj"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleItem(window, "localRow:Alpha.tpxproj"), kWaitMs);
    // The row that slid up is not armed; a tap where Delete was deletes nothing.
    QVERIFY(visibleItem(window, "localRow:Beta.tpxproj"));
    QVERIFY(!visibleItem(window, "confirmDeleteLocal:Beta.tpxproj"));
    QVERIFY(XInput::clickAt(window, confirm.center()));
    QTest::qWait(300);
    QVERIFY(QFileInfo::exists(uploads + "Beta.tpxproj"));

    // The server connect dialog, with the keyboard.
    QVERIFY(clickOn(visibleItem(window, "connectServerButton")));
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "serverConnectDialog"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(keyboardShown(window), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(keyFor(window, "7"), kWaitMs);
    // Let the dialog settle above the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(visibleItem(window, "serverAddressField")).bottom() <= keyboardRect(window).top(), kWaitMs);
    for (const QString key : {"1", "0", ".", "7"})
        QVERIFY(clickOn(keyFor(window, key)));
    QQuickItem* address = visibleItem(window, "serverAddressField");
    QTRY_COMPARE_WITH_TIMEOUT(address->property("text").toString(), QString("10.7"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "previewStripStatus"), kWaitMs);
    for (const QString name : {"serverAddressField", "previewStripStatus", "previewStripProjects", "serverConnectOk"})
        checkAboveKeyboard(window, name);
    for (const QString name : {"serverAddressField", "serverConnectOk", "serverConnectCancel", "hideKeyboardKey"})
        checkTarget(window, name);
    checkTexts(window);
    keepScreenshot("server_connect_keyboard");

    // Enter goes on to the login: Latin letters although the system speaks
    // Russian.
    QQuickItem* login = visibleItem(window, "serverLoginField");
    QVERIFY(login);
    QVERIFY(clickOn(enterKey(window)));
    QTRY_VERIFY_WITH_TIMEOUT(login->hasActiveFocus(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(keyFor(window, "q"), kWaitMs);
    QVERIFY(!keyFor(window, QString::fromUtf8("й")));
    for (const QString name : {"serverLoginField", "previewStripStatus", "previewStripProjects"})
        checkAboveKeyboard(window, name);

    // The password: hidden, shown on request, above the keyboard.
    QQuickItem* password = visibleItem(window, "serverPasswordField");
    QVERIFY(password);
    QTRY_VERIFY_WITH_TIMEOUT(enterKey(window), kWaitMs);
    QVERIFY(clickOn(enterKey(window)));
    QTRY_VERIFY_WITH_TIMEOUT(password->hasActiveFocus(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(password).bottom() <= keyboardRect(window).top(), kWaitMs);
    checkAboveKeyboard(window, "serverPasswordField");
    checkTarget(window, "showPasswordToggle");
    // The field holds the default device password already.
    const QString typed = password->property("text").toString() + "se";
    QVERIFY(clickOn(keyFor(window, "s")));
    QVERIFY(clickOn(keyFor(window, "e")));
    QTRY_COMPARE_WITH_TIMEOUT(password->property("text").toString(), typed, kWaitMs);
    QVERIFY(!password->property("displayText").toString().contains("se"));
    QVERIFY(clickOn(visibleItem(window, "showPasswordToggle")));
    QTRY_COMPARE_WITH_TIMEOUT(password->property("displayText").toString(), typed, kWaitMs);

    // The hide key.
    QVERIFY(clickOn(visibleItem(window, "hideKeyboardKey")));
    QTRY_VERIFY_WITH_TIMEOUT(!keyboardShown(window), kWaitMs);
    // Without the keyboard the dialog shows its whole answer again.
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "previewStatus"), kWaitMs);
}

int main(int argc, char** argv)
{
    const QByteArray chosen = qgetenv(kScreenVariable);
    if (chosen.isEmpty()) {
        // One run of this program per panel.
        QCoreApplication application(argc, argv);
        int failed = 0;
        for (const Panel& row : kPanels) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(kScreenVariable, row.name);
            // A home of its own: its own files on the device.
            const QString home = QDir::homePath() + "/" + row.name;
            QDir().mkpath(home);
            environment.insert("HOME", home);
            run.setProcessEnvironment(environment);
            run.start(QCoreApplication::applicationFilePath(), application.arguments().mid(1));
            const bool ok = run.waitForFinished(240000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
            std::fprintf(stderr, "%s: %s\n", row.name, ok ? "passed" : "FAILED");
            failed += ok ? 0 : 1;
        }
        return failed;
    }
    for (const Panel& row : kPanels)
        if (chosen == row.name)
            panel = row;
    if (!panel.name)
        return 2;
    XServer x;
    if (!XInput::showOnOwnServer(x, {"Xvfb", "xdotool", "import"}, panel.size, panel.dpi))
        return 1;
    xServer = &x;
    registerPlatformPlugins();
    QSettings().setValue(OnScreenKeyboard::settingsKey, "on");
    OnScreenKeyboard::prepare();
    // A Russian system: the keyboard's letters follow it, except where a
    // field asks for Latin ones.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication application(argc, argv);
    PanelSizesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "panel_sizes_window_test.moc"
