/*
 * Turns a percent text into a raw backlight value and delivers it to one device. The root folder,
 * the device name and the maximum are looked up again on each request, so a changed preference
 * counts from the next one. The brightness file is tried first, and logind is asked over D-Bus
 * only when that write fails. Failures end the request and go through one process-wide set of
 * lines already logged.
 */
#include "platform/display_brightness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>

#include "common/log.h"
#include "common/peer_log.h"

namespace {

// A sysfs number is a few digits; a "file" that is larger is not one.
constexpr qint64 kMaxNumberBytes = 64;

// Failures already logged, so a controller that sends 30001 every second
// writes one line, not one a second.
QSet<QString>& logged()
{
    static QSet<QString> failures;
    return failures;
}

void logOnce(const QString& line)
{
    // The lines carry device names and D-Bus error texts, so the cap keeps the set from growing
    // without end; after 64 different lines, new failures are no longer logged.
    if (logged().size() < 64 && !logged().contains(line)) {
        logged().insert(line);
        qCInfo(lcBrightness).noquote() << line;
    }
}

QString root()
{
    const QString fromEnvironment = qEnvironmentVariable(DisplayBrightness::rootVariable);
    return fromEnvironment.isEmpty() ? QString::fromLatin1(DisplayBrightness::defaultRoot) : fromEnvironment;
}

// The device's name: the preference, else the first folder there.
QString deviceName(const QString& folder)
{
    const QString chosen = QSettings().value(QLatin1String(DisplayBrightness::deviceKey)).toString().trimmed();
    if (!chosen.isEmpty())
        return chosen;
    const QStringList devices =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Gives an empty string when the folder is missing or has no entries, which apply() reports as
    // no device.
    return devices.value(0);
}

std::optional<long long> readNumber(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // sysfs ends its numbers with a newline, which has to go before parsing: "937\n" gives 937.
    const long long value = file.read(kMaxNumberBytes).trimmed().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<long long>(value) : std::nullopt;
}

bool writeNumber(const QString& path, long long value)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::number(value) + '\n';
    // QFile buffers the write, so a refusal by the kernel may only show at the flush; without it,
    // the logind fallback could be skipped.
    return file.write(text) == text.size() && file.flush();
}

// logind's SetBrightness on the caller's session ("auto"), answered later;
// a refusal is logged once.
void askLogind(const QString& device, long long value, const QString& why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        logOnce(QStringLiteral("[Brightness] cannot set %1: %2, and there is no system D-Bus for logind")
                    .arg(PeerLog::printable(device), why));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    // The method takes an unsigned 32-bit value; without the cap, 4294967296 would wrap round to
    // 0.
    call << QStringLiteral("backlight") << device << quint32(std::min<long long>(value, 0xFFFFFFFFLL));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The answer comes through the event loop after this function has returned, hence the captures
    // by copy and a watcher that deletes itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [device, why](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<> reply = *done;
        if (reply.isError())
            logOnce(QStringLiteral("[Brightness] cannot set %1: %2, and logind refused: %3")
                        .arg(PeerLog::printable(device), why, PeerLog::printable(reply.error().message())));
        done->deleteLater();
    });
}

} // namespace

void DisplayBrightness::apply(const std::string& percentText)
{
    bool ok = false;
    const long long percent = QString::fromStdString(percentText).trimmed().toLongLong(&ok);
    const QString folder = root();
    const QString device = deviceName(folder);
    if (device.isEmpty()) {
        logOnce(QStringLiteral("[Brightness] no backlight device under %1").arg(PeerLog::printable(folder)));
        return;
    }
    // A name, not a path: the preference cannot point anywhere else.
    if (device.contains(QLatin1Char('/')) || device == QLatin1String("..")) {
        logOnce(QStringLiteral("[Brightness] %1 is no backlight device name").arg(PeerLog::printable(device)));
        return;
    }
    const QString deviceFolder = folder + QLatin1Char('/') + device;
    const std::optional<long long> max = readNumber(deviceFolder + QStringLiteral("/max_brightness"));
    if (!max) {
        logOnce(QStringLiteral("[Brightness] %1 has no readable max_brightness").arg(PeerLog::printable(deviceFolder)));
        return;
    }
    // With "50" and a maximum of 937 this gives 9 * 50 + 37 * 50 / 100 = 468. Text that does not
    // parse, such as "40.5", counts as 0.
    const long long value = backlightValue(ok ? percent : 0, *max);
    if (writeNumber(deviceFolder + QStringLiteral("/brightness"), value)) {
        qCDebug(lcBrightness).noquote() << QStringLiteral("[Brightness] %1 set to %2 of %3").arg(device).arg(value).arg(*max);
        return;
    }
    askLogind(device, value, QStringLiteral("its brightness file is not writable"));
}
