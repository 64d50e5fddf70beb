#include "services/network/status_service.h"

#include <utility>

#include <QAbstractHttpServer>
#include <QBuffer>
#include <QCoroFuture>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include "common/detached_task.h"
#include "common/log.h"
#include "common/log_ring.h"
#include "common/peer_log.h"
#include "services/network/ftp_peer_limits.h"

namespace {

constexpr DetachedTask::Log kStatusLog{lcStatus, "[status]"};
// When the system has no descriptor left for a connection, Qt stops
// accepting; the server tries again after this.
constexpr std::chrono::milliseconds kAcceptRetry{1000};
// Lines /api/log gives without ?lines=.
constexpr int kDefaultLogLines = 200;

QByteArray reasonOf(int code)
{
    switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// One whole answer; the body's length is always given, so a connection can
// carry the next request.
QByteArray response(int code, const QByteArray& contentType, const QByteArray& body, bool close,
                    const QByteArray& extraHeaders = {})
{
    QByteArray out;
    out.reserve(body.size() + 256);
    out += "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasonOf(code) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += extraHeaders;
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

QByteArray textAnswer(int code, const QByteArray& text, bool close, const QByteArray& extraHeaders = {})
{
    return response(code, "text/plain; charset=utf-8", text + '\n', close, extraHeaders);
}

// Compares without stopping at the first difference.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// The password of an "Authorization: Basic ..." header; none when the
// header is missing or not of that form.
std::optional<QByteArray> basicPassword(const QByteArray& header)
{
    const QByteArray value = header.trimmed();
    if (!value.left(6).toLower().startsWith("basic "))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return decoded.decoded.mid(colon + 1);
}

QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: a screenshot is wanted now, not small.
    image.save(&buffer, "PNG", 80);
    return png;
}

} // namespace

// What the service keeps about one connection, as a child of its socket:
// the bytes of the request that is coming in, the idle timer, and whether an
// answer is still to be written.
class StatusConnection : public QObject {
public:
    StatusConnection(QTcpSocket* socket, qint64 maxRequestBytes, std::chrono::milliseconds idle)
        : QObject(socket), _socket(socket), _maxRequestBytes(maxRequestBytes)
    {
        // What the socket takes from the system before the parser has seen
        // it: one byte past a request too large is enough to tell.
        socket->setReadBufferSize(maxRequestBytes + 1);
        _idle.setSingleShot(true);
        _idle.setInterval(idle);
        QObject::connect(&_idle, &QTimer::timeout, socket, &QAbstractSocket::abort);
        // Connected before the HTTP server's own reader, so this sees each
        // chunk before the parser takes it.
        QObject::connect(socket, &QIODevice::readyRead, this, [this] { _onData(); });
        QObject::connect(socket, &QIODevice::bytesWritten, this, [this] { _idle.start(); });
        _idle.start();
    }

    static StatusConnection* of(QTcpSocket* socket)
    {
        if (!socket)
            return nullptr;
        for (QObject* child : socket->children()) {
            if (auto* connection = dynamic_cast<StatusConnection*>(child))
                return connection;
        }
        return nullptr;
    }

    // A whole request has been parsed: the next one counts from zero.
    void requestArrived()
    {
        _requestBytes = 0;
        _idle.start();
    }

    bool busy = false;

private:
    void _onData()
    {
        // The parser has taken everything before this chunk.
        _requestBytes += _socket->bytesAvailable();
        if (_requestBytes <= _maxRequestBytes)
            return;
        // The parser hears nothing more from this connection.
        QObject::disconnect(_socket, &QIODevice::readyRead, nullptr, nullptr);
        if (!busy)
            _socket->write(textAnswer(413, "request too large", true));
        _socket->disconnectFromHost();
    }

    QTcpSocket* _socket;
    qint64 _maxRequestBytes;
    qint64 _requestBytes = 0;
    QTimer _idle;
};

// Takes each connection within the limits; one past a limit is told so and
// closed at once.
class StatusListener : public QTcpServer {
public:
    StatusListener(std::shared_ptr<FtpPeerLimits> limits, qint64 maxRequestBytes, std::chrono::milliseconds idle,
                   QObject* parent)
        : QTcpServer(parent), _limits(std::move(limits)), _maxRequestBytes(maxRequestBytes), _idle(idle)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString address = FtpPeerLimits::addressOf(socket->peerAddress());
        QString why;
        FtpPeerLimits::Claim claim = _limits->claimSession(address, &why);
        if (!claim) {
            const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("connect ") + address);
            if (log.write)
                qCDebug(lcStatus).noquote() << QStringLiteral("[status] connection from %1 refused: %2%3")
                                                   .arg(address, why, PeerLog::RateLimit::suppressedNote(log.suppressed));
            socket->write(textAnswer(503, "too many connections", true));
            socket->flush();
            socket->abort();
            socket->deleteLater();
            return;
        }
        FtpPeerLimits::releaseWith(socket, std::move(claim));
        new StatusConnection(socket, _maxRequestBytes, _idle);
        addPendingConnection(socket);
    }

private:
    std::shared_ptr<FtpPeerLimits> _limits;
    qint64 _maxRequestBytes;
    std::chrono::milliseconds _idle;
};

class StatusService::Private : public QAbstractHttpServer {
public:
    Private(Sources sources, Limits limits)
        : _sources(std::move(sources)), _limits(limits),
          _peers(std::make_shared<FtpPeerLimits>(peerLimits(limits))), _logins(limits.login)
    {
    }

    static FtpPeerLimits::Limits peerLimits(const Limits& limits)
    {
        FtpPeerLimits::Limits out;
        out.sessionsPerAddress = limits.connectionsPerAddress;
        out.sessions = limits.connections;
        return out;
    }

    bool listen(const QHostAddress& address, quint16 port)
    {
        auto* listener = new StatusListener(_peers, _limits.maxRequestBytes, _limits.idle, this);
        if (!listener->listen(address, port)) {
            qCWarning(lcStatus).noquote() << QStringLiteral("[status] could not start on port %1: %2")
                                                 .arg(port)
                                                 .arg(listener->errorString());
            delete listener;
            return false;
        }
        auto* retry = new QTimer(listener);
        retry->setSingleShot(true);
        retry->setInterval(kAcceptRetry);
        QObject::connect(retry, &QTimer::timeout, listener, &QTcpServer::resumeAccepting);
        QObject::connect(listener, &QTcpServer::acceptError, retry, [retry](QAbstractSocket::SocketError) { retry->start(); });
        bind(listener);
        _port = listener->serverPort();
        qCInfo(lcStatus).noquote() << QStringLiteral("[status] listening %1:%2").arg(address.toString()).arg(_port);
        return true;
    }

    quint16 port() const { return _port; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        StatusConnection* connection = StatusConnection::of(socket);
        if (!connection) {
            socket->abort();
            return true;
        }
        connection->requestArrived();
        if (connection->busy) {
            // Pipelined while an answer waits: answers would go out of order.
            socket->abort();
            return true;
        }
        const bool close = request.value("connection").toLower().contains("close");
        if (request.method() != QHttpServerRequest::Method::Get) {
            socket->write(textAnswer(405, "only GET", close, "Allow: GET\r\n"));
            _finish(socket, close);
            return true;
        }
        const std::optional<QByteArray> password = basicPassword(request.value("authorization"));
        if (!password) {
            socket->write(textAnswer(401, "password required", close, kChallenge));
            _finish(socket, close);
            return true;
        }
        const QString address = FtpPeerLimits::addressOf(request.remoteAddress());
        const bool correct = sameSecret(*password, _sources.password ? _sources.password().toUtf8() : QByteArray());
        const LoginBackoff::Verdict verdict = _logins.passwordArrived(address, correct);
        if (verdict.lockedOutNow)
            qCInfo(lcStatus).noquote() << QStringLiteral("[status] %1 locked out for %2 s after %3 refused passwords")
                                              .arg(address)
                                              .arg(double(_limits.login.lockout.count()) / 1000.0)
                                              .arg(verdict.refusalsBefore + 1);
        if (!verdict.accepted) {
            const PeerLog::RateLimit::Decision log = _peers->logLimit().allow(QStringLiteral("login ") + address);
            if (log.write)
                qCInfo(lcStatus).noquote() << QStringLiteral("[status] password refused from %1%2")
                                                  .arg(address, PeerLog::RateLimit::suppressedNote(log.suppressed));
        }
        Request what{request.url().path(), request.query(), close, verdict.accepted};
        if (verdict.accepted && verdict.refusalsBefore == 0) {
            _answer(socket, what);
            return true;
        }
        connection->busy = true;
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(verdict.delay, connection, [this, guarded, what] {
            if (!guarded)
                return;
            if (StatusConnection* c = StatusConnection::of(guarded))
                c->busy = false;
            _answer(guarded, what);
        });
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override { socket->abort(); }

private:
    static constexpr const char* kChallenge = "WWW-Authenticate: Basic realm=\"KRO-E player\", charset=\"UTF-8\"\r\n";

    struct Request {
        QString path;
        QUrlQuery query;
        bool close = false;
        bool authorised = false;
    };

    void _finish(QTcpSocket* socket, bool close)
    {
        if (close)
            socket->disconnectFromHost();
    }

    void _answer(QTcpSocket* socket, const Request& what)
    {
        if (!what.authorised) {
            socket->write(textAnswer(401, "wrong password", what.close, kChallenge));
        } else if (what.path == QLatin1String("/api/status")) {
            const Json status = _sources.status ? _sources.status() : Json::object();
            socket->write(response(200, "application/json", QByteArray::fromStdString(JsonText::dump(status)), what.close));
        } else if (what.path == QLatin1String("/api/log")) {
            socket->write(_logAnswer(what));
        } else if (what.path == QLatin1String("/api/screenshot.png")) {
            _screenshot(socket, what.close);
            return;
        } else {
            socket->write(textAnswer(404, "no such page", what.close));
        }
        _finish(socket, what.close);
    }

    QByteArray _logAnswer(const Request& what) const
    {
        int lines = kDefaultLogLines;
        if (what.query.hasQueryItem(QStringLiteral("lines"))) {
            bool ok = false;
            lines = what.query.queryItemValue(QStringLiteral("lines")).toInt(&ok);
            if (!ok || lines < 0)
                return textAnswer(400, "lines must be a whole number from 0 to " + QByteArray::number(kMaxLogLines),
                                  what.close);
        }
        const QStringList text = LogRing::instance().last(std::size_t(std::min(lines, kMaxLogLines)));
        QByteArray body = text.join(QLatin1Char('\n')).toUtf8();
        if (!text.isEmpty())
            body += '\n';
        return response(200, "text/plain; charset=utf-8", body, what.close);
    }

    void _screenshot(QTcpSocket* socket, bool close)
    {
        const QImage image = _sources.grab ? _sources.grab() : QImage();
        if (image.isNull() || _encoding >= kScreenshotsAtOnce) {
            socket->write(textAnswer(503, image.isNull() ? "no window" : "busy, try again", close));
            _finish(socket, close);
            return;
        }
        if (StatusConnection* c = StatusConnection::of(socket))
            c->busy = true;
        DetachedTask::run(_encodeAndSend(QPointer<Private>(this), QPointer<QTcpSocket>(socket), image, close), kStatusLog,
                          "a screenshot");
    }

    static QCoro::Task<> _encodeAndSend(QPointer<Private> self, QPointer<QTcpSocket> socket, QImage image, bool close)
    {
        ++self->_encoding;
        QFuture<QByteArray> encoding = QtConcurrent::run(&encodePng, image);
        const QByteArray png = co_await encoding;
        Private* d = self.data();
        if (!d)
            co_return;
        --d->_encoding;
        if (!socket)
            co_return;
        if (StatusConnection* c = StatusConnection::of(socket))
            c->busy = false;
        socket->write(response(200, "image/png", png, close));
        if (close)
            socket->disconnectFromHost();
    }

    Sources _sources;
    Limits _limits;
    std::shared_ptr<FtpPeerLimits> _peers;
    LoginBackoff _logins;
    quint16 _port = 0;
    int _encoding = 0;
};

std::optional<quint16> StatusService::portFromSettings(const QSettings& settings)
{
    const QString enabled = settings.value(QLatin1String(enabledKey)).toString().trimmed().toLower();
    if (enabled == QLatin1String("false") || enabled == QLatin1String("0"))
        return std::nullopt;
    bool ok = false;
    const int port = settings.value(QLatin1String(portKey)).toString().trimmed().toInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        return quint16(port);
    return kDefaultPort;
}

StatusService::StatusService(Sources sources, QObject* parent) : StatusService(std::move(sources), Limits{}, parent) {}

StatusService::StatusService(Sources sources, Limits limits, QObject* parent)
    : QObject(parent), _d(std::make_unique<Private>(std::move(sources), limits))
{
}

StatusService::~StatusService() = default;

bool StatusService::listen(const QHostAddress& address, quint16 port) { return _d->listen(address, port); }

quint16 StatusService::serverPort() const { return _d->port(); }
