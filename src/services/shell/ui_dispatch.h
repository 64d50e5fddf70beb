#pragma once
// Moves work that arrives from sockets, timers and other asynchronous sources
// onto safe points of the user-interface event loop, so that navigation,
// dialogs and rebuilds never start in the middle of other work or a frame.
//
// Every action runs exactly once on the GUI thread. An exception that escapes
// an action is logged and does not stop the actions after it.

#include <functional>

class UiDispatch
{
public:
    using Action = std::function<void()>;

    // Runs `action` as a micro-task: once the current piece of event-loop work
    // has returned, ahead of timers, input and frames. Micro-tasks run in the
    // order they were queued, including those queued by a running micro-task.
    static void onMain(Action action);

    // Requests a frame of the shown Qt Quick window and runs `action` right
    // after that window has swapped its next frame. Without a shown, exposed
    // window (or without a GUI application) it runs on the next turn of the
    // event loop instead. A window that is hidden or destroyed while the
    // action waits, or that stops drawing, hands the action to the next turn.
    static void afterFrame(Action action);

    // For dialogs opened in answer to the network: requests a frame, and in a
    // micro-task waits for it, then requests another and runs `action` right
    // after that one, so the dialog is built over a settled screen.
    static void forDialog(Action action);
};
