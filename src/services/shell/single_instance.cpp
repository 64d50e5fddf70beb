#include "services/shell/single_instance.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "common/awaiters.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "services/shell/launch_args.h"
#include "services/shell/remote_project_controller.h"

namespace {

using std::chrono::milliseconds;

// A client's socket takes at most this much from the system at a time, so
// what it holds stays near the limit, however fast the client sends.
constexpr qint64 kReadChunk = 16 * 1024;

// Ends the handling of a client: all it sent is dropped, and the reason is
// logged.
struct ClientCutOff : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QPointer<QTcpServer> g_server;
int g_clients = 0;
int g_waiting = 0;
milliseconds g_clientTimeLimit = SingleInstance::clientTimeLimit;

// Lines about clients turned away, a few a minute.
PeerLog::RateLimit& refusalLog()
{
    static PeerLog::RateLimit limit;
    return limit;
}

void logRefusal(const QString& text)
{
    if (const PeerLog::RateLimit::Decision decision = refusalLog().allow(QStringLiteral("loopback")); decision.write)
        qCWarning(lcShell).noquote() << text + PeerLog::RateLimit::suppressedNote(decision.suppressed);
}

// Every accepted socket reads at most kReadChunk bytes ahead, also while it
// waits to be taken: the system, not this process, holds the rest. Past the
// places to be served and to wait, a connection is closed at once.
class SingleInstanceServer final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(kReadChunk);
        socket->setSocketDescriptor(handle);
        if (g_clients + g_waiting >= SingleInstance::concurrentClientLimit + SingleInstance::waitingClientLimit) {
            logRefusal(QStringLiteral("[kro-e] single-instance: %1 clients served and %2 waiting, connection closed")
                           .arg(g_clients)
                           .arg(g_waiting));
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++g_waiting;
        addPendingConnection(socket);
    }
};

// Resumes once `socket` reports anything (a change of state, data, bytes
// written, an error) or `timeout` has passed; the caller looks at the socket
// to see what happened. Resumed from the event loop, never inside one of the
// socket's signals, so the caller may delete the socket then.
QCoro::Task<> nextSocketEvent(QAbstractSocket& socket, milliseconds timeout)
{
    auto event = std::make_shared<Awaiters::OneShot<bool>>(Awaiters::Resume::FromEventLoop);
    QObject context;
    const auto finish = [event] { event->finish(true); };
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &context, finish);
    QObject::connect(&socket, &QAbstractSocket::readyRead, &context, finish);
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, &context, finish);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context, finish);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, finish);
    timer.start(std::max(timeout, milliseconds(0)));
    co_await *event;
}

// Waits until `done()` holds or `deadline` passes; tells whether it holds.
QCoro::Task<bool> waitUntil(QAbstractSocket& socket, QDeadlineTimer deadline, std::function<bool()> done)
{
    while (!done()) {
        if (deadline.hasExpired())
            co_return false;
        co_await nextSocketEvent(socket, milliseconds(deadline.remainingTime()));
    }
    co_return true;
}

// Everything the client sends until it closes the connection. Throws when
// it sends more than the limit, keeps the connection past `deadline`, or the
// connection breaks.
QCoro::Task<QByteArray> readUntilClosed(QTcpSocket& socket, QDeadlineTimer deadline)
{
    QByteArray data;
    for (;;) {
        // One byte past the limit tells that the client went over it.
        data += socket.read(SingleInstance::clientByteLimit + 1 - data.size());
        if (data.size() > SingleInstance::clientByteLimit) {
            throw ClientCutOff(QStringLiteral("more than %1 bytes, connection cut off")
                                   .arg(SingleInstance::clientByteLimit).toStdString());
        }
        if (socket.bytesAvailable() > 0)
            continue;
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            // A plain close shows as "remote host closed"; anything else
            // (a reset) broke the message.
            const auto error = socket.error();
            if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::UnknownSocketError)
                throw ClientCutOff(socket.errorString().toStdString());
            co_return data;
        }
        if (deadline.hasExpired()) {
            throw ClientCutOff(QStringLiteral("still connected after %1 ms, connection cut off")
                                   .arg(g_clientTimeLimit.count()).toStdString());
        }
        co_await nextSocketEvent(socket, milliseconds(deadline.remainingTime()));
    }
}

// A line feed, a carriage return, or both in that order end a line; text
// after the last end is a line as well.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// Runs acquireOrForward to its end and hands over its answer or failure.
QCoro::Task<> answerInto(std::optional<QString> launchPath, std::optional<bool>* answer,
                         std::exception_ptr* failure, QEventLoop* loop)
{
    try {
        *answer = co_await SingleInstance::acquireOrForward(std::move(launchPath));
    } catch (...) {
        *failure = std::current_exception();
    }
    loop->quit();
}

} // namespace

QCoro::Task<bool> SingleInstance::acquireOrForward(std::optional<QString> launchPath)
{
    if (co_await tryForward(launchPath))
        co_return true;

    // Held until the process ends (the application deletes it last).
    auto* server = new SingleInstanceServer(QCoreApplication::instance());
    if (server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        g_server = server;
        QObject::connect(server, &QTcpServer::newConnection, server, &SingleInstance::_acceptClients);
        // Out of descriptors, the server stops accepting for good; it tries
        // again a little later, when connections may have ended.
        QObject::connect(server, &QTcpServer::acceptError, server, [server](QAbstractSocket::SocketError) {
            logRefusal(QStringLiteral("[kro-e] single-instance: cannot take a connection: %1; trying again in %2 ms")
                           .arg(server->errorString())
                           .arg(acceptRetryDelay.count()));
            QTimer::singleShot(acceptRetryDelay, server, [server] { server->resumeAccepting(); });
        });
        qCInfo(lcShell).noquote() << "[kro-e] single-instance server :47891";
        co_return false;
    }
    const QAbstractSocket::SocketError error = server->serverError();
    const QString reason = server->errorString();
    delete server;
    if (error != QAbstractSocket::AddressInUseError) {
        throw std::runtime_error(
            QStringLiteral("single-instance port 127.0.0.1:%1 unusable: %2").arg(port).arg(reason).toStdString());
    }
    // Taken by a player that did not answer in time (still starting, or
    // busy), or by another program: either way this process does not run.
    qCInfo(lcShell).noquote() << "[kro-e] single-instance: port busy, forwarding";
    co_await forwardWithRetries(std::move(launchPath));
    co_return true;
}

bool SingleInstance::acquireOrForwardAtStartUp(const std::optional<QString>& launchPath)
{
    QEventLoop loop;
    std::optional<bool> answer;
    std::exception_ptr failure;
    auto run = answerInto(launchPath, &answer, &failure, &loop);
    if (!answer && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return *answer;
}

bool SingleInstance::forwardBeforeToolkit(int& argc, char** argv)
{
    QCoreApplication core(argc, argv);
    const std::optional<QString> launchPath = LaunchArgs::projectPathFrom(core.arguments().mid(1));
    QEventLoop loop;
    std::optional<bool> forwarded;
    auto attempt = [](std::optional<QString> path, std::optional<bool>* answer, QEventLoop* done) -> QCoro::Task<> {
        *answer = co_await tryForward(std::move(path));
        done->quit();
    }(launchPath, &forwarded, &loop);
    if (!forwarded)
        loop.exec();
    return forwarded.value_or(false);
}

QCoro::Task<bool> SingleInstance::tryForward(std::optional<QString> launchPath)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool settled = co_await waitUntil(socket, QDeadlineTimer(connectTimeout), [&socket] {
        return socket.state() == QAbstractSocket::ConnectedState
            || socket.state() == QAbstractSocket::UnconnectedState;
    });
    if (!settled || socket.state() != QAbstractSocket::ConnectedState) {
        socket.abort();
        co_return false;
    }
    if (launchPath) {
        // One line; the time to hand it to the system is the connection's.
        const QByteArray line = launchPath->toUtf8() + '\n';
        if (socket.write(line) != line.size()) {
            socket.abort();
            co_return false;
        }
        const bool written = co_await waitUntil(socket, QDeadlineTimer(connectTimeout), [&socket] {
            return socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState;
        });
        if (!written || socket.bytesToWrite() > 0 || socket.state() != QAbstractSocket::ConnectedState) {
            socket.abort();
            co_return false;
        }
    }
    // The system delivers the line before the end of the connection, also
    // when this process exits right away.
    socket.disconnectFromHost();
    qCInfo(lcShell).noquote() << "[kro-e] single-instance: forwarded to running app";
    co_return true;
}

QCoro::Task<> SingleInstance::forwardWithRetries(std::optional<QString> launchPath)
{
    for (int attempt = 0; attempt < forwardAttempts; ++attempt) {
        if (co_await tryForward(launchPath))
            co_return;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(retryDelay);
        co_await qCoro(pause).waitForTimeout();
    }
}

bool SingleInstance::listening()
{
    return g_server && g_server->isListening();
}

int SingleInstance::clientCount()
{
    return g_clients;
}

int SingleInstance::waitingCount()
{
    return g_waiting;
}

void SingleInstance::setClientTimeLimit(milliseconds limit)
{
    g_clientTimeLimit = limit;
}

void SingleInstance::_acceptClients()
{
    QTcpServer* const server = g_server.data();
    if (!server)
        return;
    // The rest wait, taken in turn as clients end.
    while (g_clients < concurrentClientLimit) {
        QTcpSocket* const connection = server->nextPendingConnection();
        if (!connection)
            break;
        --g_waiting;
        ++g_clients;
        _onClient(connection);
    }
}

void SingleInstance::_onClient(QTcpSocket* connection)
{
    // Runs on by itself; it ends every failure itself.
    _handleClient(connection);
}

QCoro::Task<> SingleInstance::_handleClient(QTcpSocket* connection)
{
    // Owned here from now on, not by the server: it lives exactly as long as
    // its handling.
    connection->setParent(nullptr);
    const std::unique_ptr<QTcpSocket> socket(connection);
    try {
        const QByteArray data = co_await readUntilClosed(*socket, QDeadlineTimer(g_clientTimeLimit));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(data);
        if (decoder.hasError())
            throw ClientCutOff("malformed UTF-8");
        for (const QString& line : splitLines(text)) {
            // No file name holds a NUL; Qt would warn about such a name on
            // every look at the disk.
            if (line.contains(QChar(0)))
                continue;
            if (const std::optional<QString> path = LaunchArgs::resolveProjectPath(line))
                RemoteProjectController::instance().requestOpen(*path);
        }
    } catch (const std::exception& error) {
        qCWarning(lcShell).noquote() << "[kro-e] single-instance client:" << error.what();
    } catch (...) {
        qCWarning(lcShell).noquote() << "[kro-e] single-instance client: unknown failure";
    }
    socket->abort();
    --g_clients;
    _acceptClients();
}
