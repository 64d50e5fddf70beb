/*
 * Tries out a typed address on a temporary client before the server is saved. An address change
 * restarts a one-shot timer, whose timeout runs the preview coroutine: it reuses or replaces the
 * client, connects and requests an update. Confirming awaits the registry, then closes. Both
 * coroutines can resume after the dialog is destroyed, so they test a guarded pointer before they
 * read a member. Until open() has run, previews and confirming do nothing.
 */
#include "widgets/server_connect_dialog.h"

#include <QTimer>
#include <QVariantMap>

#include "common/detached_task.h"
#include "common/log.h"
#include "services/network/player_ftp.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_server_tcp_client.h"
#include "widgets/server_status_label.h"

namespace {

const DetachedTask::Log kLog{lcTcpClient, "[TCP client]"};

// Ends a preview client: nothing of it reaches the dialog any more, its
// connection closes (also one still being opened), and it goes.
QCoro::Task<> disposeClient(QPointer<ProjectServerTcpClient> client)
{
    if (!client)
        co_return;
    co_await client->dispose();
    // The client can be destroyed during the wait, so the guarded pointer is tested again.
    if (client)
        client->deleteLater();
}

} // namespace

ServerConnectDialogState::ServerConnectDialogState(QObject* parent)
    : QObject(parent),
      _registry(&ProjectServerRegistry::instance()),
      _password(PlayerFtp::password()),
      _ipDebounce(new QTimer(this))
{
    _ipDebounce->setSingleShot(true);
    _ipDebounce->setInterval(previewDelay);
    connect(_ipDebounce, &QTimer::timeout, this,
            [this] { DetachedTask::run(sendUpdateToHost(), kLog, "server preview"); });
}

ServerConnectDialogState::~ServerConnectDialogState()
{
    // Closed by going away: the preview ends, nobody is told.
    _shown = false;
    _ipDebounce->stop();
    _dropPreview();
}

void ServerConnectDialogState::setRegistry(ProjectServerRegistry* registry)
{
    _registry = registry;
}

void ServerConnectDialogState::open()
{
    if (_opened)
        return;
    _opened = true;
    _shown = true;
    emit changed();
    const std::optional<QString> last = ProjectServerRegistry::lastIp();
    if (last && !last->isEmpty()) {
        setAddress(*last);
        DetachedTask::run(sendUpdateToHost(), kLog, "server preview");
    }
}

void ServerConnectDialogState::cancel()
{
    _close(false);
}

void ServerConnectDialogState::_close(bool added)
{
    // Since open() works once, this guard lets closed() go out at most once. A cancel while
    // confirmTask() waits closes first, and its later _close(true) ends here.
    if (!_shown)
        return;
    _shown = false;
    _ipDebounce->stop();
    _dropPreview();
    _busy = false;
    emit changed();
    emit closed(added);
}

void ServerConnectDialogState::_dropPreview()
{
    QPointer<ProjectServerTcpClient> old = _preview;
    // Cleared before the disposal starts, so the getters report no preview from here on, however
    // long the connection takes to close.
    _preview = nullptr;
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        DetachedTask::run(disposeClient(old), kLog, "server preview");
    }
}

void ServerConnectDialogState::setAddress(const QString& text)
{
    if (text == _address)
        return;
    _address = text;
    emit addressChanged();
    emit changed();
    // start() restarts a running timer: changes at 0, 200 and 400 ms give one preview, at 850 ms.
    if (_shown)
        _ipDebounce->start();
}

void ServerConnectDialogState::setLogin(const QString& text)
{
    if (text == _login)
        return;
    _login = text;
    emit loginChanged();
}

void ServerConnectDialogState::setPassword(const QString& text)
{
    if (text == _password)
        return;
    _password = text;
    emit passwordChanged();
}

bool ServerConnectDialogState::previewPending() const
{
    return _ipDebounce->isActive();
}

QCoro::Task<> ServerConnectDialogState::sendUpdateToHost()
{
    if (!_shown)
        co_return;
    const QString text = _address.trimmed();
    if (text.isEmpty()) {
        _dropPreview();
        emit changed();
        co_return;
    }
    ProjectServerTcpClient* current = _preview.data();
    // The trimmed text is compared, so added outer spaces keep the same client.
    if (!current || current->host() != text) {
        _dropPreview();
        ++_previewsMade;
        current = ProjectServerRegistry::createPreviewClient(text, this);
        _preview = current;
        connect(current, &ProjectServerTcpClient::changed, this, [this] {
            if (_shown)
                emit changed();
        });
    }
    const QPointer<ServerConnectDialogState> self(this);
    const QPointer<ProjectServerTcpClient> client = current;
    // Runs can overlap. If run 1 still waits when run 2 starts, run 1 resumes, finds 1 != 2 and
    // leaves the busy flag to run 2.
    const std::uint64_t run = ++_previewRun;
    _busy = true;
    emit changed();
    // A repeated preview of the same address reuses the client: connecting
    // closes the old connection, so each preview is a fresh connection and a
    // fresh request.
    co_await current->connect(false);
    // During the wait the dialog may have gone or closed, or another address replaced the client.
    // `self` comes first because the other tests read members.
    if (self && _shown && client && client == _preview)
        co_await current->requestUpdate();
    if (!self || !_shown || run != _previewRun)
        co_return;
    _busy = false;
    emit changed();
}

bool ServerConnectDialogState::statusShown() const
{
    // After the field is cleared, the old client lives on until the timer fires; the address test
    // hides its status at once.
    return _preview && !_address.trimmed().isEmpty();
}

QString ServerConnectDialogState::statusText() const
{
    const ProjectServerTcpClient* client = _preview.data();
    return client ? ServerStatusLabel::text(client->status(), client->detail()) : QString();
}

QVariantList ServerConnectDialogState::projectsForView() const
{
    QVariantList rows;
    const ProjectServerTcpClient* client = _preview.data();
    if (!client)
        return rows;
    for (const ServerProjectInfo& info : client->projects())
        rows.append(QVariantMap{{"project", info.project}, {"md5", info.md5}});
    return rows;
}

void ServerConnectDialogState::confirm()
{
    DetachedTask::run(confirmTask(), kLog, "adding a project server");
}

QCoro::Task<> ServerConnectDialogState::confirmTask()
{
    const QString address = _address.trimmed();
    // `_confirming` stays set while the registry works, so a second OK in that time adds nothing.
    if (!_shown || _confirming || address.isEmpty())
        co_return;
    const QString trimmedLogin = _login.trimmed();
    const QString login = trimmedLogin.isEmpty() ? QStringLiteral("root") : trimmedLogin;
    // The password exactly as typed: spaces may belong to it.
    const QString password = _password.isEmpty() ? PlayerFtp::password() : _password;
    // Local guarded copies: after the wait, `this` may be gone, and `self` tells without reading a
    // member.
    const QPointer<ServerConnectDialogState> self(this);
    const QPointer<ProjectServerRegistry> registry = _registry;
    _confirming = true;
    if (registry)
        co_await registry->addServer(address, login, password);
    if (!self)
        co_return;
    _confirming = false;
    _close(true);
}
