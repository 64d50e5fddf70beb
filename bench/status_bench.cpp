// The status service of the real player (a child process, offscreen, the
// software renderer) at 1920 x 1080 while a controller of this process sends
// 10 updates a second that repaint the page: the time of GET /api/status
// (p50, p99, max over a keep-alive connection), the time of GET
// /api/screenshot.png to the last byte, and the player's CPU while idle with
// the service on and with it off. Binds the player's fixed ports: run it
// under tests/support/private_network.sh.

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/recording_controller.h"
#include "support/test_util.h"

namespace {

// The bench writes a project of coloured boxes, starts the player on it and plays the controller
// that the project's address points to. A timer sends updates from this process's event loop, and
// the HTTP client waits on that same loop, so updates go on while requests are timed. Status, log
// and screenshot requests are measured first, then the updates stop and the idle CPU is read from
// /proc. The player is then replaced by one with the service off for the second idle figure.
// Missed targets are only marked in the output.
constexpr int kElements = 100;

QByteArray projectJson(int controllerPort)
{
    QJsonArray elements;
    for (int i = 0; i < kElements; ++i) {
        // Ten boxes to a row, 185 apart, with rows 100 apart. Box 99 sits at left 40 + 9 * 185 =
        // 1705 and top 940, so it ends at 1875 x 1025 and the whole grid fits the 1920 x 1080
        // page.
        const auto box = [i](const char* colour) {
            return QJsonObject{{"left", QString::number(40 + (i % 10) * 185)},
                               {"top", QString::number(40 + (i / 10) * 100)},
                               {"width", "170"},
                               {"height", "85"},
                               {"background-color", colour},
                               {"text", QStringLiteral("Lamp %1").arg(i)},
                               {"text-color", "#FFFFFF"},
                               {"font-size", "20"}};
        };
        // LinkIDs run from 1 to kElements, the same range the update timer in main counts through.
        // The two states differ only in their background colour.
        elements.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)},
                                    {"attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", QString::number(i + 1)}}},
                                    {"current_state", "0"},
                                    {"states", QJsonObject{{"0", box("#1E3A5F")}, {"1", box("#F2C230")}}}});
    }
    const QJsonObject page{{"id", "main"}, {"name", "Main"}, {"background_color", "#101418"}, {"elements", elements}};
    return QJsonDocument(QJsonObject{{"global_width", 1920},
                                     {"global_height", 1080},
                                     {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
                                     {"start_page", "Main"},
                                     {"pages", QJsonArray{page}}})
        .toJson();
}

// CPU seconds (user + system) of a process so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A negative result means that the process has no readable stat file, for instance because it
    // has ended.
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The process name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. Index 0 is then field 3 of the line, which puts field 14 at
    // index 11.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// One run of the player with a home folder of its own, so settings and state from one run do not
// reach the next. Destroying the object stops the process.
class Player {
public:
    ~Player() { TestUtil::stopProcess(process); }
    bool start(const QString& project, bool service)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        {
            // The inner block matters: QSettings writes its file when it is destroyed, and the
            // file must be there before the player starts and reads it.
            QSettings settings(home.filePath("config/KRO-E/kro-e-player.conf"), QSettings::IniFormat);
            settings.setValue("statusService/enabled", service ? "true" : "false");
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The log grows only while this process's event loop runs. Main searches it for the line
        // that says the service is listening.
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { log += process.readAll(); });
        process.start(QStringLiteral(KRO_PLAYER_EXE), {project});
        // True only means that the process was launched. The caller has to wait for the page and
        // the service itself.
        return process.waitForStarted(10000);
    }
    // Declared before the process, so it is destroyed after it and the folder outlives the player
    // that uses it.
    QTemporaryDir home;
    QProcess process;
    QByteArray log;
};

// Requests one after another on one connection, on the event loop, each
// timed from its write to the last byte of its answer.
class Client : public QObject {
public:
    explicit Client(quint16 port)
    {
        connect(&_socket, &QTcpSocket::readyRead, this, [this] { _onData(); });
        _socket.connectToHost(QHostAddress::LocalHost, port);
        // A failed connection is not reported here; it shows later as a run that times out and
        // returns nothing.
        _socket.waitForConnected(5000);
    }
    // Answers' times in ms; empty when an answer failed.
    std::vector<double> run(const QByteArray& path, int count, int timeoutMs)
    {
        _path = path;
        _left = count;
        _times.clear();
        _failed = false;
        // A loop of its own that ends with the last answer: QTest's waits
        // sleep between their looks, which would be measured too.
        QEventLoop loop;
        // This refers to the local loop, so it is cleared as soon as the loop ends. An answer that
        // arrives after a timeout then finds no callback to call.
        _done = [&loop] { loop.quit(); };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // Only the first request is sent from here. Each complete answer sends the next one from
        // _onData, so a count of 3 means one send here and two there.
        _send();
        loop.exec();
        _done = {};
        // All or nothing: a timeout or a failed answer drops the times already taken, so no
        // percentile is computed from a partial run.
        if (_left != 0 || _failed)
            return {};
        return _times;
    }
    // Body of the latest complete answer; main decodes the last screenshot from it.
    QByteArray lastBody;

private:
    void _send()
    {
        // One request is open at a time, so the buffer only ever needs to hold one answer. The
        // clock starts before the write, so the write is part of the measured time.
        _buffer.clear();
        _clock.start();
        // HTTP/1.1 keeps the connection open unless told otherwise, so the next request can use
        // the same socket.
        _socket.write("GET " + _path + " HTTP/1.1\r\nHost: panel\r\nAuthorization: Basic " + QByteArray("root:musodrin").toBase64()
                      + "\r\n\r\n");
    }
    void _onData()
    {
        // readyRead may bring any slice of an answer, so the bytes are collected and the checks
        // below start over with each slice until the answer is complete.
        _buffer += _socket.readAll();
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Checked once the headers are complete; another status ends the run at once, without
        // waiting for the body.
        if (!_buffer.startsWith("HTTP/1.1 200")) {
            _failed = true;
            if (_done)
                _done();
            return;
        }
        // Header names may come in any case, hence the lower-case copy. It has the same length, so
        // the position also fits the original buffer; 15 is the length of the searched text.
        const qsizetype at = _buffer.toLower().indexOf("content-length:");
        const qint64 length = _buffer.mid(at + 15, _buffer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // The body starts 4 bytes after the position found, behind the blank line. Until it has
        // its full length the answer is not timed.
        if (_buffer.size() - end - 4 < length)
            return;
        _times.push_back(double(_clock.nsecsElapsed()) / 1e6);
        // Must come before the next send, which clears the buffer.
        lastBody = _buffer.mid(end + 4, length);
        if (--_left > 0)
            _send();
        else if (_done)
            _done();
    }

    QTcpSocket _socket;
    QByteArray _path;
    QByteArray _buffer;
    QElapsedTimer _clock;
    int _left = 0;
    bool _failed = false;
    std::vector<double> _times;
    std::function<void()> _done;
};

// Takes the nearest rank. For 1000 values and p = 0.99 that is 0.99 * 999 + 0.5 = 989.51, so index
// 989 of the sorted values. The upper limit keeps p = 1 on the last value, and an empty list gives
// 0.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void report(const char* what, double value, double target)
{
    std::printf("  %-34s %9.2f ms   (target %g ms)%s\n", what, value, target, value > target ? "  MISSED" : "");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int statusRequests = 1000;
    int screenshots = 20;
    double idleSeconds = 10;
    // Options come in name and value pairs, and unknown names are skipped with their value. The
    // lower limits keep the lists from being empty and the idle time from being zero, by which the
    // CPU time is divided.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option(argv[i]);
        if (option == "--requests")
            statusRequests = std::max(10, atoi(argv[i + 1]));
        else if (option == "--screenshots")
            screenshots = std::max(1, atoi(argv[i + 1]));
        else if (option == "--idle-seconds")
            idleSeconds = std::max(1.0, atof(argv[i + 1]));
    }

    // Created before the project is written, because its port goes into the project's websocket
    // address.
    RecordingController controller;
    QTemporaryDir work;
    const QString project = work.filePath("Bench.tpxproj");
    TestUtil::writeFile(project, projectJson(controller.port()));

    std::printf("status_bench: the player at 1920 x 1080, %d elements, the controller sending 10 updates/s\n", kElements);
    auto player = std::make_unique<Player>();
    // Ready means both that the player has connected to the controller and that its log reports
    // the service as listening; requests sent earlier could find no server.
    if (!player->start(project, true)
        || !QTest::qWaitFor([&] { return controller.connections > 0 && player->log.contains("[status] listening"); }, 60000)) {
        std::fprintf(stderr, "the player did not start:\n%s\n", player->log.constData());
        return 1;
    }
    // 10 updates a second, each turning one lamp on or off.
    int tick = 0;
    QTimer updates;
    updates.setInterval(100);
    QObject::connect(&updates, &QTimer::timeout, [&] {
        ++tick;
        // The lamp moves on with each tick and the value changes every 100 ticks. Tick 150 sends
        // LinkID 51 the value 1, tick 250 sends it 0, so one round over the lamps takes 10
        // seconds.
        controller.send(QStringLiteral(R"({"protocol":"vede_api_v1","updates":[{"LinkID":"%1","Value":"%2"}]})")
                            .arg(tick % kElements + 1)
                            .arg((tick / kElements) % 2)
                            .toUtf8());
    });
    updates.start();
    QTest::qWait(3000); // the splash goes, the page is up

    Client client(7890);
    // These times are thrown away, so first-request costs stay out of the percentiles.
    client.run("/api/status", 50, 60000); // warm up
    const std::vector<double> status = client.run("/api/status", statusRequests, 120000);
    if (status.empty()) {
        std::fprintf(stderr, "GET /api/status failed\n");
        return 1;
    }
    std::printf("GET /api/status, %d requests one after another:\n", statusRequests);
    report("p50", percentile(status, 0.5), 20);
    report("p99", percentile(status, 0.99), 20);
    report("max", percentile(status, 1.0), 1000);

    const std::vector<double> logs = client.run("/api/log?lines=1", 200, 60000);
    std::printf("GET /api/log?lines=1, 200 requests: p50 %.2f ms, p99 %.2f ms\n", percentile(logs, 0.5), percentile(logs, 0.99));

    const std::vector<double> shots = client.run("/api/screenshot.png", screenshots, 120000);
    if (shots.empty()) {
        std::fprintf(stderr, "GET /api/screenshot.png failed\n");
        return 1;
    }
    // Decoding the last answer shows the real size of the picture; data that is no PNG would print
    // as 0 x 0.
    QImage image;
    image.loadFromData(client.lastBody, "PNG");
    std::printf("GET /api/screenshot.png, %d requests (%d x %d, %lld KB PNG):\n", screenshots, image.width(), image.height(),
                qint64(client.lastBody.size() / 1024));
    report("median", percentile(shots, 0.5), 300);
    report("max", percentile(shots, 1.0), 300);
    updates.stop();

    // Idle: no updates, no requests.
    const auto idleCpu = [&](Player& p) {
        // Two seconds to settle, so work left from the requests or the start is less likely to
        // count as idle. Then 0.5 CPU seconds over 10 seconds gives 5 % of one core.
        QTest::qWait(2000);
        const double before = cpuSeconds(p.process.processId());
        QTest::qWait(int(idleSeconds * 1000));
        return (cpuSeconds(p.process.processId()) - before) / idleSeconds * 100;
    };
    const double withService = idleCpu(*player);
    // The old player is stopped before the new one starts, since both would use the same fixed
    // ports.
    player.reset();
    player = std::make_unique<Player>();
    // The controller has already counted the first player's connection, so the wait below looks
    // for a rise above this number. With the service off there is no listening line to wait for.
    const int connectionsBefore = controller.connections;
    if (!player->start(project, false) || !QTest::qWaitFor([&] { return controller.connections > connectionsBefore; }, 60000)) {
        std::fprintf(stderr, "the player did not start again\n");
        return 1;
    }
    QTest::qWait(3000);
    const double withoutService = idleCpu(*player);
    std::printf("Idle CPU of the player over %.0f s (%% of one core):\n", idleSeconds);
    std::printf("  %-34s %9.2f %%\n", "status service on", withService);
    std::printf("  %-34s %9.2f %%\n", "status service off", withoutService);
    return 0;
}
