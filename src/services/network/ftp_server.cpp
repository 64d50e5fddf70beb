#include "services/network/ftp_server.h"

#include <QTcpSocket>

#include "common/log.h"
#include "common/peer_log.h"
#include "services/network/ftp_upload.h"

namespace {

// When the system has no descriptor left for a connection, Qt stops
// accepting; the server tries again after this.
constexpr std::chrono::milliseconds kAcceptRetry{1000};

} // namespace

FtpServer::FtpServer(NotifyingPhysicalFileOperations files, SettingsSource settings, FtpPeerLimits::Limits limits,
                     QObject* parent)
    : QObject(parent), _files(std::move(files)), _settings(std::move(settings)),
      _limits(std::make_shared<FtpPeerLimits>(limits))
{
    connect(&_listener, &QTcpServer::newConnection, this, &FtpServer::_accept);
    _acceptAgain.setSingleShot(true);
    _acceptAgain.setInterval(kAcceptRetry);
    connect(&_acceptAgain, &QTimer::timeout, &_listener, &QTcpServer::resumeAccepting);
    connect(&_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (_limits->logLimit().allow(QStringLiteral("accept")).write)
            qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] cannot take a connection: %1").arg(_listener.errorString());
        _acceptAgain.start();
    });
}

FtpServer::~FtpServer() = default;

bool FtpServer::listen(const QHostAddress& address, quint16 port)
{
    // Uploads a crash or power cut broke off are of no use to anyone.
    FtpUpload::removeLeftoverParts(_files.root());
    return _listener.listen(address, port);
}

void FtpServer::_accept()
{
    while (QTcpSocket* socket = _listener.nextPendingConnection()) {
        const QString address = FtpPeerLimits::addressOf(socket->peerAddress());
        QString why;
        FtpPeerLimits::Claim claim = _limits->claimSession(address, &why);
        if (!claim) {
            _refuse(socket, address, why);
            continue;
        }
        auto* session = new FtpSession(socket, _files.copy(), _settings(), _limits, this);
        FtpPeerLimits::releaseWith(session, std::move(claim));
    }
}

void FtpServer::_refuse(QTcpSocket* socket, const QString& address, const QString& why)
{
    const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("connect ") + address);
    if (log.write)
        qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] connection from %1 refused: %2%3")
                                        .arg(address, why, PeerLog::RateLimit::suppressedNote(log.suppressed));
    // The answer goes to the system at once (a new connection has room for
    // it), and the descriptor is given back before anything else happens.
    socket->write("421 Too many connections; try again later\r\n");
    socket->flush();
    socket->abort();
    socket->deleteLater();
}
