#pragma once
// The process-wide mailbox through which code that cannot reach the shell
// (a second start of the player, the network services, device sync) asks it
// to open a project. The shell sets the handler once it can open projects;
// what arrives before that waits here.

#include <functional>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

class RemoteProjectController : public QObject {
    Q_OBJECT

public:
    // Opens a project; the mailbox waits for the returned task, and whatever
    // the handler throws (at once or later) ends there.
    using Handler = std::function<QCoro::Task<>(QString path)>;

    static RemoteProjectController& instance();

    // Right after the next frame has been drawn: hands `path` to the handler,
    // or, without one, keeps it pending (once; the same path asked for again
    // keeps its first place).
    void requestOpen(const QString& path);

    // Sets the handler; an empty function removes it. A new handler gets the
    // pending paths, in arrival order, each after the next frame.
    void setHandler(Handler handler);

    // The paths waiting for a handler, in arrival order.
    QStringList pending() const { return _pending; }

private:
    RemoteProjectController() = default;

    // One delivery, right after a frame: to the handler set by then, or back
    // to the pending list when it has been removed meanwhile (the shell that
    // set it may be gone).
    void _deliver(const QString& path);
    void _keepPending(const QString& path);
    // Runs `handler` for `path` to its end. The handler is held by value, so
    // a new handler set meanwhile does not destroy the one that runs.
    static QCoro::Task<> _invoke(Handler handler, QString path);

    Handler _handler;
    QStringList _pending;
};
