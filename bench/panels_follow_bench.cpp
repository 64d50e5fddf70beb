// A building's panels following one server: N real players, each on a host
// of its own (a network namespace on one bridge, offscreen), all with the
// same project of one server host selected (tools/project_server beside
// OpenSSH's sshd). The project is replaced on the server (renamed into
// place), and the bench measures the time from the rename until each panel
// has opened the new version, their spread, the server's CPU time and
// resident memory meanwhile, and whether any panel missed it. Runs as root
// in a network namespace of its own:
//   tests/support/private_network.sh build/bench/panels_follow_bench [--panels N] [--rounds N] [--megabytes N]
// See bench/README.md.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "support/bundle_util.h"
#include "support/host_bridge.h"
#include "support/openssh_peer.h"
#include "support/test_util.h"

namespace {

const QString kBridgeAddress = QStringLiteral("10.79.0.1");
const QString kServerAddress = QStringLiteral("10.79.0.2");
const QString kServerTool = QStringLiteral(KRO_BINARY_DIR "/tools/project_server/project_server");
const QString kProject = QStringLiteral("Lobby.vede");

// Panel `i`'s address: 10.79.1.1 on.
QString panelAddress(int i)
{
    return QStringLiteral("10.79.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
}

// A one-page project whose colour and element name the version.
QByteArray projectJson(int version)
{
    const QJsonObject element{{"id", QStringLiteral("lamp%1").arg(version)},
                              {"current_state", "0"},
                              {"states", QJsonObject{{"0", QJsonObject{{"left", "10"}, {"top", "10"}, {"width", "50"},
                                                                       {"height", "50"}, {"background-color", "#000000"}}}}}};
    // The colour follows the version's parity, so two successive versions differ in it: 1 gets
    // #2EB872, 2 gets #F2C230.
    const QJsonObject page{{"id", "p0"},
                           {"name", QStringLiteral("Version %1").arg(version)},
                           {"background_color", version % 2 ? "#2EB872" : "#F2C230"},
                           {"elements", QJsonArray{element}}};
    const QJsonObject project{{"global_width", 800}, {"global_height", 480}, {"pages", QJsonArray{page}}};
    return QJsonDocument(project).toJson();
}

// Runs the event loop until the condition holds or the time is up, so that process output and
// timers are still handled meanwhile. The condition is asked once more at the end, which decides
// the result. A condition that is constantly false makes this a plain pause of `ms`.
bool waitFor(const std::function<bool()>& condition, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// CPU seconds (user + system) of the processes and of every child they
// have reaped (sshd's ended sessions), so far.
double cpuSeconds(const QList<qint64>& pids)
{
    double ticks = 0;
    for (const qint64 pid : pids) {
        const QByteArray stat = TestUtil::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The command name may itself hold spaces and parentheses, so the fields are counted from
        // the last closing one. A process whose stat has none, such as an empty read, adds
        // nothing.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After "pid (comm) ": state is field 0; utime, stime, cutime and
        // cstime are 11 to 14.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        for (int field = 11; field <= 14 && field < fields.size(); ++field)
            ticks += fields.at(field).toDouble();
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The memory the processes hold, each shared page counted once in all
// (proportional set sizes: sshd's sessions share most of theirs).
qint64 proportionalBytes(const QList<qint64>& pids)
{
    qint64 sum = 0;
    for (const qint64 pid : pids) {
        const QByteArray rollup = TestUtil::readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        // The newline and the colon pin the match to the line named exactly Pss, passing over
        // SwapPss and Pss_Anon. The number after these five characters is in kB: "Pss: 2048 kB"
        // adds 2097152 bytes.
        const qsizetype at = rollup.indexOf("\nPss:");
        if (at >= 0)
            sum += rollup.mid(at + 5, rollup.indexOf('\n', at + 1) - at - 5).replace("kB", "").trimmed().toLongLong() * 1024;
    }
    return sum;
}

// Nearest-rank quantile for q from 0 to 1, with no interpolation; the values come by copy because
// they are sorted here. Of three values the median is index 1 (0.5 * 2 + 0.5 = 1.5, cut to 1); of
// four it is index 2, the upper of the middle two.
double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(q * double(values.size() - 1) + 0.5)];
}

// One player on its own host: its home, its log, when it opened a project.
struct Panel {
    // Declared before the process, so the directory is removed only after the process object is
    // gone.
    QTemporaryDir home;
    std::unique_ptr<QProcess> process;
    // Output after the last newline: a line still waiting for its end.
    QByteArray pending;
    QByteArray log;
    // Milliseconds on main's one clock, the same that stamps the rename, so the two can be
    // subtracted. The stamp is taken when the bench reads the line, not when the player writes it.
    std::vector<qint64> openedAt;
    std::vector<qint64> savedAt;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int panelCount = 20;
    int rounds = 3;
    int megabytes = 4;
    const QStringList args = app.arguments();
    // Arguments are read as name and value pairs; an unknown name is skipped with its value, and a
    // last name without a value is ignored. Text that is no number reads as 0 and is then clamped,
    // so "--panels x" means 1 panel and "--megabytes x" means 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--panels"))
            panelCount = std::clamp(args.at(i + 1).toInt(), 1, 1000);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::clamp(args.at(i + 1).toInt(), 1, 50);
        else if (args.at(i) == QLatin1String("--megabytes"))
            megabytes = std::clamp(args.at(i + 1).toInt(), 0, 1000);
    }
    if (const QString why = OpensshPeer::usable(); !why.isEmpty()) {
        std::fprintf(stderr, "sshd cannot run here: %s\n", qPrintable(why));
        return 1;
    }
    // Declared before sshd, the list server and the panels, so it is destroyed after them all.
    HostBridge network;
    if (!network.start(kBridgeAddress)) {
        std::fprintf(stderr, "no bridge (run inside tests/support/private_network.sh): %s\n", qPrintable(network.errors()));
        return 1;
    }
    const int server = network.addHost(kServerAddress);
    if (server < 0) {
        std::fprintf(stderr, "no server host: %s\n", qPrintable(network.errors()));
        return 1;
    }
    OpensshPeer sshd;
    // Turns a command into one that runs on the server's host. The result holds the program first
    // and its arguments after it, which is how the list server's start takes it apart.
    const auto onServer = [&](const QString& program, const QStringList& arguments) {
        return network.wrap(server, program, arguments);
    };
    if (!sshd.start(kServerAddress, 22, "root", "musodrin", onServer)) {
        std::fprintf(stderr, "sshd did not start: %s\n", sshd.errors().constData());
        return 1;
    }
    // The folder the bundles are published to is also the one project_server is given.
    const QString served = sshd.root() + "/com/visuals";
    QTemporaryDir work;
    QElapsedTimer clock;
    clock.start();
    QByteArray publishedMd5;
    // Set by publish together with publishedMd5; each round measures its times from the first and
    // checks the panels' copies against the second.
    qint64 renamedAt = 0;
    // Renamed into place, as integrators are told to.
    const auto publish = [&](int version) {
        // Stage and bundle carry the version in their names, so nothing of an earlier version gets
        // into a later bundle.
        const QString stage = work.filePath(QStringLiteral("stage-%1").arg(version));
        TestUtil::writeFile(stage + "/project.json", projectJson(version));
        // Pictures and videos make a bundle's size: bytes that do not
        // compress stand for them.
        QByteArray media(megabytes * 1024 * 1024, Qt::Uninitialized);
        // Seeding with the version gives each version other bytes, yet the same ones in every run.
        QRandomGenerator random{quint32(version)};
        // Whole megabytes divide by 4, so filling 32-bit words leaves no byte of the uninitialized
        // buffer unset.
        random.fillRange(reinterpret_cast<quint32*>(media.data()), media.size() / 4);
        TestUtil::writeFile(stage + "/media/filler.bin", media);
        const QString bundle = work.filePath(QStringLiteral("v%1.vede").arg(version));
        // The part file lies in the served folder itself, so the rename stays within one file
        // system and swaps the whole file at once. The rename also frees the part name again,
        // which the next round needs because QFile::copy refuses an existing target.
        const QString part = served + "/." + kProject + ".part";
        if (!BundleUtil::writeWithZipTool(bundle, stage) || !QFile::copy(bundle, part))
            return false;
        // Hashed before the rename, so that this work does not count in the measured time.
        publishedMd5 = QCryptographicHash::hash(TestUtil::readFile(bundle), QCryptographicHash::Md5);
        // std::rename replaces the existing project, where QFile::rename would refuse to.
        if (std::rename(part.toLocal8Bit().constData(), (served + "/" + kProject).toLocal8Bit().constData()) != 0)
            return false;
        renamedAt = clock.elapsed();
        return true;
    };
    if (!publish(1)) {
        std::fprintf(stderr, "cannot publish the project\n");
        return 1;
    }
    QProcess listServer;
    listServer.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList serverCommand = onServer(kServerTool, {served});
    listServer.start(serverCommand.constFirst(), serverCommand.mid(1));
    if (!listServer.waitForStarted(10000)) {
        std::fprintf(stderr, "project_server did not start\n");
        return 1;
    }
    // Asked anew at each call, since sshd's sessions come and go; the list server's process is
    // added last.
    const auto serverPids = [&] {
        QList<qint64> pids = sshd.processIds();
        pids.append(listServer.processId());
        return pids;
    };

    // Taken before the first host is added, so the start time printed later includes setting up
    // the hosts.
    const qint64 startedAt = clock.elapsed();
    std::vector<std::unique_ptr<Panel>> panels;
    for (int i = 0; i < panelCount; ++i) {
        const int host = network.addHost(panelAddress(i));
        if (host < 0) {
            std::fprintf(stderr, "no host for panel %d: %s\n", i + 1, qPrintable(network.errors()));
            return 1;
        }
        auto panel = std::make_unique<Panel>();
        {
            // The block ends before the player starts because QSettings writes its file at the
            // latest when destroyed; the player must find its server and selected project there.
            QSettings settings(panel->home.filePath(".config/KRO-E/kro-e-player.conf"), QSettings::IniFormat);
            settings.setValue("project_servers_json", QString(R"([{"host":"%1","login":"root"}])").arg(kServerAddress));
            settings.setValue("device_project_selection_json",
                              QString(R"({"isLocal":false,"localPath":null,"serverHost":"%1","serverProjectName":"%2","expectedMd5":null})")
                                  .arg(kServerAddress, kProject));
        }
        panel->process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", panel->home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QT_LOGGING_RULES", "kro-e.*=true");
        // The XDG folders would lead the player past its own HOME to places shared by all panels,
        // and the display and session bus would tie it to the caller's desktop.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(name);
        panel->process->setProcessEnvironment(env);
        panel->process->setProcessChannelMode(QProcess::MergedChannels);
        // The Panel stays at its heap address when its unique_ptr moves into the vector, so the
        // handler may keep this plain pointer.
        Panel* seen = panel.get();
        QObject::connect(panel->process.get(), &QProcess::readyRead, [seen, &clock] {
            seen->pending += seen->process->readAll();
            qsizetype end;
            // Output arrives in arbitrary pieces, so only complete lines are taken: after "ab\ncd"
            // the line "ab" is examined and "cd" waits for the rest.
            while ((end = seen->pending.indexOf('\n')) >= 0) {
                const QByteArray line = seen->pending.left(end);
                seen->pending.remove(0, end + 1);
                // The log stops growing once it has reached 1 MiB; later lines are still searched
                // for the two events.
                if (seen->log.size() < 1024 * 1024)
                    seen->log += line + '\n';
                if (line.contains("[kro-e] project opened:"))
                    seen->openedAt.push_back(clock.elapsed());
                else if (line.contains("[SFTP] saved "))
                    seen->savedAt.push_back(clock.elapsed());
            }
        });
        const QStringList command = network.wrap(host, KRO_PLAYER_EXE, {});
        panel->process->start(command.constFirst(), command.mid(1));
        panels.push_back(std::move(panel));
    }
    // Runs on every return from here on. All players are asked to end before the first is waited
    // for, so they shut down side by side; one that takes over 10 s of its wait is killed.
    const auto stopAll = qScopeGuard([&] {
        for (const auto& panel : panels)
            panel->process->terminate();
        for (const auto& panel : panels) {
            if (!panel->process->waitForFinished(10000))
                panel->process->kill();
        }
        TestUtil::stopProcess(listServer);
    });
    const auto allOpened = [&](std::size_t count) {
        return std::all_of(panels.cbegin(), panels.cend(),
                           [count](const auto& panel) { return panel->openedAt.size() >= count; });
    };
    // The limit grows with the number of panels started at once: 20 panels get 60 + 200 = 260 s.
    if (!waitFor([&] { return allOpened(1); }, 60000 + 10000LL * panelCount)) {
        const auto late = std::count_if(panels.cbegin(), panels.cend(), [](const auto& p) { return p->openedAt.empty(); });
        std::fprintf(stderr, "%d of %d panels never showed the first version\n", int(late), panelCount);
        for (const auto& panel : panels) {
            // One late panel's log is enough to look into; the loop stops after the first.
            if (panel->openedAt.empty()) {
                std::fprintf(stderr, "a late panel's log:\n%s\n", panel->log.constData());
                break;
            }
        }
        return 1;
    }
    std::printf("%d panels started and showed version 1 in %.1f s\n", panelCount, double(clock.elapsed() - startedAt) / 1000.0);
    qint64 playerBytes = 0;
    for (const auto& panel : panels)
        playerBytes += proportionalBytes({panel->process->processId()});
    std::printf("players' memory (PSS): %.0f MB in all, %.0f MB each\n", double(playerBytes) / 1e6,
                double(playerBytes) / 1e6 / panelCount);

    // One entry per round; the summary at the end prints their medians.
    std::vector<double> lastTimes;
    std::vector<double> spreads;
    int missedInAll = 0;
    int unprovenInAll = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The panels settle (the first list's follow-ups, the upload folder's
        // watcher) before the next version.
        waitFor([] { return false; }, 3000);
        // Brings all panels to the same count, so that index `before` is the first event after
        // this point. With `before` 1, a panel with two earlier openings loses the second, one
        // with fewer saves gets a filler entry, and this round's events begin at index 1.
        const std::size_t before = panels.front()->openedAt.size();
        for (const auto& panel : panels) {
            panel->openedAt.resize(before);
            panel->savedAt.resize(before);
        }
        // The counters run since each process began, so a round's CPU time is the difference of
        // two readings.
        const double cpuBefore = cpuSeconds(serverPids());
        const qint64 serverIdleBytes = proportionalBytes(serverPids());
        qint64 serverPeakBytes = serverIdleBytes;
        int sessionsPeak = 0;
        // Fires only while waitFor runs the event loop, so it takes no samples during publish, and
        // a peak shorter than 50 ms can go unseen.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const QList<qint64> pids = serverPids();
            serverPeakBytes = std::max(serverPeakBytes, proportionalBytes(pids));
            // Two processes are taken off as not being sessions, the list server and one of
            // sshd's: 7 processes count as 5 sessions.
            sessionsPeak = std::max(sessionsPeak, int(pids.size()) - 2);
        });
        sampler.start(50);
        // Version 1 was published before the panels started, so round 1 brings version 2.
        if (!publish(round + 1)) {
            std::fprintf(stderr, "cannot publish version %d\n", round + 1);
            return 1;
        }
        // The result is not needed: a panel that did not open the version in time is counted as
        // missed below.
        waitFor([&] { return allOpened(before + 1); }, 60000);
        // Late doubles would show here.
        waitFor([] { return false; }, 1500);
        sampler.stop();
        // Read after the extra pause, so the server's work in those 1.5 s is included.
        const double cpu = cpuSeconds(serverPids()) - cpuBefore;
        std::vector<double> times;
        std::vector<double> savedTimes;
        int missed = 0;
        int twice = 0;
        int unproven = 0;
        for (const auto& panel : panels) {
            // A missed panel leaves the round here: it adds no time to the medians, and its copy
            // is not checked.
            if (panel->openedAt.size() <= before) {
                ++missed;
                continue;
            }
            twice += panel->openedAt.size() > before + 1;
            // Milliseconds to seconds: renamed at 5000 and opened at 5800 gives 0.8 s.
            times.push_back(double(panel->openedAt.at(before) - renamedAt) / 1000.0);
            if (panel->savedAt.size() > before)
                savedTimes.push_back(double(panel->savedAt.at(before) - renamedAt) / 1000.0);
            const QByteArray copy =
                TestUtil::readFile(QDir(panel->home.path()).filePath(".kro-e-player/ftp_uploads/" + kProject));
            // Opening a project does not show which version it was; comparing the panel's file
            // with the published bundle does.
            unproven += QCryptographicHash::hash(copy, QCryptographicHash::Md5) != publishedMd5;
        }
        missedInAll += missed;
        unprovenInAll += unproven;
        // If no panel opened the version, both ends are 0, and the missed count tells the
        // difference from a fast round.
        const double last = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        const double first = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
        lastTimes.push_back(last);
        spreads.push_back(last - first);
        std::printf("round %d: downloaded (median) %.2f s; shown: first %.2f s, median %.2f s, last %.2f s after the "
                    "rename (spread %.2f s); "
                    "missed %d, opened twice %d, copy not the new file %d; server %.2f CPU s, "
                    "memory (PSS) %.1f -> peak %.1f MB, %d sshd session processes at most\n",
                    round, quantile(savedTimes, 0.5), first, quantile(times, 0.5), last, last - first, missed, twice, unproven, cpu,
                    double(serverIdleBytes) / 1e6, double(serverPeakBytes) / 1e6, sessionsPeak);
    }
    // The times are medians over the rounds, while the missed and wrong copies are sums over all
    // of them.
    std::printf("N=%d, %d MB bundle, median of %d rounds: all updated %.2f s after the rename (target <= 10 s for 20), "
                "spread %.2f s, missed %d, wrong copy %d\n",
                panelCount, megabytes, rounds, quantile(lastTimes, 0.5), quantile(spreads, 0.5), missedInAll, unprovenInAll);
    // 2 means the bench ran but a panel missed a version or held another file; 1 means it could
    // not run through. The 10 s target is only printed and does not affect the exit code.
    return missedInAll == 0 && unprovenInAll == 0 ? 0 : 2;
}
