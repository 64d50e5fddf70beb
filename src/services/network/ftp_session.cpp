#include "services/network/ftp_session.h"

#include <algorithm>
#include <cerrno>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "common/log.h"
#include "common/peer_log.h"

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

namespace {

using FtpProtocol::Command;

// Pieces of a download written at a time, and how much may wait in the
// socket before the next piece is read from the file.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxQueued = 1024 * 1024;

const char* const kTooManyDataConnections = "Too many data connections; try again later";

// The tolerant comparison treats an IPv4 address and its IPv6-mapped form as equal. A client can
// show up in either form, depending on how the listening socket was opened.
bool samePeer(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// Unwraps an IPv6-mapped IPv4 address, which a dual-stack socket reports, because the PASV reply
// has room for four address bytes only. A real IPv6 address comes back unchanged.
QHostAddress plainIpv4(const QHostAddress& address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip) : address;
}

// The path argument of LIST and NLST, without "ls" options such as "-la".
QString withoutOptions(const QString& argument)
{
    QStringList words = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only leading words are dropped: "-la docs" gives "docs", and "-la" alone gives an empty
    // path, which means the current directory.
    while (!words.isEmpty() && words.first().startsWith(QLatin1Char('-')))
        words.removeFirst();
    return words.join(QLatin1Char(' '));
}

// Whether the peer of a connection has closed or reset it, as far as the
// system knows already (Qt may not have looked yet).
bool peerGone(QTcpSocket* socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return true;
#if defined(Q_OS_UNIX)
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return true;
    char byte = 0;
    const ssize_t got = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
#else
    return false;
#endif
}

// A duplicate descriptor of a connection, to look at it after Qt closed its own.
int watchDescriptor(QTcpSocket* socket)
{
#if defined(Q_OS_LINUX)
    const qintptr descriptor = socket->socketDescriptor();
    // Not handed down to programs the player starts.
    return descriptor >= 0 ? ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0) : -1;
#else
    Q_UNUSED(socket);
    return -1;
#endif
}

// Whether the connection behind a watching descriptor was reset rather
// than closed in order: Qt reads a reset as an end of data, but the system
// has the connection closed outright, where an orderly end from the peer
// leaves it waiting for our side of the close.
bool wasReset(int watch)
{
#if defined(Q_OS_LINUX)
    if (watch < 0)
        return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(watch, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
#else
    Q_UNUSED(watch);
    return false;
#endif
}

void closeWatch(int* watch)
{
#if defined(Q_OS_LINUX)
    if (*watch >= 0)
        ::close(*watch);
#endif
    *watch = -1;
}

// The name is passed in separately because NLST of a single file returns the path as the client
// wrote it. Folders are given size 0.
FtpProtocol::Entry entryOf(const QFileInfo& info, const QString& name)
{
    return {name, info.isDir(), info.isDir() ? 0 : info.size(), info.lastModified()};
}

} // namespace

FtpSession::FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings,
                       std::shared_ptr<FtpPeerLimits> limits, QObject* parent)
    : QObject(parent), _control(control), _files(std::move(files)), _settings(std::move(settings)),
      _limits(std::move(limits)), _peer(FtpPeerLimits::addressOf(control->peerAddress()))
{
    _control->setParent(this);
    // Qt holds a few lines; the rest waits in the system's buffers until
    // this session has dealt with what it has.
    _control->setReadBufferSize(FtpProtocol::maxLineBytes * 4);
    connect(_control, &QTcpSocket::readyRead, this, &FtpSession::_onControlData);
    connect(_control, &QTcpSocket::disconnected, this, &FtpSession::_close);
    // The client has read some replies: its next commands may be taken.
    connect(_control, &QTcpSocket::bytesWritten, this, [this] {
        if (_control->bytesToWrite() <= kPauseUnsentBytes)
            _onControlData();
    });
    _idle.setSingleShot(true);
    _idle.setInterval(_settings.idleLimit);
    connect(&_idle, &QTimer::timeout, this, [this] {
        // Activity only notes the time (a transfer is active thousands of
        // times a second); the timer looks at it when it fires.
        const qint64 silent = _lastActivity.elapsed();
        if (silent < _settings.idleLimit.count()) {
            _idle.start(int(_settings.idleLimit.count() - silent));
            return;
        }
        _send(421, QStringLiteral("Idle time-out: closing the control connection"));
        _hangUp();
    });
    _loginWait.setSingleShot(true);
    _loginWait.setInterval(_settings.loginLimit);
    connect(&_loginWait, &QTimer::timeout, this, [this] {
        _send(421, QStringLiteral("Login time-out: closing the control connection"));
        _hangUp();
    });
    _dataWait.setSingleShot(true);
    _dataWait.setInterval(_settings.dataConnectLimit);
    connect(&_dataWait, &QTimer::timeout, this,
            [this] { _finishTransfer(425, QStringLiteral("Cannot open the data connection")); });
    _lastActivity.start();
    _idle.start();
    _loginWait.start();
    _send(220, QStringLiteral("KRO-E player FTP server ready"));
}

FtpSession::FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings, QObject* parent)
    : FtpSession(control, std::move(files), std::move(settings), std::make_shared<FtpPeerLimits>(), parent)
{
}

FtpSession::~FtpSession() { closeWatch(&_dataWatch); }

void FtpSession::_send(int code, const QString& text) { _send(code, QStringList{text}); }

void FtpSession::_send(int code, const QStringList& lines)
{
    if (_control->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray reply = FtpProtocol::reply(code, lines);
    if (_control->bytesToWrite() + reply.size() > kMaxUnsentBytes) {
        const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("unread ") + _peer);
        if (log.write)
            qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] %1 does not read its replies (%2 bytes unsent): closed%3")
                                            .arg(_peer)
                                            .arg(_control->bytesToWrite())
                                            .arg(PeerLog::RateLimit::suppressedNote(log.suppressed));
        _control->abort();
        return;
    }
    _control->write(reply);
}

void FtpSession::_hangUp()
{
    _hangingUp = true;
    _idle.stop();
    _loginWait.stop();
    _control->disconnectFromHost();
    // A client that does not read keeps the last replies from going out.
    if (_control->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(_settings.closingLimit, _control, [control = _control] { control->abort(); });
}

void FtpSession::_close()
{
    if (_closing)
        return;
    _closing = true;
    _idle.stop();
    _loginWait.stop();
    _dataWait.stop();
    _dropData();
    emit finished();
    deleteLater();
}

void FtpSession::_logRefused(const QString& what)
{
    const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("commands ") + _peer);
    if (log.write)
        qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] %1 from %2 refused%3")
                                        .arg(what, _peer, PeerLog::RateLimit::suppressedNote(log.suppressed));
}

void FtpSession::_onControlData()
{
    // Handlers never turn the event loop, but a signal of the socket may
    // still arrive from inside one: the loop below then goes on by itself.
    if (_inCommands)
        return;
    _inCommands = true;
    int commands = 0;
    QByteArrayView line;
    while (!_closing && !_hangingUp && !_busy) {
        // A client that does not read its replies is not read from either:
        // its commands wait in the system's buffers until it does.
        if (_control->bytesToWrite() > kPauseUnsentBytes)
            break;
        if (commands == kCommandsPerTurn) {
            if (!_moreQueued) {
                _moreQueued = true;
                QMetaObject::invokeMethod(this, [this] {
                    _moreQueued = false;
                    _onControlData();
                }, Qt::QueuedConnection);
            }
            break;
        }
        if (!_takeLine(&line))
            break;
        ++commands;
        const std::optional<Command> command = FtpProtocol::parse(line);
        if (!command) {
            _logRefused(QStringLiteral("a line that holds no command"));
            _send(500, QStringLiteral("Syntax error, command unrecognized"));
            continue;
        }
        // Only whole commands keep a session from its idle limit.
        _lastActivity.restart();
        _execute(*command);
    }
    _inCommands = false;
}

bool FtpSession::_takeLine(QByteArrayView* line)
{
    for (;;) {
        switch (_lines.next(line)) {
        case FtpProtocol::LineSplitter::Next::Line:
            return true;
        case FtpProtocol::LineSplitter::Next::TooLong:
            _send(500, QStringLiteral("Command line too long"));
            _hangUp();
            return false;
        case FtpProtocol::LineSplitter::Next::NeedMore:
            break;
        }
        char piece[FtpProtocol::maxLineBytes];
        const qint64 got = _control->read(piece, sizeof piece);
        if (got <= 0)
            return false;
        _lines.append(piece, got);
    }
}

void FtpSession::_passive(bool extended)
{
    _dropData();
    _activeTarget.reset();
    FtpPeerLimits::Claim claim = _limits->claimData();
    if (!claim) {
        _logRefused(QStringLiteral("a passive port (all %1 data connections taken)").arg(_limits->limits().dataConnections));
        _send(425, QString::fromLatin1(kTooManyDataConnections));
        return;
    }
    _dataClaim = std::move(claim);
    _passiveServer = new QTcpServer(this);
    const QHostAddress local = plainIpv4(_control->localAddress());
    if (!_passiveServer->listen(local, 0)) {
        delete std::exchange(_passiveServer, nullptr);
        _dataClaim.reset();
        _send(425, QStringLiteral("Cannot open a passive port"));
        return;
    }
    connect(_passiveServer, &QTcpServer::newConnection, this, &FtpSession::_onPassiveConnection);
    if (extended) {
        _send(229, FtpProtocol::extendedPassiveText(_passiveServer->serverPort()));
    } else if (local.protocol() == QAbstractSocket::IPv4Protocol) {
        _send(227, FtpProtocol::passiveText(local, _passiveServer->serverPort()));
    } else {
        delete std::exchange(_passiveServer, nullptr);
        _dataClaim.reset();
        _send(425, QStringLiteral("PASV needs IPv4; use EPSV"));
    }
}

// PORT and EPRT only record the target. The connection itself is made in _startTransferAt when a
// transfer command follows. A refused target leaves the earlier data setup as it was.
void FtpSession::_active(const std::optional<FtpProtocol::HostPort>& target)
{
    if (!target) {
        _send(501, QStringLiteral("Syntax error in the address"));
        return;
    }
    // Data goes only to the client itself: no third-party transfers.
    if (!samePeer(target->address, _control->peerAddress())) {
        _send(504, QStringLiteral("Data connections go to the client's own address only"));
        return;
    }
    _dropData();
    _activeTarget = target;
    _send(200, QStringLiteral("Data connection target set"));
}

void FtpSession::_onPassiveConnection()
{
    while (_passiveServer && _passiveServer->hasPendingConnections()) {
        QTcpSocket* socket = _passiveServer->nextPendingConnection();
        // Connections from another address are cut off, and the listener goes on waiting for the
        // client's own.
        if (!samePeer(socket->peerAddress(), _control->peerAddress()) || _data) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The port's place under the limit goes over to the connection.
        socket->setParent(this);
        _data = socket;
        // One PASV or EPSV serves one data connection. Clearing the pointer also ends the loop.
        _passiveServer->close();
        _passiveServer->deleteLater();
        _passiveServer = nullptr;
        // The client may connect before or after it sends the transfer command. When the command
        // came first, the transfer starts here; otherwise _startTransferAt finds _data already
        // set.
        if (_transfer != Transfer::None)
            _beginData();
    }
}

QByteArray FtpSession::_listing(Transfer kind, const QString& argument, QString* error) const
{
    const QString target = kind == Transfer::Facts ? argument.trimmed() : withoutOptions(argument);
    const std::optional<QString> virtualPath = _files.virtualPath(target);
    const std::optional<QString> local = virtualPath ? _files.localPathOf(*virtualPath) : std::nullopt;
    const QFileInfo info(local.value_or(QString()));
    if (!local || !info.exists()) {
        *error = QStringLiteral("No such file or directory");
        return {};
    }
    std::vector<FtpProtocol::Entry> entries;
    if (info.isDir()) {
        const QFileInfoList found =
            QDir(*local).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& child : found) {
            // Links that lead out of the root are not shown.
            const QString childPath = (*virtualPath == QLatin1String("/") ? QString() : *virtualPath)
                                      + QLatin1Char('/') + child.fileName();
            if (child.isSymLink() && !_files.localPathOf(childPath))
                continue;
            // Uploads still on their way are not files yet.
            if (FtpUpload::isPartName(child.fileName()))
                continue;
            entries.push_back(entryOf(child, child.fileName()));
        }
    } else if (kind == Transfer::Facts) {
        *error = QStringLiteral("MLSD needs a directory");
        return {};
    } else {
        entries.push_back(entryOf(info, kind == Transfer::NameList ? target : info.fileName()));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString text;
    for (const FtpProtocol::Entry& entry : entries) {
        if (kind == Transfer::List)
            text += FtpProtocol::listLine(entry, now);
        else if (kind == Transfer::Facts)
            text += FtpProtocol::factsLine(entry);
        else
            text += entry.name;
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

void FtpSession::_startTransfer(Transfer kind, const QString& argument)
{
    // Taken out even if the transfer is then refused, so an old offset cannot slip into a later
    // one.
    const qint64 restart = std::exchange(_restart, 0);
    if (kind != Transfer::Append) {
        _startTransferAt(kind, argument, restart);
        return;
    }
    // APPE: a store that starts where the file ends (a new file when none).
    const QFileInfo info(_files.localPath(argument).value_or(QString()));
    // With an existing file of 500 bytes this is the same as REST 500 followed by STOR. From here
    // on the transfer is a Store, so the code that follows needs no Append case.
    _startTransferAt(Transfer::Store, argument, info.isFile() ? info.size() : 0);
}

void FtpSession::_startTransferAt(Transfer kind, const QString& argument, qint64 restart)
{
    if (_transfer != Transfer::None) {
        _send(425, QStringLiteral("A transfer is already running"));
        return;
    }
    if (!_data && !_passiveServer && !_activeTarget) {
        _send(425, QStringLiteral("Use PORT, EPRT, PASV or EPSV first"));
        return;
    }
    FtpPeerLimits::Claim activeClaim;
    if (!_data && !_passiveServer) {
        activeClaim = _limits->claimData();
        if (!activeClaim) {
            _logRefused(QStringLiteral("a data connection (all %1 taken)").arg(_limits->limits().dataConnections));
            _send(425, QString::fromLatin1(kTooManyDataConnections));
            return;
        }
    }
    if (kind == Transfer::Retrieve || kind == Transfer::Store) {
        const std::optional<QString> local = _files.localPath(argument);
        if (!local || argument.trimmed().isEmpty() || QFileInfo(*local).isDir()) {
            _send(550, QStringLiteral("Not a usable file name"));
            return;
        }
        if (kind == Transfer::Retrieve) {
            auto file = std::make_unique<QFile>(*local);
            if (!QFileInfo(*local).isFile() || !file->open(QIODevice::ReadOnly)) {
                _send(550, QStringLiteral("No such file"));
                return;
            }
            if (restart > 0 && !file->seek(restart)) {
                _send(554, QStringLiteral("Restart offset beyond the file"));
                return;
            }
            _file = std::move(file);
        } else {
            // Folders on the way are made; a resumed upload keeps the part
            // before its offset, copied into the new file first.
            QDir().mkpath(QFileInfo(*local).absolutePath());
            if (restart > 0 && (!QFileInfo(*local).isFile() || QFileInfo(*local).size() < restart)) {
                _send(554, QStringLiteral("Restart offset beyond the file"));
                return;
            }
            auto upload = std::make_unique<FtpUploadFile>(*local);
            if (!upload->open(restart)) {
                _send(upload->failure() == FtpUploadFile::Failure::NoSpace ? 452 : 550,
                      QStringLiteral("Cannot write the file: %1").arg(upload->errorString()));
                return;
            }
            _upload = std::move(upload);
            ++_uploadSerial;
        }
        _transferPath = *local;
    } else {
        QString error;
        _outgoing = _listing(kind, argument, &error);
        if (!error.isEmpty()) {
            _send(550, error);
            return;
        }
    }
    _transfer = kind;
    if (activeClaim)
        _dataClaim = std::move(activeClaim);
    if (_upload && !_upload->keptCopied()) {
        _copyKept();
        return;
    }
    _openData();
}

void FtpSession::_copyKept()
{
    if (!_upload || _transfer != Transfer::Store)
        return;
    if (_upload->copyKept(kChunk * 4)) {
        const quint64 serial = _uploadSerial;
        QMetaObject::invokeMethod(this, [this, serial] {
            if (_upload && _uploadSerial == serial)
                _copyKept();
        }, Qt::QueuedConnection);
        return;
    }
    if (_upload->failure() != FtpUploadFile::Failure::None) {
        _failStore();
        return;
    }
    _openData();
}

void FtpSession::_openData()
{
    _send(150, QStringLiteral("Opening the data connection"));
    if (_data) {
        _beginData();
        return;
    }
    _dataWait.start();
    if (_activeTarget) {
        auto* socket = new QTcpSocket(this);
        _data = socket;
        connect(socket, &QTcpSocket::connected, this, &FtpSession::_beginData);
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (_data == socket && !_dataOpen)
                _finishTransfer(425, QStringLiteral("Cannot open the data connection"));
        });
        socket->connectToHost(_activeTarget->address, _activeTarget->port);
        _activeTarget.reset();
    }
}

void FtpSession::_beginData()
{
    if (!_data || _dataOpen || _transfer == Transfer::None)
        return;
    if (_upload && !_upload->keptCopied())
        return; // begins once the kept part is copied
    if (_data->state() != QAbstractSocket::ConnectedState)
        return;
    _dataWait.stop();
    _dataOpen = true;
    QTcpSocket* data = _data;
    connect(data, &QTcpSocket::disconnected, this, [this, data] {
        if (_data != data)
            return;
        if (_transfer == Transfer::Store) {
            _drainStore();
            if (_transfer == Transfer::Store)
                _endStore(wasReset(_dataWatch));
        } else if (_transfer != Transfer::None) {
            _finishTransfer(426, QStringLiteral("Connection closed; transfer aborted"));
        }
    });
    if (_transfer == Transfer::Store) {
        closeWatch(&_dataWatch);
        _dataWatch = watchDescriptor(data);
        connect(data, &QTcpSocket::readyRead, this, &FtpSession::_drainStore);
        _drainStore();
        return;
    }
    connect(data, &QTcpSocket::bytesWritten, this, &FtpSession::_pumpRetrieve);
    _pumpRetrieve();
}

void FtpSession::_pumpRetrieve()
{
    QTcpSocket* data = _data.data();
    if (!data || !_dataOpen)
        return;
    _lastActivity.restart();
    if (_transfer == Transfer::Retrieve && _file) {
        // Pieces of 256 KiB are added while less than 1 MiB is queued, so the queue stays below
        // 1.25 MiB whatever the size of the file. The remainder is read on later calls, as the
        // client takes the data.
        while (data->bytesToWrite() < kMaxQueued && !_file->atEnd()) {
            const QByteArray piece = _file->read(kChunk);
            if (piece.isEmpty())
                break;
            data->write(piece);
        }
        // The loop also stops on an empty piece, which a failed read gives as well; the error
        // state tells the two apart.
        if (_file->error() != QFileDevice::NoError) {
            _finishTransfer(451, QStringLiteral("Read error: %1").arg(_file->errorString()));
            return;
        }
        // Reaching the end of the file is not enough: 226 waits until the socket's queue is empty.
        // An empty file satisfies both on the first call.
        if (_file->atEnd() && data->bytesToWrite() == 0)
            _finishTransfer(226, QStringLiteral("Transfer complete"));
        return;
    }
    if (!_outgoing.isEmpty()) {
        // The listing goes out in one write and leaves _outgoing empty, so later calls fall
        // through to the check below. An empty listing gets there on the first call.
        data->write(std::exchange(_outgoing, {}));
        return;
    }
    if (data->bytesToWrite() == 0)
        _finishTransfer(226, QStringLiteral("Transfer complete"));
}

void FtpSession::_drainStore()
{
    QTcpSocket* data = _data.data();
    if (!data || !_upload || _transfer != Transfer::Store)
        return;
    _lastActivity.restart();
    // Through one buffer of the session, without a new array per piece.
    if (_piece.size() != kChunk)
        _piece.resize(kChunk);
    qint64 got = 0;
    while ((got = data->read(_piece.data(), _piece.size())) > 0) {
        if (!_upload->write(_piece.constData(), got)) {
            _failStore();
            return;
        }
    }
}

void FtpSession::_failStore()
{
    const bool noSpace = _upload && _upload->failure() == FtpUploadFile::Failure::NoSpace;
    const QString why = _upload ? _upload->errorString() : QString();
    _finishTransfer(noSpace ? 452 : 451,
                    (noSpace ? QStringLiteral("Insufficient storage space: %1") : QStringLiteral("Local error: %1")).arg(why));
}

void FtpSession::_endStore(bool broken)
{
    // In stream mode the end of the data connection is the end of the file.
    // But a reset is no end, and neither is an end whose client is gone from
    // the control connection as well: a client killed mid-upload closes both
    // at once, and no one is left to hear "226".
    if (broken || peerGone(_control)) {
        const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("broken ") + _peer);
        if (log.write)
            qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] upload from %1 broken off, not kept: %2%3")
                                            .arg(_peer, PeerLog::printable(_transferPath, 400),
                                                 PeerLog::RateLimit::suppressedNote(log.suppressed));
        _finishTransfer(426, QStringLiteral("Connection closed; transfer aborted"));
        return;
    }
    if (!_upload->commit()) {
        _failStore();
        return;
    }
    _finishTransfer(226, QStringLiteral("Transfer complete"));
}

void FtpSession::_finishTransfer(int code, const QString& text)
{
    const Transfer kind = std::exchange(_transfer, Transfer::None);
    _dataWait.stop();
    QString stored;
    _file.reset();
    closeWatch(&_dataWatch);
    if (_upload) {
        // Only an upload that _endStore put in place counts; any other end
        // leaves the old file as it was.
        if (kind == Transfer::Store && code == 226 && _upload->partPath().isEmpty())
            stored = _transferPath;
        _upload.reset();
    }
    _transferPath.clear();
    _outgoing.clear();
    if (QTcpSocket* data = _data.data()) {
        _data = nullptr;
        _closeData(data, std::move(_dataClaim));
    }
    _dataClaim.reset();
    _dataOpen = false;
    if (kind != Transfer::None || code != 226)
        _send(code, text);
    if (!stored.isEmpty()) {
        qCDebug(lcFtp).noquote() << "[FTP] upload finished: " + PeerLog::printable(stored, 400);
        if (_files.onWrite)
            _files.onWrite(stored);
    }
}

void FtpSession::_closeData(QTcpSocket* data, FtpPeerLimits::Claim claim)
{
    data->disconnect(this);
    // Whatever is still queued goes out before the close, for a while: the
    // connection keeps its place under the limit until it is gone.
    data->disconnectFromHost();
    if (data->state() == QAbstractSocket::UnconnectedState) {
        data->deleteLater();
        return;
    }
    FtpPeerLimits::releaseWith(data, std::move(claim));
    connect(data, &QTcpSocket::disconnected, data, &QObject::deleteLater);
    QTimer::singleShot(_settings.closingLimit, data, [data] {
        data->abort();
        data->deleteLater();
    });
    std::erase_if(_closingData, [](const QPointer<QTcpSocket>& closing) { return closing.isNull(); });
    if (int(_closingData.size()) >= kClosingDataConnections) {
        if (QTcpSocket* oldest = _closingData.front().data()) {
            oldest->abort();
            oldest->deleteLater();
        }
        _closingData.erase(_closingData.begin());
    }
    _closingData.emplace_back(data);
}

void FtpSession::_dropData()
{
    if (_passiveServer) {
        _passiveServer->close();
        _passiveServer->deleteLater();
        _passiveServer = nullptr;
    }
    if (QTcpSocket* data = _data.data()) {
        _data = nullptr;
        data->disconnect(this);
        data->abort();
        data->deleteLater();
    }
    _dataClaim.reset();
    _dataOpen = false;
    _file.reset();
    _upload.reset(); // an unfinished upload is thrown away
    closeWatch(&_dataWatch);
    _transfer = Transfer::None;
    _outgoing.clear();
}
