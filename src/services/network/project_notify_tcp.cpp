/*
 * Listens for short text lines over TCP and turns them into two actions: running the device check,
 * or opening a project that has arrived in the upload folder. Each socket has an entry in
 * _connections with its decoder, unfinished text and idle timer; _onData cuts the text into lines,
 * _flushPending acts on a command sent without a line end, and _onEnd handles what is left at the
 * close. A project line goes through parseDownloadedProjectName to _openDownloadedFile, which
 * looks for the file repeatedly before _dispatchOpen passes it on. Only _drop removes an entry,
 * and it retires the socket with it.
 */
#include "services/network/project_notify_tcp.h"

#include <exception>
#include <stdexcept>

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

// Bytes the socket keeps unread at most; the text cap applies after.
constexpr qint64 kReadBuffer = 64 * 1024;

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

QCoro::Task<> ProjectNotifyTcp::start(quint16 port)
{
    // A second call while the server exists does nothing, whatever port it names.
    if (_server)
        co_return;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::AnyIPv4, port)) {
        const QString error = server->errorString();
        delete server;
        qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] listen :%1 failed: %2").arg(port).arg(error);
        // Thrown to whoever awaits start; _server is still unset, so a later call can try again.
        throw std::runtime_error(QStringLiteral("listen :%1 failed: %2").arg(port).arg(error).toStdString());
    }
    QObject::connect(server, &QTcpServer::newConnection, this, &ProjectNotifyTcp::_onConnection);
    _server = server;
    qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] listening 0.0.0.0:%1").arg(server->serverPort());
}

void ProjectNotifyTcp::_onConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        // The socket starts as a child of the server; from here it belongs to this object and no
        // longer goes away with the server.
        socket->setParent(this);
        socket->setReadBufferSize(kReadBuffer);
        auto connection = std::make_unique<Connection>();
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connection->idle->setInterval(idleLimit);
        QObject::connect(connection->idle, &QTimer::timeout, socket, [socket] {
            qCDebug(lcTcpNotify).noquote()
                << QStringLiteral("[TCP notify] connection silent for %1 s: closed").arg(idleLimit.count());
            // Ends in the disconnected signal and so in _onEnd, which still handles text that was
            // waiting for its line end.
            socket->disconnectFromHost();
        });
        connection->idle->start();
        _connections.emplace(socket, std::move(connection));
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onData(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _onEnd(socket); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // The peer's close is the end of its stream, not a failure.
            if (error != QAbstractSocket::RemoteHostClosedError)
                _drop(socket);
        });
        // Data that came in before readyRead was connected might raise no further signal, so it is
        // read now.
        if (socket->bytesAvailable() > 0)
            _onData(socket);
    }
}

void ProjectNotifyTcp::_onData(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    Connection& connection = *found->second;
    // Restarts the idle limit: only a silent connection runs into it, not a long one.
    connection.idle->start();
    // The decoder lives as long as the connection, so a character whose bytes are split over two
    // reads is still put together.
    connection.buffer += connection.decoder.decode(socket->readAll());

    QString text = connection.buffer;
    qsizetype feed = 0;
    QStringList lines;
    while ((feed = text.indexOf(QLatin1Char('\n'))) >= 0) {
        lines.append(text.left(feed));
        text = text.mid(feed + 1);
    }
    // Saved before the lines are handled. "check device\nnew pro" yields one line and leaves "new
    // pro" for the next read.
    connection.buffer = text;
    for (const QString& line : lines)
        _handleLine(line);
    // A handler may have run nothing that touches the table, but stay safe.
    const auto still = _connections.find(socket);
    if (still == _connections.end())
        return;
    _flushPending(*still->second);
    // Checked after the flush, so a complete command is acted on first and only text that is still
    // unfinished counts.
    if (still->second->buffer.size() > maxPendingText) {
        qCDebug(lcTcpNotify).noquote()
            << QStringLiteral("[TCP notify] connection closed: over %1 characters without a line end").arg(maxPendingText);
        _drop(socket);
    }
}

void ProjectNotifyTcp::_onEnd(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    // Copied out first, because _drop destroys the entry that holds the buffer.
    const QString rest = cleaned(found->second->buffer);
    _drop(socket);
    if (!rest.isEmpty())
        _handleLine(rest);
}

void ProjectNotifyTcp::_drop(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    _connections.erase(found);
    // Must precede abort, which can emit disconnected and would call back into _onEnd.
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    // Deferred, since this often runs inside one of the socket's own signals. References to the
    // entry are dead after the erase above.
    socket->deleteLater();
}

void ProjectNotifyTcp::_flushPending(Connection& connection)
{
    // Serves senders that leave out the line end. "new project downloaded: sho" gives no project
    // name and stays in the buffer; once "w.vede" arrives, the whole text names show.vede and is
    // acted on.
    const QString text = cleaned(connection.buffer);
    if (text.isEmpty())
        return;
    if (text.compare(QLatin1String("check device"), Qt::CaseInsensitive) == 0) {
        // Cleared before acting, so neither a late line end nor _onEnd runs the command again; a
        // lone line end becomes an empty line, which _handleLine ignores.
        connection.buffer.clear();
        _handleLine(QStringLiteral("check device"));
        return;
    }
    if (const std::optional<QString> name = parseDownloadedProjectName(text)) {
        connection.buffer.clear();
        DetachedTask::run(_openDownloadedFile(*name), {lcTcpNotify, "[TCP notify]"});
    }
}

void ProjectNotifyTcp::_handleLine(QString line)
{
    line = cleaned(line);
    if (line.isEmpty())
        return;
    qCDebug(lcTcpNotify).noquote() << "[TCP notify] line: " + line;
    if (line.compare(QLatin1String("check device"), Qt::CaseInsensitive) == 0) {
        if (!_onCheckDevice) {
            qCDebug(lcTcpNotify).noquote() << "[TCP notify] check device: no handler";
            return;
        }
        // The callback works on its own copy, so it does not depend on this object or on the
        // handler set later.
        const CheckHandler handler = _onCheckDevice;
        UiDispatch::forDialog([handler] { DetachedTask::run(handler(), {lcTcpNotify, "[TCP notify]"}, "check device"); });
        return;
    }
    const std::optional<QString> name = parseDownloadedProjectName(line);
    if (!name) {
        qCDebug(lcTcpNotify).noquote() << "[TCP notify] unrecognized line";
        return;
    }
    DetachedTask::run(_openDownloadedFile(*name), {lcTcpNotify, "[TCP notify]"});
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
    // Gives nothing while the file does not exist yet, which is why _openDownloadedFile asks again
    // after a pause.
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + base);
    if (!_pathIsInside(root, path) || !QFileInfo(path).isFile() || !ProjectLoader::isPlayerProjectFile(path))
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

QCoro::Task<> ProjectNotifyTcp::_openDownloadedFile(QString name)
{
    QPointer<ProjectNotifyTcp> self(this);
    try {
        const QString folder = co_await FtpUpload::uploadDir();
        qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] open \"%1\" in %2").arg(name, folder);
        // Local copies: a setSearch call during the search affects only later ones. With 3
        // attempts and 500 ms the folder is checked at 0, 500 and 1000 ms, and the search gives up
        // at 1500 ms, as a pause follows the last look too.
        const int attempts = _attempts;
        const std::chrono::milliseconds interval = _interval;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (const std::optional<QString> path = _safeFileInUpload(folder, name)) {
                qCDebug(lcTcpNotify).noquote() << "[TCP notify] found " + *path;
                if (self)
                    self->_dispatchOpen(*path);
                co_return;
            }
            co_await QCoro::sleepFor(interval);
            // The object may have been destroyed during the pause, so no member is touched before
            // this check.
            if (!self)
                co_return;
        }
        // The listing goes to the log only, to show what was there in place of the expected name.
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        qCDebug(lcTcpNotify).noquote() << QStringLiteral("[TCP notify] file not found: \"%1\" in %2; files: [%3]")
                                              .arg(name, folder, files.join(QStringLiteral(", ")));
    } catch (const std::exception& error) {
        qCDebug(lcTcpNotify).noquote() << "[TCP notify] open file failed: " + QString::fromUtf8(error.what());
    }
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
