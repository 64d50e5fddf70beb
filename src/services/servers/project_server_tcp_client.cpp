/*
 * Keeps a TCP connection to one project server and turns its bytes into project lists. connect()
 * opens a socket and, once it is open, lets its data flow through decoding into a text buffer,
 * from which whole messages are cut, parsed and signalled. Losing the connection drops the socket,
 * sets the status and starts the timer that connects again. At most one socket is held, either
 * opening or open, and connect() closes it first. After dispose() the client does not connect
 * again.
 */
#include "services/servers/project_server_tcp_client.h"

#include <memory>

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include "common/awaiters.h"
#include "common/detached_task.h"
#include "common/json.h"
#include "common/log.h"
#include "services/shell/ui_dispatch.h"

namespace {

// The separator servers may write instead of a line feed, in any case.
const QRegularExpression& lineToken()
{
    static const QRegularExpression token(QStringLiteral("\\{0A\\}"), QRegularExpression::CaseInsensitiveOption);
    return token;
}
// The length of {0A}. It has to change together with the pattern, since _onData() carries one
// character less from read to read.
constexpr qsizetype kLineTokenLength = 4;

// What the socket is given at most per read: a server cannot make the
// socket hold more than this unread.
constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

ProjectServerTcpClient::ProjectServerTcpClient(QString host, QObject* parent)
    : QObject(parent), _host(std::move(host)), _reconnect(new QTimer(this))
{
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
    // Lets a superseded call recognise itself: if attempt 1 wakes after a second connect(), it
    // finds 1 against 2 and leaves without touching the newer socket or the status.
    const std::uint64_t attempt = ++_attempt;
    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(kReadChunk);
    _opening = socket;
    // Empty when the connection is open, else why it is not.
    auto outcome = std::make_shared<Awaiters::OneShot<std::optional<QString>>>(Awaiters::Resume::FromEventLoop);
    QObject::connect(socket, &QTcpSocket::connected, socket, [outcome] { outcome->finish(std::nullopt); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [outcome, socket] { outcome->finish(socket->errorString()); });
    // The other handlers and the timeout have the socket as context and go away with it. Its
    // destruction therefore has to end the wait itself, or a superseded connect() could stay
    // suspended.
    QObject::connect(socket, &QObject::destroyed, [outcome] { outcome->finish(QStringLiteral("Connection closed")); });
    QTimer::singleShot(connectTimeout, socket, [outcome] { outcome->finish(QStringLiteral("Connection timed out")); });
    socket->connectToHost(_host, port);

    const QPointer<ProjectServerTcpClient> self(this);
    const std::optional<QString> failure = co_await *outcome;
    // Disposal, deletion and a newer attempt have all closed this socket.
    if (!self || _disposed || attempt != _attempt)
        co_return;
    _opening = nullptr;
    // Removes the handlers of the opening phase. It has to come before the lasting ones are
    // connected below, as it would remove those too.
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
    _setStatus(ServerConnectionStatus::connected);
    qCDebug(lcTcpClient).noquote() << "[TCP client] connected " + _host + ":" + QString::number(port);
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
    if (QTcpSocket* opening = _opening.data()) {
        _opening = nullptr;
        opening->abort();
        opening->deleteLater();
    }
    _dropSocket();
    _buffer.clear();
    // Half of a multi-byte character left from the old connection would otherwise spoil the first
    // text of the next one.
    _decoder.resetState();
}

void ProjectServerTcpClient::_dropSocket()
{
    QTcpSocket* socket = _socket.data();
    if (!socket)
        return;
    // Cleared and disconnected before abort(), which can emit disconnected() at once: _onDone()
    // would then run in the middle of this and set a status of its own.
    _socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    // Deleted later because this may be running inside a signal of that very socket.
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
    // Up to three characters of the text before may begin a token that
    // this chunk ends.
    const qsizetype carried = std::min(kLineTokenLength - 1, _buffer.size());
    // With "{0" in the buffer and "A}{" arriving, 2 characters are carried, the joined text
    // "{0A}{" becomes a line feed and "{", and the chop below takes the old "{0" away so that it
    // is not there twice.
    QString joined = _buffer.right(carried) + _decoder.decode(socket->readAll());
    joined.replace(lineToken(), QStringLiteral("\n"));
    _buffer.chop(carried);
    _buffer += joined;
    _processBuffer();
    // Only what remains after whole messages have been taken out counts. The comparison of sockets
    // keeps the error off a connection that was replaced while messages were handled.
    if (_buffer.size() > maxPendingText && _socket == socket) {
        const QString why = QStringLiteral("the server sent %1 characters without ending a message").arg(_buffer.size());
        qCDebug(lcTcpClient).noquote() << "[TCP client] " + _host + ": " + why + "; closing the connection";
        _buffer.clear();
        _dropSocket();
        if (!_disposed) {
            _setStatus(ServerConnectionStatus::error, why);
            _scheduleReconnect();
        }
    }
}

void ProjectServerTcpClient::_processBuffer()
{
    QString text = std::exchange(_buffer, QString());
    qsizetype start = 0;
    // A line feed always ends a message here, so an object has to stand on a single line.
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        _handleLine(text.mid(start, end - start));
        start = end + 1;
    }
    // Objects after the last line feed are handled without waiting for one: {"type":"a"}{"ty gives
    // one message and leaves {"ty in the buffer.
    QStringView rest = QStringView(text).mid(start);
    if (rest.contains(u'{')) {
        ProjectServerProtocol::ObjectSplit split = ProjectServerProtocol::parseJsonObjects(rest);
        for (QString& object : split.objects)
            _handleLine(std::move(object));
        _buffer = std::move(split.tail);
    } else {
        _buffer = rest.toString();
    }
}

void ProjectServerTcpClient::_handleLine(QString text)
{
    text.remove(u'\r');
    text = text.trimmed();
    // Empty lines are normal: when an object was taken before its line feed came, that line feed
    // later arrives alone.
    if (text.isEmpty())
        return;
    qCDebug(lcTcpClient).noquote() << "[TCP client] " + _host + " <- " + text;
    // A message that cannot be parsed costs only itself; the connection stays open and the next
    // one is read as usual.
    try {
        if (std::optional<QList<ServerProjectInfo>> list = ProjectServerProtocol::projectsFromMessage(text))
            _emitProjects(std::move(*list));
    } catch (const std::exception& error) {
        qCDebug(lcTcpClient).noquote() << "[TCP client] parse error: " + QString::fromUtf8(error.what());
    }
}

void ProjectServerTcpClient::_emitProjects(QList<ServerProjectInfo> list)
{
    _projects = list;
    UiDispatch::onMain([self = QPointer<ProjectServerTcpClient>(this), list = std::move(list)] {
        if (!self)
            return;
        emit self->projectsReceived(list);
        // Tested again because a receiver of the first signal may have deleted the client.
        if (self)
            emit self->changed();
    });
}

void ProjectServerTcpClient::_sendJson(const QByteArray& line)
{
    QTcpSocket* socket = _socket.data();
    if (!socket)
        return;
    // A full count means that the socket has queued the bytes, not that the server has them.
    // Anything less is treated as a lost connection.
    if (socket->write(line) != line.size()) {
        qCDebug(lcTcpClient).noquote() << "[TCP client] send failed: " + socket->errorString();
        _onError(socket->errorString());
    }
}

void ProjectServerTcpClient::_onDone()
{
    // What came with the end still counts.
    _onData();
    qCDebug(lcTcpClient).noquote() << "[TCP client] disconnected " + _host;
    _dropSocket();
    // A message cut off by the end of the connection is dropped, so that it cannot run into the
    // first one of the next.
    _buffer.clear();
    _decoder.resetState();
    if (_disposed)
        return;
    _setStatus(ServerConnectionStatus::disconnected);
    _scheduleReconnect();
}

void ProjectServerTcpClient::_onError(const QString& why)
{
    // The socket is dropped first, so the disconnected() that may follow an error does not reach
    // _onDone() and the status stays at error. The buffer is left alone, since connect() clears it
    // before a new socket is read.
    Q_UNUSED(why)
    _dropSocket();
    if (_disposed)
        return;
    _setStatus(ServerConnectionStatus::error);
    _scheduleReconnect();
}
