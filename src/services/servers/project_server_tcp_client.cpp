#include "services/servers/project_server_tcp_client.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "common/awaiters.h"
#include "common/detached_task.h"
#include "common/json.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "services/shell/ui_dispatch.h"

namespace {

// What the socket is given at most per read, and so the most one turn of the
// event loop handles: a server cannot make the socket hold more than this
// unread, nor one turn take long.
constexpr qint64 kReadChunk = 8 * 1024;

// The longest text of a server's message that goes into the log.
constexpr qsizetype kLoggedChars = 2000;

// Whether the `have` bytes after a "{" agree with the rest of the token
// {0A} (any letter case) so far.
bool continuesToken(const char* next, qsizetype have)
{
    return (have < 1 || next[0] == '0') && (have < 2 || next[1] == 'A' || next[1] == 'a')
        && (have < 3 || next[2] == '}');
}

bool allAsciiBlank(const char* bytes, qsizetype size)
{
    return std::all_of(bytes, bytes + size, [](char c) { return TextHelpers::isAsciiSpace(c); });
}

// Turns on keep-alive with the client's intervals. Where the intervals
// cannot be set, the system's own apply.
void enableKeepAlive(QTcpSocket* socket, const QString& host, std::chrono::seconds idleTime,
                     std::chrono::seconds intervalTime, int probeCount)
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket->socketDescriptor());
    const int idle = int(idleTime.count());
    const int interval = int(intervalTime.count());
    const int probes = probeCount;
    // Unacknowledged data (an update request to a vanished server) is given
    // up after the same time, instead of the many minutes of retransmission.
    const unsigned userTimeoutMs = unsigned((idle + interval * probes) * 1000);
    const bool set = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs) == 0;
    if (!set)
        qCDebug(lcTcpClient).noquote() << "[TCP client] " + PeerLog::printable(host)
                                              + ": keep-alive intervals not set, the system's apply";
#else
    Q_UNUSED(host)
    Q_UNUSED(idleTime)
    Q_UNUSED(intervalTime)
    Q_UNUSED(probeCount)
#endif
}

QString notTheProtocol(const QString& why)
{
    return QStringLiteral("does not speak the project-list protocol: ") + why;
}

} // namespace

// ---- ProjectServerTcpClient::MessageSplitter ----

QStringList ProjectServerTcpClient::MessageSplitter::feed(QByteArrayView bytes)
{
    QStringList messages;
    _pending.append(bytes.data(), bytes.size());
    _objects.clear();
    const char* const data = _pending.constData();
    const qsizetype size = _pending.size();
    qsizetype lineStart = 0;
    // A "{" whose next bytes may still make the token: read again with more.
    qsizetype undecided = -1;
    qsizetype i = _read;
    while (i < size) {
        const char c = data[i];
        if (c == '\n') {
            _lineEnd(messages, lineStart, i);
            lineStart = ++i;
            continue;
        }
        if (c == '{') {
            const qsizetype have = std::min<qsizetype>(3, size - i - 1);
            if (continuesToken(data + i + 1, have)) {
                if (have < 3) {
                    undecided = i;
                    break;
                }
                _lineEnd(messages, lineStart, i);
                i += 4;
                lineStart = i;
                continue;
            }
        }
        _readBrace(c, i);
        ++i;
    }

    // The line not ended yet: when it has a brace, its complete objects are
    // messages, what lies outside them goes, and an object begun stays.
    qsizetype keepFrom = lineStart;
    if (_braceSeen || undecided >= 0) {
        for (const auto& [start, end] : std::as_const(_objects))
            messages.append(QString::fromUtf8(data + start, end - start));
        keepFrom = _inObject ? _objectStart : (undecided >= 0 ? undecided : size);
    }
    _objects.clear();
    const qsizetype readTo = undecided >= 0 ? undecided : size;
    _pending.remove(0, keepFrom);
    _read = readTo - keepFrom;
    if (_inObject)
        _objectStart -= keepFrom;
    // What is kept begins with a brace, unless it had none.
    if (_pending.isEmpty())
        _braceSeen = false;
    return messages;
}

void ProjectServerTcpClient::MessageSplitter::_lineEnd(QStringList& messages, qsizetype start, qsizetype end)
{
    // The line is one message, whatever objects it holds.
    if (!allAsciiBlank(_pending.constData() + start, end - start))
        messages.append(QString::fromUtf8(_pending.constData() + start, end - start));
    _objects.clear();
    _braceSeen = false;
    _inObject = false;
    _depth = 0;
    _inString = false;
    _escaped = false;
}

void ProjectServerTcpClient::MessageSplitter::_readBrace(char c, qsizetype at)
{
    if (!_inObject) {
        if (c == '{') {
            _braceSeen = true;
            _inObject = true;
            _objectStart = at;
            _depth = 1;
            _inString = false;
            _escaped = false;
        }
        return;
    }
    if (_inString) {
        if (_escaped)
            _escaped = false;
        else if (c == '\\')
            _escaped = true;
        else if (c == '"')
            _inString = false;
        return;
    }
    if (c == '"') {
        _inString = true;
    } else if (c == '{') {
        ++_depth;
    } else if (c == '}') {
        if (_depth == 1) {
            _objects.append({_objectStart, at + 1});
            _inObject = false;
        } else {
            --_depth;
        }
    }
}

void ProjectServerTcpClient::MessageSplitter::clear()
{
    _pending.clear();
    _read = 0;
    _braceSeen = false;
    _inObject = false;
    _depth = 0;
    _inString = false;
    _escaped = false;
    _objectStart = 0;
    _objects.clear();
}

// ---- ProjectServerTcpClient ----

ProjectServerTcpClient::ProjectServerTcpClient(QString host, QObject* parent)
    : QObject(parent), _host(std::move(host)), _reconnect(new QTimer(this)), _firstList(new QTimer(this))
{
    _firstList->setSingleShot(true);
    _firstList->setInterval(firstListTimeout);
    QObject::connect(_firstList, &QTimer::timeout, this, [this] {
        if (_socket && !_disposed)
            _onProtocolError(QStringLiteral("no project list within %1 s")
                                 .arg(double(_firstList->interval()) / 1000.0));
    });
    _reconnect->setSingleShot(true);
    _reconnect->setInterval(reconnectDelay);
    QObject::connect(_reconnect, &QTimer::timeout, this, [this] {
        if (!_disposed && _autoReconnect)
            DetachedTask::run(connect(true), {lcTcpClient, "[TCP client]"}, "reconnect");
    });
}

ProjectServerTcpClient::~ProjectServerTcpClient()
{
    _disposed = true;
    _disconnectSocket();
}

QCoro::Task<> ProjectServerTcpClient::connect(bool autoReconnect)
{
    if (_disposed)
        co_return;
    _autoReconnect = autoReconnect;
    _disconnectSocket();
    _setStatus(ServerConnectionStatus::connecting);
    const std::uint64_t attempt = ++_attempt;
    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(kReadChunk);
    _opening = socket;
    // Empty when the connection is open, else why it is not.
    auto outcome = std::make_shared<Awaiters::OneShot<std::optional<QString>>>(Awaiters::Resume::FromEventLoop);
    QObject::connect(socket, &QTcpSocket::connected, socket, [outcome] { outcome->finish(std::nullopt); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [outcome, socket] { outcome->finish(socket->errorString()); });
    QObject::connect(socket, &QObject::destroyed, [outcome] { outcome->finish(QStringLiteral("Connection closed")); });
    QTimer::singleShot(connectTimeout, socket, [outcome] { outcome->finish(QStringLiteral("Connection timed out")); });
    socket->connectToHost(_host, port);

    const QPointer<ProjectServerTcpClient> self(this);
    const std::optional<QString> failure = co_await *outcome;
    // Disposal, deletion and a newer attempt have all closed this socket.
    if (!self || _disposed || attempt != _attempt)
        co_return;
    _opening = nullptr;
    socket->disconnect();
    if (failure) {
        socket->abort();
        socket->deleteLater();
        _setStatus(ServerConnectionStatus::error, *failure);
        _scheduleReconnect();
        co_return;
    }
    _socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, this, &ProjectServerTcpClient::_onData);
    QObject::connect(socket, &QTcpSocket::disconnected, this, &ProjectServerTcpClient::_onDone);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // A server that closes the connection is an end, not an error: the
        // socket reports it as both, and the end follows.
        if (error != QAbstractSocket::RemoteHostClosedError && socket == _socket)
            _onError(socket->errorString());
    });
    enableKeepAlive(socket, _host, _keepAliveIdle, _keepAliveInterval, _keepAliveProbes);
    // Connected once the first list has come.
    _firstList->start();
    qCDebug(lcTcpClient).noquote() << "[TCP client] connected " + PeerLog::printable(_host) + ":" + QString::number(port);
}

qintptr ProjectServerTcpClient::socketDescriptor() const
{
    const QTcpSocket* const socket = _socket.data();
    return socket ? socket->socketDescriptor() : qintptr(-1);
}

void ProjectServerTcpClient::setFirstListTimeout(std::chrono::milliseconds timeout)
{
    _firstList->setInterval(timeout);
}

void ProjectServerTcpClient::setKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int probes)
{
    _keepAliveIdle = idle;
    _keepAliveInterval = interval;
    _keepAliveProbes = probes;
}

QCoro::Task<> ProjectServerTcpClient::requestUpdate()
{
    if (_disposed)
        co_return;
    // There is no open socket while an attempt is still running either; connect() then closes that
    // attempt and begins a new one.
    if (!_socket) {
        const QPointer<ProjectServerTcpClient> self(this);
        co_await connect(_autoReconnect);
        if (!self)
            co_return;
    }
    // Still empty after a failed attempt: the request is dropped, and the status already tells of
    // the failure.
    if (_socket)
        _sendJson(ProjectServerProtocol::updateRequest());
}

QCoro::Task<> ProjectServerTcpClient::dispose()
{
    _disposed = true;
    _autoReconnect = false;
    _disconnectSocket();
    // A signal already handed to UiDispatch may still be emitted after this, but it no longer
    // reaches a receiver.
    QObject::disconnect(this, &ProjectServerTcpClient::changed, nullptr, nullptr);
    QObject::disconnect(this, &ProjectServerTcpClient::projectsReceived, nullptr, nullptr);
    co_return;
}

void ProjectServerTcpClient::_disconnectSocket()
{
    _reconnect->stop();
    _firstList->stop();
    if (QTcpSocket* opening = _opening.data()) {
        _opening = nullptr;
        opening->abort();
        opening->deleteLater();
    }
    _dropSocket();
    _splitter.clear();
}

void ProjectServerTcpClient::_dropSocket()
{
    QTcpSocket* socket = _socket.data();
    if (!socket)
        return;
    _socket = nullptr;
    _firstList->stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ProjectServerTcpClient::_setStatus(ServerConnectionStatus status, std::optional<QString> detail)
{
    _status = status;
    _detail = std::move(detail);
    // The signal carries no status, so a receiver reads the one that is current when it runs.
    UiDispatch::onMain([self = QPointer<ProjectServerTcpClient>(this)] {
        if (self)
            emit self->changed();
    });
}

void ProjectServerTcpClient::_scheduleReconnect()
{
    if (_disposed || !_autoReconnect)
        return;
    // Starting a running timer only restarts it, so two failures in a row lead to one new attempt.
    _reconnect->start();
}

void ProjectServerTcpClient::_onData()
{
    QTcpSocket* socket = _socket.data();
    if (!socket)
        return;
    _processBuffer(socket->read(kReadChunk));
    if (_splitter.pendingBytes() > maxPendingBytes && _socket == socket) {
        const QString why =
            QStringLiteral("the server sent %1 bytes without ending a message").arg(_splitter.pendingBytes());
        qCDebug(lcTcpClient).noquote() << "[TCP client] " + PeerLog::printable(_host) + ": " + why
                                              + "; closing the connection";
        _splitter.clear();
        _dropSocket();
        if (!_disposed) {
            _setStatus(ServerConnectionStatus::error, why);
            _scheduleReconnect();
        }
    }
}

void ProjectServerTcpClient::_processBuffer(QByteArrayView chunk)
{
    // Handling a message defers its signals; only a message that shows the
    // peer does not speak the protocol ends the connection, and the rest of
    // the read goes with it.
    const QTcpSocket* const socket = _socket.data();
    for (const QString& message : _splitter.feed(chunk)) {
        if (_socket != socket)
            break;
        _handleLine(message);
    }
}

void ProjectServerTcpClient::_handleLine(QString text)
{
    text.remove(u'\r');
    text = text.trimmed();
    if (text.isEmpty())
        return;
    // One decision a message: its "<-" line and its parse error go
    // together, a few a minute.
    const PeerLog::RateLimit::Decision log = _messageLog.allow(_host);
    if (log.write) {
        qCDebug(lcTcpClient).noquote() << "[TCP client] " + PeerLog::printable(_host) + " <- "
                                              + PeerLog::printable(text, kLoggedChars)
                                              + PeerLog::RateLimit::suppressedNote(log.suppressed);
    }
    try {
        if (std::optional<QList<ServerProjectInfo>> list = ProjectServerProtocol::projectsFromMessage(text))
            _emitProjects(std::move(*list));
    } catch (const std::exception& error) {
        if (log.write)
            qCDebug(lcTcpClient).noquote() << "[TCP client] parse error: " + PeerLog::printable(QString::fromUtf8(error.what()));
        // Before its first list a peer that sends what is not JSON is
        // something else listening on the port; after it, a bad message is
        // only skipped.
        if (_socket && _status != ServerConnectionStatus::connected)
            _onProtocolError(QStringLiteral("it sent a message that is not JSON"));
    }
}

void ProjectServerTcpClient::_emitProjects(QList<ServerProjectInfo> list)
{
    _projects = list;
    if (_status != ServerConnectionStatus::connected) {
        // The change this causes is the one below.
        _firstList->stop();
        _status = ServerConnectionStatus::connected;
        _detail.reset();
    }
    UiDispatch::onMain([self = QPointer<ProjectServerTcpClient>(this), list = std::move(list)] {
        if (!self)
            return;
        emit self->projectsReceived(list);
        if (self)
            emit self->changed();
    });
}

void ProjectServerTcpClient::_sendJson(const QByteArray& line)
{
    QTcpSocket* socket = _socket.data();
    if (!socket)
        return;
    if (socket->write(line) != line.size()) {
        qCDebug(lcTcpClient).noquote() << "[TCP client] send failed: " + PeerLog::printable(socket->errorString());
        _onError(socket->errorString());
    }
}

void ProjectServerTcpClient::_onDone()
{
    // What came with the end still counts.
    const QTcpSocket* const ending = _socket.data();
    for (QTcpSocket* socket = _socket.data(); socket && socket->bytesAvailable() > 0; socket = _socket.data())
        _onData();
    // It told it does not speak the protocol: that error stands.
    if (_socket != ending)
        return;
    qCDebug(lcTcpClient).noquote() << "[TCP client] disconnected " + PeerLog::printable(_host);
    _dropSocket();
    _splitter.clear();
    if (_disposed)
        return;
    _setStatus(ServerConnectionStatus::disconnected);
    _scheduleReconnect();
}

void ProjectServerTcpClient::_onError(const QString& why)
{
    _dropSocket();
    if (_disposed)
        return;
    // A keep-alive that found the server gone ends here too.
    qCDebug(lcTcpClient).noquote() << "[TCP client] connection to " + PeerLog::printable(_host)
                                          + " lost: " + PeerLog::printable(why);
    _setStatus(ServerConnectionStatus::error, why);
    _scheduleReconnect();
}

void ProjectServerTcpClient::_onProtocolError(const QString& why)
{
    const QString detail = notTheProtocol(why);
    qCDebug(lcTcpClient).noquote() << "[TCP client] " + PeerLog::printable(_host) + " " + detail
                                          + "; closing the connection";
    _dropSocket();
    _splitter.clear();
    if (_disposed)
        return;
    _setStatus(ServerConnectionStatus::error, detail);
    _scheduleReconnect();
}
