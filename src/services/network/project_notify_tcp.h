#pragma once
// The notice line the designer tool sends after an upload: on TCP port 7889
// it names the project file it has just put into the upload folder ("new
// project downloaded: Demo.vede"), and the player opens that file from the
// upload folder, and only from there. "check device" asks the player to show
// its start menu so a person can see which panel is addressed. Nothing is
// ever written back.
//
// What a peer can make the player hold is bounded: a connection's text
// without a line end is capped, and a connection that sends nothing for a
// while is closed.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringDecoder>

class QTcpServer;
class QTcpSocket;
class QTimer;

class ProjectNotifyTcp : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 7889;
    // Characters a connection may send without a line end.
    static constexpr qsizetype maxPendingText = 16 * 1024;
    // A connection silent this long is closed.
    static constexpr std::chrono::seconds idleLimit{600};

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
    int connectionCount() const { return int(_connections.size()); }

    // A notice line to the bare project file name it names, or none.
    static std::optional<QString> parseDownloadedProjectName(const QString& line);
    // Quotes removed, the last path component of either separator kept;
    // none unless it names a project file.
    static std::optional<QString> _normalizeFilename(const QString& text);
    // The file `name` (its last component) directly inside `folder`, when it
    // exists there and is a project file.
    static std::optional<QString> _safeFileInUpload(const QString& folder, const QString& name);
    // Whether `child` lies below `parent` (not the same path; letter case
    // ignored).
    static bool _pathIsInside(const QString& parent, const QString& child);

private:
    struct Connection {
        QString buffer;
        QStringDecoder decoder{QStringDecoder::Utf8};
        QTimer* idle = nullptr;
    };

    void _onConnection();
    void _onData(QTcpSocket* socket);
    void _onEnd(QTcpSocket* socket);
    void _drop(QTcpSocket* socket);
    void _flushPending(Connection& connection);
    void _handleLine(QString line);
    QCoro::Task<> _openDownloadedFile(QString name);
    void _dispatchOpen(const QString& path);

    QTcpServer* _server = nullptr;
    std::unordered_map<QTcpSocket*, std::unique_ptr<Connection>> _connections;
    OpenHandler _onOpenProject;
    CheckHandler _onCheckDevice;
    int _attempts = 40;
    std::chrono::milliseconds _interval{250};
};
