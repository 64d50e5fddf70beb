#include "services/network/project_notify_tcp.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "common/detached_task.h"
#include "common/file_names.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "services/network/ftp_upload.h"
#include "services/project/project_loader.h"
#include "services/shell/remote_project_controller.h"
#include "services/shell/ui_dispatch.h"

namespace {

const QRegularExpression& lineRe()
{
    // Accepts the spelling "porject" as well, and the colon is optional: "New project downloaded:
    // show.vede" captures "show.vede". At least one character must follow "downloaded".
    static const QRegularExpression re(QStringLiteral(R"(^new\s+(?:porject|project)\s+downloaded\s*:?\s*(.+)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Carriage returns deleted, blanks around it trimmed.
QString cleaned(QString text)
{
    text.remove(QLatin1Char('\r'));
    return text.trimmed();
}

QString withoutQuotes(QString text)
{
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('\''));
    return text;
}

// The last component of a path of either separator.
QString normalisedAbsolute(const QString& path)
{
    // Works on the text of the path: "." and ".." are folded away, links are not resolved, and the
    // file need not exist.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Bytes a connection's socket holds unread at most, and so the most one
// turn of the event loop handles for one connection: the system keeps the
// rest, and a peer that sends faster than the player reads is slowed down.
constexpr qint64 kReadChunk = 4 * 1024;

// The longest text without a line end that is still compared with "check
// device" (blanks around it aside).
constexpr qsizetype kCheckDeviceSpan = 64;

bool allAsciiBlank(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return TextHelpers::isAsciiSpace(c); });
}

// Whether the text not ended yet may already be a whole notice: its last
// byte other than a blank ends a project file's extension (quotes and
// carriage returns between its letters aside, as the name's own reading
// drops them). Looks at a few bytes only; a text that passes is always read
// as a notice, so each byte is decoded and parsed at most once more.
bool mayEndANotice(const QByteArray& pending, qsizetype last)
{
    constexpr int kWanted = 8; // ".tpxproj"
    constexpr int kLookLimit = 64;
    char tail[kWanted];
    int have = 0;
    for (qsizetype i = last, looked = 0; i >= 0 && have < kWanted && looked < kLookLimit; --i, ++looked) {
        const char c = pending.at(i);
        if (c == '"' || c == '\'' || c == '\r')
            continue;
        tail[kWanted - 1 - have++] = TextHelpers::asciiLower(c);
    }
    const std::string_view seen(tail + kWanted - have, std::size_t(have));
    return seen.ends_with(".vede") || seen.ends_with(".ekro") || seen.ends_with(".tpxproj");
}

} // namespace

ProjectNotifyTcp::ProjectNotifyTcp(QObject* parent) : QObject(parent) {}

ProjectNotifyTcp::~ProjectNotifyTcp() = default;

void ProjectNotifyTcp::setSearch(int attempts, std::chrono::milliseconds interval)
{
    // At least one look is made, even for zero or a negative count.
    _attempts = std::max(1, attempts);
    _interval = interval;
}

quint16 ProjectNotifyTcp::port() const { return _server ? _server->serverPort() : 0; }

void ProjectNotifyTcp::_log(PeerLog::RateLimit& limit, const QString& peer, const QString& text)
{
    const PeerLog::RateLimit::Decision decision = limit.allow(peer);
    if (decision.write)
        qCDebug(lcTcpNotify).noquote() << text + PeerLog::RateLimit::suppressedNote(decision.suppressed);
}

QCoro::Task<> ProjectNotifyTcp::start(quint16 port)
{
    if (_server)
        co_return;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::AnyIPv4, port)) {
        const QString error = server->errorString();
        delete server;
        qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] listen :%1 failed: %2").arg(port).arg(error);
        throw std::runtime_error(QStringLiteral("listen :%1 failed: %2").arg(port).arg(error).toStdString());
    }
    QObject::connect(server, &QTcpServer::newConnection, this, &ProjectNotifyTcp::_onConnection);
    // Out of descriptors, the server stops accepting for good; it tries
    // again a little later, when connections may have ended.
    QObject::connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
        _log(_limitLog, QStringLiteral("accept"),
             QStringLiteral("[TCP notify] cannot take a connection: %1; trying again in %2 ms")
                 .arg(server->errorString())
                 .arg(acceptRetryDelay.count()));
        QTimer::singleShot(acceptRetryDelay, server, [server] { server->resumeAccepting(); });
    });
    _server = server;
    qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] listening 0.0.0.0:%1").arg(server->serverPort());
}

void ProjectNotifyTcp::_onConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString();
        const int fromPeer = _perAddress.value(peer);
        if (fromPeer >= connectionsPerAddress) {
            _refuse(socket, peer, QStringLiteral("%1 already open from that address").arg(fromPeer));
            continue;
        }
        if (int(_connections.size()) >= connectionLimit) {
            _refuse(socket, peer, QStringLiteral("%1 connections already open").arg(_connections.size()));
            continue;
        }
        socket->setParent(this);
        socket->setReadBufferSize(kReadChunk);
        auto connection = std::make_unique<Connection>();
        connection->peer = peer;
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connection->idle->setInterval(_idleLimit);
        QObject::connect(connection->idle, &QTimer::timeout, this, [this, socket, peer] {
            _log(_limitLog, peer,
                 QStringLiteral("[TCP notify] connection from %1 closed: no complete line for %2 s")
                     .arg(peer)
                     .arg(double(_idleLimit.count()) / 1000.0));
            _drop(socket);
        });
        connection->idle->start();
        _connections.emplace(socket, std::move(connection));
        ++_perAddress[peer];
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onData(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _onEnd(socket); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // The peer's close is the end of its stream, not a failure.
            if (error != QAbstractSocket::RemoteHostClosedError)
                _drop(socket);
        });
        if (socket->bytesAvailable() > 0)
            _onData(socket);
    }
}

void ProjectNotifyTcp::_refuse(QTcpSocket* socket, const QString& peer, const QString& why)
{
    _log(_limitLog, peer, QStringLiteral("[TCP notify] connection from %1 refused: %2").arg(peer, why));
    // Its descriptor goes back at once.
    socket->abort();
    socket->deleteLater();
}

void ProjectNotifyTcp::_onData(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    Connection& connection = *found->second;
    const QByteArray data = socket->read(kReadChunk);
    const char* const bytes = data.constData();
    const qsizetype size = data.size();

    // One pass: each line end found once, each line decoded once, whole.
    // Only a line with text in it is news from the peer: blank lines do not
    // keep a connection either.
    qsizetype start = 0;
    bool news = false;
    while (start < size) {
        const void* feed = std::memchr(bytes + start, '\n', std::size_t(size - start));
        if (!feed)
            break;
        const qsizetype end = static_cast<const char*>(feed) - bytes;
        const QByteArrayView piece(bytes + start, end - start);
        if (connection.pending.isEmpty()) {
            news = _handleLineBytes(piece, connection.peer) || news;
        } else {
            connection.pending.append(piece);
            const QByteArray line = std::exchange(connection.pending, QByteArray());
            news = _handleLineBytes(line, connection.peer) || news;
        }
        _lineEnded(connection);
        start = end + 1;
    }

    // The rest begins a line; where its text lies is noted as it is added.
    bool significant = false;
    for (qsizetype i = start; i < size; ++i) {
        if (TextHelpers::isAsciiSpace(bytes[i]))
            continue;
        const qsizetype at = connection.pending.size() + (i - start);
        if (connection.firstSignificant < 0)
            connection.firstSignificant = at;
        connection.lastSignificant = at;
        significant = true;
    }
    connection.pending.append(bytes + start, size - start);
    if (news)
        connection.idle->start();
    if (significant)
        _flushPending(connection);

    // Handling lines only ever defers work, but stay safe.
    const auto still = _connections.find(socket);
    if (still == _connections.end())
        return;
    if (still->second->pending.size() > maxLineBytes) {
        _log(_limitLog, still->second->peer,
             QStringLiteral("[TCP notify] connection from %1 closed: over %2 bytes without a line end")
                 .arg(still->second->peer)
                 .arg(maxLineBytes));
        _drop(socket);
    }
}

void ProjectNotifyTcp::_lineEnded(Connection& connection)
{
    connection.pending.clear();
    connection.firstSignificant = -1;
    connection.lastSignificant = -1;
    connection.failedFlushSize = 0;
}

void ProjectNotifyTcp::_onEnd(QTcpSocket* socket)
{
    // What came with the end still counts.
    while (socket->bytesAvailable() > 0 && _connections.count(socket) != 0)
        _onData(socket);
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    const QByteArray rest = std::move(found->second->pending);
    const QString peer = found->second->peer;
    _drop(socket);
    _handleLineBytes(rest, peer);
}

void ProjectNotifyTcp::_drop(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    const QString peer = found->second->peer;
    _connections.erase(found);
    if (const auto count = _perAddress.find(peer); count != _perAddress.end() && --count.value() <= 0)
        _perAddress.erase(count);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void ProjectNotifyTcp::_flushPending(Connection& connection)
{
    if (connection.lastSignificant < 0)
        return;
    const qsizetype span = connection.lastSignificant - connection.firstSignificant + 1;
    if (span <= kCheckDeviceSpan) {
        const QString text = cleaned(QString::fromUtf8(connection.pending.constData() + connection.firstSignificant, span));
        if (text.compare(QLatin1String("check device"), Qt::CaseInsensitive) == 0) {
            _lineEnded(connection);
            connection.idle->start();
            _handleLine(QStringLiteral("check device"), connection.peer);
            return;
        }
    }
    if (!mayEndANotice(connection.pending, connection.lastSignificant))
        return;
    // A text that looked like a notice and was not one is read again only
    // once it has doubled: no peer can make each byte cost a reading of all
    // the bytes before it.
    if (connection.pending.size() < 2 * connection.failedFlushSize)
        return;
    const std::optional<QString> name = parseDownloadedProjectName(QString::fromUtf8(connection.pending));
    if (!name) {
        connection.failedFlushSize = connection.pending.size();
        return;
    }
    _lineEnded(connection);
    connection.idle->start();
    _notice(*name, connection.peer);
}

bool ProjectNotifyTcp::_handleLineBytes(QByteArrayView line, const QString& peer)
{
    // A flood of blank lines costs one look at each byte.
    if (allAsciiBlank(line))
        return false;
    _handleLine(QString::fromUtf8(line), peer);
    return true;
}

void ProjectNotifyTcp::_handleLine(QString line, const QString& peer)
{
    line = cleaned(line);
    if (line.isEmpty())
        return;
    if (line.compare(QLatin1String("check device"), Qt::CaseInsensitive) == 0) {
        _log(_lineLog, peer, "[TCP notify] line: " + PeerLog::printable(line));
        _checkDevice(peer);
        return;
    }
    const std::optional<QString> name = parseDownloadedProjectName(line);
    if (!name) {
        _log(_lineLog, peer, "[TCP notify] unrecognized line: " + PeerLog::printable(line));
        return;
    }
    _log(_lineLog, peer, "[TCP notify] line: " + PeerLog::printable(line));
    _notice(*name, peer);
}

void ProjectNotifyTcp::_checkDevice(const QString& peer)
{
    if (!_onCheckDevice) {
        _log(_lineLog, peer, QStringLiteral("[TCP notify] check device: no handler"));
        return;
    }
    // The start menu shows once for any number of checks before it does.
    if (_checkWaiting)
        return;
    _checkWaiting = true;
    const CheckHandler handler = _onCheckDevice;
    UiDispatch::forDialog([self = QPointer<ProjectNotifyTcp>(this), handler] {
        if (ProjectNotifyTcp* notify = self.data())
            notify->_checkWaiting = false;
        DetachedTask::run(handler(), {lcTcpNotify, "[TCP notify]"}, "check device");
    });
}

void ProjectNotifyTcp::_notice(const QString& name, const QString& peer)
{
    if (const auto search = _searches.find(name); search != _searches.end()) {
        ++search->joined;
        return;
    }
    DetachedTask::run(_openDownloadedFile(name, peer), {lcTcpNotify, "[TCP notify]"});
}

std::optional<QString> ProjectNotifyTcp::parseDownloadedProjectName(const QString& line)
{
    const QString text = cleaned(line);
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = lineRe().match(text);
    // A matching sentence is final: if its captured text is not a project file name, the looser
    // rules below are not tried. Names with blanks survive, as in "my show.vede".
    if (match.hasMatch())
        return _normalizeFilename(match.captured(1));
    if (text.contains(QLatin1String("downloaded"), Qt::CaseInsensitive)) {
        const QStringList pieces = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // From the right, because the name usually ends the sentence: in "downloaded show.vede
        // ok", "ok" is refused and "show.vede" is returned. This way a name cannot contain blanks.
        for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
            if (const std::optional<QString> name = _normalizeFilename(*piece))
                return name;
        }
    }
    // A bare file name is accepted as a command too, blanks included.
    return _normalizeFilename(text);
}

std::optional<QString> ProjectNotifyTcp::_normalizeFilename(const QString& text)
{
    QString name = withoutQuotes(text.trimmed());
    if (name.isEmpty())
        return std::nullopt;
    // Folders in the message are discarded; the file is looked up in the upload folder only.
    name = FileNames::lastComponent(name);
    if (!ProjectLoader::isPlayerProjectFile(name))
        return std::nullopt;
    return name;
}

std::optional<QString> ProjectNotifyTcp::_safeFileInUpload(const QString& folder, const QString& name)
{
    const QString root = normalisedAbsolute(folder);
    const QString base = FileNames::lastComponent(withoutQuotes(name.trimmed()));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.contains(QChar(0)))
        return std::nullopt;
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + base);
    if (!_pathIsInside(root, path) || !ProjectLoader::isPlayerProjectFile(path))
        return std::nullopt;
    // The name is in the folder; what it leads to must be too (a link to a
    // file elsewhere is not opened, as the FTP server does not serve it).
    if (!FileNames::isRegularFileInside(root, path))
        return std::nullopt;
    return QDir::toNativeSeparators(path);
}

bool ProjectNotifyTcp::_pathIsInside(const QString& parent, const QString& child)
{
    const QString p = normalisedAbsolute(parent);
    const QString c = normalisedAbsolute(child);
    if (p == c)
        return false;
    const QString lowerParent = p.toLower();
    const QString lowerChild = c.toLower();
    // The separator belongs to the prefix: without it, /data/uploads/a.vede would count as inside
    // /data/up.
    return lowerChild.startsWith(lowerParent + QLatin1Char('\\')) || lowerChild.startsWith(lowerParent + QLatin1Char('/'));
}

QCoro::Task<> ProjectNotifyTcp::_openDownloadedFile(QString name, QString peer)
{
    QPointer<ProjectNotifyTcp> self(this);
    // Whether this search holds one of the places of _searches.
    bool placed = false;
    try {
        const QString folder = co_await FtpUpload::uploadDir();
        if (!self)
            co_return;
        const QString shownName = PeerLog::printable(name);
        _log(_searchLog, peer, QStringLiteral("[TCP notify] open \"%1\" in %2").arg(shownName, PeerLog::printable(folder)));
        const int attempts = _attempts;
        const std::chrono::milliseconds interval = _interval;
        bool found = false;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (const std::optional<QString> path = _safeFileInUpload(folder, name)) {
                _log(_searchLog, peer, "[TCP notify] found " + PeerLog::printable(*path));
                _dispatchOpen(*path);
                found = true;
                break;
            }
            if (!placed) {
                // Not there yet: waiting for it takes a place.
                if (const auto search = _searches.find(name); search != _searches.end()) {
                    ++search->joined;
                    co_return;
                }
                if (_searches.size() >= searchLimit) {
                    _log(_limitLog, peer,
                         QStringLiteral("[TCP notify] already waiting for %1 files: \"%2\" is not looked for")
                             .arg(searchLimit)
                             .arg(shownName));
                    co_return;
                }
                _searches.insert(name, Search{});
                placed = true;
            }
            co_await QCoro::sleepFor(interval);
            if (!self)
                co_return;
        }
        if (!found) {
            const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            _log(_searchLog, peer,
                 QStringLiteral("[TCP notify] file not found: \"%1\" in %2; files: [%3]")
                     .arg(shownName, PeerLog::printable(folder),
                          PeerLog::printable(files.join(QStringLiteral(", ")), 2000)));
        }
    } catch (const std::exception& error) {
        qCDebug(lcTcpNotify).noquote() << "[TCP notify] open file failed: " + PeerLog::printable(QString::fromUtf8(error.what()));
    }
    // Every wait above re-checked `self`; this object is still there when
    // it is.
    if (placed && self)
        _searches.remove(name);
}

void ProjectNotifyTcp::_dispatchOpen(const QString& path)
{
    QPointer<ProjectNotifyTcp> self(this);
    UiDispatch::afterFrame([self, path] {
        // The handler is looked up when the callback runs, not when it is queued. If the object is
        // gone or has no handler by then, the path goes to the remote-open mailbox instead of
        // being lost.
        if (ProjectNotifyTcp* notify = self.data(); notify && notify->hasOpenHandler()) {
            DetachedTask::run(notify->_onOpenProject(path), {lcTcpNotify, "[TCP notify]"}, "open");
            return;
        }
        RemoteProjectController::instance().requestOpen(path);
    });
}
