#pragma once
// The notice line the designer tool sends after an upload: on TCP port 7889
// it names the project file it has just put into the upload folder ("new
// project downloaded: Demo.vede"), and the player opens that file from the
// upload folder, and only from there. "check device" asks the player to show
// its start menu so a person can see which panel is addressed. Nothing is
// ever written back.
//
// What a peer can make the player spend is bounded: the connections it may
// hold, the text it may leave without a line end, how long a connection may
// go without a complete line, the files looked for at once, and the log
// lines its text causes. The work per received byte is constant: each byte
// is looked at once, and only complete lines are decoded.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include "common/peer_log.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

class ProjectNotifyTcp : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 7889;
    // Bytes a connection may send without a line end.
    static constexpr qsizetype maxLineBytes = 16 * 1024;
    // A connection that sends no complete line for this long is closed;
    // bytes without a line end, and blank lines, do not keep it.
    static constexpr std::chrono::seconds idleLimit{600};
    // Connections held at once from one address, and from all. One more is
    // closed as soon as it is accepted. The designer tool opens one at a
    // time; a panel serves a few designers.
    static constexpr int connectionsPerAddress = 8;
    static constexpr int connectionLimit = 64;
    // Files looked for at once while they have not arrived. A notice for a
    // name already looked for joins that search; a notice for another name
    // past the limit is dropped (a file that is already there opens at once
    // whatever the limit).
    static constexpr int searchLimit = 8;
    // When the system refuses to hand over a connection (no descriptor
    // left), the listener pauses; it starts accepting again this much later.
    static constexpr std::chrono::milliseconds acceptRetryDelay{1000};

    using OpenHandler = std::function<QCoro::Task<>(QString path)>;
    using CheckHandler = std::function<QCoro::Task<>()>;

    explicit ProjectNotifyTcp(QObject* parent = nullptr);
    ~ProjectNotifyTcp() override;

    // Listens on 0.0.0.0 (once). Logs and throws when the port cannot be
    // bound.
    QCoro::Task<> start(quint16 port = defaultPort);
    quint16 port() const;

    // Where named files are opened; unset, they go to the remote-open mailbox
    // (RemoteProjectController), which keeps them for the shell.
    void setOnOpenProject(OpenHandler handler) { _onOpenProject = std::move(handler); }
    void setOnCheckDevice(CheckHandler handler) { _onCheckDevice = std::move(handler); }
    bool hasOpenHandler() const { return bool(_onOpenProject); }
    // How long a named file is looked for (40 tries 250 ms apart: about ten
    // seconds for an upload to appear).
    void setSearch(int attempts, std::chrono::milliseconds interval);
    // How long a connection may go without a complete line; idleLimit
    // unless a test shortens it. Applies to connections accepted later.
    void setIdleLimit(std::chrono::milliseconds limit) { _idleLimit = limit; }
    int connectionCount() const { return int(_connections.size()); }
    // Files being looked for now.
    int searchCount() const { return int(_searches.size()); }

    // A notice line to the bare project file name it names, or none.
    static std::optional<QString> parseDownloadedProjectName(const QString& line);
    // Quotes removed, the last path component of either separator kept;
    // none unless it names a project file.
    static std::optional<QString> _normalizeFilename(const QString& text);
    // The file `name` (its last component) directly inside `folder`, when it
    // is a project file there, and a regular file inside the folder once
    // links are followed.
    static std::optional<QString> _safeFileInUpload(const QString& folder, const QString& name);
    // Whether `child` lies below `parent` by its name (not the same path;
    // letter case ignored).
    static bool _pathIsInside(const QString& parent, const QString& child);

private:
    struct Connection {
        // The peer's address: its share of the connections and of the log.
        QString peer;
        // The bytes of the line not ended yet.
        QByteArray pending;
        // Where in `pending` the first and the last byte other than an
        // ASCII blank are (-1: none yet).
        qsizetype firstSignificant = -1;
        qsizetype lastSignificant = -1;
        // The size of `pending` when it last looked like a whole notice and
        // was not one.
        qsizetype failedFlushSize = 0;
        QTimer* idle = nullptr;
    };
    struct Search {
        // Notices for the same name that joined it.
        int joined = 0;
    };

    void _onConnection();
    void _refuse(QTcpSocket* socket, const QString& peer, const QString& why);
    void _onData(QTcpSocket* socket);
    void _onEnd(QTcpSocket* socket);
    void _drop(QTcpSocket* socket);
    void _lineEnded(Connection& connection);
    void _flushPending(Connection& connection);
    // False for a line of ASCII blanks only, which is passed over.
    bool _handleLineBytes(QByteArrayView line, const QString& peer);
    void _handleLine(QString line, const QString& peer);
    void _checkDevice(const QString& peer);
    void _notice(const QString& name, const QString& peer);
    QCoro::Task<> _openDownloadedFile(QString name, QString peer);
    void _dispatchOpen(const QString& path);
    // Writes `text` unless `limit` holds back lines of `peer` now.
    static void _log(PeerLog::RateLimit& limit, const QString& peer, const QString& text);

    QTcpServer* _server = nullptr;
    std::unordered_map<QTcpSocket*, std::unique_ptr<Connection>> _connections;
    QHash<QString, int> _perAddress;
    QHash<QString, Search> _searches;
    OpenHandler _onOpenProject;
    CheckHandler _onCheckDevice;
    // A check is waiting for its frame; more checks meanwhile join it.
    bool _checkWaiting = false;
    int _attempts = 40;
    std::chrono::milliseconds _interval{250};
    std::chrono::milliseconds _idleLimit{idleLimit};
    // Lines about what a peer sent, about the files it named, and about the
    // limits it met (connections, line length, idle time, searches): each
    // kind a few a minute per peer.
    PeerLog::RateLimit _lineLog;
    PeerLog::RateLimit _searchLog;
    PeerLog::RateLimit _limitLog;
};
