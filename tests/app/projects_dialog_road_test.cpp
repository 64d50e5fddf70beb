// Choosing a server project on the panel itself, by real input: the player
// (in this process) on an X server of its own, driven by xdotool as a
// person's mouse and keyboard would; a project server (tools/project_server)
// and its SFTP side (AsyncSSH) on a second host of this test's own network.
// From the start screen: Projects, add a server by typing its address, see
// its list appear, confirm, choose its project, apply, and watch the player
// open the downloaded project; then, from the menu over it, choose a file on
// the device instead. Screenshots of both dialogs go to the build
// folder (the README's pictures in docs/ are these).

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "services/servers/device_project_selection.h"
#include "services/shell/i18n.h"
#include "services/shell/platform_plugins.h"
#include "support/bundle_util.h"
#include "support/second_host.h"
#include "support/sftp_peer.h"
#include "support/task_util.h"
#include "support/test_util.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

const QString kNear = QStringLiteral("10.77.0.1");
const QString kServer = QStringLiteral("10.77.0.2");
const QString kServerTool = QStringLiteral(KRO_BINARY_DIR "/tools/project_server/project_server");
const QColor kPageColour("#2EB872");
const QColor kHallColour("#3D5A99");
const QString kMarkupName = QStringLiteral("<u>Spa.vede");
constexpr int kWaitMs = 60000;

using XInput::clickOn;
using XInput::popupOpen;
using XInput::visibleItem;

QByteArray projectJson()
{
    const QJsonObject page{{"id", "p0"}, {"name", "P0"}, {"background_color", kPageColour.name()}};
    return QJsonDocument(QJsonObject{{"global_width", 1280}, {"global_height", 800}, {"pages", QJsonArray{page}}}).toJson();
}

QString topName(ZadAPlayerApp& app)
{
    auto* top = app.navigator()->property("currentItem").value<QQuickItem*>();
    return top ? top->objectName() : QString();
}

// The test's X server (main starts it before the application).
XServer* xServer = nullptr;

// Saves what the screen shows now, for the README.
void keepScreenshot(const QString& name)
{
    // Lets the last change reach the screen.
    QTest::qWait(500);
    const QString folder = QStringLiteral(KRO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    xServer->screenshot().save(folder + "/" + name);
}

} // namespace

class ProjectsDialogRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aServerIsAddedAndItsProjectChosenOnThePanel();
};

void ProjectsDialogRoadTest::initTestCase()
{
    registerPlatformPlugins();
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void ProjectsDialogRoadTest::aServerIsAddedAndItsProjectChosenOnThePanel()
{
    SecondHost host;
    QVERIFY2(host.start(kNear, kServer), qPrintable(host.errors()));
    const auto onHost = [&host](const QString& program, const QStringList& arguments) {
        return host.wrap(program, arguments);
    };
    // The player's default device password: nobody has to type it.
    SftpPeer sftp;
    QVERIFY2(sftp.start(kServer, 22, "root", "musodrin", onHost), sftp.errors().constData());
    QTemporaryDir work;
    TestUtil::writeFile(work.filePath("stage/project.json"), projectJson());
    QVERIFY(BundleUtil::writeWithZipTool(sftp.root() + "/com/visuals/Road.vede", work.filePath("stage")));
    // A name that looks like markup is shown as it is.
    TestUtil::writeFile(sftp.root() + "/com/visuals/" + kMarkupName, "x");
    QProcess listServer;
    listServer.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList serverCommand = host.wrap(kServerTool, {sftp.root() + "/com/visuals"});
    listServer.start(serverCommand.constFirst(), serverCommand.mid(1));
    QVERIFY(listServer.waitForStarted(10000));
    const auto stopServer = qScopeGuard([&] { TestUtil::stopProcess(listServer); });

    // A project already on the device, for the second choice.
    const QString hall = QDir::homePath() + "/.kro-e-player/ftp_uploads/Hall.tpxproj";
    TestUtil::writeFile(hall, QString(R"({"pages":[{"id":"a","background_color":"%1"}]})").arg(kHallColour.name()).toUtf8());

    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QQuickWindow* window = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), kWaitMs);

    // Projects: one file on the device, no server yet.
    QVERIFY(clickOn(visibleItem(window, "projectsButton")));
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "projectsDialog"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "serversEmpty"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "localRow:Hall.tpxproj"), kWaitMs);

    // Add a server: its address typed, its list shows while typing.
    QVERIFY(clickOn(visibleItem(window, "connectServerButton")));
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "serverConnectDialog"), kWaitMs);
    QQuickItem* address = visibleItem(window, "serverAddressField");
    QVERIFY(address);
    QTRY_VERIFY_WITH_TIMEOUT(address->hasActiveFocus(), kWaitMs);
    QVERIFY(XInput::type(kServer));
    QTRY_COMPARE_WITH_TIMEOUT(address->property("text").toString(), kServer, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "previewProject:Road.vede"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "previewProject:" + kMarkupName), kWaitMs);
    {
        // Its whole text takes the room on screen, tags included.
        QQuickItem* name = visibleItem(window, "previewProject:" + kMarkupName)->childItems().value(0);
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), kMarkupName);
        const qreal drawn = name->property("contentWidth").toReal();
        const qreal plain = QFontMetricsF(name->property("font").value<QFont>()).horizontalAdvance(kMarkupName);
        QVERIFY2(qAbs(drawn - plain) < 2, qPrintable(QStringLiteral("drawn %1, as plain text %2").arg(drawn).arg(plain)));
    }
    QQuickItem* status = visibleItem(window, "previewStatus");
    QVERIFY(status);
    QCOMPARE(status->property("text").toString(), QString("Connected"));
    // The list shows where the user sees it, inside the dialog's card.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleItem(window, "previewProgress"), kWaitMs);
    keepScreenshot("server_connect_dialog.png");
    QVERIFY(clickOn(visibleItem(window, "serverConnectOk")));
    QTRY_VERIFY_WITH_TIMEOUT(!popupOpen(window, "serverConnectDialog"), kWaitMs);

    // The saved server's tile lists the project; choose it and apply.
    const QString row = "serverProject:" + kServer + ":Road.vede";
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, row), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(visibleItem(window, "serverStatus:" + kServer)->property("text").toString(),
                              QString("Connected"), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, row)));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "deviceSelected"), kWaitMs);
    QQuickItem* apply = visibleItem(window, "projectsApply");
    QVERIFY(apply);
    QTRY_VERIFY(apply->isEnabled());
    keepScreenshot("projects_dialog.png");

    // A server that answers slowly: while the download runs, every control
    // but Cancel is disabled, and the crosses look it; Cancel ends the apply
    // and gives the controls back.
    const QStringList controls{"removeServer:" + kServer, "deleteLocal:Hall.tpxproj", "connectServerButton", row,
                               "localRow:Hall.tpxproj", "projectsApply"};
    const auto brightest = [window](const QString& name) {
        QQuickItem* item = visibleItem(window, name);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QImage shown = window->grabWindow();
        int most = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                most = std::max(most, qGray(shown.pixel(x, y)));
        return most;
    };
    const int crossIdle = brightest("removeServer:" + kServer);
    sftp.setReadDelay(120);
    QVERIFY(clickOn(apply));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "applyIndicator"), kWaitMs);
    for (const QString& name : controls)
        QTRY_VERIFY2(!visibleItem(window, name)->isEnabled(), qPrintable(name));
    QVERIFY(visibleItem(window, "projectsCancel")->isEnabled());
    QTRY_VERIFY2(brightest("removeServer:" + kServer) < crossIdle - 40,
                 qPrintable(QStringLiteral("%1 against %2").arg(brightest("removeServer:" + kServer)).arg(crossIdle)));
    keepScreenshot("projects_dialog_applying.png");
    QVERIFY(clickOn(visibleItem(window, "projectsCancel")));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleItem(window, "applyIndicator"), kWaitMs);
    QVERIFY(popupOpen(window, "projectsDialog"));
    for (const QString& name : controls)
        QTRY_VERIFY2(visibleItem(window, name)->isEnabled(), qPrintable(name));
    sftp.setReadDelay(0);
    QVERIFY(clickOn(apply));

    // Downloaded, stored, opened: the project's page fills the window.
    QTRY_VERIFY_WITH_TIMEOUT(!popupOpen(window, "projectsDialog"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(app.screen(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        TestUtil::coloursNear(window->grabWindow().pixelColor(window->width() / 2, window->height() / 2), kPageColour, 6),
        kWaitMs);
    const std::optional<DeviceProjectSelection> selection = TaskUtil::await(DeviceProjectStore::load());
    QVERIFY(selection);
    QCOMPARE(selection->selectionKey(), "server:" + kServer + ":Road.vede");
    QVERIFY(selection->expectedMd5 && selection->expectedMd5->size() == 32);
    QVERIFY(QFileInfo::exists(QDir::homePath() + "/.kro-e-player/ftp_uploads/Road.vede"));

    // Over the running project (F3's menu), a file on the device: chosen and
    // applied, it replaces the running project at once.
    QVERIFY(XInput::clickAt(window, QPointF(window->width() / 2.0, window->height() / 2.0)));
    QVERIFY(XInput::xdotool({"key", "F3"}));
    QTRY_VERIFY_WITH_TIMEOUT(popupOpen(window, "startOverlay"), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "projectsButton")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "localRow:Hall.tpxproj"), kWaitMs);
    QVERIFY(visibleItem(window, "localRow:Road.vede"));
    // The finger is down on the server's cross when its list server goes
    // away: the server's row changes its state in place (its card, with the
    // press under way, stays), so lifting the finger arms the removal. A
    // second tap disarms it.
    QTRY_COMPARE_WITH_TIMEOUT(visibleItem(window, "serverStatus:" + kServer)->property("text").toString(),
                              QString("Connected"), kWaitMs);
    QVERIFY(XInput::pressOn(visibleItem(window, "removeServer:" + kServer)));
    TestUtil::stopProcess(listServer);
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "serverStatus:" + kServer)->property("text").toString() != "Connected",
                             kWaitMs);
    QVERIFY(XInput::release());
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "confirmRemoveServer:" + kServer), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "removeServer:" + kServer)));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleItem(window, "confirmRemoveServer:" + kServer), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "localRow:Hall.tpxproj")));
    QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, "projectsApply")->isEnabled(), kWaitMs);
    QVERIFY(clickOn(visibleItem(window, "projectsApply")));
    QTRY_VERIFY_WITH_TIMEOUT(!popupOpen(window, "startOverlay"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        TestUtil::coloursNear(window->grabWindow().pixelColor(window->width() / 2, window->height() / 2), kHallColour, 6),
        kWaitMs);
    QCOMPARE(TaskUtil::await(DeviceProjectStore::load())->selectionKey(), "local:" + hall);
}

int main(int argc, char** argv)
{
    // The X server comes first: the application connects to it as it starts.
    XServer x;
    if (!XInput::showOnOwnServer(x, {"Xvfb", "xdotool", "import", "nsenter", "unshare"}))
        return 1;
    xServer = &x;
    // Drawn as the player draws itself.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication application(argc, argv);
    ProjectsDialogRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "projects_dialog_road_test.moc"
