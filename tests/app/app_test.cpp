// The shell as a person meets it, on the real window: the splash and what
// follows it, the start screen as a page and as an overlay, the one road by
// which projects open (loading dialog, failures, bursts of requests), and
// F3 on the running screen.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "app.h"
#include "common/detached_task.h"
#include "common/log.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "services/network/ftp_upload.h"
#include "services/shell/remote_project_controller.h"
#include "services/network/player_ftp.h"
#include "services/network/player_services.h"
#include "services/network/project_notify_tcp.h"
#include "services/shell/i18n.h"
#include "services/shell/kiosk_mode.h"
#include "services/shell/platform_plugins.h"
#include "services/shell/project_fonts.h"
#include "services/shell/recent_project.h"
#include "support/test_fonts.h"
#include "support/test_util.h"

#include <QCoroTimer>

namespace {

// An item of the window by its objectName, found in the item tree (the
// navigation stack's pages and the popups' contents are visual children
// only).
QQuickItem* namedItem(QQuickWindow* window, const QString& name)
{
    std::vector<QQuickItem*> pending;
    if (window)
        pending.push_back(window->contentItem());
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName() == name && item->isVisible())
            return item;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

QQuickItem* stackOf(ZadAPlayerApp& app)
{
    return app.navigator();
}

int depth(ZadAPlayerApp& app)
{
    return stackOf(app)->property("depth").toInt();
}

QQuickItem* topRoute(ZadAPlayerApp& app)
{
    return stackOf(app)->property("currentItem").value<QQuickItem*>();
}

QString topName(ZadAPlayerApp& app)
{
    QQuickItem* top = topRoute(app);
    return top ? top->objectName() : QString();
}

// The overlay menu now open, or null.
QObject* openOverlay(ZadAPlayerApp& app)
{
    for (QObject* popup : app.window()->findChildren<QObject*>(QStringLiteral("startOverlay"))) {
        if (popup->property("opened").toBool())
            return popup;
    }
    return nullptr;
}

// Clicks the middle of a visible item of the window.
void click(QQuickWindow* window, QQuickItem* item)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The file the running screen on top plays; empty when none plays.
QString playingPath(ZadAPlayerApp& app)
{
    EmulatorScreen* screen = app.screen();
    OpenedProject* project = screen ? screen->project() : nullptr;
    return project ? project->path() : QString();
}

QString writeProject(const QTemporaryDir& dir, const QString& name, int pages = 2)
{
    QByteArray json = R"({"pages":[)";
    for (int i = 0; i < pages; ++i)
        json += (i ? "," : "") + QByteArray(R"({"id":"p)") + QByteArray::number(i) + "\"}";
    json += "]}";
    const QString path = dir.filePath(name);
    TestUtil::writeFile(path, json);
    return path;
}

// Records each loading dialog's progress and step texts as they change.
struct LoadingRecord {
    QList<double> progress;
    QStringList steps;
};

std::shared_ptr<LoadingRecord> recordLoading(ZadAPlayerApp& app)
{
    auto record = std::make_shared<LoadingRecord>();
    QObject::connect(&app.state(), &ZadAPlayerAppState::loadingDialogRequested, &app,
                     [record](ProjectLoadingDialog* dialog) {
                         record->progress.append(dialog->progress());
                         record->steps.append(dialog->stepText());
                         QObject::connect(dialog, &ProjectLoadingDialog::progressChanged, dialog, [record, dialog] {
                             record->progress.append(dialog->progress());
                         });
                         QObject::connect(dialog, &ProjectLoadingDialog::stepTextChanged, dialog, [record, dialog] {
                             record->steps.append(dialog->stepText());
                         });
                     });
    return record;
}

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void withoutAProjectTheStartScreenFollowsTheSplash();
    void aTapOnTheSplashShowsTheMenuAndClosingItTheStartScreen();
    void theLastProjectReopensAfterTheSplash();
    void aLastProjectThatIsGoneLeavesTheStartScreen();
    void aProjectDeliveredDuringTheSplashStays();
    void aLastProjectThatFailsIsForgotten();
    void aLaunchProjectPlaysWhileTheSplashStillShows();
    void aProjectChosenOnTheStartScreenOpens();
    void theLoadingDialogReportsEveryStep();
    void theLoadingDialogReportsABundlesSteps();
    void aProjectsFontsAreReadyWhenItShowsAndGoWithIt();
    void ofABurstOfRequestsOnlyTheLastOpens();
    void aFailedLoadShowsWhyAndKeepsThePreviousProject();
    void aFailedNetworkOpenPushesTheStartScreen();
    void aFailedOpenOverARunningProjectReturnsToItByItself_data();
    void aFailedOpenOverARunningProjectReturnsToItByItself();
    void anOldAlertLeavesANewerProjectAlone_data();
    void anOldAlertLeavesANewerProjectAlone();
    void aProjectFromTheNetworkIsAnnounced();
    void theNoticeLineOpensAnUploadAndChecksTheDevice();
    void anUploadAndItsNoticeOpenTheProjectOnce_data();
    void anUploadAndItsNoticeOpenTheProjectOnce();
    void aLoadTakenOverByANewerOneShowsNothing();
    void aFileThatFailedUnchangedFailsOnce();
    void aLoadOverItsTimeLimitFails();
    void theIdentityKeyFollowsTheFile();
    void f3ShowsTheMenuAndAChoiceReplacesTheRunningProject();
    void theStartScreensOpenButtonPicksAFile();
    void inKioskTheCornerHoldAndTheMenuLeadOut();
    void playerProcessOpensTheCommandLineProject();
};

void AppTest::initTestCase()
{
    registerPlatformPlugins();
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void AppTest::init()
{
    // Nothing remembered from an earlier case.
    QSettings().clear();
}

void AppTest::withoutAProjectTheStartScreenFollowsTheSplash()
{
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QCOMPARE(app.window()->title(), I18n::tr("player.window_title"));
    QVERIFY(app.state().splashVisible());
    QVERIFY(namedItem(app.window(), "splash"));
    QCOMPARE(topName(app), QString("bootScreen"));

    // Three seconds, then the full start screen takes the home route's place,
    // without a close button.
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QVERIFY(!app.state().splashVisible());
    QVERIFY(!namedItem(app.window(), "splash"));
    QCOMPARE(depth(app), 1);
    QVERIFY(namedItem(app.window(), "openButton"));
    QVERIFY(!namedItem(app.window(), "closeButton"));
    QVERIFY(!namedItem(app.window(), "exitKioskButton"));
    // The upload server runs (on its fixed port, inside this test's own
    // network, whose only address is the loopback).
    QTRY_COMPARE(namedItem(app.window(), "ftpLine")->property("text").toString(), QString("FTP: 127.0.0.1:2121"));
    QCOMPARE(namedItem(app.window(), "addressLine")->property("text").toString(),
             I18n::tr("player.device_ip", {{"ip", "127.0.0.1"}}));
    QTRY_VERIFY(!app.state().booting());
}

void AppTest::aTapOnTheSplashShowsTheMenuAndClosingItTheStartScreen()
{
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_VERIFY(app.window()->isExposed());
    QSignalSpy requests(&app.state(), &ZadAPlayerAppState::startScreenRequested);

    click(app.window(), namedItem(app.window(), "splash"));
    QTRY_VERIFY(openOverlay(app));
    QVERIFY(!app.state().splashVisible());
    QVERIFY(app.state().startShown());
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(1).toInt(), int(ZadAPlayerAppState::Overlay));
    // The menu offers the close button.
    QVERIFY(namedItem(app.window(), "closeButton"));
    // A second request while it shows does nothing.
    QMetaObject::invokeMethod(&app.state(), "requestSwitchProject");
    QCOMPARE(requests.size(), 1);

    // A tap on the dimmed area closes it without a choice; then the full
    // start screen comes, and stays after the splash time.
    QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_VERIFY(!openOverlay(app));
    QTRY_COMPARE(topName(app), QString("startScreen"));
    QTest::qWait(3200);
    QCOMPARE(topName(app), QString("startScreen"));
    QCOMPARE(requests.size(), 2);
}

void AppTest::theLastProjectReopensAfterTheSplash()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Last.vede.tpxproj");
    RecentProject::save(project);
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTest::qWait(1000);
    QVERIFY(!app.screen());
    QTRY_VERIFY_WITH_TIMEOUT(app.screen(), 8000);
    QCOMPARE(playingPath(app), project);
    QVERIFY(!app.state().splashVisible());
}

// A project that arrives while the splash shows (the device sync, the
// network, a second start) is what the panel is meant to run now: the end
// of the splash does not open the last project (by then, that very one)
// again.
void AppTest::aProjectDeliveredDuringTheSplashStays()
{
    QTemporaryDir dir;
    RecentProject::save(writeProject(dir, "Last.tpxproj"));
    const QString delivered = writeProject(dir, "Delivered.tpxproj");
    ZadAPlayerApp app(std::nullopt);
    QSignalSpy screens(&app.state(), &ZadAPlayerAppState::runningScreenRequested);
    QVERIFY(app.start());
    QTRY_VERIFY(app.window()->isExposed());
    RemoteProjectController::instance().requestOpen(delivered);
    QTRY_COMPARE_WITH_TIMEOUT(playingPath(app), delivered, 8000);
    QVERIFY(app.state().splashVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().booting(), 8000);
    QTest::qWait(500);
    QCOMPARE(playingPath(app), delivered);
    QCOMPARE(screens.count(), 1);
}

void AppTest::aLastProjectThatIsGoneLeavesTheStartScreen()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Moved.tpxproj");
    RecentProject::save(project);
    QVERIFY(QFile::remove(project));
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    // It stays remembered: the file may come back.
    QCOMPARE(QSettings().value("last_project_path").toString(), project);
}

void AppTest::aLastProjectThatFailsIsForgotten()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("Broken.tpxproj");
    TestUtil::writeFile(project, "[]");
    RecentProject::save(project);
    ZadAPlayerApp app(std::nullopt);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 8000);
    QVERIFY(!QSettings().contains("last_project_path"));
    alerts.at(0).at(0).value<MessageAlert*>()->close();
    QTRY_COMPARE(topName(app), QString("startScreen"));
}

void AppTest::aLaunchProjectPlaysWhileTheSplashStillShows()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Lobby.tpxproj", 3);
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QTRY_VERIFY(app.screen());
    QVERIFY(app.state().splashVisible());
    QCOMPARE(depth(app), 2);
    QCOMPARE(app.screen()->project()->path(), project);
    QTRY_VERIFY(app.screen()->state().canvas()
                && app.screen()->state().canvas()->currentPageId == std::optional<std::string>("p0"));
    // The screen plays its own copy; the shell keeps none.
    QVERIFY(app.screen()->project()->document().is_null());
    QCOMPARE(app.screen()->project()->pageCount(), 3);
    QTRY_VERIFY(!app.state().booting());
    QVERIFY(app.state().projectOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().splashVisible(), 6000);
    QCOMPARE(app.screen()->size(), app.window()->contentItem()->size());
}

void AppTest::aProjectChosenOnTheStartScreenOpens()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Hall.TPXPROJ");
    ZadAPlayerApp app(std::nullopt);
    QSignalSpy requests(&app.state(), &ZadAPlayerAppState::startScreenRequested);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 6000);
    auto* start = requests.at(0).at(0).value<PlayerStartScreenState*>();
    QVERIFY(start);
    // The full page cannot be closed without a choice.
    start->close();
    QVERIFY(!start->isClosed());
    start->close(project);
    QTRY_VERIFY(app.screen());
    QCOMPARE(app.screen()->project()->path(), project);
    // The start page stays as the first route, the running screen above it.
    QCOMPARE(depth(app), 2);
}

void AppTest::theLoadingDialogReportsEveryStep()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Plain.tpxproj");
    ZadAPlayerApp app(project);
    const auto record = recordLoading(app);
    QVERIFY(app.start());
    QTRY_VERIFY(app.screen());

    const QList<double> expected{0, 0.27, 0.534, 0.556, 0.6, 0.65, 0.8, 0.92, 1.0};
    QCOMPARE(record->progress.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(record->progress[i] - expected[i]) < 1e-9,
                 qPrintable(QString("step %1: %2").arg(i).arg(record->progress[i])));
    QCOMPARE(record->steps, QStringList({I18n::tr("player.loading.title"), I18n::tr("player.loading.reading"),
                                         I18n::tr("player.loading.fonts"), I18n::tr("player.loading.preparing")}));
    // The dialog went before the running screen came.
    QCOMPARE(depth(app), 2);
}

void AppTest::theLoadingDialogReportsABundlesSteps()
{
    ZadAPlayerApp app(QStringLiteral(KRO_DEMO_BUNDLE));
    const auto record = recordLoading(app);
    QVERIFY(app.start());
    QTRY_VERIFY_WITH_TIMEOUT(app.screen(), 20000);
    const QList<double>& seen = record->progress;
    QVERIFY(seen.size() > 8);
    QCOMPARE(seen.first(), 0.0);
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] >= seen[i - 1], qPrintable(QString("step %1 goes back").arg(i)));
    const QList<double> last{0.6, 0.65, 0.8, 0.92, 1.0};
    for (int i = 0; i < last.size(); ++i)
        QVERIFY2(qAbs(seen[seen.size() - last.size() + i] - last[i]) < 1e-9, qPrintable(QString::number(i)));
    QVERIFY(record->steps.contains(I18n::tr("player.loading.unpack")));
}

void AppTest::aProjectsFontsAreReadyWhenItShowsAndGoWithIt()
{
    QTemporaryDir dir;
    const TestUtil::ProcessResult made =
        TestUtil::run(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(KRO_SOURCE_DIR "/tests/services/shell/font_fixtures.py"), QStringLiteral("make"),
                       dir.filePath(QStringLiteral("made")), TestFonts::files().first()});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/fonts")) && QDir(dir.path()).mkpath(QStringLiteral("b")));
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("made/beta_sans.ttf")), dir.filePath(QStringLiteral("a/fonts/beta.ttf"))));
    const QString a = writeProject(dir, QStringLiteral("a/A.tpxproj"));
    const QString b = writeProject(dir, QStringLiteral("b/B.tpxproj"));

    ZadAPlayerApp app(a);
    QStringList registeredWhenShown;
    QObject::connect(&app.state(), &ZadAPlayerAppState::runningScreenRequested, &app, [&] {
        registeredWhenShown.append(ProjectFonts::registeredQtFamilies(QStringLiteral("Beta Sans")).join(u','));
    });
    QVERIFY(app.start());
    QTRY_COMPARE(playingPath(app), a);
    QCOMPARE(registeredWhenShown, QStringList{QStringLiteral("Beta Sans")});
    QCOMPARE(ProjectFonts::resolveFamily(QStringLiteral("beta sans regular")), QStringLiteral("Beta Sans"));
    QCOMPARE(ProjectFonts::resolveFamily(QStringLiteral("font awesome")), QStringLiteral("FontAwesome"));

    app.scheduleOpenProject(b);
    QTRY_COMPARE(playingPath(app), b);
    QCOMPARE(ProjectFonts::resolveFamily(QStringLiteral("beta sans regular")), QStringLiteral("beta sans regular"));
}

void AppTest::ofABurstOfRequestsOnlyTheLastOpens()
{
    QTemporaryDir dir;
    const QString a = writeProject(dir, "A.tpxproj");
    const QString b = writeProject(dir, "B.tpxproj");
    const QString c = writeProject(dir, "C.tpxproj");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QSignalSpy opened(&app.state(), &ZadAPlayerAppState::runningScreenRequested);

    QElapsedTimer burst;
    burst.start();
    app.scheduleOpenProject(a);
    QTest::qWait(100);
    app.scheduleOpenProject(b);
    QTest::qWait(100);
    app.scheduleOpenProject(c);
    // A machine that held the test back for a whole debounce rightly opened
    // an earlier one of them.
    if (burst.elapsed() >= ZadAPlayerApp::kOpenDebounce.count() * 9 / 10)
        QSKIP("the machine stalled the burst past the open debounce");
    QTRY_COMPARE(opened.size(), 1);
    QTest::qWait(800);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).value<OpenedProject*>()->path(), c);

    // Half a second apart, both open; the later one ends on screen.
    app.scheduleOpenProject(a);
    QTest::qWait(500);
    app.scheduleOpenProject(b);
    QTRY_COMPARE(opened.size(), 3);
    QTRY_COMPARE(playingPath(app), b);
}

void AppTest::aFailedLoadShowsWhyAndKeepsThePreviousProject()
{
    QTemporaryDir dir;
    const QString good = writeProject(dir, "Good.tpxproj");
    const QString broken = dir.filePath("Broken.vede");
    TestUtil::writeFile(broken, "this is not a zip archive");
    ZadAPlayerApp app(good);
    QVERIFY(app.start());
    QTRY_VERIFY(app.screen());
    EmulatorScreen* previous = app.screen();
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);

    app.scheduleOpenProject(broken);
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 5000);
    auto* alert = alerts.at(0).at(0).value<MessageAlert*>();
    QCOMPARE(alert->title(), I18n::tr("msg.load_error"));
    QVERIFY2(alert->text().startsWith(I18n::tr("msg.load_failed", {{"error", ""}})), qPrintable(alert->text()));
    QVERIFY2(alert->text().contains("ZIP"), qPrintable(alert->text()));
    QTRY_VERIFY(namedItem(app.window(), "alertText"));
    QCOMPARE(namedItem(app.window(), "alertText")->property("text").toString(), alert->text());
    // Under the alert: the failed dialog over the running project.
    QCOMPARE(topName(app), QString("loadingDialog"));

    click(app.window(), namedItem(app.window(), "alertButton"));
    // Back to the project, which played on under the failed dialog, with
    // the start screen over it as a menu to choose again or close.
    QTRY_VERIFY(openOverlay(app));
    QCOMPARE(topRoute(app), previous);
    QCOMPARE(depth(app), 2);
    QVERIFY(previous->hasState());
    QVERIFY(namedItem(app.window(), "closeButton"));
}

// Nobody at the panel: a failed open over a running project (a bad upload,
// say) shows its alert and then the start screen, and both go by
// themselves, back to the project that ran on underneath.
void AppTest::aFailedOpenOverARunningProjectReturnsToItByItself_data()
{
    QTest::addColumn<bool>("fromNetwork");
    QTest::newRow("from the network") << true;
    QTest::newRow("from this device") << false;
}

void AppTest::aFailedOpenOverARunningProjectReturnsToItByItself()
{
    QFETCH(bool, fromNetwork);
    QTemporaryDir dir;
    const QString good = writeProject(dir, "Running.tpxproj");
    const QString broken = dir.filePath("Bad.vede");
    TestUtil::writeFile(broken, "not a zip archive");
    ZadAPlayerApp app(good);
    app.setUnattendedReturn(std::chrono::milliseconds(600));
    QVERIFY(app.start());
    QTRY_VERIFY(app.screen());
    EmulatorScreen* running = app.screen();
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    app.scheduleOpenProject(broken, fromNetwork);
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 5000);
    QPointer<MessageAlert> alert = alerts.at(0).at(0).value<MessageAlert*>();
    QTRY_VERIFY(!alert || alert->isClosed());
    QTRY_VERIFY(openOverlay(app));
    QTRY_VERIFY_WITH_TIMEOUT(!openOverlay(app), 5000);
    QCOMPARE(topRoute(app), running);
    QCOMPARE(depth(app), 2);
    QVERIFY(running->hasState());
    QCOMPARE(playingPath(app), good);
}

// An open fails; while its alert shows, a later open succeeds. The alert's
// OK then leaves the newer project on screen.
void AppTest::anOldAlertLeavesANewerProjectAlone_data()
{
    QTest::addColumn<bool>("fromNetwork");
    QTest::newRow("from the network") << true;
    QTest::newRow("from this device") << false;
}

void AppTest::anOldAlertLeavesANewerProjectAlone()
{
    QFETCH(bool, fromNetwork);
    QTemporaryDir dir;
    const QString newer = writeProject(dir, "Newer.tpxproj");
    const QString broken = dir.filePath("Bad.vede");
    TestUtil::writeFile(broken, "not a zip archive");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    app.scheduleOpenProject(broken, fromNetwork);
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 5000);
    app.scheduleOpenProject(newer, fromNetwork);
    QTRY_COMPARE(playingPath(app), newer);
    EmulatorScreen* shown = app.screen();
    QTRY_VERIFY(namedItem(app.window(), "alertButton"));
    click(app.window(), namedItem(app.window(), "alertButton"));
    QTRY_VERIFY(alerts.at(0).at(0).value<MessageAlert*>()->isClosed());
    QTest::qWait(300);
    QCOMPARE(topRoute(app), shown);
    QCOMPARE(playingPath(app), newer);
    QVERIFY(!openOverlay(app));
}

void AppTest::aFailedNetworkOpenPushesTheStartScreen()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("Gone.tpxproj");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    app.scheduleOpenProject(missing, true);
    QTRY_COMPARE(alerts.size(), 1);
    QVERIFY2(alerts.at(0).at(0).value<MessageAlert*>()->text().contains("Project file not found"),
             qPrintable(alerts.at(0).at(0).value<MessageAlert*>()->text()));
    alerts.at(0).at(0).value<MessageAlert*>()->close();
    // The start screen that was there stays; the failed dialog does not
    // wait under it.
    QTRY_COMPARE(depth(app), 1);
    QCOMPARE(topName(app), QString("startScreen"));
    QTest::qWait(200);
    QCOMPARE(depth(app), 1);
}

// The designer tool's notice on TCP 7889 (this test runs in a network
// namespace of its own, so the fixed port is free).
void AppTest::theNoticeLineOpensAnUploadAndChecksTheDevice()
{
    const QString upload = FtpUpload::uploadPath();
    QVERIFY(QDir().mkpath(upload));
    const QString uploaded = QDir(upload).filePath(QStringLiteral("Uploaded.tpxproj"));
    // Moved into its name, as some tools do: the folder watcher stays quiet
    // and only the notice opens it.
    TestUtil::writeFile(uploaded + QStringLiteral(".part"), R"({"pages":[{"id":"p0"}]})");
    QTest::qWait(100);
    QVERIFY(QFile::rename(uploaded + QStringLiteral(".part"), uploaded));
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_VERIFY_WITH_TIMEOUT(PlayerServices::instance().started(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QSignalSpy notices(&app.state(), &ZadAPlayerAppState::noticeRequested);

    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, ProjectNotifyTcp::defaultPort);
    QVERIFY(tool.waitForConnected(5000));
    tool.write("new project downloaded: Uploaded.tpxproj\r\n");
    QTRY_COMPARE(playingPath(app), QDir::toNativeSeparators(uploaded));
    // From the network: announced.
    QTRY_COMPARE(notices.size(), 1);

    tool.write("check device\r\n");
    QTRY_VERIFY(openOverlay(app));
}

// The designer tool's whole delivery: FTP upload to 2121, then the notice.
// The server, the folder watcher and the notice all report the file; the
// panel opens it once.
void AppTest::anUploadAndItsNoticeOpenTheProjectOnce_data()
{
    QTest::addColumn<int>("loadMs"); // how long a load takes before the real loader runs
    QTest::newRow("a quick load") << 0;
    // Still loading when the watcher tells of the file: that second word is
    // dropped, and nothing takes the first load over.
    QTest::newRow("a load slower than the watcher") << 1500;
}

void AppTest::anUploadAndItsNoticeOpenTheProjectOnce()
{
    QFETCH(int, loadMs);
    QTemporaryDir local;
    const QString name = QStringLiteral("Delivered%1.tpxproj").arg(loadMs);
    const QString source = local.filePath(name);
    TestUtil::writeFile(source, R"({"pages":[{"id":"p0"},{"id":"p1"}]})");
    ZadAPlayerApp app(std::nullopt);
    auto loads = std::make_shared<int>(0);
    app.setLoader([loads, loadMs](QString path, ProjectLoader::ProgressFn progress) -> QCoro::Task<Json> {
        ++*loads;
        return [](QString file, ProjectLoader::ProgressFn onProgress, int ms) -> QCoro::Task<Json> {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(ms));
            co_await std::move(pause);
            QCoro::Task<Json> loading = ProjectLoader::loadForEmulator(file, std::move(onProgress));
            co_return co_await std::move(loading);
        }(std::move(path), std::move(progress), loadMs);
    });
    QVERIFY(app.start());
    QTRY_VERIFY_WITH_TIMEOUT(PlayerServices::instance().started(), 15000);
    QVERIFY(PlayerFtp::running());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QSignalSpy opened(&app.state(), &ZadAPlayerAppState::runningScreenRequested);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);

    const TestUtil::ProcessResult upload = TestUtil::runServing(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-T"), source,
                                 QStringLiteral("ftp://root:%1@127.0.0.1:2121/").arg(PlayerFtp::password())});
    QVERIFY2(upload.exitCode == 0, upload.err.constData());
    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, ProjectNotifyTcp::defaultPort);
    QVERIFY(tool.waitForConnected(5000));
    tool.write("new project downloaded: " + name.toUtf8() + "\r\n");

    const QString delivered = QDir(FtpUpload::uploadPath()).filePath(name);
    QTRY_COMPARE_WITH_TIMEOUT(QDir::cleanPath(playingPath(app)), QDir::cleanPath(delivered), 8000);
    // Past the watcher's report (about 0.85 s after the upload).
    QTest::qWait(2500);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(*loads, 1);
    QCOMPARE(alerts.size(), 0);
    QCOMPARE(topName(app), QString("runningScreen"));
}

// A load that a newer load of the same bundle took over ends without a
// word: its dialog goes, no alert, no start screen, the last project kept.
void AppTest::aLoadTakenOverByANewerOneShowsNothing()
{
    QTemporaryDir dir;
    const QString good = writeProject(dir, "Kept.tpxproj");
    ZadAPlayerApp app(good);
    auto calls = std::make_shared<int>(0);
    app.setLoader([calls](QString path, ProjectLoader::ProgressFn progress) -> QCoro::Task<Json> {
        if (++*calls == 1)
            return ProjectLoader::loadForEmulator(std::move(path), std::move(progress));
        return []() -> QCoro::Task<Json> {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(100));
            co_await std::move(pause);
            throw ProjectLoadSuperseded();
        }();
    });
    QVERIFY(app.start());
    QTRY_COMPARE(playingPath(app), good);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    QSignalSpy dialogs(&app.state(), &ZadAPlayerAppState::loadingDialogRequested);
    app.scheduleOpenProject(dir.filePath("Other.vede"), true);
    QTRY_COMPARE(dialogs.size(), 1);
    QTRY_COMPARE(topName(app), QString("runningScreen"));
    QTest::qWait(500);
    QCOMPARE(alerts.size(), 0);
    QCOMPARE(topName(app), QString("runningScreen"));
    QCOMPARE(playingPath(app), good);
    QCOMPARE(RecentProject::storedPath(), std::optional<QString>(good));
}

// One broken upload told of twice (the notice, then the watcher, further
// apart than the shell's merging) gives one alert; the same name uploaded
// again, changed, gives its own.
void AppTest::aFileThatFailedUnchangedFailsOnce()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath("Broken.vede");
    TestUtil::writeFile(broken, "not a zip archive");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    app.scheduleOpenProject(broken, true);
    QTRY_COMPARE(alerts.size(), 1);
    app.scheduleOpenProject(broken, true);
    QTest::qWait(1000);
    QCOMPARE(alerts.size(), 1);
    // A later modification time, as a new upload has.
    TestUtil::writeFile(broken, "still not a zip archive");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    app.scheduleOpenProject(broken, true);
    QTRY_COMPARE(alerts.size(), 2);
}

void AppTest::aProjectFromTheNetworkIsAnnounced()
{
    QTemporaryDir dir;
    const QString local = writeProject(dir, "Local.tpxproj");
    const QString downloaded = writeProject(dir, "Downloaded.tpxproj");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QSignalSpy notices(&app.state(), &ZadAPlayerAppState::noticeRequested);
    app.scheduleOpenProject(local);
    QTRY_COMPARE(playingPath(app), local);
    QCOMPARE(notices.size(), 0);

    app.scheduleOpenProject(downloaded, true);
    QTRY_COMPARE(playingPath(app), downloaded);
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), I18n::tr("msg.new_project_downloaded"));
    QObject* notice = app.window()->findChild<QObject*>(QStringLiteral("notice"));
    QTRY_VERIFY(notice->property("visible").toBool());
    QCOMPARE(notice->property("text").toString(), I18n::tr("msg.new_project_downloaded"));
}

void AppTest::aLoadOverItsTimeLimitFails()
{
    // A load that takes half a second against a limit of a twentieth.
    ZadAPlayerApp app(std::nullopt);
    auto finished = std::make_shared<bool>(false);
    app.setLoader([finished](QString, ProjectLoader::ProgressFn) -> QCoro::Task<Json> {
        return [](std::shared_ptr<bool> done) -> QCoro::Task<Json> {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(500));
            co_await std::move(pause);
            *done = true;
            co_return Json::parse(R"({"pages":[{"id":"late"}]})");
        }(finished);
    });
    app.setLoadLimit(std::chrono::milliseconds(50));
    QVERIFY(app.start());
    QSignalSpy alerts(&app.state(), &ZadAPlayerAppState::alertRequested);
    QSignalSpy opened(&app.state(), &ZadAPlayerAppState::runningScreenRequested);
    app.scheduleOpenProject(QStringLiteral("/nowhere/Slow.tpxproj"));
    QTRY_COMPARE(alerts.size(), 1);
    QCOMPARE(alerts.at(0).at(0).value<MessageAlert*>()->text(), I18n::tr("msg.load_failed", {{"error", "timeout"}}));
    QVERIFY(!*finished);
    // The load is not stopped; what it brings later is dropped.
    QTRY_VERIFY(*finished);
    QTest::qWait(200);
    QCOMPARE(opened.size(), 0);
}

void AppTest::theIdentityKeyFollowsTheFile()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Key.tpxproj");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QStringList keys;
    connect(&app.state(), &ZadAPlayerAppState::runningScreenRequested, this,
            [&keys](OpenedProject* opened) { keys.append(opened->identityKey()); });
    const auto keyOf = [&](int i) { return keys.at(i); };

    app.scheduleOpenProject(project);
    QTRY_COMPARE(keys.size(), 1);
    QVERIFY2(keyOf(0).startsWith(project + "@"), qPrintable(keyOf(0)));
    app.scheduleOpenProject(project);
    QTRY_COMPARE(keys.size(), 2);
    QCOMPARE(keyOf(1), keyOf(0));

    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    app.scheduleOpenProject(project);
    QTRY_COMPARE(keys.size(), 3);
    QVERIFY(keyOf(2) != keyOf(1));
}

void AppTest::f3ShowsTheMenuAndAChoiceReplacesTheRunningProject()
{
    QTemporaryDir dir;
    const QString first = writeProject(dir, "First.tpxproj");
    const QString second = writeProject(dir, "Second.tpxproj", 4);
    ZadAPlayerApp app(first);
    QVERIFY(app.start());
    QTRY_VERIFY(app.screen());
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().splashVisible(), 6000);
    QSignalSpy requests(&app.state(), &ZadAPlayerAppState::startScreenRequested);

    app.window()->requestActivate();
    app.screen()->forceActiveFocus();
    QTest::keyClick(app.window(), Qt::Key_F3);
    QTRY_VERIFY(openOverlay(app));
    QCOMPARE(requests.size(), 1);
    QVERIFY(namedItem(app.window(), "closeButton"));

    requests.at(0).at(0).value<PlayerStartScreenState*>()->close(second);
    QTRY_VERIFY(!openOverlay(app));
    QTRY_COMPARE(playingPath(app), second);
    QCOMPARE(depth(app), 2);
    QVERIFY(!app.state().startShown());
}

void AppTest::theStartScreensOpenButtonPicksAFile()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Picked.vede.tpxproj");
    const QString other = dir.filePath("notes.txt");
    TestUtil::writeFile(other, "hello");
    ZadAPlayerApp app(std::nullopt);
    QVERIFY(app.start());
    QTRY_COMPARE_WITH_TIMEOUT(topName(app), QString("startScreen"), 6000);

    const auto dialog = [&]() -> QObject* {
        return app.window()->findChild<QObject*>(QStringLiteral("projectFileDialog"));
    };
    auto* start = qobject_cast<PlayerStartScreenState*>(topRoute(app)->property("screenState").value<QObject*>());
    QVERIFY(start);
    QSignalSpy notices(start, &PlayerStartScreenState::notice);
    QQuickItem* open = namedItem(app.window(), "openButton");
    // What the user picks in the dialog reaches the screen as the file it
    // hands over (finishPick), which the test hands over itself, then the
    // dialog closes (the shell's real-input test picks by touch).
    const auto pick = [&](const QUrl& file) {
        click(app.window(), open);
        QTRY_VERIFY(dialog() && dialog()->property("visible").toBool());
        QVERIFY(!open->isEnabled());
        QVERIFY(namedItem(app.window(), "pickingIndicator"));
        // A second click while the dialog shows starts nothing.
        QVERIFY(!start->beginPick());
        start->finishPick(file);
        QMetaObject::invokeMethod(dialog(), "reject");
        QTRY_VERIFY(!dialog()->property("visible").toBool());
    };

    // A file of another kind: the notice, and the button works again.
    pick(QUrl::fromLocalFile(other));
    QCOMPARE(notices.size(), 1);
    QObject* notice = app.window()->findChild<QObject*>(QStringLiteral("notice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->property("visible").toBool());
    QCOMPARE(notice->property("text").toString(), QString("Неподдерживаемый файл. Нужен .vede, .ekro или .tpxproj"));
    QVERIFY(open->isEnabled());

    // Cancelled: no notice.
    pick(QUrl());
    QCOMPARE(notices.size(), 1);
    QVERIFY(open->isEnabled());

    // A project file: the start screen closes with it and it opens.
    pick(QUrl::fromLocalFile(project));
    QTRY_VERIFY(app.screen());
    QCOMPARE(app.screen()->project()->path(), project);
    QCOMPARE(notices.size(), 1);
}

void AppTest::inKioskTheCornerHoldAndTheMenuLeadOut()
{
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Kiosk.tpxproj");
    KioskMode::instance().setActive(true);
    ZadAPlayerApp app(project);
    QVERIFY(app.start());
    QVERIFY(app.state().kioskActive());
    // While booting the whole boot screen is the hold area; after it, the
    // corner over everything.
    QTRY_VERIFY(app.screen());
    QTRY_VERIFY(!app.state().booting());
    QQuickItem* corner = namedItem(app.window(), "kioskExitCorner");
    QVERIFY(corner);
    QCOMPARE(corner->size(), QSizeF(80, 80));
    QCOMPARE(corner->mapToScene(QPointF(80, 80)), QPointF(app.window()->width(), app.window()->height()));

    // The menu offers the way out while kiosk is on.
    QSignalSpy requests(&app.state(), &ZadAPlayerAppState::startScreenRequested);
    app.state().requestSwitchProject();
    QTRY_VERIFY(openOverlay(app));
    QVERIFY(namedItem(app.window(), "exitKioskButton"));
    click(app.window(), namedItem(app.window(), "exitKioskButton"));
    QObject* confirm = app.window()->findChild<QObject*>(QStringLiteral("kioskExitDialog"));
    QVERIFY(confirm);
    QTRY_VERIFY(confirm->property("opened").toBool());
    QMetaObject::invokeMethod(confirm, "close");
    requests.at(0).at(0).value<PlayerStartScreenState*>()->close();
    QTRY_VERIFY(!openOverlay(app));
    QTRY_VERIFY(!app.state().startShown());

    // Leaving kiosk brings the menu, now without the kiosk button, and the
    // corner goes.
    KioskMode::instance().exit();
    QVERIFY(!app.state().kioskActive());
    QTRY_VERIFY(openOverlay(app));
    QVERIFY(!namedItem(app.window(), "exitKioskButton"));
    QVERIFY(!namedItem(app.window(), "kioskExitCorner"));
}

void AppTest::playerProcessOpensTheCommandLineProject()
{
    // The whole start-up order, in a real process: options are skipped and
    // the first project argument is opened.
    QTemporaryDir dir;
    const QString project = writeProject(dir, "Hall.tpxproj");
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "kro-e.*=true");
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(KRO_PLAYER_EXE), {"--some-option", dir.filePath("missing.vede"), project});
    QVERIFY(player.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += player.readAllStandardError()).contains("project opened:"), 30000);
    QVERIFY2(err.contains("Hall.tpxproj with 2 pages"), err.constData());
    // Video playback is prepared, and libmpv stays out of a process whose
    // project has no stream.
    QVERIFY2(err.contains("video playback prepared"), err.constData());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(player.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("/libmpv.so"));
    QVERIFY2(!err.contains("video playback ready"), err.constData());
    player.kill();
    player.waitForFinished();
}

QTEST_MAIN(AppTest)
#include "app_test.moc"
