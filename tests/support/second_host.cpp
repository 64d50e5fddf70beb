/*
 * Makes a second network namespace by running the system tools unshare, ip and nsenter as child
 * processes. start() first gets a sleeping holder process, then uses its process id both to place
 * one end of a veth pair in the namespace and to enter it for the commands that set up that end.
 * wrap() names the namespace by the same process id, so it needs a start() that succeeded.
 */
#include "support/second_host.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

// The names are fixed, so a second SecondHost alive in the same namespace fails at "ip link add":
// kro-near already exists there.
const QString kNearLink = QStringLiteral("kro-near");
const QString kFarLink = QStringLiteral("kro-far");

} // namespace

SecondHost::~SecondHost()
{
    if (_holder.state() == QProcess::NotRunning)
        return;
    // Its namespace, and the veth pair with it, end with the last process.
    _holder.kill();
    _holder.waitForFinished(5000);
}

bool holdNetworkNamespace(QProcess& holder, QString* errors)
{
    // unshare runs the holder in place, so its process id names the
    // namespace.
    holder.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("infinity")});
    if (!holder.waitForStarted(10000)) {
        *errors += QStringLiteral("unshare did not start");
        return false;
    }
    const QString pid = QString::number(holder.processId());
    // unshare replaces itself with sleep once the namespace is made.
    QDeadlineTimer deadline(10000);
    // Until unshare has replaced itself, comm still reads "unshare" and the process id may still
    // name the test's own namespace, so being started is not enough.
    while (!deadline.hasExpired()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep")
            return true;
        QThread::msleep(10);
    }
    *errors += QStringLiteral("unshare made no network namespace within 10 s");
    return false;
}

bool runNetworkCommand(const QStringList& command, QString* errors)
{
    QProcess process;
    // The tools explain failures on standard error; merging it lets readAll() below pick that up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.constFirst(), command.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *errors += command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool SecondHost::start(const QString& nearAddress, const QString& farAddress)
{
    // A process that only holds the namespace.
    if (!holdNetworkNamespace(_holder, &_errors))
        return false;
    const QString pid = QString::number(_holder.processId());
    const QStringList there{QStringLiteral("nsenter"), QStringLiteral("--net=/proc/%1/ns/net").arg(pid), QStringLiteral("--")};
    const auto run = [this](const QStringList& command) { return runNetworkCommand(command, &_errors); };
    // The && chain stops at the first failure, and the link has to exist before either end can
    // take an address. "netns" creates the far end directly in the holder's namespace, which is
    // why its commands go through nsenter.
    return run({"ip", "link", "add", kNearLink, "type", "veth", "peer", "name", kFarLink, "netns", pid})
        && run({"ip", "addr", "add", nearAddress + "/24", "dev", kNearLink})
        && run({"ip", "link", "set", kNearLink, "up"})
        && run(there + QStringList{"ip", "link", "set", "lo", "up"})
        && run(there + QStringList{"ip", "addr", "add", farAddress + "/24", "dev", kFarLink})
        && run(there + QStringList{"ip", "link", "set", kFarLink, "up"});
}

QStringList SecondHost::wrap(const QString& program, const QStringList& arguments) const
{
    // With holder 4321, wrap("prog", {"-v"}) gives "nsenter --net=/proc/4321/ns/net -- prog -v";
    // the "--" keeps nsenter from reading -v as its own option.
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("--net=/proc/%1/ns/net").arg(_holder.processId()),
                       QStringLiteral("--"), program}
         + arguments;
}
