#pragma once
// Moves work that arrives from sockets, timers and other asynchronous sources
// onto safe points of the user-interface event loop, so that navigation,
// dialogs and rebuilds never start in the middle of other work or a frame.
//
// Every action runs exactly once on the GUI thread. An exception that escapes
// an action is logged and does not stop the actions after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

class UiDispatch
{
public:
    using Action = std::function<void()>;

    // Runs `action` as a micro-task: once the current piece of event-loop work
    // has returned, ahead of timers, input and frames. Micro-tasks run in the
    // order they were queued, including those queued by a running micro-task.
    static void onMain(Action action);

    // Requests a frame of the shown Qt Quick window and runs `action` right
    // after that window has shown its next frame taken after the call (see
    // FrameQueue::add). Without a shown, exposed
    // window (or without a GUI application) it runs on the next turn of the
    // event loop instead. A window that is hidden or destroyed while the
    // action waits, or that stops drawing, hands the action to the next turn.
    static void afterFrame(Action action);

    // Runs `action` on the next turn of the event loop, behind everything
    // that is already queued.
    static void nextTurn(Action action);

    // For dialogs opened in answer to the network: requests a frame, and in a
    // micro-task waits for it, then requests another and runs `action` right
    // after that one, so the dialog is built over a settled screen.
    static void forDialog(Action action);
};

// Work that waits until a window has drawn its next frame. This is the one
// place that knows how frames are waited for: the running screen and the
// canvas keep a queue for the window they are in, and UiDispatch::afterFrame
// keeps one for whichever window is shown.
class FrameQueue final : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    // What becomes of waiting actions when no frame comes.
    enum class WithoutFrames {
        // They wait, however long, until the window draws; flush() and the
        // queue's destruction run them. For owners that can tell when their
        // work is moot (they flush as they go).
        Wait,
        // Without a window, when the window is hidden or destroyed, or when
        // it has drawn nothing for a second, they run on the next turn of the
        // event loop instead, so nothing waits forever on a window that
        // stopped drawing (covered, minimised, lost its surface).
        RunNextTurn,
    };

    explicit FrameQueue(WithoutFrames policy, QObject* parent = nullptr);
    // Waiting actions run now (Wait) or on the next turn (RunNextTurn; they
    // are dropped when the application itself is going away).
    ~FrameQueue() override;

    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // The window whose frames count; null for none. Actions already waiting
    // wait for the new window's next frame.
    void setWindow(QWindow* window);
    QWindow* window() const { return _window; }

    // Runs `action` on the GUI thread right after the window has shown a
    // frame that was synchronized after the call (so it holds every item
    // change and every polish made before it), and asks the window for that
    // frame. A frame already under way when the action was added does not
    // count, even when it finishes later: with a threaded render loop it was
    // taken from the items before the change. An action added while the
    // queue runs waits for the frame after. An exception that escapes an
    // action is logged and does not stop the others.
    void add(Action action);

    // Runs every waiting action now, in the order they were added.
    void flush();

    bool isEmpty() const { return _waiting.empty(); }

private:
    // Frame counts of the window, written on its render thread (or on the
    // GUI thread with a non-threaded render loop): how many frames have
    // taken the items' state, and the count of the last frame shown. Shared,
    // so a render thread still inside a signal never touches a gone queue.
    struct FrameCounts {
        std::atomic<std::uint64_t> synchronized{0};
        std::atomic<std::uint64_t> shown{0};
    };
    struct Waiting {
        // The synchronized-frame count when the action was added: a frame
        // with a higher count was taken after it.
        std::uint64_t addedAfter;
        Action action;
    };

    void _requestFrame();
    void _onFrameSwapped();
    void _giveUpOnWindow();

    WithoutFrames _policy;
    QPointer<QWindow> _window;
    std::shared_ptr<FrameCounts> _counts = std::make_shared<FrameCounts>();
    QMetaObject::Connection _frameConnection;
    QMetaObject::Connection _syncConnection;
    QMetaObject::Connection _shownConnection;
    QMetaObject::Connection _visibleConnection;
    QMetaObject::Connection _destroyedConnection;
    std::vector<Waiting> _waiting;
    QTimer _watchdog;
};
