#include "services/servers/secret_service_probe.h"

#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "common/awaiters.h"

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");

// The answer to `message`, or an error message once `limit` has passed
// (the bus itself ends the call then).
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<Awaiters::OneShot<QDBusMessage>>(Awaiters::Resume::FromEventLoop);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, int(limit.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done, watcher] {
        done->finish(watcher->reply());
        watcher->deleteLater();
    });
    co_return co_await *done;
}

bool timedOut(const QDBusMessage& answer)
{
    return answer.type() == QDBusMessage::ErrorMessage
           && (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
               || answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

} // namespace

QCoro::Task<SecretServiceProbe::Answer> SecretServiceProbe::check(std::chrono::milliseconds limit)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Answer{false, QStringLiteral("no session bus"), false};

    // Only a service that runs already: starting one by activation may
    // start it locked, and the first use would then prompt.
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("NameHasOwner"));
    owner << secretsName;
    // Tasks are awaited from variables: g++ 12 may destroy a temporary
    // inside a co_await expression twice.
    QCoro::Task<QDBusMessage> asking = call(bus, owner, limit);
    const QDBusMessage owned = co_await std::move(asking);
    if (owned.type() != QDBusMessage::ReplyMessage || owned.arguments().isEmpty())
        co_return Answer{false, QStringLiteral("the session bus does not answer"), timedOut(owned)};
    if (!owned.arguments().constFirst().toBool())
        co_return Answer{false, QStringLiteral("no Secret Service on the session bus"), false};

    // The default collection is where new passwords go; without one, or
    // while it is locked, the service would ask the user.
    QDBusMessage locked = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QCoro::Task<QDBusMessage> askingState = call(bus, locked, limit);
    const QDBusMessage state = co_await std::move(askingState);
    if (timedOut(state))
        co_return Answer{false, QStringLiteral("the Secret Service does not answer"), true};
    if (state.type() != QDBusMessage::ReplyMessage || state.arguments().isEmpty())
        co_return Answer{false, QStringLiteral("the Secret Service has no default keyring"), false};
    if (state.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        co_return Answer{false, QStringLiteral("the keyring is locked"), false};
    co_return Answer{true, QString(), false};
}
