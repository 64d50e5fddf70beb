/*
 * Keeps three things in step: the server list in the settings, the passwords in the password store
 * and one live client per host in _sessions. Loading comes first, and adding or removing a server
 * waits for it, changes the list in memory, writes it back whole and then emits changed(). These
 * methods are coroutines, so other calls can run, or the registry can be deleted, while one is
 * suspended. That is why they hold a QPointer to the registry and test it after a wait before
 * touching members again.
 */
#include "services/servers/project_server_registry.h"

#include <QPointer>
#include <QSettings>

#include "common/doc_values.h"
#include "common/log.h"
#include "common/peer_log.h"
#include "services/network/player_ftp.h"
#include "services/servers/device_project_sync.h"
#include "services/servers/project_server_tcp_client.h"
#include "services/servers/server_password_store.h"
#include "services/shell/ui_dispatch.h"

namespace {

// The fallback stands in only for a missing member; one that is present but null still goes
// through asText.
QString textMember(const Json& object, const char* key, const QString& otherwise)
{
    const Json* value = DocValues::member(object, key);
    return value ? QString::fromStdString(DocValues::asText(*value)) : otherwise;
}

} // namespace

QCoro::Task<SavedProjectServer> SavedProjectServer::fromJson(Json object)
{
    SavedProjectServer entry;
    entry.host = textMember(object, "host", QString());
    entry.login = textMember(object, "login", QStringLiteral("root"));
    // The presence of the member decides, not its content: an empty password in the list is taken
    // as it is and the store is not asked.
    if (DocValues::member(object, "password")) {
        entry.password = textMember(object, "password", QString());
    } else {
        const std::optional<QString> kept = co_await ServerPasswordStore::read(entry.host);
        // The default applies only when the store has no entry; a stored empty password stays
        // empty.
        entry.password = kept.value_or(PlayerFtp::password());
    }
    co_return entry;
}

Json SavedProjectServer::toJson() const
{
    Json object = Json::object();
    JsonMaps::setMember(object, "host", host.toStdString());
    JsonMaps::setMember(object, "login", login.toStdString());
    return object;
}

ProjectServerRegistry& ProjectServerRegistry::instance()
{
    // Allocated once and not deleted here, so its destructor does not run among the static
    // destructors at exit.
    static ProjectServerRegistry* registry = new ProjectServerRegistry;
    return *registry;
}

ProjectServerRegistry::ProjectServerRegistry(QObject* parent) : QObject(parent) {}

ProjectServerRegistry::~ProjectServerRegistry() = default;

// _loaded is set only after the entries are read, so two early callers can both be reading; the
// first to finish installs its list and the other discards its own. Returning therefore means the
// list is in place, not that the sessions of a load still under way have all started.
QCoro::Task<> ProjectServerRegistry::ensureLoaded()
{
    if (_loaded)
        co_return;
    const QPointer<ProjectServerRegistry> self(this);
    QList<SavedProjectServer> loaded;
    QSet<QString> inClear;
    const QString text = QSettings().value(QLatin1String(serversKey)).toString();
    if (!text.isEmpty()) {
        try {
            const Json list = JsonDecode::decode(text.toUtf8());
            if (list.is_array()) {
                for (const Json& item : list) {
                    if (!item.is_object())
                        continue;
                    SavedProjectServer entry = co_await SavedProjectServer::fromJson(item);
                    if (entry.host.isEmpty())
                        continue;
                    if (DocValues::member(item, "password"))
                        inClear.insert(entry.host);
                    loaded.append(std::move(entry));
                }
            }
        } catch (const JsonDecode::Error&) {
            // An error part way drops what was read so far, so the registry takes over the entire
            // list or none of it.
            loaded.clear();
            inClear.clear();
        }
    }
    if (!self || _loaded)
        co_return;
    _servers = loaded;
    _loaded = true;
    // Passwords stored in clear by an older player move into the password
    // store; each leaves the list once the store keeps it for a restart.
    if (!inClear.isEmpty()) {
        // Both sets must be filled before _persist runs: the first makes it offer these passwords
        // to the store, the second keeps them in the list if the store refuses.
        _unsavedPasswords += inClear;
        _inClear += inClear;
        co_await _persist();
        if (!self)
            co_return;
        for (const QString& host : std::as_const(_inClear))
            qCWarning(lcTcpClient).noquote() << "[TCP client] the password of " + PeerLog::printable(host)
                                                    + " stays in the preferences until it can be kept elsewhere";
    }
    // Iterates over a copy because _startSession suspends, and a server may be added or removed in
    // the meantime.
    for (const SavedProjectServer& entry : QList<SavedProjectServer>(_servers)) {
        co_await _startSession(entry);
        if (!self)
            co_return;
    }
    emit changed();
}

// Replacing is removing and appending: with A and B saved, adding A again gives B, A and a new
// client for A. Listeners hear changed() from the removal as well as at the end.
QCoro::Task<> ProjectServerRegistry::addServer(QString host, QString login, QString password)
{
    const QPointer<ProjectServerRegistry> self(this);
    co_await ensureLoaded();
    if (!self)
        co_return;
    host = host.trimmed();
    if (host.isEmpty())
        co_return;
    co_await removeServer(host);
    if (!self)
        co_return;
    const SavedProjectServer entry{host, login, password};
    _servers.append(entry);
    // Without this mark _persist would skip the new password and the store would not receive it.
    _unsavedPasswords.insert(host);
    co_await _persist();
    if (!self)
        co_return;
    saveLastIp(host);
    co_await _startSession(entry);
    if (!self)
        co_return;
    emit changed();
}

QCoro::Task<> ProjectServerRegistry::removeServer(QString host)
{
    const QPointer<ProjectServerRegistry> self(this);
    co_await ensureLoaded();
    if (!self)
        co_return;
    host = host.trimmed();
    if (const auto found = _sessions.find(host); found != _sessions.end()) {
        ProjectServerTcpClient* client = found->second.client;
        // Taken out of the map before the wait, so that no lookup or second removal finds a client
        // that is being shut down.
        _sessions.erase(found);
        QObject::disconnect(client, &ProjectServerTcpClient::changed, this, nullptr);
        co_await client->dispose();
        client->deleteLater();
        if (!self)
            co_return;
    }
    // Determined before the entry goes, since afterwards it could not be told whether the store
    // may hold a password for this host.
    const bool wasSaved = std::any_of(_servers.cbegin(), _servers.cend(),
                                      [&](const SavedProjectServer& entry) { return entry.host == host; });
    _servers.removeIf([&](const SavedProjectServer& entry) { return entry.host == host; });
    _unsavedPasswords.remove(host);
    // A mark left behind would put the password of a later entry for the same host into the
    // settings text if the store refused it.
    _inClear.remove(host);
    if (wasSaved)
        co_await ServerPasswordStore::remove(host);
    if (!self)
        co_return;
    co_await _persist();
    if (!self)
        co_return;
    emit changed();
}

// None means that nothing was ever stored; a stored empty address comes back as empty text.
std::optional<QString> ProjectServerRegistry::lastIp()
{
    const QVariant value = QSettings().value(QLatin1String(lastIpKey));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void ProjectServerRegistry::saveLastIp(const QString& ip)
{
    QSettings().setValue(QLatin1String(lastIpKey), ip.trimmed());
}

std::optional<SavedProjectServer> ProjectServerRegistry::configFor(const QString& host) const
{
    const QString wanted = host.trimmed();
    for (const SavedProjectServer& entry : _servers) {
        if (entry.host == wanted)
            return entry;
    }
    return std::nullopt;
}

std::optional<ProjectServerSession> ProjectServerRegistry::sessionFor(const QString& host) const
{
    const auto found = _sessions.find(host);
    if (found == _sessions.end())
        return std::nullopt;
    return found->second;
}

// Searches the list the client currently holds and asks the server nothing. None covers both a
// host without a session and a name that is not in the list; names must match in letter case.
std::optional<ServerProjectInfo> ProjectServerRegistry::projectOnHost(const QString& host,
                                                                      const QString& projectName) const
{
    const auto found = _sessions.find(host.trimmed());
    if (found == _sessions.end())
        return std::nullopt;
    const QString wanted = projectName.trimmed();
    for (const ServerProjectInfo& info : found->second.client->projects()) {
        if (info.project == wanted)
            return info;
    }
    return std::nullopt;
}

ProjectServerTcpClient* ProjectServerRegistry::createPreviewClient(const QString& host, QObject* parent)
{
    return new ProjectServerTcpClient(host.trimmed(), parent);
}

// Suppose A and B are both in _inClear and the store keeps only A: A is then written with host and
// login, B with its password too.
QCoro::Task<> ProjectServerRegistry::_persist()
{
    const QPointer<ProjectServerRegistry> self(this);
    // Passwords first, into the password store (the protected storage or the
    // player's own file): one it keeps for this run only is never written
    // here, and one an older player stored here in clear stays until the
    // store keeps it for a restart, so that no restart loses it.
    for (const SavedProjectServer& entry : QList<SavedProjectServer>(_servers)) {
        if (!_unsavedPasswords.contains(entry.host))
            continue;
        const bool kept = co_await ServerPasswordStore::write(entry.host, entry.password);
        if (!self)
            co_return;
        // A refused password stays marked, so the next _persist offers it again.
        if (kept) {
            _unsavedPasswords.remove(entry.host);
            _inClear.remove(entry.host);
        }
    }
    Json list = Json::array();
    // Reads _servers afresh instead of the copy above, so that changes made during the waits are
    // in what is written.
    for (const SavedProjectServer& entry : _servers) {
        Json object = entry.toJson();
        if (_inClear.contains(entry.host))
            JsonMaps::setMember(object, "password", entry.password.toStdString());
        list.push_back(std::move(object));
    }
    QSettings().setValue(QLatin1String(serversKey), QString::fromStdString(JsonText::dump(list)));
}

// The entry is taken by value because it must outlive the suspensions, when a reference into
// _servers could dangle.
QCoro::Task<> ProjectServerRegistry::_startSession(SavedProjectServer entry)
{
    ProjectServerTcpClient* client = nullptr;
    if (const auto found = _sessions.find(entry.host); found != _sessions.end()) {
        client = found->second.client;
    } else {
        client = new ProjectServerTcpClient(entry.host, this);
        _wireClient(client, entry);
        // Wired and registered before the connection opens: no early signal is missed, and a
        // second call for this host finds this client instead of making another.
        _sessions.emplace(entry.host, ProjectServerSession{client});
        const QPointer<ProjectServerTcpClient> alive(client);
        co_await client->connect(true);
        // The client may have been removed and deleted while it was connecting, so it is tested
        // here before it is used again.
        if (!alive)
            co_return;
    }
    // Sent for an existing session too, which makes starting it again a plain refresh of its
    // project list.
    co_await client->requestUpdate();
}

// The lambda copies the host, as the entry need not outlive this call. With this registry as the
// context object, both connections end when it is destroyed.
void ProjectServerRegistry::_wireClient(ProjectServerTcpClient* client, const SavedProjectServer& entry)
{
    connect(client, &ProjectServerTcpClient::changed, this, &ProjectServerRegistry::_notifyLater);
    connect(client, &ProjectServerTcpClient::projectsReceived, this,
            [host = entry.host](const QList<ServerProjectInfo>& projects) {
                DeviceProjectSync::instance().scheduleOnProjectsList(host, projects);
            });
}

void ProjectServerRegistry::_notifyLater()
{
    // The registry may be gone by the time the posted call runs, hence the QPointer in place of a
    // bare this.
    UiDispatch::onMain([self = QPointer<ProjectServerRegistry>(this)] {
        if (self)
            emit self->changed();
    });
}
