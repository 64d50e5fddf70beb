#pragma once
// The controller link: one WebSocket connection to the controller, kept open
// by reconnecting for as long as the running screen lives. Values go out as
// compact JSON text messages; inbound text that decodes as a JSON object goes
// to the message callback, anything else is dropped (a message too big to
// take closes the connection instead, see kMaxIncomingMessageBytes).

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>

#include "common/doc_values.h"
#include "common/peer_log.h"
#include "emulator/engine/controller_port.h"

class QSettings;
class QWebSocket;

class VedeWebSocket : public QObject, public ControllerPort {
    Q_OBJECT

public:
    // Timing of the link. A wall panel that loses its network leaves a
    // half-open TCP connection that never reports an error, so an open link
    // is pinged and given up when the pong does not come back in time; the
    // pong timeout also bounds the opening handshake. A ping interval of 0
    // turns this keep-alive off altogether, for controllers that never
    // answer a ping or take longer than any sensible bound to accept: no
    // pings, and the handshake waits for as long as the TCP connection lasts.
    struct Timing {
        std::chrono::milliseconds reconnectDelay{5000};
        std::chrono::milliseconds pingInterval{10000};
        std::chrono::milliseconds pongTimeout{10000};
        // While the controller cannot be reached, the log gets the first
        // failed attempt, then one line per this interval with the number
        // of attempts held back, and a line when the link is back.
        std::chrono::milliseconds failureLogInterval{std::chrono::minutes(1)};

        bool keepAlive() const { return pingInterval.count() > 0; }
    };

    // What a connection accepts and holds, so a hostile peer or a long
    // outage cannot grow memory without bound. An inbound frame or message
    // above kMaxIncomingMessageBytes ends the connection (close code 1009,
    // message too big) and the usual reconnect follows; there is no way to
    // skip it and keep the connection.
    static constexpr qint64 kMaxIncomingMessageBytes = 16LL * 1024 * 1024;
    static constexpr int kMaxIncomingDepth = 128;
    static constexpr std::size_t kMaxPendingMessages = 1000;
    static constexpr qint64 kMaxPendingBytes = 8LL * 1024 * 1024;

    // The keep-alive intervals from the preferences store: the keys
    // "controllerLink/pingIntervalMs" and "controllerLink/pongTimeoutMs",
    // whole milliseconds from 100 to 3,600,000, and 0 for the ping interval
    // to turn the keep-alive off; a key that is missing or out of range keeps
    // the default of 10 seconds. The reconnect delay is fixed.
    static Timing timingFromSettings(const QSettings& settings);

    using MessageCallback = std::function<void(const Json&)>;
    using AttemptCallback = std::function<void()>;

    VedeWebSocket(QString host, int port, QObject* parent = nullptr);
    VedeWebSocket(QString host, int port, Timing timing, QObject* parent = nullptr);
    ~VedeWebSocket() override;

    VedeWebSocket(const VedeWebSocket&) = delete;
    VedeWebSocket& operator=(const VedeWebSocket&) = delete;

    const QString& host() const { return _host; }
    int port() const { return _port; }
    // "ws://host:port", no path.
    QString url() const;

    const Timing& timing() const { return _timing; }
    void setTiming(const Timing& timing);

    // The callbacks run on the event loop from inside the socket's handlers:
    // they may call dispose() or connect(), but must not delete this object
    // directly (use deleteLater()). Exceptions they throw are swallowed.
    void setMessageCallback(MessageCallback callback) { _onMessage = std::move(callback); }
    void setAttemptCallback(AttemptCallback callback) { _onAttempt = std::move(callback); }

    // Clears the disposed state and starts a connection attempt. Hides
    // QObject::connect inside this class; call that one qualified.
    void connect();

    // Sends the map as one compact JSON text message. Messages handed over
    // during the opening handshake wait until the link is open and are lost
    // when the attempt fails; without a channel they are dropped. Of the
    // waiting messages the first ones are kept: one that would take the
    // queue past kMaxPendingMessages or kMaxPendingBytes is dropped.
    void sendJson(const Json& message);
    void sendUpdate(const QString& linkId, const QString& value);
    void sendUpdate(const std::string& linkId, const std::string& value) override;
    void requestPageStates(const QString& pageId, const QStringList& linkIds);
    void requestPageStates(const std::string& pageId, const std::vector<std::string>& linkIds) override;

    // Stops reconnecting and sending at once; completes when the channel is
    // closed (at once when there is none).
    QCoro::Task<> dispose();

    bool isOpen() const;
    bool isDisposed() const override { return _disposed; }
    // When the link last opened or stopped being open (when it was made,
    // while it never opened), and why it last ended ("" until it has).
    const QDateTime& stateSince() const { return _stateSince; }
    const QString& lastError() const { return _lastError; }

    // The exact text sent for a message: compact, keys in their order, only
    // quotation marks, backslashes and C0 control characters escaped.
    static QByteArray encode(const Json& message);
    static Json updateMessage(const std::string& linkId, const std::string& value);
    static Json pageStatesMessage(const std::string& pageId, const std::vector<std::string>& linkIds);

    // The inbound decoding: the object a text message carries, or null when
    // it is not text that decodes as a JSON object within the bounds above.
    static Json decodeInbound(const QString& text);

signals:
    // The link opened (true) or stopped being open (false); emitted from
    // inside the socket's handlers, so a receiver must not delete the link.
    void openChanged(bool open);

private:
    void _setOpen(bool open);
    void _open();
    void _scheduleReconnect();
    void _logFailure(const QString& line);
    void _onConnected();
    void _onEnded(QWebSocket* channel, const char* why);
    void _onText(const QString& text);
    void _onPingTick();
    void _onPongTimeout();
    void _flushPending();
    void _stopKeepAlive();
    void _clearPending();
    // Unsubscribes from the channel and releases it; deferred when the
    // channel is in the middle of one of its own signals.
    void _dropChannel();
    void _applyTiming();

    QString _host;
    int _port = 0;
    Timing _timing;
    // The lines about attempts that fail (see Timing::failureLogInterval):
    // one limiter per outage, a new one once the link is up; the attempts
    // that failed since it was last up.
    PeerLog::RateLimit _failureLog;
    std::uint64_t _failedAttempts = 0;
    bool _linkUp = false;
    QWebSocket* _channel = nullptr;
    bool _channelEnded = false;
    bool _disposed = false;
    int _inChannelHandler = 0;
    QTimer _reconnectTimer;
    QTimer _pingTimer;
    QTimer _pongTimer;
    std::deque<QByteArray> _pending;
    qint64 _pendingBytes = 0;
    bool _pendingOverflowLogged = false;
    MessageCallback _onMessage;
    AttemptCallback _onAttempt;
    bool _reportedOpen = false;
    QDateTime _stateSince = QDateTime::currentDateTimeUtc();
    QString _lastError;
};
