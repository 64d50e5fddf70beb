// One player per user, over real sockets on 127.0.0.1:47891 (the test runs
// in a network namespace of its own, so the port is its to take). First the
// forwarding side, while something else holds the port; then this process
// becomes the single instance and serves clients: well-behaved second
// starts, and clients that send too much, too long or garbage, or come in
// greater numbers than it serves.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "services/shell/remote_project_controller.h"
#include "services/shell/single_instance.h"
#include "services/shell/ui_dispatch.h"
#include "support/task_util.h"
#include "support/test_util.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 10000;
// Waits until everything handed to UiDispatch::afterFrame before the call
// has run.
void settle()
{
    bool done = false;
    UiDispatch::afterFrame([&done] { done = true; });
    QTRY_VERIFY(done);
}

// A client connected to the single-instance port.
std::unique_ptr<QTcpSocket> connectClient()
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress(QHostAddress::LocalHost), SingleInstance::port);
    // The system completes the connection; the player takes it later.
    if (!client->waitForConnected(kWait))
        return nullptr;
    return client;
}

// The text a foreign listener received on each connection, once every
// connection has been closed by its peer.
QStringList receivedBy(QTcpServer& listener, int connections)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QStringList texts;
    QElapsedTimer clock;
    clock.start();
    while (static_cast<int>(sockets.size()) < connections && clock.elapsed() < kWait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (QTcpSocket* socket = listener.nextPendingConnection())
            sockets.emplace_back(socket);
    }
    for (auto& socket : sockets) {
        QByteArray data;
        while (socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < kWait) {
            socket->waitForReadyRead(100);
            data += socket->readAll();
        }
        texts << QString::fromUtf8(data + socket->readAll());
    }
    return texts;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Something else holds the port.
    void foreignProgramThatAccepts_data();
    void foreignProgramThatAccepts();
    void portBusyListenerThatAcceptsLate();
    void portBusyListenerThatNeverAccepts();

    // This process is the single instance.
    void becomesTheSingleInstance();
    void aSecondStartIsHandedOn();
    void forwardedLines_data();
    void forwardedLines();
    void malformedUtf8OpensNothing_data();
    void malformedUtf8OpensNothing();
    void endlessDataIsCutOffAndMemoryStaysBounded();
    void aClientThatNeverClosesIsCutOff();
    void aClientThatNeverClosesIsCutOffAtTheRealLimit();
    void clientsBeyondTheLimitWaitForAFreeSlot();
    void clientsPastTheWaitingPlacesAreClosedAtOnce();

private:
    QString at(const QString& name) const { return _dir.path() + QLatin1Char('/') + name; }
    // Becomes the single instance, unless this process is already.
    void ensureListening();
    // Sends `bytes` as a second start does, but ends only the sending side
    // and waits until the player ends the connection: then it has dealt with
    // all of it.
    void sendAndWaitForHandling(const QByteArray& bytes);

    QTemporaryDir _dir;
    QString _previousCwd;
    QStringList _requested;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(_dir.isValid());
    TestUtil::writeFile(at("Show.vede"), "x");
    TestUtil::writeFile(at("Hall.TPXPROJ"), "{}");
    TestUtil::writeFile(at("with space.ekro"), "x");
    TestUtil::writeFile(at(QString::fromUtf8("Ünïcode Зал.vede")), "x");
    TestUtil::writeFile(at("notes.txt"), "x");
    QVERIFY(QDir().mkpath(at("Folder.vede")));
    // Relative lines resolve against the player's current folder.
    _previousCwd = QDir::currentPath();
    QDir::setCurrent(_dir.path());

    RemoteProjectController::instance().setHandler([this](QString path) -> QCoro::Task<> {
        _requested.append(path);
        co_return;
    });
}

void SingleInstanceTest::cleanupTestCase()
{
    RemoteProjectController::instance().setHandler({});
    QDir::setCurrent(_previousCwd);
}

void SingleInstanceTest::init()
{
    _requested.clear();
}

void SingleInstanceTest::cleanup()
{
    SingleInstance::setClientTimeLimit(SingleInstance::clientTimeLimit);
    QTRY_COMPARE_WITH_TIMEOUT(SingleInstance::clientCount(), 0, 20000);
    settle();
}

void SingleInstanceTest::ensureListening()
{
    if (SingleInstance::listening())
        return;
    QVERIFY(!TaskUtil::await(SingleInstance::acquireOrForward(std::nullopt)));
    QVERIFY(SingleInstance::listening());
}

void SingleInstanceTest::sendAndWaitForHandling(const QByteArray& bytes)
{
    const std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    client->write(bytes);
    QTRY_COMPARE(client->bytesToWrite(), 0);
    QCOMPARE(::shutdown(static_cast<int>(client->socketDescriptor()), SHUT_WR), 0);
    // The player closes once it has read everything; its handling ends
    // right after, and the requests it made wait for the next frame.
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kWait);
    QTRY_COMPARE(SingleInstance::clientCount(), 0);
    settle();
}

// ---- Something else holds the port ----

void SingleInstanceTest::foreignProgramThatAccepts_data()
{
    QTest::addColumn<bool>("withPath");
    QTest::newRow("with a project path") << true;
    QTest::newRow("without one") << false;
}

void SingleInstanceTest::foreignProgramThatAccepts()
{
    if (SingleInstance::listening())
        QSKIP("this process already holds the port; run the forwarding tests first");
    QFETCH(bool, withPath);

    // The first connection succeeds, so the player takes the program for a
    // running player and gives way at once.
    QTcpServer foreign;
    QVERIFY(foreign.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));
    const std::optional<QString> path = withPath ? std::optional<QString>(at("Show.vede")) : std::nullopt;
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(TaskUtil::await(SingleInstance::acquireOrForward(path)));
    QVERIFY2(clock.elapsed() < 5000, "no retries when the first connection succeeds");
    QVERIFY(!SingleInstance::listening());
    QCOMPARE(receivedBy(foreign, 1), QStringList{withPath ? at("Show.vede") + "\n" : QString()});
}

void SingleInstanceTest::portBusyListenerThatAcceptsLate()
{
    if (SingleInstance::listening())
        QSKIP("this process already holds the port; run the forwarding tests first");

    // A listener whose queue is full: one connection it never takes, room
    // for no other. Connections time out until it starts taking them.
    QTcpServer busy;
    busy.setListenBacklogSize(0);
    QVERIFY(busy.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));
    busy.pauseAccepting();
    QTcpSocket filler;
    filler.connectToHost(QHostAddress(QHostAddress::LocalHost), SingleInstance::port);
    QVERIFY(filler.waitForConnected(kWait));
    QTimer::singleShot(1500ms, &busy, [&busy] { busy.resumeAccepting(); });

    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: port busy, forwarding");
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(TaskUtil::await(SingleInstance::acquireOrForward(at("Hall.TPXPROJ"))));
    QVERIFY(clock.elapsed() >= 1500);
    QVERIFY(!SingleInstance::listening());
    filler.close();
    const QStringList received = receivedBy(busy, 2);
    QVERIFY2(received.contains(at("Hall.TPXPROJ") + "\n"), qPrintable(received.join('|')));
}

void SingleInstanceTest::portBusyListenerThatNeverAccepts()
{
    if (SingleInstance::listening())
        QSKIP("this process already holds the port; run the forwarding tests first");

    QTcpServer busy;
    busy.setListenBacklogSize(0);
    QVERIFY(busy.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));
    busy.pauseAccepting();
    QTcpSocket filler;
    filler.connectToHost(QHostAddress(QHostAddress::LocalHost), SingleInstance::port);
    QVERIFY(filler.waitForConnected(kWait));

    // Every attempt times out; the player still gives way, after all of
    // them: the first one and forwardAttempts more, each at least
    // connectTimeout long.
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: port busy, forwarding");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(TaskUtil::await(SingleInstance::acquireOrForward(at("Show.vede"))));
    const auto leastTime = (SingleInstance::forwardAttempts + 1) * SingleInstance::connectTimeout
                           + SingleInstance::forwardAttempts * SingleInstance::retryDelay;
    QVERIFY2(clock.elapsed() >= leastTime.count() - 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!SingleInstance::listening());
}

// ---- This process is the single instance ----

void SingleInstanceTest::becomesTheSingleInstance()
{
    if (SingleInstance::listening())
        QSKIP("this process already holds the port");
    // Nobody answers: this process takes the port.
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance server :47891");
    QVERIFY(!TaskUtil::await(SingleInstance::acquireOrForward(at("Show.vede"))));
    QVERIFY(SingleInstance::listening());
    // Listening on the loopback only.
    QTcpServer other;
    QVERIFY(!other.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));
}

void SingleInstanceTest::aSecondStartIsHandedOn()
{
    ensureListening();
    // What a second start does: connect, one line, close at once.
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QVERIFY(TaskUtil::await(SingleInstance::tryForward(at("Show.vede"))));
    QTRY_COMPARE(_requested, QStringList{at("Show.vede")});

    // Without a path: reached, nothing to open.
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QVERIFY(TaskUtil::await(SingleInstance::tryForward(std::nullopt)));
    QTRY_COMPARE(SingleInstance::clientCount(), 0);
    settle();
    QCOMPARE(_requested, QStringList{at("Show.vede")});
}

void SingleInstanceTest::forwardedLines_data()
{
    // "@" stands for the test's folder, which is the current folder.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("requested");

    QTest::newRow("absolute path") << QByteArray("@/Show.vede\n") << QStringList{"@/Show.vede"};
    QTest::newRow("quoted, blanks around, dot parts folded")
        << QByteArray("  \"@/sub/../Show.vede\"  \n") << QStringList{"@/Show.vede"};
    QTest::newRow("relative to the player's folder") << QByteArray("Hall.TPXPROJ\n") << QStringList{"@/Hall.TPXPROJ"};
    QTest::newRow("blank in the name") << QByteArray("@/with space.ekro\n") << QStringList{"@/with space.ekro"};
    QTest::newRow("letters beyond ASCII") << QByteArray("@/Ünïcode Зал.vede\n") << QStringList{"@/Ünïcode Зал.vede"};
    QTest::newRow("two lines, in order")
        << QByteArray("@/Hall.TPXPROJ\n@/Show.vede\n") << QStringList{"@/Hall.TPXPROJ", "@/Show.vede"};
    QTest::newRow("carriage return and line feed")
        << QByteArray("@/Show.vede\r\n@/Hall.TPXPROJ\r\n") << QStringList{"@/Show.vede", "@/Hall.TPXPROJ"};
    QTest::newRow("carriage return alone")
        << QByteArray("@/Show.vede\r@/Hall.TPXPROJ\r") << QStringList{"@/Show.vede", "@/Hall.TPXPROJ"};
    QTest::newRow("mixed ends, the last line without one")
        << QByteArray("@/Show.vede\n\r@/Hall.TPXPROJ\r\n\n@/with space.ekro")
        << QStringList{"@/Show.vede", "@/Hall.TPXPROJ", "@/with space.ekro"};
    QTest::newRow("same path twice") << QByteArray("@/Show.vede\n@/Show.vede\n")
                                     << QStringList{"@/Show.vede", "@/Show.vede"};
    QTest::newRow("lines naming no project file are dropped")
        << QByteArray("@/notes.txt\n@/Missing.vede\n@/Folder.vede\n--fullscreen\n\"\"\n\"\n@/Show.vede\n")
        << QStringList{"@/Show.vede"};
    QTest::newRow("blank lines only") << QByteArray("\n\r\n  \t \n\r") << QStringList{};
    QTest::newRow("nothing") << QByteArray() << QStringList{};
    QTest::newRow("NUL inside a line") << QByteArray("@/Show.vede" + QByteArray(1, '\0') + ".vede\n") << QStringList{};
    QTest::newRow("a long line under the limit")
        << QByteArray("@/" + QByteArray(60000, 'a') + ".vede\n@/Show.vede\n") << QStringList{"@/Show.vede"};
}

void SingleInstanceTest::forwardedLines()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, requested);
    ensureListening();
    // What names no project file is dropped without a word.
    QTest::failOnWarning(QRegularExpression(".*"));

    sendAndWaitForHandling(sent.replace('@', _dir.path().toUtf8()));
    for (QString& path : requested)
        path.replace('@', _dir.path());
    QCOMPARE(_requested, requested);
}

void SingleInstanceTest::malformedUtf8OpensNothing_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("byte that starts nothing") << QByteArray("@/Show.vede\n@/\xff.vede\n");
    QTest::newRow("sequence cut short in the middle") << QByteArray("@/\xc3.vede\n@/Show.vede\n");
    QTest::newRow("sequence cut short at the end") << QByteArray("@/Show.vede\n\xe2\x82");
    QTest::newRow("overlong form") << QByteArray("@/Show.vede\n@/\xc0\xaf.vede\n");
    QTest::newRow("surrogate") << QByteArray("@/Show.vede\n@/\xed\xa0\x80.vede\n");
}

void SingleInstanceTest::malformedUtf8OpensNothing()
{
    QFETCH(QByteArray, sent);
    ensureListening();

    // The whole message goes: a valid line beside a broken one is not
    // opened either.
    QTest::ignoreMessage(QtWarningMsg, "[kro-e] single-instance client: malformed UTF-8");
    sendAndWaitForHandling(sent.replace('@', _dir.path().toUtf8()));
    QCOMPARE(_requested, QStringList{});
}

void SingleInstanceTest::endlessDataIsCutOffAndMemoryStaysBounded()
{
    ensureListening();

    // 100 MB without a line feed. The sender keeps little in its own
    // buffer, so what this process holds beyond that is the player's.
    constexpr qint64 total = 100 * 1000 * 1000;
    const QByteArray chunk(64 * 1024, 'x');
    const qint64 before = TestUtil::residentBytes();
    QVERIFY(before > 0);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[kro-e\\] single-instance client: more than 65536 bytes"));
    const std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    client->write("@/Show.vede\n");
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (sent < total && client->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000) {
        if (client->bytesToWrite() < 4 * chunk.size()) {
            client->write(chunk);
            sent += chunk.size();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 growth = TestUtil::residentBytes() - before;
    constexpr qint64 slack = 8 * 1024 * 1024;
    QVERIFY2(growth < SingleInstance::clientByteLimit + slack, qPrintable(QString::number(growth)));
    // Cut off long before the end, and its line never opened.
    QVERIFY2(sent < total, qPrintable(QString::number(sent)));
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kWait);
    QTRY_COMPARE(SingleInstance::clientCount(), 0);
    settle();
    QCOMPARE(_requested, QStringList{});
}

void SingleInstanceTest::aClientThatNeverClosesIsCutOff()
{
    ensureListening();
    SingleInstance::setClientTimeLimit(300ms);

    // A complete line, but the connection stays open: the message never
    // ended, so nothing of it opens.
    QTest::ignoreMessage(QtWarningMsg,
                         "[kro-e] single-instance client: still connected after 300 ms, connection cut off");
    const std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    client->write(_dir.path().toUtf8() + "/Show.vede\n");
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kWait);
    QTRY_COMPARE(SingleInstance::clientCount(), 0);
    settle();
    QCOMPARE(_requested, QStringList{});
}

void SingleInstanceTest::aClientThatNeverClosesIsCutOffAtTheRealLimit()
{
    ensureListening();
    QTest::ignoreMessage(QtWarningMsg,
                         "[kro-e] single-instance client: still connected after 10000 ms, connection cut off");
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState,
                              static_cast<int>(SingleInstance::clientTimeLimit.count()) + kWait);
    QVERIFY2(clock.elapsed() >= SingleInstance::clientTimeLimit.count() - 50, qPrintable(QString::number(clock.elapsed())));
}

void SingleInstanceTest::clientsBeyondTheLimitWaitForAFreeSlot()
{
    ensureListening();

    // Silent clients hold every slot.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < SingleInstance::concurrentClientLimit; ++i) {
        silent.push_back(connectClient());
        QVERIFY(silent.back());
    }
    QTRY_COMPARE(SingleInstance::clientCount(), SingleInstance::concurrentClientLimit);

    // A second start meanwhile: its connection is made by the system, and it
    // goes its way; the player reads it once a slot is free.
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QVERIFY(TaskUtil::await(SingleInstance::tryForward(at("Show.vede"))));
    QTest::qWait(300);
    QCOMPARE(SingleInstance::clientCount(), SingleInstance::concurrentClientLimit);
    QCOMPARE(_requested, QStringList{});

    silent.front()->disconnectFromHost();
    QTRY_COMPARE(_requested, QStringList{at("Show.vede")});
    silent.clear();
    QTRY_COMPARE(SingleInstance::clientCount(), 0);
}

void SingleInstanceTest::clientsPastTheWaitingPlacesAreClosedAtOnce()
{
    ensureListening();

    // Silent clients take every place to be served and to wait.
    constexpr int kPlaces = SingleInstance::concurrentClientLimit + SingleInstance::waitingClientLimit;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < kPlaces; ++i) {
        silent.push_back(connectClient());
        QVERIFY(silent.back());
    }
    QTRY_COMPARE(SingleInstance::clientCount() + SingleInstance::waitingCount(), kPlaces);

    // More are closed as soon as they are taken, long before the time a
    // client may keep its connection; a few lines say so, not one each.
    const QRegularExpression refused("^\\[kro-e\\] single-instance: 8 clients served and 8 waiting, connection closed$");
    for (int line = 0; line < 5; ++line)
        QTest::ignoreMessage(QtWarningMsg, refused);
    QTest::failOnWarning(QRegularExpression("connection closed"));
    std::vector<std::unique_ptr<QTcpSocket>> extra;
    for (int i = 0; i < 20; ++i) {
        extra.push_back(connectClient());
        QVERIFY(extra.back());
    }
    for (const auto& client : extra)
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState,
                                  int(SingleInstance::clientTimeLimit.count() / 2));
    QCOMPARE(SingleInstance::clientCount() + SingleInstance::waitingCount(), kPlaces);

    // Once the silent ones go, a second start is handed on again.
    silent.clear();
    QTRY_COMPARE(SingleInstance::clientCount() + SingleInstance::waitingCount(), 0);
    QTest::ignoreMessage(QtInfoMsg, "[kro-e] single-instance: forwarded to running app");
    QVERIFY(TaskUtil::await(SingleInstance::tryForward(at("Show.vede"))));
    QTRY_COMPARE(_requested, QStringList{at("Show.vede")});
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
