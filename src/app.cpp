#include "app.h"
#include "panel_status.h"

#include <vector>

#include <QDateTime>
#include <QFileInfo>
#include <QJSEngine>
#include <QPixmapCache>
#include <QQuickItem>
#include <QQuickWindow>
#include <QCoroTimer>

#include "common/detached_task.h"
#include "common/doc_values.h"
#include "common/log.h"
#include "common/time_limit.h"
#include "emulator/engine/image_cache.h"
#include "platform/service_manager.h"
#include "screens/running/emulator_screen.h"
#include "services/network/player_ftp.h"
#include "services/network/player_services.h"
#include "services/network/project_notify_tcp.h"
#include "services/project/project_loader.h"
#include "widgets/kiosk_window.h"
#include "services/shell/i18n.h"
#include "services/shell/kiosk_mode.h"
#include "services/shell/on_screen_keyboard.h"
#include "services/shell/project_fonts.h"
#include "services/shell/recent_project.h"
#include "services/shell/remote_project_controller.h"
#include "services/shell/ui_dispatch.h"

namespace {

const DetachedTask::Log kShellLog{lcShell, "[kro-e]"};

// Hands an object made here to the QML engine: it lives as long as a view
// refers to it, and goes with the engine at the latest.
template <typename T>
T* forQml(T* object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
    return object;
}

QCoro::Task<> nothingToWait()
{
    co_return;
}

// Resumes once the shown window has drawn its next frame.
QCoro::Task<> nextFrame()
{
    auto drawn = std::make_shared<Awaiters::OneShot<bool>>(Awaiters::Resume::FromEventLoop);
    UiDispatch::afterFrame([drawn] { drawn->finish(true); });
    co_await *drawn;
}

} // namespace

// --- ZadAPlayerAppState -----------------------------------------------------

ZadAPlayerAppState::ZadAPlayerAppState(QObject* parent)
    : QObject(parent)
{
}

QPointer<ZadAPlayerAppState>& ZadAPlayerAppState::current()
{
    static QPointer<ZadAPlayerAppState> state;
    return state;
}

ZadAPlayerAppState* ZadAPlayerAppState::create(QQmlEngine*, QJSEngine*)
{
    // A window loaded without a shell (a QML tool, say) gets a state of its
    // own, owned by the engine.
    ZadAPlayerAppState* state = current();
    if (!state)
        return new ZadAPlayerAppState(nullptr);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QString ZadAPlayerAppState::windowTitle() const
{
    return I18n::tr(QStringLiteral("player.window_title"));
}

bool ZadAPlayerAppState::onScreenKeyboard()
{
    return OnScreenKeyboard::active();
}

QString ZadAPlayerAppState::headline() const
{
    return I18n::tr(QStringLiteral("player.headline"));
}

QString ZadAPlayerAppState::splashHint() const
{
    return I18n::tr(QStringLiteral("player.splash.tap_hint"));
}

void ZadAPlayerAppState::_set(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void ZadAPlayerAppState::splashTap()
{
    emit splashTappedByUser();
}

void ZadAPlayerAppState::requestSwitchProject()
{
    emit switchProjectRequested();
}

// --- ZadAPlayerApp: boot ----------------------------------------------------

ZadAPlayerApp::ZadAPlayerApp(std::optional<QString> launchPath, QObject* parent)
    : QObject(parent)
    , launchProjectPath(std::move(launchPath))
{
    _splashTimer.setSingleShot(true);
    _splashTimer.setInterval(kSplashTime);
    connect(&_splashTimer, &QTimer::timeout, this, [this] { _state._set(_state._splashVisible, false); });

    _openDebounceTimer.setSingleShot(true);
    connect(&_openDebounceTimer, &QTimer::timeout, this, [this] {
        const std::optional<QString> path = std::exchange(_pendingOpenPath, std::nullopt);
        if (!path)
            return;
        const bool fromNetwork = _pendingFromNetwork;
        QPointer<ZadAPlayerApp> self(this);
        UiDispatch::afterFrame([self, path = *path, fromNetwork] {
            if (self)
                DetachedTask::run(self->openProject(path, fromNetwork), kShellLog, "opening a project");
        });
    });

    connect(&_state, &ZadAPlayerAppState::splashTappedByUser, this, &ZadAPlayerApp::_onSplashTap);
    connect(&_state, &ZadAPlayerAppState::switchProjectRequested, this, [this] {
        DetachedTask::run(showStart(true), kShellLog, "the start screen");
    });
}

ZadAPlayerApp::~ZadAPlayerApp()
{
    _splashTimer.stop();
    _openDebounceTimer.stop();
    RemoteProjectController::instance().setHandler({});
    ProjectNotifyTcp& notify = PlayerServices::instance().notify();
    notify.setOnOpenProject({});
    notify.setOnCheckDevice({});
    // Uploads that finish after the shell is gone wait in the mailbox.
    PlayerFtp::setOnProject([](const QString& path) { RemoteProjectController::instance().requestOpen(path); });
}

bool ZadAPlayerApp::start()
{
    ZadAPlayerAppState::current() = &_state;
    _engine.load(QUrl(QStringLiteral("qrc:/qt/qml/KroE/Main.qml")));
    QQuickWindow* mainWindow = window();
    if (!mainWindow) {
        qCCritical(lcShell).noquote() << "[kro-e] the main window could not be created";
        return false;
    }
    // A panel started in kiosk mode is shown full screen too, and stays so
    // when kiosk mode is left.
    if (_fullScreen || KioskMode::instance().isActive())
        KioskWindowGuard::coverScreen(mainWindow);
    // The first frame on the screen (the splash) is when a service manager
    // that waits for the player (systemd's Type=notify) counts it as started.
    connect(mainWindow, &QQuickWindow::frameSwapped, this, [] { ServiceManager::notify("READY=1"); },
            Qt::SingleShotConnection);
    // While kiosk mode is on the window covers the screen and refuses to
    // close; the guard follows the switch for the whole run.
    new KioskWindowGuard(mainWindow);

    _bindRemoteProjectHandlers();
    _loadKioskFlag();
    _status = std::make_unique<PanelStatus>(*this);
    _status->start();
    DetachedTask::run(_initApp(), kShellLog, "start-up");
    _splashTimer.start();
    return true;
}

void ZadAPlayerApp::_bindRemoteProjectHandlers()
{
    // Second launches (and, later, the network and device sync) hand their
    // projects to the mailbox; it passes them on to the open road here.
    QPointer<ZadAPlayerApp> self(this);
    RemoteProjectController::instance().setHandler([self](QString path) {
        if (self)
            self->scheduleOpenProject(path);
        return nothingToWait();
    });
    // Projects the designer tool announces on the notice line come from the
    // network; "check device" shows the start menu to the person in front.
    ProjectNotifyTcp& notify = PlayerServices::instance().notify();
    notify.setOnOpenProject([self](QString path) {
        if (self)
            self->scheduleOpenProject(path, true);
        return nothingToWait();
    });
    // A plain function that hands back the shell's task: a coroutine lambda
    // would keep its captures in the lambda, which is gone while it waits.
    notify.setOnCheckDevice([self]() { return self ? self->showStartMenuOverlay() : nothingToWait(); });
}

void ZadAPlayerApp::_loadKioskFlag()
{
    KioskMode& kiosk = KioskMode::instance();
    _state._set(_state._kioskActive, kiosk.isActive());
    connect(&kiosk, &KioskMode::activeChanged, this, [this](bool active) {
        _state._set(_state._kioskActive, active);
        // Out of kiosk by the hold and its confirmation: the start screen
        // shows what to do next (unless it is what asked).
        if (!active)
            DetachedTask::run(showStartMenuOverlay(), kShellLog, "the start screen");
    });
}

QCoro::Task<> ZadAPlayerApp::_initApp()
{
    QPointer<ZadAPlayerApp> self(this);
    try {
        QCoro::Task<> starting = PlayerServices::instance().start();
        QCoro::Task<> limited = TimeLimit::run(std::move(starting), kServiceStartLimit);
        co_await std::move(limited);
        // Finished uploads open as projects from the network.
        PlayerFtp::setOnProject([self](const QString& path) {
            if (self)
                self->scheduleOpenProject(path, true);
        });
    } catch (const TimeLimitExceeded&) {
        qCWarning(lcShell).noquote() << "[kro-e] PlayerServices.start timeout (FTP/TCP may be partial)";
    } catch (const std::exception& error) {
        qCWarning(lcShell).noquote() << "[kro-e] PlayerServices.start:" << error.what();
    }
    if (!self)
        co_return;

    bool failed = false;
    try {
        QCoro::Task<> waiting = _waitForNavigator();
        co_await std::move(waiting);
        if (!self)
            co_return;
        QCoro::Task<> booting = _boot();
        co_await std::move(booting);
    } catch (const std::exception& error) {
        qCWarning(lcShell).noquote() << "[kro-e] boot failed:" << error.what();
        failed = true;
    }
    if (!self)
        co_return;
    if (failed && !_state._projectOpen) {
        QCoro::Task<> toStart = navigateToStart();
        co_await std::move(toStart);
        if (!self)
            co_return;
    }
    _state._set(_state._booting, false);
}

QCoro::Task<> ZadAPlayerApp::_waitForNavigator()
{
    QPointer<ZadAPlayerApp> self(this);
    for (int frames = 0; frames < 120 && self && !navigator(); ++frames) {
        QCoro::Task<> frame = nextFrame();
        co_await std::move(frame);
    }
}

QCoro::Task<> ZadAPlayerApp::_boot()
{
    QPointer<ZadAPlayerApp> self(this);
    if (launchProjectPath) {
        // The splash may still show on top while this loads.
        QCoro::Task<> opening = openProject(*launchProjectPath);
        co_await std::move(opening);
        co_return;
    }
    QCoro::Task<> splashPhase = _waitForInitialSplashPhase();
    co_await std::move(splashPhase);
    if (!self)
        co_return;
    // A project that came while the splash showed (device sync, the
    // network, a second start) is what the panel runs now; reopening the
    // last project would only open it (or an older one) again.
    if (_state._projectOpen)
        co_return;
    if (!_state._splashTapped) {
        const std::optional<QString> stored = RecentProject::storedPath();
        QCoro::Task<> next = stored ? openProject(*stored) : navigateToStart();
        co_await std::move(next);
    } else if (!_state._projectOpen) {
        QCoro::Task<> next = navigateToStart();
        co_await std::move(next);
    }
}

QCoro::Task<> ZadAPlayerApp::_waitForInitialSplashPhase()
{
    QPointer<ZadAPlayerApp> self(this);
    while (self) {
        if (!_state._startShown && (_state._splashTapped || !_state._splashVisible))
            break;
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await std::move(pause);
    }
}

void ZadAPlayerApp::_onSplashTap()
{
    _state._set(_state._splashTapped, true);
    _splashTimer.stop();
    _state._set(_state._splashVisible, false);
    DetachedTask::run(showStartMenuOverlay(), kShellLog, "the start screen");
}

// --- ZadAPlayerApp: the start screen -----------------------------------------

QCoro::Task<> ZadAPlayerApp::showStartMenuOverlay()
{
    if (_state._startShown || !navigator())
        co_return;
    if (QQuickWindow* shown = window())
        shown->requestUpdate();
    QCoro::Task<> showing = showStart(true);
    co_await std::move(showing);
}

QCoro::Task<> ZadAPlayerApp::showStart(bool overlay, std::chrono::milliseconds idleClose)
{
    if (_state._startShown || !navigator())
        co_return;
    _state._set(_state._startShown, true);
    _presentStart(
        overlay ? ZadAPlayerAppState::Overlay : ZadAPlayerAppState::PushPage,
        [this](std::optional<QString> path) {
            _state._set(_state._startShown, false);
            if (path)
                DetachedTask::run(openProject(*path), kShellLog, "opening a project");
        },
        overlay ? idleClose : std::chrono::milliseconds{});
}

QCoro::Task<> ZadAPlayerApp::navigateToStart()
{
    if (!navigator()) {
        qCWarning(lcShell).noquote() << "[kro-e] _navigateToStart: navigator not ready";
        co_return;
    }
    _state._set(_state._projectOpen, false);
    _presentStart(ZadAPlayerAppState::ReplaceTop, [this](std::optional<QString> path) {
        if (path)
            DetachedTask::run(openProject(*path), kShellLog, "opening a project");
    });
    // A start screen shown during boot ends the boot: it waits for the user
    // as long as they like, and the kiosk exit area must come with it.
    _state._set(_state._booting, false);
}

void ZadAPlayerApp::_presentStart(ZadAPlayerAppState::Presentation presentation,
                                  std::function<void(std::optional<QString>)> closed,
                                  std::chrono::milliseconds idleClose)
{
    const bool overlay = presentation == ZadAPlayerAppState::Overlay;
    auto* screen = forQml(new PlayerStartScreenState(overlay, overlay));
    screen->setKiosk(_state._kioskActive);
    if (idleClose.count() > 0)
        screen->setIdleClose(idleClose);
    // What follows the screen runs on the next turn of the event loop, out of
    // the view's handler that closed it, and only while the shell exists: no
    // task waits for a screen that may outlive the shell.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, done, closed](std::optional<QString> path) {
        if (std::exchange(*done, true))
            return;
        QMetaObject::invokeMethod(this, [closed, path] { closed(path); }, Qt::QueuedConnection);
    };
    connect(screen, &PlayerStartScreenState::closed, this, [finish](const QString& path) {
        finish(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    // A screen whose route goes from under it closes without a project.
    connect(screen, &QObject::destroyed, this, [finish] { finish(std::nullopt); });
    emit _state.startScreenRequested(screen, presentation);
}

// --- ZadAPlayerApp: opening a project -----------------------------------------

void ZadAPlayerApp::scheduleOpenProject(const QString& path, bool fromNetwork)
{
    // A later request replaces one that has not run yet, and restarts the
    // wait.
    _pendingOpenPath = path;
    _pendingFromNetwork = fromNetwork;
    _openDebounceTimer.start(kOpenDebounce);
}

QString ZadAPlayerApp::_fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QFileInfo(path).absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString ZadAPlayerApp::_identityKey(const Json& document, const QString& requestedPath)
{
    QString file = requestedPath;
    if (const Json* bundle = DocValues::member(document, "_bundle_path"); bundle && bundle->is_string())
        file = QString::fromStdString(bundle->get<std::string>());
    const QFileInfo info(file);
    const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch()
                                          : QDateTime::currentMSecsSinceEpoch();
    return file + QLatin1Char('@') + QString::number(modified);
}

QCoro::Task<> ZadAPlayerApp::openProject(QString path, bool fromNetwork)
{
    QPointer<ZadAPlayerApp> self(this);
    if (!navigator())
        co_return;
    // The same upload is announced on several roads (the folder watcher
    // when the file has settled, the designer tool's notice): a file that is
    // on screen, being loaded or failed to load, unchanged, is not opened
    // again, so one upload gives one load and at most one alert.
    const QString stamp = _fileStamp(path);
    if (fromNetwork) {
        const char* already = nullptr;
        if (_shownFile && *_shownFile == stamp && screen())
            already = "[kro-e] already showing";
        else if (_loadingFiles.contains(stamp))
            already = "[kro-e] already loading";
        else if (_failedFile && *_failedFile == stamp)
            already = "[kro-e] already failed to load";
        if (already) {
            qCInfo(lcShell).noquote() << already << path << "unchanged; the request is dropped";
            co_return;
        }
    }
    // Marked for as long as this load runs, however it ends.
    struct Loading {
        QPointer<ZadAPlayerApp> app;
        QString stamp;
        ~Loading()
        {
            ZadAPlayerApp* shell = app.data();
            if (!shell)
                return;
            QHash<QString, int>& files = shell->_loadingFiles;
            if (const auto it = files.find(stamp); it != files.end() && --it.value() <= 0)
                files.erase(it);
        }
    } loadingMark{self, stamp};
    ++_loadingFiles[stamp];

    std::optional<QString> failure;
    QPointer<ProjectLoadingDialog> dialog;
    try {
        // The previous project's pictures go before the next one's decode.
        EmulatorImageCache::instance().clear();
        QPixmapCache::clear();
        ProjectFonts::prepareForProjectLoad();

        dialog = forQml(new ProjectLoadingDialog);
        emit _state.loadingDialogRequested(dialog);
        const auto report = [dialog](double fraction, const char* step) {
            if (dialog)
                dialog->report(fraction, QString::fromLatin1(step));
        };

        report(0.0, "player.loading.reading");
        const bool isBundle = ProjectLoader::isZipBundle(path);
        // g++ 12 destroys temporaries of a co_await expression twice; the
        // progress function (it holds a QPointer) is built outside of it.
        ProjectLoader::ProgressFn onProgress = [dialog, isBundle](double fraction) {
            if (dialog)
                dialog->report(0.05 + 0.55 * fraction,
                               isBundle ? QStringLiteral("player.loading.unpack")
                                        : QStringLiteral("player.loading.reading"));
        };
        QCoro::Task<Json> loading = _loader ? _loader(path, std::move(onProgress))
                                            : ProjectLoader::loadForEmulator(path, std::move(onProgress));
        QCoro::Task<Json> limited = TimeLimit::run(std::move(loading), _loadLimit);
        Json document = co_await std::move(limited);
        if (!self)
            co_return;
        // The project's own fonts: its "fonts" folder, then the files its
        // document lists, registered together before the first page draws.
        report(0.65, "player.loading.fonts");
        QCoro::Task<> workspaceFonts =
            ProjectFonts::loadWorkspace(QString::fromStdString(DocValues::textOr(document, "_project_path", "")));
        co_await std::move(workspaceFonts);
        if (!self)
            co_return;
        report(0.8, "player.loading.fonts");
        QCoro::Task<> listedFonts = ProjectFonts::loadProjectFonts(document);
        co_await std::move(listedFonts);
        if (!self)
            co_return;
        report(0.92, "player.loading.preparing");
        ProjectFonts::finishLoading();
        report(1.0, "player.loading.preparing");

        // The dialog goes first; the running screen comes once it has.
        emit _state.loadingDialogDone(dialog);
        QCoro::Task<> dialogGone = nextFrame();
        co_await std::move(dialogGone);
        if (!self)
            co_return;

        RecentProject::save(path);
        if (navigator()) {
            _state._set(_state._projectOpen, true);
            const QString key = _identityKey(document, path);
            _shownFile = _fileStamp(path);
            auto* project = new OpenedProject(std::move(document), path, key, this);
            qCInfo(lcShell).noquote() << "[kro-e] project opened:" << path << "with" << project->pageCount()
                                      << "pages";
            emit _state.runningScreenRequested(project);
            // The screen plays a working copy of its own; the earlier
            // projects' documents go with their screens.
            for (OpenedProject* earlier : findChildren<OpenedProject*>(Qt::FindDirectChildrenOnly)) {
                if (earlier != project)
                    earlier->deleteLater();
            }
        }
        if (fromNetwork)
            emit _state.noticeRequested(I18n::tr(QStringLiteral("msg.new_project_downloaded")));
    } catch (const ProjectLoadSuperseded&) {
        // A newer load of the same file has taken over and will tell how it
        // went; this one's dialog just goes.
        qCInfo(lcShell).noquote() << "[kro-e] load of" << path << "replaced by a newer load of the same file";
        if (self)
            emit _state.loadingDialogDone(dialog);
        co_return;
    } catch (const TimeLimitExceeded&) {
        failure = I18n::tr(QStringLiteral("msg.load_failed"), {{QStringLiteral("error"), QStringLiteral("timeout")}});
    } catch (const std::exception& error) {
        failure = I18n::tr(QStringLiteral("msg.load_failed"),
                           {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
    if (!failure)
        co_return;
    qCWarning(lcShell).noquote() << "[kro-e] project failed to load:" << path << "-" << *failure;
    if (self)
        _failedFile = stamp;
    // The last project is not reopened at the next start when it fails.
    RecentProject::clearIfSame(path);
    if (!self)
        co_return;
    QCoro::Task<> reporting = _showBootError(*failure, fromNetwork, dialog);
    co_await std::move(reporting);
}

QCoro::Task<> ZadAPlayerApp::_showBootError(QString message, bool fromNetwork, QPointer<ProjectLoadingDialog> dialog)
{
    const auto next = [this, fromNetwork, dialog] { _afterFailedLoad(dialog, fromNetwork); };
    if (!navigator()) {
        next();
        co_return;
    }
    auto* alert = forQml(new MessageAlert(I18n::tr(QStringLiteral("msg.load_error")), message,
                                          I18n::tr(QStringLiteral("btn.ok"))));
    alert->setAutoClose(_unattendedReturn);
    // The start screen follows once the alert has closed (or gone), on the
    // next turn of the event loop and only while the shell exists.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, done, next] {
        if (!std::exchange(*done, true))
            QMetaObject::invokeMethod(this, next, Qt::QueuedConnection);
    };
    connect(alert, &MessageAlert::closed, this, finish);
    connect(alert, &QObject::destroyed, this, finish);
    emit _state.alertRequested(alert);
}

void ZadAPlayerApp::_afterFailedLoad(QPointer<ProjectLoadingDialog> dialog, bool fromNetwork)
{
    QQuickItem* stack = navigator();
    if (!stack)
        return;
    // A project that opened while the alert showed took the failed load's
    // place: it stays on screen.
    const ProjectLoadingDialog* failed = dialog.data();
    if (!failed || failed->routeGone()) {
        qCInfo(lcShell).noquote() << "[kro-e] the failed load's screen was replaced meanwhile; nothing more to show";
        return;
    }
    // Something came over the failed dialog (another load, a start screen):
    // that goes its own way, and the dialog goes with the routes above the
    // first when a running screen comes.
    auto* top = stack->property("currentItem").value<QQuickItem*>();
    if (!top || top->property("dialog").value<QObject*>() != dialog.data())
        return;
    QQuickItem* below = nullptr;
    if (const int depth = stack->property("depth").toInt(); depth >= 2)
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, below), Q_ARG(int, depth - 2));
    // A project runs under the failed dialog: back to it, with the start
    // screen over it as a menu that goes by itself when nobody is there.
    if (qobject_cast<EmulatorScreen*>(below)) {
        emit _state.loadingDialogDone(dialog);
        DetachedTask::run(showStart(true, _unattendedReturn), kShellLog, "the start screen");
        return;
    }
    if (!fromNetwork) {
        DetachedTask::run(navigateToStart(), kShellLog, "the start screen");
        return;
    }
    // Nothing runs: the start screen stays, as the only thing to show, and
    // the failed dialog does not wait under it.
    emit _state.loadingDialogDone(dialog);
    if (auto* now = stack->property("currentItem").value<QQuickItem*>();
        now && now->objectName() == QLatin1String("startScreen"))
        return;
    DetachedTask::run(showStart(false), kShellLog, "the start screen");
}

// --- ZadAPlayerApp: the window ---------------------------------------------------

QQuickWindow* ZadAPlayerApp::window() const
{
    const QList<QObject*> roots = _engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

QQuickItem* ZadAPlayerApp::navigator() const
{
    QQuickWindow* mainWindow = window();
    if (!mainWindow)
        return nullptr;
    // Searched in the item tree: items belong to their parents only as
    // visual children.
    std::vector<QQuickItem*> pending{mainWindow->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName() == QLatin1String("navigation"))
            return item;
        const QList<QQuickItem*> children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

EmulatorScreen* ZadAPlayerApp::screen() const
{
    QQuickItem* stack = navigator();
    if (!stack)
        return nullptr;
    return qobject_cast<EmulatorScreen*>(stack->property("currentItem").value<QQuickItem*>());
}
