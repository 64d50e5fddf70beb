/*
 * Serves one FTP client: lines from the control socket become commands, and the replies go back on
 * the same socket. _onControlData buffers and cuts the lines, _execute picks the handler, and
 * handlers that touch files resolve their paths through _files first. A transfer needs a command
 * and a data connection, which may come in either order; both ways lead to _beginData, which
 * starts once both are there. From then on socket signals drive the transfer until _finishTransfer
 * ends it with a reply or _dropData ends it without one. When the control connection closes, the
 * session deletes itself.
 */
#include "services/network/ftp_session.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "common/log.h"

namespace {

using FtpProtocol::Command;

// Pieces of a download written at a time, and how much may wait in the
// socket before the next piece is read from the file.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxQueued = 1024 * 1024;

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

// The name is passed in separately because NLST of a single file returns the path as the client
// wrote it. Folders are given size 0.
FtpProtocol::Entry entryOf(const QFileInfo& info, const QString& name)
{
    return {name, info.isDir(), info.isDir() ? 0 : info.size(), info.lastModified()};
}

// Commands that need no login.
bool openToAll(const QString& verb)
{
    // Verbs arrive here in upper case from FtpProtocol::parse, so an exact comparison is enough.
    static const QStringList open{QStringLiteral("USER"), QStringLiteral("PASS"), QStringLiteral("QUIT"),
                                  QStringLiteral("FEAT"), QStringLiteral("SYST"), QStringLiteral("AUTH")};
    return open.contains(verb);
}

// Feeds the HELP reply and nothing else: _execute does not look at it, so a new command has to be
// added in both places.
const QStringList& allCommands()
{
    static const QStringList commands{
        QStringLiteral("USER"), QStringLiteral("PASS"), QStringLiteral("QUIT"), QStringLiteral("SYST"),
        QStringLiteral("FEAT"), QStringLiteral("OPTS"), QStringLiteral("NOOP"), QStringLiteral("TYPE"),
        QStringLiteral("MODE"), QStringLiteral("STRU"), QStringLiteral("PWD"),  QStringLiteral("XPWD"),
        QStringLiteral("CWD"),  QStringLiteral("CDUP"), QStringLiteral("MKD"),  QStringLiteral("XMKD"),
        QStringLiteral("RMD"),  QStringLiteral("XRMD"), QStringLiteral("DELE"), QStringLiteral("RNFR"),
        QStringLiteral("RNTO"), QStringLiteral("SIZE"), QStringLiteral("MDTM"), QStringLiteral("LIST"),
        QStringLiteral("NLST"), QStringLiteral("MLSD"), QStringLiteral("RETR"), QStringLiteral("STOR"),
        QStringLiteral("REST"), QStringLiteral("ALLO"), QStringLiteral("ABOR"), QStringLiteral("STAT"),
        QStringLiteral("HELP"), QStringLiteral("SITE"), QStringLiteral("PASV"), QStringLiteral("EPSV"),
        QStringLiteral("PORT"), QStringLiteral("EPRT"), QStringLiteral("APPE"), QStringLiteral("AUTH"), QStringLiteral("PBSZ"),
        QStringLiteral("PROT"), QStringLiteral("CCC")};
    return commands;
}

} // namespace

FtpSession::FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings,
                       QObject* parent)
    : QObject(parent), _control(control), _files(std::move(files)), _settings(std::move(settings))
{
    // The session takes over the socket, which is then destroyed together with it.
    _control->setParent(this);
    // Bounds what the socket itself stores to 4 * 4096 = 16384 bytes; beyond that, unread input
    // waits on the network side.
    _control->setReadBufferSize(FtpProtocol::maxLineBytes * 4);
    connect(_control, &QTcpSocket::readyRead, this, &FtpSession::_onControlData);
    connect(_control, &QTcpSocket::disconnected, this, &FtpSession::_close);
    _idle.setSingleShot(true);
    _idle.setInterval(_settings.idleLimit);
    connect(&_idle, &QTimer::timeout, this, [this] {
        // Activity only notes the time (a transfer is active thousands of
        // times a second); the timer looks at it when it fires.
        const qint64 silent = _lastActivity.elapsed();
        // With a limit of 300 s and the last activity 200 s ago, the timer is set again for the
        // remaining 100 s instead of closing the session.
        if (silent < _settings.idleLimit.count()) {
            _idle.start(int(_settings.idleLimit.count() - silent));
            return;
        }
        _send(421, QStringLiteral("Idle time-out: closing the control connection"));
        // Sends what is still queued, the 421 included, before it closes. The disconnected signal
        // then leads to _close().
        _control->disconnectFromHost();
    });
    _dataWait.setSingleShot(true);
    // Bounds the time between the 150 reply and an open data connection. _startTransferAt starts
    // this timer, and _beginData stops it.
    _dataWait.setInterval(_settings.dataConnectLimit);
    connect(&_dataWait, &QTimer::timeout, this,
            [this] { _finishTransfer(425, QStringLiteral("Cannot open the data connection")); });
    _lastActivity.start();
    _idle.start();
    _send(220, QStringLiteral("KRO-E player FTP server ready"));
}

FtpSession::~FtpSession() = default;

void FtpSession::_send(int code, const QString& text) { _send(code, QStringList{text}); }

void FtpSession::_send(int code, const QStringList& lines)
{
    // disconnectFromHost() moves the socket out of the connected state at once, so a reply sent
    // after it is dropped instead of following the farewell.
    if (_control->state() == QAbstractSocket::ConnectedState)
        _control->write(FtpProtocol::reply(code, lines));
}

void FtpSession::_close()
{
    if (_closing)
        return;
    // Makes finished() go out once and stops _onControlData from taking further lines while the
    // object waits for its deletion.
    _closing = true;
    _idle.stop();
    _dataWait.stop();
    // Comes before finished(), so the receiver meets a session without an open file, listener or
    // data socket.
    _dropData();
    emit finished();
    // Deferred because this runs inside a signal of the control socket, which is a child of the
    // session.
    deleteLater();
}

// Also called by _login without new input, to go on with lines that were held back. TCP delivers
// bytes without regard to lines, so one call may find half a command or several; what is
// unfinished stays in _lineBuffer for the next call.
void FtpSession::_onControlData()
{
    if (_closing)
        return;
    _lastActivity.restart();
    _lineBuffer += _control->readAll();
    // Both conditions are tested again after each command, because a command can set _busy (a
    // refused login) or close the session.
    while (!_busy && !_closing) {
        const qsizetype end = _lineBuffer.indexOf('\n');
        if (end < 0)
            break;
        QByteArray line = _lineBuffer.left(end);
        _lineBuffer.remove(0, end + 1);
        // The line feed ends a line; a carriage return before it is optional.
        if (line.endsWith('\r'))
            line.chop(1);
        // The 2 puts the cut-off line end back into the count: 4094 characters are the most that
        // pass.
        if (line.size() + 2 > FtpProtocol::maxLineBytes) {
            _send(500, QStringLiteral("Command line too long"));
            _control->disconnectFromHost();
            return;
        }
        const std::optional<Command> command = FtpProtocol::parse(line);
        if (!command) {
            _send(500, QStringLiteral("Syntax error, command unrecognized"));
            continue;
        }
        _execute(*command);
    }
    // Checks what is left over: the start of a line with no end yet, or lines waiting while _busy
    // is set. Without it, a client that never sends a line feed could make the buffer grow without
    // end.
    if (_lineBuffer.size() > FtpProtocol::maxLineBytes) {
        _send(500, QStringLiteral("Command line too long"));
        _control->disconnectFromHost();
    }
}

void FtpSession::_execute(const Command& command)
{
    const QString& verb = command.verb;
    const QString& argument = command.argument;
    // This comes before the two resets below, so a command refused here changes no state.
    if (!_loggedIn && !openToAll(verb)) {
        _send(530, QStringLiteral("Please log in with USER and PASS"));
        return;
    }
    // A rename source lives for exactly one command: RNFR followed by anything but RNTO has to be
    // started again.
    if (verb != QLatin1String("RNTO"))
        _renameSource.reset();
    // The REST offset survives only until the next transfer command. REST, PASV, RETR would start
    // at 0, while PASV, REST, RETR starts at the offset.
    if (verb != QLatin1String("RETR") && verb != QLatin1String("STOR") && verb != QLatin1String("APPE")
        && verb != QLatin1String("REST"))
        _restart = 0;

    if (verb == QLatin1String("USER")) {
        // A new USER ends the current login even when the name is the same. The 331 reply does not
        // depend on whether the name is known.
        _userName = argument.trimmed();
        _loggedIn = false;
        _send(331, QStringLiteral("Password required for %1").arg(_userName));
    } else if (verb == QLatin1String("PASS")) {
        // The argument goes on untrimmed, so blanks at the start or end count as part of the
        // password.
        _login(argument);
    } else if (verb == QLatin1String("QUIT")) {
        _send(221, QStringLiteral("Goodbye"));
        _control->disconnectFromHost();
    } else if (verb == QLatin1String("SYST")) {
        _send(215, QStringLiteral("UNIX Type: L8"));
    } else if (verb == QLatin1String("FEAT")) {
        // reply() puts the code before the first and last text and indents those between by one
        // blank, the form in which clients look for feature names.
        _send(211, {QStringLiteral("Features:"), QStringLiteral("EPRT"), QStringLiteral("EPSV"), QStringLiteral("MDTM"),
                    QStringLiteral("MLST type*;size*;modify*;"), QStringLiteral("PASV"), QStringLiteral("REST STREAM"),
                    QStringLiteral("SIZE"), QStringLiteral("UTF8"), QStringLiteral("End")});
    } else if (verb == QLatin1String("OPTS")) {
        const QString option = argument.trimmed().toUpper();
        if (option == QLatin1String("UTF8 ON") || option == QLatin1String("UTF8"))
            _send(200, QStringLiteral("UTF8 set to on"));
        else if (option.startsWith(QLatin1String("MLST")))
            _send(200, QStringLiteral("MLST OPTS type;size;modify;"));
        else
            _send(501, QStringLiteral("Option not understood"));
    } else if (verb == QLatin1String("NOOP")) {
        _send(200, QStringLiteral("NOOP ok"));
    } else if (verb == QLatin1String("TYPE")) {
        // The type is acknowledged but not stored: files travel byte for byte whichever one is
        // set.
        const QString type = argument.trimmed().toUpper();
        if (type == QLatin1String("I") || type == QLatin1String("A") || type == QLatin1String("L 8")
            || type == QLatin1String("A N"))
            _send(200, QStringLiteral("Type set to %1").arg(type));
        else
            _send(504, QStringLiteral("Type not supported"));
    } else if (verb == QLatin1String("MODE")) {
        if (argument.trimmed().toUpper() == QLatin1String("S"))
            _send(200, QStringLiteral("Mode set to S"));
        else
            _send(504, QStringLiteral("Only stream mode"));
    } else if (verb == QLatin1String("STRU")) {
        if (argument.trimmed().toUpper() == QLatin1String("F"))
            _send(200, QStringLiteral("Structure set to F"));
        else
            _send(504, QStringLiteral("Only file structure"));
    } else if (verb == QLatin1String("PWD") || verb == QLatin1String("XPWD")) {
        _send(257, FtpProtocol::quotedPath(_files.currentDirectory()) + QStringLiteral(" is the current directory"));
    } else if (verb == QLatin1String("CWD")) {
        _changeDirectory(argument);
    } else if (verb == QLatin1String("CDUP")) {
        // In the root, ".." leads above it and is refused, so CDUP answers 550 there.
        _changeDirectory(QStringLiteral(".."));
    } else if (verb == QLatin1String("MKD") || verb == QLatin1String("XMKD")) {
        _makeDirectory(argument);
    } else if (verb == QLatin1String("RMD") || verb == QLatin1String("XRMD")) {
        _removeDirectory(argument);
    } else if (verb == QLatin1String("DELE")) {
        _delete(argument);
    } else if (verb == QLatin1String("RNFR")) {
        _renameFrom(argument);
    } else if (verb == QLatin1String("RNTO")) {
        _renameTo(argument);
    } else if (verb == QLatin1String("SIZE")) {
        _size(argument);
    } else if (verb == QLatin1String("MDTM")) {
        _modificationTime(argument);
    } else if (verb == QLatin1String("LIST")) {
        _startTransfer(Transfer::List, argument);
    } else if (verb == QLatin1String("NLST")) {
        _startTransfer(Transfer::NameList, argument);
    } else if (verb == QLatin1String("MLSD")) {
        _startTransfer(Transfer::Facts, argument);
    } else if (verb == QLatin1String("RETR")) {
        _startTransfer(Transfer::Retrieve, argument);
    } else if (verb == QLatin1String("STOR")) {
        _startTransfer(Transfer::Store, argument);
    } else if (verb == QLatin1String("APPE")) {
        _startTransfer(Transfer::Append, argument);
    } else if (verb == QLatin1String("REST")) {
        bool ok = false;
        // Whether the offset fits the file cannot be known yet, since the file name comes with the
        // next command.
        const qint64 offset = argument.trimmed().toLongLong(&ok);
        if (!ok || offset < 0) {
            _send(501, QStringLiteral("REST needs a byte offset"));
        } else {
            _restart = offset;
            _send(350, QStringLiteral("Restarting at %1; send STOR or RETR").arg(offset));
        }
    } else if (verb == QLatin1String("ALLO")) {
        _send(202, QStringLiteral("No storage allocation necessary"));
    } else if (verb == QLatin1String("ABOR")) {
        _abort();
    } else if (verb == QLatin1String("STAT")) {
        _status(argument);
    } else if (verb == QLatin1String("HELP")) {
        QStringList lines{QStringLiteral("The following commands are recognized:")};
        // Eight names go on a line: the 43 commands make five full lines and one of three.
        for (qsizetype i = 0; i < allCommands().size(); i += 8)
            lines.append(allCommands().mid(i, 8).join(QLatin1Char(' ')));
        lines.append(QStringLiteral("Help OK"));
        _send(214, lines);
    } else if (verb == QLatin1String("SITE")) {
        if (argument.trimmed().toUpper() == QLatin1String("HELP"))
            _send(214, QStringLiteral("No SITE commands are offered"));
        else
            _send(504, QStringLiteral("SITE command not implemented"));
    } else if (verb == QLatin1String("PASV")) {
        _passive(false);
    } else if (verb == QLatin1String("EPSV")) {
        if (argument.trimmed().toUpper() == QLatin1String("ALL"))
            _send(200, QStringLiteral("EPSV ALL ok"));
        else
            _passive(true);
    } else if (verb == QLatin1String("PORT")) {
        _active(FtpProtocol::parsePort(argument));
    } else if (verb == QLatin1String("EPRT")) {
        _active(FtpProtocol::parseEprt(argument));
    } else if (verb == QLatin1String("AUTH")) {
        // Plain FTP only: the refusal makes TLS-first clients go on without.
        _send(504, QStringLiteral("TLS is not offered by this server"));
    } else if (verb == QLatin1String("PBSZ") || verb == QLatin1String("PROT")) {
        _send(503, QStringLiteral("No security exchange took place"));
    } else if (verb == QLatin1String("CCC")) {
        _send(533, QStringLiteral("The control connection is not protected"));
    } else {
        _send(502, QStringLiteral("Command not implemented"));
    }
}

// A wrong name or password is answered after loginFailureDelay, which slows down guessing. While
// _busy is set, _onControlData still collects input but executes nothing, so a client cannot send
// its next try ahead of the refusal. The user name is kept, so PASS can be repeated without USER.
void FtpSession::_login(const QString& password)
{
    if (_userName.isEmpty()) {
        _send(503, QStringLiteral("Login with USER first"));
        return;
    }
    if (_userName == _settings.user && password == _settings.password) {
        _loggedIn = true;
        _send(230, QStringLiteral("Logged in"));
        return;
    }
    // The next lines wait until the refusal is sent.
    _busy = true;
    qCDebug(lcFtp).noquote() << "[FTP] login refused for user" << _userName;
    // With this as the context, the call is dropped when the session is destroyed before the delay
    // is over.
    QTimer::singleShot(_settings.loginFailureDelay, this, [this] {
        _busy = false;
        _send(530, QStringLiteral("Login incorrect"));
        // Lines that came in during the delay raise no new readyRead, so they have to be picked up
        // here.
        _onControlData();
    });
}

void FtpSession::_changeDirectory(const QString& path)
{
    // An empty path would resolve to the current directory; CWD without an argument goes to the
    // root instead.
    if (_files.changeDirectory(path.isEmpty() ? QStringLiteral("/") : path))
        _send(250, QStringLiteral("Directory changed to %1").arg(_files.currentDirectory()));
    else
        _send(550, QStringLiteral("No such directory"));
}

void FtpSession::_makeDirectory(const QString& path)
{
    // Both forms are needed: the local path for the disk and the virtual one for the reply, which
    // must not show where the root lies.
    const std::optional<QString> virtualPath = _files.virtualPath(path);
    const std::optional<QString> local = virtualPath ? _files.localPathOf(*virtualPath) : std::nullopt;
    // mkpath() also reports success for a folder that is already there, so existence is tested
    // first. It creates missing parent folders as well.
    if (!local || path.trimmed().isEmpty() || QFileInfo::exists(*local) || !QDir().mkpath(*local)) {
        _send(550, QStringLiteral("Cannot create the directory"));
        return;
    }
    _send(257, FtpProtocol::quotedPath(*virtualPath) + QStringLiteral(" created"));
}

void FtpSession::_removeDirectory(const QString& path)
{
    const std::optional<QString> virtualPath = _files.virtualPath(path);
    const std::optional<QString> local = virtualPath ? _files.localPathOf(*virtualPath) : std::nullopt;
    // isDir() follows links, so a link to a folder needs its own test. rmdir() removes empty
    // folders only; one with content gives the 550.
    if (!local || *virtualPath == QLatin1String("/") || !QFileInfo(*local).isDir() || QFileInfo(*local).isSymLink()
        || !QDir().rmdir(*local)) {
        _send(550, QStringLiteral("Cannot remove the directory"));
        return;
    }
    _send(250, QStringLiteral("Directory removed"));
}

void FtpSession::_delete(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // Folders are left to RMD. A link to a folder counts as a folder here and is refused too.
    if (!local || QFileInfo(*local).isDir() || !QFile::remove(*local)) {
        _send(550, QStringLiteral("Cannot delete the file"));
        return;
    }
    _send(250, QStringLiteral("File deleted"));
}

void FtpSession::_renameFrom(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // localPathOf returns the root string itself for "/", so this plain comparison is enough to
    // keep the root from being renamed.
    if (!local || !QFileInfo::exists(*local) || *local == _files.root()) {
        _send(550, QStringLiteral("No such file or directory"));
        return;
    }
    // Stores the resolved path, so the source stays the same whatever the current directory is
    // when RNTO is handled.
    _renameSource = *local;
    _send(350, QStringLiteral("Ready for RNTO"));
}

void FtpSession::_renameTo(const QString& path)
{
    if (!_renameSource) {
        _send(503, QStringLiteral("RNFR required first"));
        return;
    }
    // Taking the source out here means that a failed RNTO uses it up too; the client has to begin
    // again with RNFR.
    const QString source = *std::exchange(_renameSource, std::nullopt);
    const std::optional<QString> target = _files.localPath(path);
    if (!target || *target == _files.root()) {
        _send(550, QStringLiteral("Cannot rename to that name"));
        return;
    }
    // Replaces an existing file of that name, as most servers do.
    if (QFileInfo(*target).isFile() && QFileInfo(source).isFile())
        QFile::remove(*target);
    // Both paths are absolute, so the directory of the default QDir plays no part. This also moves
    // folders.
    if (!QDir().rename(source, *target)) {
        _send(550, QStringLiteral("Rename failed"));
        return;
    }
    _send(250, QStringLiteral("Renamed"));
}

void FtpSession::_size(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // A refused path gives an empty QFileInfo, which is never used further because !local is
    // tested first.
    const QFileInfo info(local.value_or(QString()));
    if (!local || !info.isFile()) {
        _send(550, QStringLiteral("Not a plain file"));
        return;
    }
    _send(213, QString::number(info.size()));
}

void FtpSession::_modificationTime(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    const QFileInfo info(local.value_or(QString()));
    // Folders are accepted here, unlike in _size, since they have a modification time as well.
    if (!local || !info.exists()) {
        _send(550, QStringLiteral("No such file or directory"));
        return;
    }
    _send(213, FtpProtocol::timeValue(info.lastModified()));
}

// Opens a listener for one data connection and tells the client its port. The earlier data
// connection, listener and PORT target are cleared first, so that one way to the client is in
// force at a time.
void FtpSession::_passive(bool extended)
{
    _dropData();
    _activeTarget.reset();
    _passiveServer = new QTcpServer(this);
    const QHostAddress local = plainIpv4(_control->localAddress());
    // Port 0 lets the system choose a free one. The address is the one the client already reached
    // for the control connection, so it can be reached for data too.
    if (!_passiveServer->listen(local, 0)) {
        delete std::exchange(_passiveServer, nullptr);
        _send(425, QStringLiteral("Cannot open a passive port"));
        return;
    }
    connect(_passiveServer, &QTcpServer::newConnection, this, &FtpSession::_onPassiveConnection);
    if (extended) {
        // The EPSV reply names just the port; the client reuses the host of its control
        // connection, which is why this works for IPv6 as well.
        _send(229, FtpProtocol::extendedPassiveText(_passiveServer->serverPort()));
    } else if (local.protocol() == QAbstractSocket::IPv4Protocol) {
        _send(227, FtpProtocol::passiveText(local, _passiveServer->serverPort()));
    } else {
        // Without an IPv4 address the 227 reply cannot be written, so the listener is removed
        // before the refusal.
        delete std::exchange(_passiveServer, nullptr);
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
        // The server owns the sockets it hands out. Without a new parent, the deletion of the
        // server below would take this one along.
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

// Builds the whole listing in memory before anything is sent. Failure is reported through error
// alone: an empty folder gives an empty result without an error. _status uses this as well, so it
// must not touch the data connection.
QByteArray FtpSession::_listing(Transfer kind, const QString& argument, QString* error) const
{
    // MLSD takes no options, so a folder whose name starts with "-" can be listed with it, whereas
    // LIST would drop that word.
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
            // The check follows the link, so a dangling one is left out of the listing too.
            if (child.isSymLink() && !_files.localPathOf(childPath))
                continue;
            entries.push_back(entryOf(child, child.fileName()));
        }
    } else if (kind == Transfer::Facts) {
        *error = QStringLiteral("MLSD needs a directory");
        return {};
    } else {
        // A path that names a file gives a single line. NLST repeats the path as requested, so the
        // client can use it directly in RETR.
        entries.push_back(entryOf(info, kind == Transfer::NameList ? target : info.fileName()));
    }
    // One time for the whole listing, so that two files of the same age are shown in the same
    // form.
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

// Checks the request, opens the file or builds the listing, and starts or awaits the data
// connection. Refusals come before _transfer is set and leave the data connection in place, so the
// client can send another transfer command without a new PASV or PORT.
void FtpSession::_startTransferAt(Transfer kind, const QString& argument, qint64 restart)
{
    if (_transfer != Transfer::None) {
        _send(425, QStringLiteral("A transfer is already running"));
        return;
    }
    // One of the three is enough: a client already connected, a listener it can still reach, or a
    // target to connect to.
    if (!_data && !_passiveServer && !_activeTarget) {
        _send(425, QStringLiteral("Use PORT, EPRT, PASV or EPSV first"));
        return;
    }
    if (kind == Transfer::Retrieve || kind == Transfer::Store) {
        const std::optional<QString> local = _files.localPath(argument);
        // An empty argument resolves to the current directory, and a blank one could become a file
        // name made of blanks; both are refused.
        if (!local || argument.trimmed().isEmpty() || QFileInfo(*local).isDir()) {
            _send(550, QStringLiteral("Not a usable file name"));
            return;
        }
        // Kept in a local until it is open and in position; on an early return it closes itself
        // and _file stays untouched.
        auto file = std::make_unique<QFile>(*local);
        if (kind == Transfer::Retrieve) {
            if (!QFileInfo(*local).isFile() || !file->open(QIODevice::ReadOnly)) {
                _send(550, QStringLiteral("No such file"));
                return;
            }
            if (restart > 0 && !file->seek(restart)) {
                _send(554, QStringLiteral("Restart offset beyond the file"));
                return;
            }
        } else {
            // Folders on the way are made; a resumed upload keeps the part
            // before its offset.
            QDir().mkpath(QFileInfo(*local).absolutePath());
            // Unbuffered: the pieces are large and go straight to the file.
            const bool opened = restart > 0 ? file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)
                                                  && file->resize(restart) && file->seek(restart)
                                            : file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
            if (!opened) {
                _send(550, QStringLiteral("Cannot write the file: %1").arg(file->errorString()));
                return;
            }
        }
        _file = std::move(file);
        _transferPath = *local;
    } else {
        QString error;
        _outgoing = _listing(kind, argument, &error);
        if (!error.isEmpty()) {
            _send(550, error);
            return;
        }
    }
    // Has to be set before _beginData() runs, which does nothing while no transfer is recorded.
    _transfer = kind;
    _send(150, QStringLiteral("Opening the data connection"));
    if (_data) {
        _beginData();
        return;
    }
    // Covers both directions: waiting for the client on the passive port and connecting out to it.
    _dataWait.start();
    if (_activeTarget) {
        auto* socket = new QTcpSocket(this);
        _data = socket;
        connect(socket, &QTcpSocket::connected, this, &FtpSession::_beginData);
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            // Handles failures to connect only. Once the data connection is open, its end is dealt
            // with by the disconnected handler from _beginData.
            if (_data == socket && !_dataOpen)
                _finishTransfer(425, QStringLiteral("Cannot open the data connection"));
        });
        socket->connectToHost(_activeTarget->address, _activeTarget->port);
        // A target serves one transfer; the next one needs a new PORT, EPRT, PASV or EPSV.
        _activeTarget.reset();
    }
}

void FtpSession::_beginData()
{
    // Several events lead here: an accepted passive connection, an outgoing one that is ready, and
    // a transfer command. The call that finds everything in place does the work, and _dataOpen
    // keeps the signals from being connected twice.
    if (!_data || _dataOpen || _transfer == Transfer::None)
        return;
    if (_data->state() != QAbstractSocket::ConnectedState)
        return;
    _dataWait.stop();
    _dataOpen = true;
    QTcpSocket* data = _data;
    connect(data, &QTcpSocket::disconnected, this, [this, data] {
        // The captured pointer tells this socket from a later one, so a late signal cannot end the
        // wrong transfer.
        if (_data != data)
            return;
        // In stream mode, closing the data connection marks the end of an upload. Bytes that
        // arrived with the close may still be unread, so they are written before success is
        // reported.
        if (_transfer == Transfer::Store) {
            _drainStore();
            _finishTransfer(226, QStringLiteral("Transfer complete"));
        } else if (_transfer != Transfer::None) {
            // A complete download is finished by _pumpRetrieve, which also detaches this handler.
            // Getting here means the client closed early.
            _finishTransfer(426, QStringLiteral("Connection closed; transfer aborted"));
        }
    });
    if (_transfer == Transfer::Store) {
        connect(data, &QTcpSocket::readyRead, this, &FtpSession::_drainStore);
        // Data may have arrived before readyRead was connected, and no signal comes again for it,
        // so it is read at once.
        _drainStore();
        return;
    }
    connect(data, &QTcpSocket::bytesWritten, this, &FtpSession::_pumpRetrieve);
    // The first call fills the socket; after that, bytesWritten brings control back whenever some
    // of it has gone out.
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
    if (!data || !_file || _transfer != Transfer::Store)
        return;
    _lastActivity.restart();
    // Through one buffer of the session, without a new array per piece.
    if (_piece.size() != kChunk)
        _piece.resize(kChunk);
    qint64 got = 0;
    // read() gives 0 when nothing is waiting and a negative value on failure; both end the loop
    // until the next signal.
    while ((got = data->read(_piece.data(), _piece.size())) > 0) {
        // A short write, for instance on a full disk, ends the upload with 451. The return is
        // needed because _finishTransfer has released _file.
        if (_file->write(_piece.constData(), got) != got) {
            _finishTransfer(451, QStringLiteral("Write error: %1").arg(_file->errorString()));
            return;
        }
    }
}

// Ends a transfer in an orderly way: state is reset, queued data still goes out, the reply is
// sent, and the upload hook runs last. The ways out that need no reply of this kind use _dropData
// instead.
void FtpSession::_finishTransfer(int code, const QString& text)
{
    const Transfer kind = std::exchange(_transfer, Transfer::None);
    _dataWait.stop();
    QString stored;
    if (_file) {
        _file->close();
        // Just a store that ended with 226 is passed to the hook; a broken upload stays on disk
        // without a notice.
        if (kind == Transfer::Store && code == 226)
            stored = _transferPath;
        _file.reset();
    }
    _transferPath.clear();
    _outgoing.clear();
    if (QTcpSocket* data = _data.data()) {
        _data = nullptr;
        // Detaches the session first, so that the close below does not come back as a disconnected
        // signal and get handled as an aborted transfer.
        data->disconnect(this);
        // Whatever is still queued goes out before the close.
        data->disconnectFromHost();
        // With nothing queued the socket can close within the call above. Its disconnected signal
        // has then already passed, and waiting for it would keep the socket until the session
        // ends.
        if (data->state() == QAbstractSocket::UnconnectedState)
            data->deleteLater();
        else
            connect(data, &QTcpSocket::disconnected, data, &QObject::deleteLater);
    }
    _dataOpen = false;
    // Prevents a second reply. If the last _drainStore in the disconnected handler fails, it has
    // already sent 451 and cleared _transfer; the 226 that follows then finds None and stays
    // silent.
    if (kind != Transfer::None || code != 226)
        _send(code, text);
    if (!stored.isEmpty()) {
        qCDebug(lcFtp).noquote() << "[FTP] upload finished: " + stored;
        // The file is closed and the session is ready for the next transfer by now, so the hook
        // meets the complete file.
        if (_files.onWrite)
            _files.onWrite(stored);
    }
}

// Discards the data side at once, with no reply and no call of the upload hook. A half-finished
// upload keeps the bytes written so far, which the client can continue with REST or APPE.
// _activeTarget is not touched here; _passive and _active set it themselves.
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
        // abort() throws away what is queued, unlike the orderly close in _finishTransfer.
        data->abort();
        data->deleteLater();
    }
    _dataOpen = false;
    _file.reset();
    _transfer = Transfer::None;
    _outgoing.clear();
}

void FtpSession::_abort()
{
    if (_transfer == Transfer::None) {
        // Even without a transfer there can be an open listener or an idle data connection, and
        // ABOR closes these too.
        _dropData();
        _send(225, QStringLiteral("No transfer to abort"));
        return;
    }
    _dropData();
    // ABOR during a transfer takes two replies: 426 ends the transfer command that got the 150,
    // and 226 answers ABOR itself.
    _send(426, QStringLiteral("Transfer aborted"));
    _send(226, QStringLiteral("Abort successful"));
}

void FtpSession::_status(const QString& argument)
{
    // With a path, STAT sends a listing over the control connection, so no PASV or PORT is needed.
    // Without one it reports on the session, also while a transfer is running.
    if (!argument.trimmed().isEmpty()) {
        QString error;
        const QByteArray listing = _listing(Transfer::List, argument, &error);
        if (!error.isEmpty()) {
            _send(550, error);
            return;
        }
        QStringList lines{QStringLiteral("Status of %1:").arg(argument.trimmed())};
        // The listing is split into lines again so that reply() can indent them; a file name that
        // starts with digits then cannot be read as the end of the reply.
        for (const QString& line : QString::fromUtf8(listing).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines.append(line);
        lines.append(QStringLiteral("End of status"));
        _send(213, lines);
        return;
    }
    _send(211, {QStringLiteral("KRO-E player FTP server status:"),
                QStringLiteral("Logged in as %1").arg(_userName),
                _transfer == Transfer::None ? QStringLiteral("No transfer running") : QStringLiteral("A transfer is running"),
                QStringLiteral("End of status")});
}
