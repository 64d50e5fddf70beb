/*
 * Runs a real sshd for tests as a child process in a mount namespace of its own. start() prepares
 * the served folder, host key, shadow file and configuration in the temporary folder, then
 * launches a shell script that mounts them and becomes sshd, and reads its log until it reports
 * that it listens. Signals go to the whole process tree, found through /proc, because sessions are
 * processes of their own. The log and start-up failures gather in one buffer, which each start()
 * clears.
 */
#include "support/openssh_peer.h"

#include <signal.h>
#include <unistd.h>

#include <map>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/test_util.h"

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");
// Inside the peer's mount namespace: the root internal-sftp is confined to.
const QString kJail = QStringLiteral("/run/kro-sftp");

// Runs in the peer's own mount namespace (arguments: the folder to serve as
// /com/visuals, the shadow file, the configuration): a tmpfs on /run, owned
// by root and closed to others as sshd wants every folder above a confined
// root to be, takes the privilege-separation folder and that root.
const char kInside[] = R"(set -e
mount -t tmpfs -o mode=755 kro-sshd /run
mkdir -m 755 /run/sshd "$JAIL" "$JAIL/com" "$JAIL/com/visuals"
mount --bind "$1" "$JAIL/com/visuals"
mount --bind "$2" /etc/shadow
exec /usr/sbin/sshd -D -e -f "$3"
)";

// A crypt(3) SHA-512 hash of `password`, as /etc/shadow holds it.
QByteArray shadowHash(const QString& password, QByteArray* errors)
{
    QProcess hasher;
    hasher.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QStringLiteral("import crypt, sys; "
                                 "print(crypt.crypt(sys.stdin.read(), crypt.mksalt(crypt.METHOD_SHA512)))")});
    // The password travels over standard input, so it does not show in the process list. The
    // script reads to the end of its input, so it would wait forever if the channel were not
    // closed.
    hasher.write(password.toUtf8());
    hasher.closeWriteChannel();
    if (!hasher.waitForFinished(20000) || hasher.exitCode() != 0) {
        *errors += "cannot hash the password: " + hasher.readAllStandardError() + "\n";
        return {};
    }
    return hasher.readAllStandardOutput().trimmed();
}

// Every process below `top` (its children, theirs, ...), `top` first.
QList<qint64> processTree(qint64 top)
{
    // Keyed by parent pid, so one pass over /proc is enough to find the children of any process.
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = TestUtil::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // For "42 (a b) S 7 ..." the last bracket is at index 7. Skipping it and the space leaves
        // "S 7 ...", so field 1 is the parent, 7.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields.at(1).toLongLong(), pid);
    }
    QList<qint64> tree{top};
    // The list grows while it is walked, so grandchildren are reached in turn. An index stays
    // valid when append() moves the storage, where an iterator would not.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree.at(i));
        for (auto child = first; child != last; ++child)
            tree.append(child->second);
    }
    return tree;
}

} // namespace

QString OpensshPeer::usable()
{
    if (!QFileInfo(kSshd).isExecutable())
        return QStringLiteral("%1 is not installed (package openssh-server, scripts/packages.txt)").arg(kSshd);
    if (::geteuid() != 0)
        return QStringLiteral("sshd runs only as root (it changes to the user who logs in)");
    return {};
}

bool OpensshPeer::start(const QString& address, int port, const QString& user, const QString& password,
                        const Launcher& launcher)
{
    stop();
    // Cleared after stop(), which appends the old process's last output.
    _errors.clear();
    if (const QString why = usable(); !why.isEmpty()) {
        _errors = why.toUtf8();
        return false;
    }
    // The folder must exist before the script runs, since a bind mount needs its source.
    QDir().mkpath(root() + QStringLiteral("/com/visuals"));
    const QString hostKey = _dir.filePath(QStringLiteral("host_key"));
    // An existing key is reused, so clients that remember it still recognise the server after a
    // restart.
    if (!QFile::exists(hostKey)) {
        QProcess keygen;
        keygen.setProcessChannelMode(QProcess::MergedChannels);
        keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                    QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKey});
        keygen.waitForFinished(20000);
        // Success is judged by the key file itself, which also covers a program that never
        // started.
        if (!QFile::exists(hostKey)) {
            _errors = "ssh-keygen made no host key: " + keygen.readAll() + keygen.errorString().toUtf8();
            return false;
        }
    }
    const QByteArray hash = shadowHash(password, &_errors);
    // An empty hash means failure; the reason is already in the error text.
    if (hash.isEmpty())
        return false;
    const QString shadow = _dir.filePath(QStringLiteral("shadow"));
    TestUtil::writeFile(shadow, user.toUtf8() + ":" + hash + ":19000:0:99999:7:::\n");
    QFile::setPermissions(shadow, QFile::ReadOwner | QFile::WriteOwner);

    // Everything sshd is to do, and nothing from /etc/ssh: no PAM, password
    // logins of the one user, SFTP only, confined to the served root. Many
    // panels log in at once after an update: none is turned away before its
    // login (MaxStartups).
    const QString config = _dir.filePath(QStringLiteral("sshd_config"));
    // The last three values go in through one arg() call, so a percent sign followed by a digit
    // inside one of them is not taken for another marker.
    TestUtil::writeFile(config, QStringLiteral("ListenAddress %1\n"
                                               "Port %2\n"
                                               "HostKey %3\n"
                                               "PidFile none\n"
                                               "UsePAM no\n"
                                               "PasswordAuthentication yes\n"
                                               "KbdInteractiveAuthentication no\n"
                                               "PubkeyAuthentication no\n"
                                               "AuthorizedKeysFile none\n"
                                               "PermitRootLogin yes\n"
                                               "AllowUsers %4\n"
                                               "UseDNS no\n"
                                               "PrintLastLog no\n"
                                               "MaxStartups 1000\n"
                                               "MaxAuthTries 3\n"
                                               "LogLevel VERBOSE\n"
                                               "Subsystem sftp internal-sftp\n"
                                               "ForceCommand internal-sftp\n"
                                               "ChrootDirectory %5\n")
                                    .arg(address)
                                    .arg(port)
                                    .arg(hostKey, user, kJail)
                                    .toUtf8());

    // The shell takes the first word after its script as $0, so "openssh_peer" fills that place
    // and the folder, shadow file and configuration become $1, $2 and $3.
    const QStringList arguments{QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QString::fromLatin1(kInside), QStringLiteral("openssh_peer"),
                                root() + QStringLiteral("/com/visuals"), shadow, config};
    const QStringList command = launcher ? launcher(QStringLiteral("unshare"), arguments)
                                         : QStringList{QStringLiteral("unshare")} + arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script reads the confined root from this variable, so it and the configuration's
    // ChrootDirectory name the same path.
    environment.insert(QStringLiteral("JAIL"), kJail);
    _process.setProcessEnvironment(environment);
    _process.start(command.constFirst(), command.mid(1));
    if (!_process.waitForStarted(10000)) {
        _errors += "sshd did not start: " + _process.errorString().toUtf8() + "\n";
        return false;
    }
    // sshd logs to standard error (-e), and its listening line is the sign of readiness. The text
    // is searched as a whole, so a line that arrives in two pieces is still found. Short waits let
    // the loop notice an early exit.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        _process.waitForReadyRead(100);
        _errors += _process.readAllStandardError();
        if (_errors.contains("Server listening on"))
            return true;
    }
    _errors += _process.readAllStandardError();
    // Noted before stop(), after which an sshd that was merely slow would look like one that ended
    // by itself.
    const bool ended = _process.state() == QProcess::NotRunning;
    stop();
    _errors += ended ? QByteArray("sshd ended before it listened\n") : QByteArray("sshd did not listen within 20 s\n");
    qWarning("sshd on %s:%d did not start:\n%s", qPrintable(address), port, _errors.constData());
    return false;
}

void OpensshPeer::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // A paused peer would not hear the request to end; sessions outlive
    // their listener, so each is ended too.
    resume();
    // The sessions must be signalled while the listener still lives: once it is gone they get
    // another parent and can no longer be found from its pid.
    signalAll(SIGTERM);
    TestUtil::stopProcess(_process, 5000);
    _errors += _process.readAllStandardError();
}

void OpensshPeer::signalAll(int signal) const
{
    if (_process.state() == QProcess::NotRunning)
        return;
    for (const qint64 pid : processIds())
        ::kill(pid_t(pid), signal);
}

void OpensshPeer::pause() const
{
    // The kernel still completes connections to a stopped listener while its backlog has room, so
    // clients wait for an answer instead of being refused.
    signalAll(SIGSTOP);
}

void OpensshPeer::resume() const
{
    // Harmless to processes that are not paused, so stop() can call it every time.
    signalAll(SIGCONT);
}

QList<qint64> OpensshPeer::processIds() const
{
    // Without a process the pid is 0, which /proc gives as the parent of the system's first
    // processes. The tree would then take in the whole machine, and kill() with pid 0 would hit
    // the test's own process group.
    if (_process.state() == QProcess::NotRunning)
        return {};
    return processTree(_process.processId());
}

void OpensshPeer::newHostKey()
{
    // A running sshd keeps the key it has loaded. The next start() finds no file and makes a new
    // pair.
    QFile::remove(_dir.filePath(QStringLiteral("host_key")));
    QFile::remove(_dir.filePath(QStringLiteral("host_key.pub")));
}

void OpensshPeer::publish(const QString& name, const QByteArray& data) const
{
    // The served folder is a bind mount of this one, so a file written here appears to clients
    // without a restart.
    TestUtil::writeFile(root() + QStringLiteral("/com/visuals/") + name, data);
}

QByteArray OpensshPeer::errors()
{
    // New output is added to what was read before, so repeated calls return the whole log since
    // the last start().
    _errors += _process.readAllStandardError();
    return _errors;
}
