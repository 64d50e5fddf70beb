#pragma once
// The project servers this panel knows: the saved list (host and SSH login;
// the password in ServerPasswordStore), one live client per
// saved server while the player runs, and every list a server sends passed
// on to the device sync. The dialogs listen to changed().

#include <map>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "common/json.h"
#include "services/servers/project_server_protocol.h"

class ProjectServerTcpClient;

// One saved server with the credentials SFTP downloads use.
struct SavedProjectServer {
    QString host;
    QString login;
    QString password;

    // "host" and "login" ("root" when missing) by their text form; the
    // password from a "password" member stored in clear by an older player,
    // else from ServerPasswordStore, else the default device password.
    static QCoro::Task<SavedProjectServer> fromJson(Json object);
    // "host" and "login" only: the password never goes into this text.
    Json toJson() const;

    bool operator==(const SavedProjectServer&) const = default;
};

// One live server.
struct ProjectServerSession {
    ProjectServerTcpClient* client = nullptr;
};

class ProjectServerRegistry : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serversKey = "project_servers_json";
    static constexpr const char* lastIpKey = "project_server_last_ip";

    // The player's registry, made on first use.
    static ProjectServerRegistry& instance();
    // A registry of its own (the player has one: instance()).
    explicit ProjectServerRegistry(QObject* parent = nullptr);
    ~ProjectServerRegistry() override;

    // Loads the saved list once and starts a session for every entry, one
    // after another. Passwords still stored in clear move into the
    // password store, and leave the list once it keeps them for a restart.
    QCoro::Task<> ensureLoaded();
    QList<SavedProjectServer> servers() const { return _servers; }
    // Adds or replaces the server `host` (trimmed; nothing happens when it is
    // empty), remembers it as the last one added and starts its session.
    QCoro::Task<> addServer(QString host, QString login, QString password);
    // Ends the session of `host`, forgets it and its password.
    QCoro::Task<> removeServer(QString host);

    static std::optional<QString> lastIp();
    static void saveLastIp(const QString& ip);

    std::optional<SavedProjectServer> configFor(const QString& host) const;
    // The session stored under exactly this host text.
    std::optional<ProjectServerSession> sessionFor(const QString& host) const;
    std::optional<ServerProjectInfo> projectOnHost(const QString& host, const QString& projectName) const;
    // A client for `host` (trimmed) that is neither registered, wired nor
    // connected. The caller owns it and disposes of it.
    static ProjectServerTcpClient* createPreviewClient(const QString& host, QObject* parent = nullptr);

signals:
    // The list, a session's status or a server's project list changed.
    void changed();

private:
    QCoro::Task<> _persist();
    QCoro::Task<> _startSession(SavedProjectServer entry);
    void _wireClient(ProjectServerTcpClient* client, const SavedProjectServer& entry);
    void _notifyLater();

    std::map<QString, ProjectServerSession> _sessions;
    QList<SavedProjectServer> _servers;
    // Hosts whose password the store does not keep for a restart yet.
    QSet<QString> _unsavedPasswords;
    // Hosts whose password an older player stored in clear in the list and
    // the store has not kept for a restart yet: it stays in the list.
    QSet<QString> _inClear;
    bool _loaded = false;
};
