#include "services/controller/vede_websocket.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QWebSocket>
#include <QTimer>

#include "common/awaiters.h"
#include "common/json.h"
#include "common/log.h"

namespace {

// One line per failure interval about a controller that cannot be reached.
PeerLog::RateLimit failureLimiter(const VedeWebSocket::Timing& timing)
{
    return PeerLog::RateLimit(1, std::max(timing.failureLogInterval, std::chrono::milliseconds(1)), 1);
}

} // namespace

namespace {

// How long a normal close may take before the channel is cut off.
constexpr std::chrono::milliseconds kCloseGrace{2000};

// Scope marker for code running inside one of the channel's own signals:
// the channel must outlive that emission.
class HandlerScope {
public:
    explicit HandlerScope(int& depth) : _depth(depth) { ++_depth; }
    ~HandlerScope() { --_depth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    int& _depth;
};

} // namespace

// Owns a channel that is being shut down and reports, always from the event
// loop and exactly once, when it is closed or cut off. It lives apart from
// the link, so the link may be destroyed while the close is still running.
// The report is a one-shot the waiter shares, not a signal of the closer:
// a queued signal to an object that deletes itself is lost whenever
// deferred deletions are flushed ahead of other posted events (the test
// library's waits and Qt Quick do that), and the waiter would never resume.
class VedeChannelCloser : public QObject {
    Q_OBJECT

public:
    using Closed = Awaiters::OneShot<bool>;

    explicit VedeChannelCloser(QWebSocket* channel)
        : _channel(channel), _closed(std::make_shared<Closed>(Awaiters::Resume::FromEventLoop))
    {
        _channel->setParent(this);
        QObject::connect(_channel, &QWebSocket::disconnected, this, &VedeChannelCloser::_finish,
                         Qt::QueuedConnection);
        QTimer::singleShot(kCloseGrace, this, &VedeChannelCloser::_finish);
        if (_channel->state() == QAbstractSocket::ConnectedState)
            _channel->close();
        else
            _channel->abort();
        if (_channel->state() == QAbstractSocket::UnconnectedState)
            QMetaObject::invokeMethod(this, &VedeChannelCloser::_finish, Qt::QueuedConnection);
    }
    // A closer deleted from outside still reports, so nobody waits for it
    // forever.
    ~VedeChannelCloser() override { _closed->finish(true); }

    std::shared_ptr<Closed> closed() const { return _closed; }

private:
    void _finish()
    {
        if (_closed->isDone())
            return;
        _channel->abort();
        _closed->finish(true);
        deleteLater();
    }

    QWebSocket* _channel;
    std::shared_ptr<Closed> _closed;
};

VedeWebSocket::VedeWebSocket(QString host, int port, QObject* parent)
    : VedeWebSocket(std::move(host), port, Timing{}, parent)
{
}

VedeWebSocket::VedeWebSocket(QString host, int port, Timing timing, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port), _timing(timing),
      _failureLog(failureLimiter(timing))
{
    _reconnectTimer.setSingleShot(true);
    _pongTimer.setSingleShot(true);
    QObject::connect(&_reconnectTimer, &QTimer::timeout, this, &VedeWebSocket::_open);
    QObject::connect(&_pingTimer, &QTimer::timeout, this, &VedeWebSocket::_onPingTick);
    QObject::connect(&_pongTimer, &QTimer::timeout, this, &VedeWebSocket::_onPongTimeout);
    _applyTiming();
}

VedeWebSocket::~VedeWebSocket()
{
    _disposed = true;
    _reconnectTimer.stop();
    _stopKeepAlive();
    _dropChannel();
}

QString VedeWebSocket::url() const
{
    return QStringLiteral("ws://%1:%2").arg(_host).arg(_port);
}

VedeWebSocket::Timing VedeWebSocket::timingFromSettings(const QSettings& settings)
{
    Timing timing;
    const auto read = [&settings](const char* key, std::chrono::milliseconds fallback, bool zeroAllowed) {
        bool ok = false;
        const qlonglong value = settings.value(QLatin1String(key)).toLongLong(&ok);
        const bool inRange = (value >= 100 && value <= 3600000) || (zeroAllowed && value == 0);
        return ok && inRange ? std::chrono::milliseconds(value) : fallback;
    };
    timing.pingInterval = read("controllerLink/pingIntervalMs", timing.pingInterval, true);
    timing.pongTimeout = read("controllerLink/pongTimeoutMs", timing.pongTimeout, false);
    return timing;
}

void VedeWebSocket::setTiming(const Timing& timing)
{
    _timing = timing;
    _applyTiming();
    _failureLog = failureLimiter(_timing);
    // A change of the keep-alive takes effect on the current connection too.
    if (!_timing.keepAlive())
        _stopKeepAlive();
    else if (isOpen() && !_pingTimer.isActive())
        _pingTimer.start();
}

void VedeWebSocket::_applyTiming()
{
    const auto atLeast = [](std::chrono::milliseconds value) {
        return std::max(value, std::chrono::milliseconds(1));
    };
    _reconnectTimer.setInterval(atLeast(_timing.reconnectDelay));
    _pingTimer.setInterval(atLeast(_timing.pingInterval));
    _pongTimer.setInterval(atLeast(_timing.pongTimeout));
}

void VedeWebSocket::connect()
{
    _disposed = false;
    _open();
}

void VedeWebSocket::_open()
{
    if (_disposed)
        return;
    _reconnectTimer.stop();
    _stopKeepAlive();
    _clearPending();
    _setOpen(false);
    _dropChannel();

    qCDebug(lcWs).noquote() << "[WS] connecting to" << url();
    auto* channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt closes the connection with code 1009 when a frame or a message
    // passes these; the reconnect follows.
    channel->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxIncomingMessageBytes));
    channel->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxIncomingMessageBytes));
    _channel = channel;
    _channelEnded = false;
    _linkUp = false;

    // The subscription: text goes to the decoder; binary messages are not
    // listened to at all, which drops them.
    QObject::connect(channel, &QWebSocket::connected, this, [this] {
        HandlerScope scope(_inChannelHandler);
        _onConnected();
    });
    QObject::connect(channel, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        HandlerScope scope(_inChannelHandler);
        _onText(text);
    });
    QObject::connect(channel, &QWebSocket::pong, this, [this](quint64, const QByteArray&) {
        _pongTimer.stop();
    });
    QObject::connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, channel](QAbstractSocket::SocketError) {
                         HandlerScope scope(_inChannelHandler);
                         if (channel == _channel)
                             _lastError = channel->errorString();
                         if (channel == _channel && !_channelEnded)
                             _logFailure(QStringLiteral("[WS] error: ") + channel->errorString());
                         _onEnded(channel, nullptr);
                     });
    QObject::connect(channel, &QWebSocket::disconnected, this, [this, channel] {
        HandlerScope scope(_inChannelHandler);
        const bool tooBig = channel->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
        if (channel == _channel && !_channelEnded)
            _lastError = QStringLiteral("closed (code %1)").arg(int(channel->closeCode()));
        _onEnded(channel, tooBig ? "closed (a message over 16 MiB)" : "closed");
    });

    // A URL the socket cannot use (a port above 65535, a host with blanks)
    // reports an error from inside open(); that error has already scheduled
    // the retry by the time open() returns.
    {
        HandlerScope scope(_inChannelHandler);
        channel->open(QUrl(url()));
    }
    // A peer that accepts the connection but never answers the opening
    // handshake would otherwise hold the link forever: the pong timeout
    // bounds the handshake too, unless the keep-alive is off.
    if (_channel == channel && !_channelEnded && _timing.keepAlive())
        _pongTimer.start();

    if (_onAttempt) {
        try {
            _onAttempt();
        } catch (const std::exception& e) {
            qCWarning(lcWs) << "[WS] attempt callback failed:" << e.what();
        } catch (...) {
            qCWarning(lcWs) << "[WS] attempt callback failed";
        }
    }
}

void VedeWebSocket::_onConnected()
{
    if (_disposed)
        return;
    if (_failedAttempts > 0)
        qCInfo(lcWs).noquote().nospace() << "[WS] connected to " << url() << " after " << _failedAttempts
                                         << (_failedAttempts == 1 ? " failed attempt" : " failed attempts");
    else
        qCInfo(lcWs).noquote() << "[WS] connected to" << url();
    _linkUp = true;
    _failedAttempts = 0;
    _failureLog = failureLimiter(_timing);
    _setOpen(true);
    _pongTimer.stop();
    if (_timing.keepAlive())
        _pingTimer.start();
    _flushPending();
}

void VedeWebSocket::_onEnded(QWebSocket* channel, const char* why)
{
    // Only the current channel's end counts; an error followed by the end of
    // the same channel still restarts the one reconnect timer.
    if (channel != _channel)
        return;
    if (why && !_channelEnded)
        _logFailure(QStringLiteral("[WS] connection %1 - %2").arg(QString::fromLatin1(why), url()));
    _channelEnded = true;
    _setOpen(false);
    _stopKeepAlive();
    _clearPending();
    _scheduleReconnect();
}

void VedeWebSocket::_setOpen(bool open)
{
    if (_reportedOpen == open)
        return;
    _reportedOpen = open;
    _stateSince = QDateTime::currentDateTimeUtc();
    emit openChanged(open);
}

void VedeWebSocket::_logFailure(const QString& line)
{
    // A link that was up and ends is the first line of a new outage (the
    // limiter is new since it came up); only attempts that never came up
    // count as failed.
    if (!_linkUp)
        ++_failedAttempts;
    const PeerLog::RateLimit::Decision decision = _failureLog.allow(url());
    if (!decision.write)
        return;
    if (decision.suppressed > 0)
        qCInfo(lcWs).noquote() << line << QStringLiteral("(%1 more failed attempts since the last line)").arg(decision.suppressed);
    else
        qCInfo(lcWs).noquote() << line;
}

void VedeWebSocket::_scheduleReconnect()
{
    if (_disposed)
        return;
    _reconnectTimer.start();
}

void VedeWebSocket::_onText(const QString& text)
{
    if (_disposed || !_onMessage)
        return;
    const Json message = decodeInbound(text);
    if (message.is_null())
        return;
    try {
        _onMessage(message);
    } catch (const std::exception& e) {
        qCDebug(lcWs) << "[WS] message handler failed:" << e.what();
    } catch (...) {
        qCDebug(lcWs) << "[WS] message handler failed";
    }
}

Json VedeWebSocket::decodeInbound(const QString& text)
{
    try {
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() > kMaxIncomingMessageBytes)
            return nullptr;
        Json message = JsonDecode::decode(
            bytes, JsonDecode::Limits{kMaxIncomingDepth, std::size_t(kMaxIncomingMessageBytes), "a message"});
        if (!message.is_object())
            return nullptr;
        return message;
    } catch (...) {
        return nullptr;
    }
}

void VedeWebSocket::_onPingTick()
{
    if (!isOpen() || !_timing.keepAlive())
        return;
    _channel->ping();
    // Measured from the first unanswered ping, so a pong timeout longer than
    // the ping interval still ends the connection.
    if (!_pongTimer.isActive())
        _pongTimer.start();
}

void VedeWebSocket::_onPongTimeout()
{
    if (!_channel || _disposed)
        return;
    _logFailure(QStringLiteral("%1 %2 ms, dropping %3")
                    .arg(isOpen() ? QStringLiteral("[WS] no pong within")
                                  : QStringLiteral("[WS] no answer to the opening handshake within"))
                    .arg(_timing.pongTimeout.count())
                    .arg(url()));
    QWebSocket* channel = _channel;
    _onEnded(channel, nullptr);
    // Unsubscribe first: the abort must not report this end a second time.
    QObject::disconnect(channel, nullptr, this, nullptr);
    channel->abort();
}

void VedeWebSocket::_stopKeepAlive()
{
    _pingTimer.stop();
    _pongTimer.stop();
}

bool VedeWebSocket::isOpen() const
{
    return _channel && !_channelEnded && _channel->state() == QAbstractSocket::ConnectedState;
}

void VedeWebSocket::sendJson(const Json& message)
{
    if (!_channel || _disposed || _channelEnded)
        return;
    QByteArray text = encode(message);
    if (_channel->state() == QAbstractSocket::ConnectedState) {
        _channel->sendTextMessage(QString::fromUtf8(text));
        return;
    }
    // Still in the handshake: hold it while it fits. A message that does not
    // fit is the one dropped, never an older one: the first message held is
    // the "project_start" request made as the attempt starts, and without it
    // the controller would not resend the project's states.
    if (_pending.size() >= kMaxPendingMessages || _pendingBytes + text.size() > kMaxPendingBytes) {
        if (!_pendingOverflowLogged)
            qCInfo(lcWs).noquote() << "[WS] handshake queue full, dropping newer messages for" << url();
        _pendingOverflowLogged = true;
        return;
    }
    _pendingBytes += text.size();
    _pending.push_back(std::move(text));
}

void VedeWebSocket::_flushPending()
{
    std::deque<QByteArray> pending;
    pending.swap(_pending);
    _pendingBytes = 0;
    _pendingOverflowLogged = false;
    for (const QByteArray& text : pending) {
        if (!isOpen())
            return;
        _channel->sendTextMessage(QString::fromUtf8(text));
    }
}

void VedeWebSocket::_clearPending()
{
    _pending.clear();
    _pendingBytes = 0;
    _pendingOverflowLogged = false;
}

void VedeWebSocket::sendUpdate(const QString& linkId, const QString& value)
{
    sendUpdate(linkId.toStdString(), value.toStdString());
}

void VedeWebSocket::sendUpdate(const std::string& linkId, const std::string& value)
{
    sendJson(updateMessage(linkId, value));
}

void VedeWebSocket::requestPageStates(const QString& pageId, const QStringList& linkIds)
{
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(linkIds.size()));
    for (const QString& id : linkIds)
        ids.push_back(id.toStdString());
    requestPageStates(pageId.toStdString(), ids);
}

void VedeWebSocket::requestPageStates(const std::string& pageId, const std::vector<std::string>& linkIds)
{
    sendJson(pageStatesMessage(pageId, linkIds));
}

Json VedeWebSocket::updateMessage(const std::string& linkId, const std::string& value)
{
    Json record = Json::object();
    DocValues::setMember(record, "LinkID", linkId);
    DocValues::setMember(record, "Value", value);
    Json message = Json::object();
    DocValues::setMember(message, "protocol", "vede_api_v1");
    DocValues::setMember(message, "action", "update");
    DocValues::setMember(message, "link_id", linkId);
    DocValues::setMember(message, "value", value);
    DocValues::setMember(message, "updates", Json::array({std::move(record)}));
    return message;
}

Json VedeWebSocket::pageStatesMessage(const std::string& pageId, const std::vector<std::string>& linkIds)
{
    Json ids = Json::array();
    for (const std::string& id : linkIds)
        ids.push_back(id);
    Json message = Json::object();
    DocValues::setMember(message, "protocol", "vede_api_v1");
    DocValues::setMember(message, "action", "request_page_states");
    DocValues::setMember(message, "page_id", pageId);
    DocValues::setMember(message, "link_ids", std::move(ids));
    return message;
}

QByteArray VedeWebSocket::encode(const Json& message)
{
    // nlohmann escapes exactly '"', '\\' and the characters below U+0020
    // (\b \t \n \f \r short, the rest as \u00xx) and writes everything else
    // as raw UTF-8; invalid UTF-8 becomes U+FFFD instead of throwing.
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void VedeWebSocket::_dropChannel()
{
    QWebSocket* channel = std::exchange(_channel, nullptr);
    _channelEnded = false;
    if (!channel)
        return;
    QObject::disconnect(channel, nullptr, this, nullptr);
    if (_inChannelHandler > 0) {
        // Deleting a socket inside its own signal would pull the object out
        // from under the code that emitted it.
        channel->setParent(nullptr);
        channel->abort();
        channel->deleteLater();
        return;
    }
    channel->abort();
    delete channel;
}

QCoro::Task<> VedeWebSocket::dispose()
{
    _disposed = true;
    _reconnectTimer.stop();
    _stopKeepAlive();
    _clearPending();
    _setOpen(false);
    QWebSocket* channel = std::exchange(_channel, nullptr);
    _channelEnded = false;
    if (!channel)
        co_return;
    qCInfo(lcWs).noquote() << "[WS] closing" << url();
    QObject::disconnect(channel, nullptr, this, nullptr);
    if (_inChannelHandler > 0) {
        // Called from a callback inside the channel's own signal: close it,
        // but let the socket finish that emission before it goes away.
        channel->setParent(nullptr);
        if (channel->state() == QAbstractSocket::ConnectedState)
            channel->close();
        else
            channel->abort();
        channel->deleteLater();
        co_return;
    }
    // The closer reports from the event loop only, never inside this call.
    // Nothing of this object is touched after the wait.
    const std::shared_ptr<VedeChannelCloser::Closed> closed = (new VedeChannelCloser(channel))->closed();
    co_await *closed;
}

#include "vede_websocket.moc"
