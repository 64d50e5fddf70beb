#include "services/shell/ui_dispatch.h"

#include <deque>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include "common/log.h"

namespace {

using Action = UiDispatch::Action;

// A window that is shown and exposed answers a frame request within a few
// milliseconds. One that stays silent this long has stopped drawing (covered,
// minimised, lost its surface); its actions must not wait for it forever.
constexpr int kFrameWaitLimitMs = 1000;

// Micro-tasks that queue further micro-tasks are drained in one go, but only
// up to this many per turn, so a task that keeps re-queuing itself cannot
// starve input and drawing.
constexpr int kMicrotasksPerTurn = 10000;

void runGuarded(const Action& action)
{
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception& error) {
        qCWarning(lcShell).noquote() << "[kro-e] deferred UI action failed:" << error.what();
    } catch (...) {
        qCWarning(lcShell).noquote() << "[kro-e] deferred UI action failed with an unknown error";
    }
}

bool onGuiThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToNextTurn(Action action)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcShell).noquote() << "[kro-e] UI action dropped: no application is running";
        return;
    }
    QMetaObject::invokeMethod(app, [action = std::move(action)] { runGuarded(action); },
                              Qt::QueuedConnection);
}

// The queue of micro-tasks. One high-priority posted event drains it, so the
// tasks run as soon as the current event has been handled, before the events
// and timers that were already waiting.
class MicrotaskQueue final : public QObject
{
public:
    static MicrotaskQueue* instance()
    {
        static QPointer<MicrotaskQueue> queue;
        if (!queue)
            queue = new MicrotaskQueue(QCoreApplication::instance());
        return queue;
    }

    void push(Action action)
    {
        _tasks.push_back(std::move(action));
        schedule();
    }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != drainEventType())
            return;
        _drainPosted = false;
        // A task may run a nested event loop (a platform dialog, say); a
        // fresh drain event posted meanwhile keeps the queue moving there.
        for (int ran = 0; ran < kMicrotasksPerTurn && !_tasks.empty(); ++ran) {
            Action task = std::move(_tasks.front());
            _tasks.pop_front();
            runGuarded(task);
        }
        if (!_tasks.empty())
            schedule();
    }

private:
    explicit MicrotaskQueue(QObject* parent) : QObject(parent) {}

    static QEvent::Type drainEventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    void schedule()
    {
        if (_drainPosted)
            return;
        _drainPosted = true;
        QCoreApplication::postEvent(this, new QEvent(drainEventType()), Qt::HighEventPriority);
    }

    std::deque<Action> _tasks;
    bool _drainPosted = false;
};

// The Qt Quick window whose frames the player waits for: the first top-level
// one that is shown and exposed, so a requested frame will really be drawn.
QQuickWindow* drawingWindow()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        if (quickWindow && quickWindow->isVisible() && quickWindow->isExposed())
            return quickWindow;
    }
    return nullptr;
}

void requestFrame()
{
    if (QQuickWindow* window = drawingWindow())
        window->update();
}

// The queue behind afterFrame: it follows whichever window is shown.
FrameQueue* sharedFrameQueue()
{
    static QPointer<FrameQueue> queue;
    if (!queue)
        queue = new FrameQueue(FrameQueue::WithoutFrames::RunNextTurn, QCoreApplication::instance());
    return queue;
}

} // namespace

void UiDispatch::nextTurn(Action action)
{
    postToNextTurn(std::move(action));
}

void UiDispatch::onMain(Action action)
{
    if (!onGuiThread()) {
        // The queue belongs to the GUI thread; from elsewhere, hand the action
        // over with a thread-safe queued call.
        postToNextTurn(std::move(action));
        return;
    }
    MicrotaskQueue::instance()->push(std::move(action));
}

void UiDispatch::afterFrame(Action action)
{
    if (!onGuiThread()) {
        postToNextTurn([action = std::move(action)]() mutable { afterFrame(std::move(action)); });
        return;
    }
    QQuickWindow* window = drawingWindow();
    if (!window) {
        postToNextTurn(std::move(action));
        return;
    }
    FrameQueue* queue = sharedFrameQueue();
    queue->setWindow(window);
    queue->add(std::move(action));
}

void UiDispatch::forDialog(Action action)
{
    if (onGuiThread())
        requestFrame();
    onMain([action = std::move(action)]() mutable {
        afterFrame([action = std::move(action)]() mutable { afterFrame(std::move(action)); });
    });
}

// ---- FrameQueue ----

FrameQueue::FrameQueue(WithoutFrames policy, QObject* parent)
    : QObject(parent), _policy(policy)
{
    _watchdog.setSingleShot(true);
    _watchdog.setInterval(kFrameWaitLimitMs);
    connect(&_watchdog, &QTimer::timeout, this, &FrameQueue::_giveUpOnWindow);
}

FrameQueue::~FrameQueue()
{
    disconnect(_frameConnection);
    disconnect(_syncConnection);
    disconnect(_shownConnection);
    disconnect(_visibleConnection);
    disconnect(_destroyedConnection);
    if (_policy == WithoutFrames::Wait) {
        flush();
        return;
    }
    // With the application going away there is no next turn to run on.
    if (QCoreApplication::closingDown() || !QCoreApplication::instance())
        return;
    for (Waiting& waiting : std::exchange(_waiting, {}))
        postToNextTurn(std::move(waiting.action));
}

void FrameQueue::setWindow(QWindow* window)
{
    if (window == _window)
        return;
    disconnect(_frameConnection);
    disconnect(_syncConnection);
    disconnect(_shownConnection);
    disconnect(_visibleConnection);
    disconnect(_destroyedConnection);
    _window = window;
    // The counts are the window's: waiting actions wait for the new
    // window's next frame.
    _counts = std::make_shared<FrameCounts>();
    for (Waiting& waiting : _waiting)
        waiting.addedAfter = 0;
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
        // Counted where the render loop runs (the render thread with a
        // threaded loop, the GUI thread with the others), without a context
        // object: the lambdas hold only the shared counts. A frame takes the
        // items' state while the GUI thread waits (after polishing), renders
        // it, then swaps it; a swap thus shows the frame of the latest count.
        _syncConnection = connect(quickWindow, &QQuickWindow::afterSynchronizing,
                                  [counts = _counts] { counts->synchronized.fetch_add(1); });
        _shownConnection = connect(quickWindow, &QQuickWindow::frameSwapped,
                                   [counts = _counts] { counts->shown.store(counts->synchronized.load()); });
        // Queued either way: the actions start on the GUI thread once the
        // frame is complete.
        _frameConnection = connect(quickWindow, &QQuickWindow::frameSwapped, this, &FrameQueue::_onFrameSwapped,
                                   Qt::QueuedConnection);
    }
    if (window && _policy == WithoutFrames::RunNextTurn) {
        _visibleConnection = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                _giveUpOnWindow();
        });
        _destroyedConnection = connect(window, &QObject::destroyed, this, &FrameQueue::_giveUpOnWindow);
    }
    if (!_waiting.empty())
        _requestFrame();
}

void FrameQueue::add(Action action)
{
    _waiting.push_back({_counts->synchronized.load(), std::move(action)});
    _requestFrame();
}

void FrameQueue::flush()
{
    _watchdog.stop();
    // Actions may add actions for the frame after; those wait for it.
    const std::vector<Waiting> due = std::exchange(_waiting, {});
    for (const Waiting& waiting : due)
        runGuarded(waiting.action);
    if (!_waiting.empty())
        _requestFrame();
}

void FrameQueue::_requestFrame()
{
    auto* quickWindow = qobject_cast<QQuickWindow*>(_window.data());
    if (_policy == WithoutFrames::RunNextTurn) {
        // A window that cannot draw now will not answer: no need to wait for
        // the watchdog.
        if (!quickWindow || !quickWindow->isVisible()) {
            _giveUpOnWindow();
            return;
        }
        if (!_watchdog.isActive())
            _watchdog.start();
    }
    if (quickWindow)
        quickWindow->update();
}

void FrameQueue::_onFrameSwapped()
{
    // Only the actions added before the shown frame was taken are due; the
    // others wait for a later frame (the one under way while they were
    // added may be the one that finished). They stay queued meanwhile, ahead
    // of what the due actions add.
    const std::uint64_t shown = _counts->shown.load();
    std::vector<Waiting> due;
    std::vector<Waiting> later;
    for (Waiting& waiting : std::exchange(_waiting, {}))
        (waiting.addedAfter < shown ? due : later).push_back(std::move(waiting));
    _waiting = std::move(later);
    if (!due.empty()) {
        _watchdog.stop();
        for (const Waiting& waiting : due)
            runGuarded(waiting.action);
    }
    if (!_waiting.empty())
        _requestFrame();
}

void FrameQueue::_giveUpOnWindow()
{
    if (_policy != WithoutFrames::RunNextTurn)
        return;
    _watchdog.stop();
    for (Waiting& waiting : std::exchange(_waiting, {}))
        postToNextTurn(std::move(waiting.action));
}
