#include "screens/running/emulator_screen_state.h"

#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/engine/action_runner.h"
#include "emulator/engine/screensaver_controller.h"
#include "services/shell/emulator_window_size.h"
#include "services/shell/user_input.h"
#include "services/controller/project_websocket_config.h"
#include "services/controller/vede_websocket.h"

namespace {

// Tasks nobody waits for: their failures end here instead of with a caller.
constexpr DetachedTask::Log kUnattended{lcScreen, "[EmulatorScreen]"};

} // namespace

EmulatorScreenState::EmulatorScreenState(const Json& projectDocument, std::function<void()> switchProject,
                                         QString identityKey, Hooks hooks, QObject* parent)
    : QObject(parent),
      // Copied now, so the shell's document need not outlive this call.
      _projectCopy(DocValues::jsonCopy(projectDocument)),
      _switchProject(std::move(switchProject)), _identityKey(std::move(identityKey)), _hooks(std::move(hooks))
{
    // _sizeWindow() calls this hook without testing it, so an absent one is filled in here.
    if (!_hooks.applyWindowSize)
        _hooks.applyWindowSize = [](const Json& document) { return EmulatorWindowSize::applyForProject(document); };
}

EmulatorScreenState::~EmulatorScreenState()
{
    // close() leaves the canvas in place, so it is released separately, while the document, engine
    // and registry it was built on still exist.
    close();
    releaseCanvas();
}

void EmulatorScreenState::start()
{
    if (_started || _closed)
        return;
    _started = true;
    // The working copy holds only JSON values and shares nothing with the
    // shell's document.
    _document = std::exchange(_projectCopy, Json());
    if (!_document.is_object())
        _document = Json::object();
    _initRunner();
    _connectWs();
    // Every window of the application, dialogs and windows made later
    // included.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void EmulatorScreenState::_initRunner()
{
    // Showing a subpage and loading a page return tasks, so the engine can wait for them and
    // receive their errors; hiding and rebuilding return nothing to wait for.
    ActionRunner::Callbacks callbacks;
    callbacks.showSubpage = [this](std::string pageId) {
        return _deferAwaitable(
            [pageId = std::move(pageId)](EmulatorCanvasState& canvas) { return canvas._showSubpageImpl(pageId); });
    };
    callbacks.hideSubpage = [this](std::string pageId) {
        _deferImmediate([pageId = std::move(pageId)](EmulatorCanvasState& canvas) { canvas.hideSubpage(pageId); });
    };
    callbacks.loadPage = [this](std::string pageId, bool pushHistory) {
        return _deferAwaitable([pageId = std::move(pageId), pushHistory](EmulatorCanvasState& canvas) {
            return canvas._loadPageImpl(pageId, pushHistory);
        });
    };
    callbacks.rebuildScreen = [this] {
        if (_shown && _hooks.rebuildView)
            _hooks.rebuildView();
    };
    _runner = std::make_unique<ActionRunner>(_document, _registry, nullptr, std::move(callbacks));
    _screensaver = std::make_unique<ScreensaverController>(_document, *_runner, nullptr);
}

void EmulatorScreenState::_connectWs()
{
    const QString host = ProjectWebSocketConfig::hostFromProject(_document);
    const int port = ProjectWebSocketConfig::portFromProject(_document);
    const QSettings settings;
    _link = std::make_unique<VedeWebSocket>(host, port, VedeWebSocket::timingFromSettings(settings));
    if (_runner)
        _runner->controllerLink = _link.get();
    if (_screensaver)
        _screensaver->controllerLink = _link.get();
    // The link belongs to this object and stops calling back when disposed.
    _link->setMessageCallback([this](const Json& message) {
        // Messages that arrive once close() has cleared _shown are dropped.
        if (_shown && _runner)
            DetachedTask::run(_runner->applyWsUpdates(message), kUnattended, "controller update");
    });
    // Both callbacks are set before connect(), so the first attempt is reported too.
    _link->setAttemptCallback([this] { _onAttemptStarted(); });
    _link->connect();
}

void EmulatorScreenState::_onAttemptStarted()
{
    if (!_shown || !_runner)
        return;
    _runner->requestPageStatesForPage("project_start");
    // The page on screen is known only once the canvas has drawn it.
    _endOfFrame([self = QPointer(this)] {
        EmulatorScreenState* screen = _live(self);
        if (!screen || !screen->_runner || !screen->_canvas)
            return;
        const std::optional<std::string> pageId = screen->_canvas->currentPageId;
        if (pageId && !pageId->empty())
            screen->_runner->requestPageStatesForPage(*pageId);
    });
}

// Gives null for a destroyed object and also for one that still exists but was closed.
EmulatorScreenState* EmulatorScreenState::_live(const QPointer<EmulatorScreenState>& self)
{
    EmulatorScreenState* screen = self.data();
    return screen && screen->_shown ? screen : nullptr;
}

void EmulatorScreenState::_endOfFrame(std::function<void()> callback)
{
    // The host's queue may run the callback after this object is gone, so callers capture a
    // QPointer. The timer has this object as its context and is dropped with it.
    if (_hooks.endOfFrame)
        _hooks.endOfFrame(std::move(callback));
    else
        QTimer::singleShot(0, this, std::move(callback));
}

QCoro::Task<> EmulatorScreenState::_deferAwaitable(CanvasTask operation)
{
    // With a canvas the operation starts at once and its exceptions reach the caller directly. The
    // operation is a by-value parameter, so it stays alive in the coroutine while its task is
    // awaited.
    if (_canvas) {
        auto task = operation(*_canvas);
        co_await std::move(task);
        co_return;
    }
    auto pending = std::make_shared<Pending>();
    // The list holds weak pointers, so finished requests leave expired entries. Clearing them
    // before each addition keeps it short: three finished and one waiting become one, then two
    // with the new request.
    std::erase_if(_pendings, [](const std::weak_ptr<Pending>& other) { return other.expired(); });
    _pendings.push_back(pending);
    _registerDeferred(pending, std::move(operation));
    co_await *pending;
    // Nothing of this object is touched here: it may be gone by now.
    if (pending->result())
        std::rethrow_exception(pending->result());
}

// Outside the coroutine on purpose: g++ 12 may destroy a lambda converted
// to std::function inside a coroutine body twice.
void EmulatorScreenState::_registerDeferred(std::shared_ptr<Pending> pending, CanvasTask operation)
{
    _endOfFrame([self = QPointer(this), pending = std::move(pending), operation = std::move(operation)] {
        DetachedTask::run(_runDeferred(self, pending, operation), kUnattended, "deferred page operation");
    });
}

QCoro::Task<> EmulatorScreenState::_runDeferred(QPointer<EmulatorScreenState> self, std::shared_ptr<Pending> pending,
                                                CanvasTask operation)
{
    // The parameters are taken by value so they survive the await after the frame callback has
    // returned. A failure is kept rather than thrown, because the waiting caller must be resumed
    // in either case; with no live screen or canvas it resumes without an error.
    std::exception_ptr failure;
    try {
        EmulatorScreenState* screen = _live(self);
        if (screen && screen->_canvas) {
            auto task = operation(*screen->_canvas);
            co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Completing may resume a caller that closes the screen: last step.
    pending->finish(failure);
}

void EmulatorScreenState::_deferImmediate(CanvasCall operation)
{
    // Nobody waits for this call, so without a live canvas at the end of the frame it is simply
    // dropped.
    if (_canvas) {
        operation(*_canvas);
        return;
    }
    _endOfFrame([self = QPointer(this), operation = std::move(operation)] {
        EmulatorScreenState* screen = _live(self);
        if (screen && screen->_canvas)
            operation(*screen->_canvas);
    });
}

void EmulatorScreenState::onFirstFrame()
{
    if (!_shown || !_started)
        return;
    DetachedTask::run(_sizeWindow(), kUnattended, "window sizing");
}

QCoro::Task<> EmulatorScreenState::_sizeWindow()
{
    // Taken before the await, since the object may be destroyed while the window is being sized
    // and its members could not be read afterwards.
    const QPointer<EmulatorScreenState> self = this;
    auto first = _hooks.applyWindowSize(_document);
    co_await std::move(first);
    EmulatorScreenState* screen = _live(self);
    if (!screen)
        co_return;
    screen->_afterFirstSizing();
}

void EmulatorScreenState::_afterFirstSizing()
{
    // The second pass catches a window the platform resized once more after
    // the first frame; the screensaver timer starts only after both.
    _endOfFrame([self = QPointer(this)] {
        EmulatorScreenState* again = _live(self);
        if (!again)
            return;
        DetachedTask::run(again->_hooks.applyWindowSize(again->_document), kUnattended, "window sizing");
        // The hook may have closed the screen.
        again = _live(self);
        if (again && again->_screensaver)
            again->_screensaver->scheduleRestart();
    });
}

EmulatorCanvasState& EmulatorScreenState::createCanvas(EmulatorCanvasState::Hooks hooks)
{
    // The engine exists once start() has run; the canvas takes a reference to it, so there is no
    // way to go on without one.
    if (!_runner)
        throw std::logic_error("the canvas needs the action engine: start() the running screen first");
    // The old canvas is disposed before its successor starts registering elements in the registry
    // they share.
    releaseCanvas();
    _canvas = std::make_unique<EmulatorCanvasState>(
        _document, *_runner,
        [this](const std::string& pageId, const std::string& elementId, std::function<void()> refresh, Json* element) {
            _registry.registerElement(pageId, elementId, std::move(refresh), element);
        },
        [this] { _registry.clear(); }, std::move(hooks));
    return *_canvas;
}

void EmulatorScreenState::releaseCanvas()
{
    // Moving the pointer out first leaves _canvas null during dispose(), so a request made
    // meanwhile is deferred instead of reaching a canvas being torn down. A repeated call finds
    // nothing to do.
    if (auto canvas = std::move(_canvas))
        canvas->dispose();
}

void EmulatorScreenState::_onScreensaverPointer(bool isMove, bool anyButtonOrContactDown)
{
    // Hovering with no button held does not count as activity, while a drag (true, true) and a
    // press or release (false, true) do.
    if (isMove && !anyButtonOrContactDown)
        return;
    if (_screensaver)
        _screensaver->onUserActivity();
}

bool EmulatorScreenState::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    // Nothing of this object is touched after the screensaver's end actions
    // have started.
    if (_screensaver && UserInput::isUserInput(*event))
        _screensaver->onUserActivity();
    return false;
}

void EmulatorScreenState::invokeSwitchProject()
{
    if (_switchProject)
        _switchProject();
}

void EmulatorScreenState::close()
{
    if (_closed)
        return;
    _closed = true;
    _shown = false;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    if (_screensaver)
        _screensaver->dispose();
    if (_runner)
        _runner->dispose();
    if (_link)
        DetachedTask::run(_link->dispose(), kUnattended, "closing the controller link");
    // Requests still waiting for a frame that may never be drawn now: their
    // callers resume, and the operations are dropped.
    for (const std::weak_ptr<Pending>& weak : std::exchange(_pendings, {}))
        if (auto pending = weak.lock())
            pending->finish();
}
