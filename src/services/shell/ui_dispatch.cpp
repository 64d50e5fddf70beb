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

// Runs the action on the next turn of the event loop, behind everything that
// is already queued.
void nextTurn(Action action)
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

// Holds one action until `window` has swapped a frame. It belongs to the
// application rather than to the window, so the action survives the window
// and can still be handed to the next turn when the window goes away.
class FrameWaiter final : public QObject
{
public:
    FrameWaiter(QQuickWindow* window, Action action)
        : QObject(QCoreApplication::instance()), _action(std::move(action))
    {
        // frameSwapped comes from the render thread with a threaded render
        // loop, and from inside the frame with the others: queued either way,
        // the action starts on the GUI thread once the frame is complete.
        connect(window, &QQuickWindow::frameSwapped, this, [this] { finish(false); },
                Qt::QueuedConnection);
        connect(window, &QObject::destroyed, this, [this] { finish(true); });
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                finish(true);
        });
        _watchdog.setSingleShot(true);
        connect(&_watchdog, &QTimer::timeout, this, [this] { finish(true); });
        _watchdog.start(kFrameWaitLimitMs);
        window->update();
    }

private:
    void finish(bool deferToNextTurn)
    {
        if (_done)
            return;
        _done = true;
        _watchdog.stop();
        Action action = std::move(_action);
        deleteLater();
        if (deferToNextTurn)
            nextTurn(std::move(action));
        else
            runGuarded(action);
    }

    Action _action;
    QTimer _watchdog;
    bool _done = false;
};

void requestFrame()
{
    if (QQuickWindow* window = drawingWindow())
        window->update();
}

} // namespace

void UiDispatch::onMain(Action action)
{
    if (!onGuiThread()) {
        // The queue belongs to the GUI thread; from elsewhere, hand the action
        // over with a thread-safe queued call.
        nextTurn(std::move(action));
        return;
    }
    MicrotaskQueue::instance()->push(std::move(action));
}

void UiDispatch::afterFrame(Action action)
{
    if (!onGuiThread()) {
        nextTurn([action = std::move(action)]() mutable { afterFrame(std::move(action)); });
        return;
    }
    if (QQuickWindow* window = drawingWindow()) {
        new FrameWaiter(window, std::move(action));
        return;
    }
    nextTurn(std::move(action));
}

void UiDispatch::forDialog(Action action)
{
    if (onGuiThread())
        requestFrame();
    onMain([action = std::move(action)]() mutable {
        afterFrame([action = std::move(action)]() mutable { afterFrame(std::move(action)); });
    });
}
