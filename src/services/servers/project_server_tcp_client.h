#pragma once
// The player's client for one project server: it keeps a TCP connection to
// the server's port 7889, reconnects after losses when asked to, asks for the
// project list and reports the list and its connection state by signals.
// The registry keeps one per saved server; the server connect dialog makes a
// short-lived one to preview a server.
//
// What a server can make the player hold and do is bounded: text that does
// not end a message within maxPendingBytes ends the connection (logged),
// which is then handled like any other connection error; each received byte
// is looked at once, only whole messages are decoded, and the log lines a
// server's messages cause are a few a minute.
//
// The status is `connected` only once the server has sent a project list on
// the connection; until then it stays `connecting`. A peer that sends no list
// within firstListTimeout, or sends a message that is not JSON before its
// first list, does not speak the project-list protocol: the connection ends
// with that error and is retried as after any other. TCP keep-alive probes
// the connection, so a server that vanishes without closing it (power cut,
// lost Wi-Fi) ends as a connection error about a minute after it went quiet.

#include <chrono>
#include <cstdint>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include "common/peer_log.h"
#include "services/servers/project_server_protocol.h"

class QTcpSocket;
class QTimer;

enum class ServerConnectionStatus { disconnected, connecting, connected, error };

class ProjectServerTcpClient : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 port = 7889;
    static constexpr std::chrono::seconds connectTimeout{8};
    static constexpr std::chrono::seconds reconnectDelay{5};
    // A list of ten thousand projects is well below a megabyte.
    static constexpr qsizetype maxPendingBytes = 1024 * 1024;
    // A project server sends its list as soon as a player connects.
    static constexpr std::chrono::seconds firstListTimeout{15};
    // Keep-alive: probes begin after keepAliveIdle of silence and repeat
    // every keepAliveInterval; keepAliveProbes unanswered ones end the
    // connection, about a minute after the server went quiet.
    static constexpr std::chrono::seconds keepAliveIdle{30};
    static constexpr std::chrono::seconds keepAliveInterval{5};
    static constexpr int keepAliveProbes = 6;

    // `host` as entered, already trimmed. Nothing is opened.
    explicit ProjectServerTcpClient(QString host, QObject* parent = nullptr);
    ~ProjectServerTcpClient() override;

    // Opens the connection (8 s at most) and records whether to reconnect
    // 5 s after a loss or a failed attempt. Never fails: a failure is the
    // status `error` with the reason in detail().
    QCoro::Task<> connect(bool autoReconnect);
    // Connects first when there is no connection, then asks for the list.
    QCoro::Task<> requestUpdate();
    // Closes everything for good and disconnects every receiver of both
    // signals. A disposed client never connects again.
    QCoro::Task<> dispose();

    const QString& host() const { return _host; }
    ServerConnectionStatus status() const { return _status; }
    const std::optional<QString>& detail() const { return _detail; }
    const QList<ServerProjectInfo>& projects() const { return _projects; }
    bool isDisposed() const { return _disposed; }
    // The open connection's socket descriptor, -1 without one.
    qintptr socketDescriptor() const;
    // How long a new connection may go without a project list (tests
    // shorten it).
    void setFirstListTimeout(std::chrono::milliseconds timeout);
    // The keep-alive times of the connections opened from now on (tests
    // shorten them).
    void setKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int probes);

signals:
    // The status or the list changed. Emitted as a micro-task after the
    // change is stored, never from inside a socket handler.
    void changed();
    // A list arrived (then changed() follows).
    void projectsReceived(const QList<ServerProjectInfo>& projects);

private:
    void _disconnectSocket();
    void _setStatus(ServerConnectionStatus status, std::optional<QString> detail = std::nullopt);
    void _scheduleReconnect();
    void _onData();
    void _onDone();
    void _onError(const QString& why);
    void _processBuffer(QByteArrayView chunk);
    void _handleLine(QString text);
    void _emitProjects(QList<ServerProjectInfo> list);
    void _sendJson(const QByteArray& line);
    // Stops listening to the connection and lets it go.
    void _dropSocket();
    // Ends the connection to a peer that does not speak the protocol.
    void _onProtocolError(const QString& why);

    const QString _host;
    ServerConnectionStatus _status = ServerConnectionStatus::disconnected;
    std::optional<QString> _detail;
    QList<ServerProjectInfo> _projects;
    QPointer<QTcpSocket> _socket;
    // The connection being opened, until it is open or has failed.
    QPointer<QTcpSocket> _opening;
    // Cuts what the server sends into messages: at a line feed or the
    // token {0A} (any letter case), and, at the end of a read, the complete
    // objects of a line not ended yet. It looks at each byte once, however
    // the stream is cut into reads, and decodes only whole messages.
    class MessageSplitter {
    public:
        // The messages that the bytes of one read complete, in order.
        QStringList feed(QByteArrayView bytes);
        // The bytes kept for messages not complete yet.
        qsizetype pendingBytes() const { return _pending.size(); }
        void clear();

    private:
        void _lineEnd(QStringList& messages, qsizetype start, qsizetype end);
        void _readBrace(char c, qsizetype at);

        // From the start of the line not ended yet (or of the object not
        // complete yet that it comes down to).
        QByteArray _pending;
        // How far `_pending` has been read.
        qsizetype _read = 0;
        // The reading of braces since the last line end, as
        // ProjectServerProtocol::parseJsonObjects reads them.
        bool _braceSeen = false;
        bool _inObject = false;
        int _depth = 0;
        bool _inString = false;
        bool _escaped = false;
        qsizetype _objectStart = 0;
        // The objects completed in this read, as [start, end) of `_pending`.
        QList<std::pair<qsizetype, qsizetype>> _objects;
    };
    MessageSplitter _splitter;
    // The lines about the server's messages.
    PeerLog::RateLimit _messageLog;
    QTimer* _reconnect;
    // Runs from the opening of a connection to its first list.
    QTimer* _firstList;
    std::chrono::seconds _keepAliveIdle = keepAliveIdle;
    std::chrono::seconds _keepAliveInterval = keepAliveInterval;
    int _keepAliveProbes = keepAliveProbes;
    // Counts connection attempts: an attempt that a newer one or the
    // disposal has overtaken ends without a word.
    std::uint64_t _attempt = 0;
    bool _disposed = false;
    bool _autoReconnect = false;
};
