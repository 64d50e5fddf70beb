#pragma once
// The root of the user interface and the application shell: the window with
// its navigation stack, the boot flow (splash, network services, the launch
// project or the last one, else the start screen), the start screen as a
// page or as an overlay menu, and the one road by which every project is
// opened (loading dialog, time limit, failure alert, running screen).
//
// ZadAPlayerAppState is what the window shows about the shell; QML binds to
// it as the singleton `PlayerApp` and carries out the navigation it asks
// for by its signals. ZadAPlayerApp runs the flows.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include "screens/start/player_start_screen_state.h"
#include "services/project/opened_project.h"
#include "services/project/project_loader.h"
#include "widgets/message_alert.h"
#include "widgets/project_loading_dialog.h"

class EmulatorScreen;
class PanelStatus;
class QJSEngine;
class QQuickItem;
class QQuickWindow;

class ZadAPlayerAppState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlayerApp)
    QML_SINGLETON
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString splashHint READ splashHint CONSTANT)
    Q_PROPERTY(bool projectOpen READ projectOpen NOTIFY changed)
    Q_PROPERTY(bool startShown READ startShown NOTIFY changed)
    Q_PROPERTY(bool kioskActive READ kioskActive NOTIFY changed)
    Q_PROPERTY(bool booting READ booting NOTIFY changed)
    Q_PROPERTY(bool splashVisible READ splashVisible NOTIFY changed)
    // The on-screen keyboard was chosen for this run (before the start).
    Q_PROPERTY(bool onScreenKeyboard READ onScreenKeyboard CONSTANT)

public:
    // How the start screen is presented.
    enum Presentation {
        // A card over the current screen, the rest dimmed.
        Overlay,
        // A page pushed on top of the navigation stack.
        PushPage,
        // A page that takes the place of the top route.
        ReplaceTop,
    };
    Q_ENUM(Presentation)

    // Not default-constructible on purpose: QML would make an instance of
    // its own instead of asking create() for the shell's.
    explicit ZadAPlayerAppState(QObject* parent);

    // The instance QML gets: the running shell's state.
    static ZadAPlayerAppState* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    QString windowTitle() const;
    QString headline() const;
    QString splashHint() const;
    bool projectOpen() const { return _projectOpen; }
    bool startShown() const { return _startShown; }
    bool kioskActive() const { return _kioskActive; }
    static bool onScreenKeyboard();
    bool booting() const { return _booting; }
    bool splashVisible() const { return _splashVisible; }
    bool splashTapped() const { return _splashTapped; }

    // A tap on the splash.
    Q_INVOKABLE void splashTap();
    // F3 on the running screen: the start screen as an overlay.
    Q_INVOKABLE void requestSwitchProject();

signals:
    void changed();
    void splashTappedByUser();
    void switchProjectRequested();

    // Navigation the window carries out. The models are the shell's until
    // they close; the views only bind to them and report back.
    void startScreenRequested(PlayerStartScreenState* screen, int presentation);
    // A full-window dialog pushed on top of the stack while a project loads.
    void loadingDialogRequested(ProjectLoadingDialog* dialog);
    // The dialog's route goes (wherever it lies in the stack).
    void loadingDialogDone(ProjectLoadingDialog* dialog);
    // `project` plays on a running screen right above the bottom of the
    // stack; every route between them goes, without animation.
    void runningScreenRequested(OpenedProject* project);
    void alertRequested(MessageAlert* alert);
    // A short notice at the bottom of the window.
    void noticeRequested(const QString& text);

private:
    friend class ZadAPlayerApp;
    static QPointer<ZadAPlayerAppState>& current();
    void _set(bool& field, bool value);

    bool _projectOpen = false;
    bool _startShown = false;
    bool _kioskActive = false;
    bool _booting = true;
    bool _splashVisible = true;
    bool _splashTapped = false;
};

class ZadAPlayerApp : public QObject {
    Q_OBJECT

public:
    // How long the splash shows by itself, how long the boot waits for the
    // network services, the bursts of open requests merged into one, and
    // how long a project may take to load.
    static constexpr std::chrono::milliseconds kSplashTime{3000};
    static constexpr std::chrono::milliseconds kServiceStartLimit{15000};
    static constexpr std::chrono::milliseconds kOpenDebounce{400};
    static constexpr std::chrono::milliseconds kLoadLimit{90000};

    explicit ZadAPlayerApp(std::optional<QString> launchProjectPath, QObject* parent = nullptr);
    ~ZadAPlayerApp() override;

    // Shows the window full screen, as a wall panel wants it.
    void setFullScreen(bool fullScreen) { _fullScreen = fullScreen; }
    // Tests shorten the load limit, or keep the splash up for slow builds.
    void setLoadLimit(std::chrono::milliseconds limit) { _loadLimit = limit; }
    // How long a failed load's alert, and the start screen after it over a
    // running project, wait for a touch before they go by themselves, so
    // that a panel nobody stands at goes back to its project.
    static constexpr std::chrono::milliseconds kUnattendedReturn{30000};
    void setUnattendedReturn(std::chrono::milliseconds after) { _unattendedReturn = after; }
    void setSplashTime(std::chrono::milliseconds time) { _splashTimer.setInterval(time); }
    // What loads a project; ProjectLoader::loadForEmulator unless a test
    // needs a load of a known length.
    using Loader = std::function<QCoro::Task<Json>(QString path, ProjectLoader::ProgressFn onProgress)>;
    void setLoader(Loader loader) { _loader = std::move(loader); }

    // Shows the window and starts the boot flow. Returns false when the
    // window could not be created.
    bool start();

    const std::optional<QString> launchProjectPath;

    ZadAPlayerAppState& state() { return _state; }
    const ZadAPlayerAppState& state() const { return _state; }
    QQuickWindow* window() const;
    // The window's navigation stack; null until the window exists.
    QQuickItem* navigator() const;
    // The running screen on top of the stack; null while none plays.
    EmulatorScreen* screen() const;

    // Opens `path` once no other request has come for a short while; of a
    // burst of requests only the last one opens.
    void scheduleOpenProject(const QString& path, bool fromNetwork = false);
    // The one road by which a project opens: loading dialog, time limit,
    // running screen, or an alert and the start screen.
    QCoro::Task<> openProject(QString path, bool fromNetwork = false);
    // The start screen as an overlay menu (or as a page); the project chosen
    // there opens once it closes. Completes once the screen is presented.
    // `idleClose`: an overlay that closes by itself after that long without
    // a touch (none when zero).
    QCoro::Task<> showStart(bool overlay = false, std::chrono::milliseconds idleClose = {});
    QCoro::Task<> showStartMenuOverlay();
    // The full start screen as the top of the stack.
    QCoro::Task<> navigateToStart();

private:
    void _bindRemoteProjectHandlers();
    void _loadKioskFlag();
    QCoro::Task<> _initApp();
    QCoro::Task<> _waitForNavigator();
    QCoro::Task<> _boot();
    QCoro::Task<> _waitForInitialSplashPhase();
    // Presents a start screen; `closed` runs once it has closed, with the
    // chosen project or without one.
    void _presentStart(ZadAPlayerAppState::Presentation presentation,
                       std::function<void(std::optional<QString>)> closed, std::chrono::milliseconds idleClose = {});
    QCoro::Task<> _showBootError(QString message, bool fromNetwork, QPointer<ProjectLoadingDialog> dialog);
    // What follows a failed load's alert; it acts on that load's own route.
    void _afterFailedLoad(QPointer<ProjectLoadingDialog> dialog, bool fromNetwork);
    void _onSplashTap();
    // The running screen's identity: the opened file and its modification
    // time, so an unchanged file reopened gives the same key.
    static QString _identityKey(const Json& document, const QString& requestedPath);

    // The state is declared before the engine so that it outlives it: the
    // engine's script objects still refer to it while they are torn down.
    ZadAPlayerAppState _state{nullptr};
    QQmlApplicationEngine _engine;
    QTimer _splashTimer;
    QTimer _openDebounceTimer;
    std::optional<QString> _pendingOpenPath;
    bool _pendingFromNetwork = false;
    // Path, length and time of the file on screen, as it was opened; of
    // the files being loaded now (with how many loads each); of the file
    // whose load failed last.
    std::optional<QString> _shownFile;
    QHash<QString, int> _loadingFiles;
    std::optional<QString> _failedFile;
    static QString _fileStamp(const QString& path);
    std::chrono::milliseconds _loadLimit = kLoadLimit;
    std::chrono::milliseconds _unattendedReturn = kUnattendedReturn;
    Loader _loader;
    bool _fullScreen = false;
    // The status service and what it tells; goes first.
    std::unique_ptr<PanelStatus> _status;
};
