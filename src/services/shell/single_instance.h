#pragma once
// One player per signed-in user. The first process listens on a fixed
// loopback port; a later one (a double-clicked project file, say) hands its
// project path over that port and exits, and the first one opens it.

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

class QTcpSocket;

class SingleInstance {
public:
    // Where the first process listens: 127.0.0.1 only.
    static constexpr quint16 port = 47891;
    // How long a later process waits for the connection to the first one.
    static constexpr std::chrono::milliseconds connectTimeout{400};
    // With the port taken but no answer: this many attempts, this far apart
    // (about 15 seconds in all).
    static constexpr int forwardAttempts = 25;
    static constexpr std::chrono::milliseconds retryDelay{200};

    // What one client may cost the first process. A second start sends one
    // short line and closes at once; a client that sends more than this, or
    // keeps the connection longer, is cut off and all it sent is dropped.
    static constexpr qint64 clientByteLimit = 64 * 1024;
    static constexpr std::chrono::milliseconds clientTimeLimit{10000};
    // Clients served at the same time, and clients that wait for one of
    // them to end (accepted, nothing read yet). A client past both is
    // closed as soon as it is accepted, so however many connect, the player
    // holds at most this many descriptors for them, and many stuck clients
    // hold at most concurrentClientLimit times clientByteLimit. Second
    // starts come one at a time, and only from this machine.
    static constexpr int concurrentClientLimit = 8;
    static constexpr int waitingClientLimit = 8;
    // When the system refuses to hand over a connection (no descriptor
    // left), the server pauses; it starts accepting again this much later.
    static constexpr std::chrono::milliseconds acceptRetryDelay{1000};

    // True: another player has been reached (handed `launchPath`, or only
    // reached when there is none, or the port is taken and forwarding was
    // tried for about 15 seconds); this process must exit. False: this
    // process is now the single instance and listens on the port. Throws
    // when the port cannot be bound for another reason than being taken.
    static QCoro::Task<bool> acquireOrForward(std::optional<QString> launchPath);

    // acquireOrForward for the start of the process, before its event loop
    // runs: waits for the answer on a local event loop.
    static bool acquireOrForwardAtStartUp(const std::optional<QString>& launchPath);

    // Before the window toolkit starts (which needs a display; a later start
    // over ssh has none): one tryForward of the project named on the command
    // line, under a core application of its own that is gone again on
    // return. True: the running player has it, and this process exits. False:
    // nothing answered; acquireOrForwardAtStartUp decides once the toolkit runs.
    static bool forwardBeforeToolkit(int& argc, char** argv);

    // One attempt to reach the running player and hand it `launchPath`.
    // False when the connection or the writing fails or times out.
    static QCoro::Task<bool> tryForward(std::optional<QString> launchPath);

    // tryForward until it succeeds, at most forwardAttempts times.
    static QCoro::Task<> forwardWithRetries(std::optional<QString> launchPath);

    // Whether this process is the single instance (it listens on the port).
    static bool listening();
    // Clients being served now, and clients waiting for a free place.
    static int clientCount();
    static int waitingCount();

    // The time a client may keep its connection; clientTimeLimit unless a
    // test shortens it.
    static void setClientTimeLimit(std::chrono::milliseconds limit);

private:
    // Takes the connections the server has accepted, up to
    // concurrentClientLimit at a time; the others wait.
    static void _acceptClients();
    static void _onClient(QTcpSocket* connection);
    // Reads what the client sends until it closes, within the limits, and
    // asks for each project path in it to be opened.
    static QCoro::Task<> _handleClient(QTcpSocket* connection);
};
