#pragma once
// The live running screen without its view: the working copy of the project,
// the element registry, the action engine, the screensaver and the
// controller link, wired to each other and to the canvas the view builds.
// The view (EmulatorScreen and its canvas item) plugs in through Hooks and
// createCanvas(); everything here runs without a window, so the wiring can
// be driven frame by frame from a test.
//
// The engine may ask for a page operation before the canvas exists (a
// controller update during start-up). Such a request waits for the end of
// the next drawn frame and is dropped when the canvas still does not exist
// by then; an awaiting caller resumes at the latest one frame later.
//
// From start() to close() the screensaver hears of every touch, click, drag
// and key press in any window of the application, not only on the running
// screen: the player's own screens and dialogs over it (the menu, About, the
// Projects dialog) are use of the player too.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "common/awaiters.h"
#include "common/doc_values.h"
#include "emulator/engine/emulator_canvas.h"
#include "emulator/document/widget_registry.h"

class ActionRunner;
class ScreensaverController;
class VedeWebSocket;

class EmulatorScreenState : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Registers a one-time callback run at the end of the next drawn
        // frame. Without it the callback runs on the next turn of the event
        // loop, so a deferred request never waits forever.
        std::function<void(std::function<void()>)> endOfFrame;
        // Rebuilds the view (the screen item and its canvas). May be empty.
        std::function<void()> rebuildView;
        // Sizes the window for the document; EmulatorWindowSize::applyForProject
        // when empty.
        std::function<QCoro::Task<>(const Json&)> applyWindowSize;
    };

    EmulatorScreenState(const Json& projectDocument, std::function<void()> switchProject, QString identityKey,
                        Hooks hooks, QObject* parent = nullptr);
    // Runs close(), then releases the canvas.
    ~EmulatorScreenState() override;

    EmulatorScreenState(const EmulatorScreenState&) = delete;
    EmulatorScreenState& operator=(const EmulatorScreenState&) = delete;

    // The start sequence up to the first frame: the working copy, the engine
    // and the screensaver, then the controller link, whose first connection
    // attempt starts here. Once; nothing after close().
    void start();
    // After the view's first frame: sizes the window, then, if the screen is
    // still shown, after the following frame sizes it a second time and
    // starts the screensaver timer.
    void onFirstFrame();

    // The working copy (an empty object before start()).
    Json& document() { return _document; }
    EmulatorWidgetRegistry& registry() { return _registry; }
    // Null before start().
    ActionRunner* runner() const { return _runner.get(); }
    ScreensaverController* screensaver() const { return _screensaver.get(); }
    VedeWebSocket* link() const { return _link.get(); }
    const QString& identityKey() const { return _identityKey; }

    // The canvas handle. The canvas item creates its live state here once the
    // engine exists (after start(); throws std::logic_error before) and
    // releases it when the item goes. Creating it again replaces the old one.
    EmulatorCanvasState& createCanvas(EmulatorCanvasState::Hooks hooks);
    // Disposes of the canvas state and destroys it.
    void releaseCanvas();
    // Null while there is no canvas.
    EmulatorCanvasState* canvas() const { return _canvas.get(); }

    // Every pointer down, move and up over the screen: a move with no button
    // or contact down (hover) does not count as activity.
    void _onScreensaverPointer(bool isMove, bool anyButtonOrContactDown);
    // F3: asks for another project through the switch-project callback;
    // this screen stays as it is.
    void invokeSwitchProject();

    bool isShown() const { return _shown; }
    // Shutdown: screensaver, engine, then the link (not awaited), each when it
    // exists; requests still waiting for a frame resume without running.
    // Idempotent; later callbacks change nothing.
    void close();

protected:
    // Installed on the application between start() and close(): input from
    // the window system counts as activity. Only looks; every event goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A completion a deferred canvas operation reports to: the awaiting
    // caller resumes (inline) when it finishes, with the operation's failure
    // if any. The awaiting coroutine keeps it alive.
    using Pending = Awaiters::OneShot<std::exception_ptr>;
    using CanvasTask = std::function<QCoro::Task<>(EmulatorCanvasState&)>;
    using CanvasCall = std::function<void(EmulatorCanvasState&)>;

    void _initRunner();
    void _connectWs();
    void _onAttemptStarted();
    // The screen behind a guard while it exists and is shown, else null.
    static EmulatorScreenState* _live(const QPointer<EmulatorScreenState>& self);
    void _endOfFrame(std::function<void()> callback);
    // The awaitable and the immediate deferral of a canvas operation.
    QCoro::Task<> _deferAwaitable(CanvasTask operation);
    void _deferImmediate(CanvasCall operation);
    void _registerDeferred(std::shared_ptr<Pending> pending, CanvasTask operation);
    static QCoro::Task<> _runDeferred(QPointer<EmulatorScreenState> self, std::shared_ptr<Pending> pending,
                                      CanvasTask operation);
    QCoro::Task<> _sizeWindow();
    void _afterFirstSizing();

    Json _projectCopy;
    std::function<void()> _switchProject;
    QString _identityKey;
    Hooks _hooks;
    bool _started = false;
    bool _shown = true;
    bool _closed = false;

    // Declared so that they go in reverse: the canvas, the screensaver and
    // the engine before the link they point at, all before the document.
    Json _document = Json::object();
    EmulatorWidgetRegistry _registry;
    std::unique_ptr<VedeWebSocket> _link;
    std::unique_ptr<ActionRunner> _runner;
    std::unique_ptr<ScreensaverController> _screensaver;
    std::unique_ptr<EmulatorCanvasState> _canvas;
    std::vector<std::weak_ptr<Pending>> _pendings;
};
