// How long the server password store takes to keep and give back the
// passwords of many saved servers, per kind of panel: no session bus (cage,
// systemd), a bus without a Secret Service, a locked keyring, an unlocked
// one. The start reads one password per saved server, within the player's
// 15 s start limit for all its services; the target here is the whole read
// of --servers passwords within 1 s. Each kind runs in a process of its own
// (this program again), because a process finds its session bus once.
//   password_store_bench [--servers N]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "services/servers/server_password_store.h"
#include "support/task_util.h"

namespace {

const QString kChild = QStringLiteral("--measure");
constexpr double kReadTargetMs = 1000;

// Runs "$0" "$@" once the private keyring's daemon owns its name, with its
// default keyring locked.
const char* const kLockThenRun = R"(
ask() { dbus-send --session --print-reply "$@" 2>/dev/null; }
tries=0
until ask --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q 'boolean true'; do
  tries=$((tries + 1)); [ "$tries" -lt 200 ] || exit 125; sleep 0.05
done
ask --dest=org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
    array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null || exit 125
exec "$0" "$@"
)";

// In the child: writes, then reads, `servers` passwords; prints the times.
int measure(int servers)
{
    QElapsedTimer clock;
    clock.start();
    int kept = 0;
    for (int index = 0; index < servers; ++index)
        kept += TaskUtil::await(ServerPasswordStore::write(QStringLiteral("10.1.%1.%2").arg(index / 250).arg(index % 250),
                                                           QStringLiteral("password %1").arg(index)))
                    ? 1
                    : 0;
    const double writeMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    int found = 0;
    for (int index = 0; index < servers; ++index)
        found += TaskUtil::await(ServerPasswordStore::read(QStringLiteral("10.1.%1.%2").arg(index / 250).arg(index % 250)))
                     ? 1
                     : 0;
    const double readMs = clock.nsecsElapsed() / 1e6;
    QTextStream(stdout) << writeMs << ' ' << readMs << ' ' << kept << ' ' << found << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == kChild)
        return measure(arguments.value(2).toInt());
    int servers = 100;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--servers")); at > 0)
        servers = std::max(1, arguments.value(at + 1).toInt());

    const QString self = QCoreApplication::applicationFilePath();
    const QString keyring = QStringLiteral(KRO_SOURCE_DIR "/tests/support/private_keyring.sh");
    const QStringList step{kChild, QString::number(servers)};
    struct Kind {
        const char* name;
        QString program;
        QStringList arguments;
    };
    const QList<Kind> kinds{
        {"no session bus", self, step},
        {"a bus without a Secret Service", QStringLiteral("dbus-run-session"), QStringList{"--", self} + step},
        {"a locked keyring", keyring, QStringList{"sh", "-c", QString::fromLatin1(kLockThenRun), self} + step},
        {"an unlocked keyring", keyring, QStringList{self} + step},
    };
    QTextStream out(stdout);
    out << "password_store_bench: " << servers << " servers, each written and then read\n";
    for (const Kind& kind : kinds) {
        // A home of its own per kind: nothing of an earlier kind is found.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("KRO_TEST_KEEP_HOME"), QStringLiteral("1"));
        for (const char* name : {"XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kind.program, kind.arguments);
        if (!process.waitForStarted(10000) || !process.waitForFinished(600000) || process.exitCode() != 0) {
            out << "  " << kind.name << ": did not run (" << process.readAllStandardError().right(300) << ")\n";
            continue;
        }
        const QStringList figures = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(' ');
        const double writeMs = figures.value(0).toDouble();
        const double readMs = figures.value(1).toDouble();
        out << "  " << kind.name << ": write " << writeMs << " ms (" << writeMs / servers << " ms each), read "
            << readMs << " ms (" << readMs / servers << " ms each), kept for a restart " << figures.value(2) << '/'
            << servers << ", found " << figures.value(3) << '/' << servers
            << (readMs > kReadTargetMs ? "  MISSED (target: all read within 1000 ms)" : "") << '\n';
        out.flush();
    }
    return 0;
}
