// The controller link against real peers on 127.0.0.1: Qt's own WebSocket
// server, a bare TCP server that upgrades by hand and then goes silent, and
// a controller written with Python's websockets package.

#include <memory>
#include <stdexcept>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

#include "services/controller/project_websocket_config.h"
#include "services/controller/vede_websocket.h"
#include "support/json_test_util.h"
#include "support/log_capture.h"
#include "support/recording_controller.h"
#include "support/task_util.h"

using namespace std::chrono_literals;

// The tests fall into three groups: plain data in and out (project to address, settings to
// timing), the life of a connection against peers inside this process, and two runs against a peer
// in a process of its own. Links and in-process peers share one thread, so progress happens while
// a QTRY macro, qWait or an awaited task runs the event loop.
class VedeWebSocketTest : public QObject {
    Q_OBJECT

private slots:
    void configFromProject_data();
    void configFromProject();
    void timingFromSettings_data();
    void timingFromSettings();
    void outboundBytes_data();
    void outboundBytes();
    void handshakeQueueAndAttemptOrder();
    void pendingQueueIsBounded();
    void inboundDecoding_data();
    void inboundDecoding();
    void oversizedMessageIsRefused();
    void oversizedFrameClosesTheConnection();
    void reconnectsAfterServerClose();
    void retriesWhileControllerDown();
    void anOutageWritesAFewLines();
    void disposeStopsEverything();
    void disposeAndDestroyMidHandshake();
    void silentPeerIsDroppedAfterPongTimeout();
    void keepAliveCanBeTurnedOff();
    void pythonController();
};

// moc reads only the declaration above; it trips over the raw strings below.
#ifndef Q_MOC_RUN

namespace {

// Shortens the wait before a reconnect to 200 ms, so that a second connection can be seen quickly.
// The other timings keep their defaults.
VedeWebSocket::Timing quick()
{
    VedeWebSocket::Timing timing;
    timing.reconnectDelay = 200ms;
    return timing;
}

using QtController = RecordingController;

// Completes the opening handshake by hand, then reads and ignores everything:
// a peer behind a dead network path, or a controller whose server never
// answers a ping. With a delay it also takes that long to accept.
class SilentController : public QObject {
public:
    // The delay postpones the answer to the upgrade request, not the TCP connection itself, so
    // connections counts a client at once while its link is still waiting.
    explicit SilentController(std::chrono::milliseconds acceptDelay = 0ms)
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this, acceptDelay] {
            // One newConnection signal can stand for several waiting sockets, hence the loop.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                // A pending socket belongs to the server by default; from here on it lives as long
                // as this object.
                socket->setParent(this);
                // Collects the request across several readyRead signals, as it may arrive in
                // pieces. The lambda holds the shared pointer, which gives each connection its own
                // buffer.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, acceptDelay] {
                    // A complete request marks the handshake as handled. Whatever comes later,
                    // pings and close frames included, is read and thrown away without a reply.
                    if (request->endsWith("\r\n\r\n")) {
                        socket->readAll();
                        return;
                    }
                    request->append(socket->readAll());
                    // The blank line at the end of the HTTP headers has not arrived yet, so wait
                    // for more.
                    if (!request->endsWith("\r\n\r\n"))
                        return;
                    QByteArray key;
                    // Header names ignore case, hence toLower() for the comparison, while the key
                    // is cut from the untouched line because its case matters. trimmed() also
                    // removes the carriage return that splitting at the line feed leaves.
                    for (const QByteArray& line : request->split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:"))
                            key = line.mid(line.indexOf(':') + 1).trimmed();
                    // The WebSocket standard fixes this answer: the client's key joined with a
                    // constant text, hashed with SHA-1 and written as Base64. A client rejects the
                    // upgrade if it does not match.
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                 QCryptographicHash::Sha1)
                            .toBase64();
                    // The socket is the timer's context object, so the reply is dropped if the
                    // socket is deleted during the delay.
                    QTimer::singleShot(acceptDelay, socket, [this, socket, accept] {
                        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
                        // The time of silence counts from the moment the upgrade is sent.
                        upgraded.start();
                    });
                });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
                    ++disconnections;
                    // Milliseconds from the latest upgrade to this disconnect. The timer is shared
                    // by the connections, so a later one overwrites the value.
                    silentFor = upgraded.elapsed();
                });
            }
        });
        // Port 0 lets the system choose a free port, which port() then reports.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    }
    int port() const { return server.serverPort(); }

    QTcpServer server;
    QElapsedTimer upgraded;
    // Stays -1 until a connection has ended.
    qint64 silentFor = -1;
    int connections = 0;
    int disconnections = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    // Lets the system pick a free port and gives it up again, so that a connection attempt there
    // is refused. If even that fails, port 1 is returned.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Starts tests/fixtures/ws_controller_peer.py with the arguments and reads
// the port it listens on.
void startPythonPeer(QProcess& peer, const QStringList& arguments, int& port)
{
    // Hands the port back through a reference because the QVERIFY macros need a function that
    // returns void. They leave just this helper when they fail, so a caller has to ask
    // QTest::currentTestFailed() before it goes on.
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString script = QStringLiteral(KRO_SOURCE_DIR "/tests/fixtures/ws_controller_peer.py");
    // The script's errors appear in the test's own error output, while its standard output stays
    // reserved for the lines read here.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(python, QStringList{script} + arguments);
    QVERIFY2(peer.waitForStarted(10000), qPrintable(peer.errorString()));
    QByteArray portLine;
    // Ends at the first complete line, or when nothing more arrives within ten seconds.
    while (!portLine.endsWith('\n') && peer.waitForReadyRead(10000))
        portLine += peer.readLine();
    QVERIFY2(portLine.startsWith("PORT "), portLine.constData());
    // Skips the five characters of "PORT ", so a line such as "PORT 40123" gives 40123.
    port = portLine.mid(5).trimmed().toInt();
}

// Returns what the peer has printed since the last read. Called after the process has finished, it
// holds the complete rest. The empty piece behind the last line feed is left out.
QList<QByteArray> outputLines(QProcess& peer)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            lines << line;
    return lines;
}

// The expected bytes of one update, compared literally, so the order of the keys and the absence
// of blanks count too. The link id and the value appear twice, at the top level and again in the
// updates list under capitalised keys.
const QByteArray kUpdate12 =
    R"({"protocol":"vede_api_v1","action":"update","link_id":"12","value":"1","updates":[{"LinkID":"12","Value":"1"}]})";

} // namespace


void VedeWebSocketTest::configFromProject_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("nothing") << QByteArray("{}") << "127.0.0.1" << 8765;
    QTest::newRow("ip trimmed") << QByteArray(R"({"websocket_ip":" 192.168.1.20 "})") << "192.168.1.20" << 8765;
    QTest::newRow("blank ip falls to url")
        << QByteArray(R"({"websocket_ip":"  ","websocket_url":"ws://ctl.local/x"})") << "ctl.local" << 8765;
    QTest::newRow("null ip") << QByteArray(R"({"websocket_ip":null})") << "127.0.0.1" << 8765;
    // A panel number is added to 9000, so panel 3 gives 9003.
    QTest::newRow("panel 3") << QByteArray(R"({"panel_id":3})") << "127.0.0.1" << 9003;
    QTest::newRow("panel text") << QByteArray(R"({"panel_id":" 4 "})") << "127.0.0.1" << 9004;
    // A panel_id that is present but not a positive whole number still decides the port and counts
    // as panel 1. The same holds for null, zero, negative and fractional values below.
    QTest::newRow("panel abc") << QByteArray(R"({"panel_id":"abc"})") << "127.0.0.1" << 9001;
    QTest::newRow("panel null") << QByteArray(R"({"panel_id":null})") << "127.0.0.1" << 9001;
    QTest::newRow("panel zero") << QByteArray(R"({"panel_id":0})") << "127.0.0.1" << 9001;
    QTest::newRow("panel negative") << QByteArray(R"({"panel_id":-2})") << "127.0.0.1" << 9001;
    QTest::newRow("panel real") << QByteArray(R"({"panel_id":2.5})") << "127.0.0.1" << 9001;
    // An empty panel_id is enough to override the port in the address, while the host is still
    // taken from there.
    QTest::newRow("panel beats url")
        << QByteArray(R"({"panel_id":"","websocket_url":"ws://h:9100"})") << "h" << 9001;
    QTest::newRow("port beats panel") << QByteArray(R"({"websocket_port":"7000","panel_id":3})") << "127.0.0.1" << 7000;
    // A port of zero counts as not given, so the panel number decides.
    QTest::newRow("zero port ignored") << QByteArray(R"({"websocket_port":0,"panel_id":3})") << "127.0.0.1" << 9003;
    QTest::newRow("bad port ignored")
        << QByteArray(R"({"websocket_port":"x","websocket_url":"ws://h:9100"})") << "h" << 9100;
    // A number above 65535 is passed on unchanged; the link then has to cope with it, which
    // retriesWhileControllerDown tests.
    QTest::newRow("no upper bound") << QByteArray(R"({"websocket_port":70000})") << "127.0.0.1" << 70000;
    QTest::newRow("url upper case")
        << QByteArray(R"({"websocket_url":"WS://10.0.0.5:9100/panel"})") << "10.0.0.5" << 9100;
    // The two halves of the address are judged separately: the host is refused with the wss
    // scheme, its port is still used.
    QTest::newRow("wss host not taken")
        << QByteArray(R"({"websocket_url":"wss://10.0.0.5:9100"})") << "127.0.0.1" << 9100;
    QTest::newRow("url port zero") << QByteArray(R"({"websocket_url":"ws://h:0"})") << "h" << 8765;
    QTest::newRow("url not text") << QByteArray(R"({"websocket_url":[1],"websocket_port":[]})") << "127.0.0.1" << 8765;
    // Neither number fits a 32-bit int. The port is ignored, and the panel number falls back to
    // panel 1 instead of wrapping around to some other value.
    QTest::newRow("huge numbers")
        << QByteArray(R"({"websocket_port":"99999999999999999999","panel_id":99999999999})") << "127.0.0.1" << 9001;
}

// Both values are accepted from 100 to 3600000 ms, ends included, and anything else becomes 10000.
// The one exception is a ping interval of 0, which switches the keep-alive off.
void VedeWebSocketTest::timingFromSettings_data()
{
    QTest::addColumn<QVariant>("ping");
    QTest::addColumn<QVariant>("pong");
    QTest::addColumn<int>("pingMs");
    QTest::addColumn<int>("pongMs");
    QTest::newRow("missing") << QVariant() << QVariant() << 10000 << 10000;
    // Settings from an ini file arrive as text, so "2500" has to work like a number.
    QTest::newRow("set") << QVariant(3000) << QVariant("2500") << 3000 << 2500;
    // One below the lower limit for the ping. The pong timeout has no "off", so its 0 is simply
    // too small.
    QTest::newRow("too small") << QVariant(99) << QVariant(0) << 10000 << 10000;
    QTest::newRow("too large") << QVariant(3600001) << QVariant(-5) << 10000 << 10000;
    QTest::newRow("not numbers") << QVariant("soon") << QVariant("1.5") << 10000 << 10000;
    QTest::newRow("limits") << QVariant(100) << QVariant(3600000) << 100 << 3600000;
    // The same 0 means two things: off for the ping, out of range for the pong.
    QTest::newRow("keep-alive off") << QVariant(0) << QVariant(0) << 0 << 10000;
    QTest::newRow("keep-alive off as text") << QVariant("0") << QVariant(100) << 0 << 100;
}

void VedeWebSocketTest::timingFromSettings()
{
    QFETCH(QVariant, ping);
    QFETCH(QVariant, pong);
    QFETCH(int, pingMs);
    QFETCH(int, pongMs);
    QTemporaryDir dir;
    // A file of its own in a temporary folder keeps the machine's real player settings out of the
    // test.
    QSettings settings(dir.filePath(QStringLiteral("player.ini")), QSettings::IniFormat);
    // An invalid variant stands for a missing key, so nothing is written for it.
    if (ping.isValid())
        settings.setValue(QStringLiteral("controllerLink/pingIntervalMs"), ping);
    if (pong.isValid())
        settings.setValue(QStringLiteral("controllerLink/pongTimeoutMs"), pong);
    const VedeWebSocket::Timing timing = VedeWebSocket::timingFromSettings(settings);
    QCOMPARE(timing.pingInterval.count(), pingMs);
    QCOMPARE(timing.pongTimeout.count(), pongMs);
    // Neither key touches the reconnect delay, so it must be 5000 in every row.
    QCOMPARE(timing.reconnectDelay.count(), 5000);
}

void VedeWebSocketTest::configFromProject()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, host);
    QFETCH(int, port);
    const Json doc = JsonTestUtil::parse(document);
    QCOMPARE(ProjectWebSocketConfig::hostFromProject(doc), host);
    QCOMPARE(ProjectWebSocketConfig::portFromProject(doc), port);
    // Built but not connected: the address must be ready without any network, also for the port of
    // 70000.
    VedeWebSocket link(host, port);
    QCOMPARE(link.url(), QStringLiteral("ws://%1:%2").arg(host).arg(port));
}

// The rows fix the exact text on the wire. The quote, the backslash and control characters are
// escaped, and other characters go out as plain UTF-8.
void VedeWebSocketTest::outboundBytes_data()
{
    QTest::addColumn<bool>("isUpdate");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("update 12=1") << true << "12" << QStringList{"1"} << kUpdate12;
    QTest::newRow("update escapes")
        << true << QString::fromUtf8("a\"b\\c") << QStringList{QString::fromUtf8("x\n\t\x01\x1f\x7f \u2028é😀/")}
        << QByteArray(R"({"protocol":"vede_api_v1","action":"update","link_id":"a\"b\\c",)"
                      R"("value":"x\n\t\u0001\u001f)" "\x7f \u2028é😀/" R"(",)"
                      R"("updates":[{"LinkID":"a\"b\\c","Value":"x\n\t\u0001\u001f)" "\x7f \u2028é😀/" R"("}]})");
    // An empty list must still be written as [] and not left out.
    QTest::newRow("project start, no ids")
        << false << "project_start" << QStringList{}
        << QByteArray(R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"project_start","link_ids":[]})");
    // Backspace, form feed and carriage return have short escapes as well, and the id 5 stays a
    // string.
    QTest::newRow("page with odd ids")
        << false << QString::fromUtf8("Seite ü") << QStringList{"a\"b", "c\\d", QString::fromUtf8("\b\f\r"), "5"}
        << QByteArray(R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"Seite ü",)"
                      R"("link_ids":["a\"b","c\\d","\b\f\r","5"]})");
}

void VedeWebSocketTest::outboundBytes()
{
    QFETCH(bool, isUpdate);
    QFETCH(QString, first);
    QFETCH(QStringList, rest);
    QFETCH(QByteArray, expected);

    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    link.connect();
    // Waiting for the open link sends the message directly, without the queue that the next tests
    // examine.
    QTRY_VERIFY(link.isOpen());
    if (isUpdate)
        link.sendUpdate(first, rest.value(0));
    else
        link.requestPageStates(first, rest);
    QTRY_COMPARE(controller.texts.size(), 1);
    QCOMPARE(controller.texts.first(), expected);
    // dispose() hands back a task. Awaiting it lets the close finish while the controller still
    // exists.
    TaskUtil::await(link.dispose());
}

void VedeWebSocketTest::handshakeQueueAndAttemptOrder()
{
    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    QStringList events;
    // The callback runs at the start of each connection attempt, before the link is open. What it
    // sends is therefore queued ahead of anything the caller sends after connect().
    link.setAttemptCallback([&] {
        events << (link.isOpen() ? "attempt while open" : "attempt");
        link.requestPageStates("project_start", std::vector<std::string>{});
    });
    link.connect();
    // The attempt callback has run before connect() returns, mid-handshake.
    QCOMPARE(events, QStringList{"attempt"});
    QVERIFY(!link.isOpen());
    // Still during the handshake, so this waits behind the page request.
    link.sendUpdate(std::string("12"), std::string("1"));

    // Both messages leave once the link opens, in the order in which they were handed over.
    QTRY_COMPARE(controller.texts.size(), 2);
    QCOMPARE(controller.texts[0],
             QByteArray(R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"project_start","link_ids":[]})"));
    QCOMPARE(controller.texts[1], kUpdate12);
    QCOMPARE(controller.connections, 1);
    TaskUtil::await(link.dispose());
}

void VedeWebSocketTest::pendingQueueIsBounded()
{
    // Everything below is handed over before the handshake can finish. The
    // attempt starts with the "project_start" request, and that is the one
    // message the controller needs to send its states: it must survive.
    const QByteArray projectStart = VedeWebSocket::encode(
        VedeWebSocket::pageStatesMessage("project_start", std::vector<std::string>{}));
    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    link.setAttemptCallback([&] { link.requestPageStates("project_start", std::vector<std::string>{}); });
    link.connect();
    // With the page request this makes the limit plus six messages. The request and the first
    // limit minus one updates fit, and the last six updates are dropped.
    const int count = static_cast<int>(VedeWebSocket::kMaxPendingMessages) + 5;
    for (int i = 0; i < count; ++i)
        link.sendUpdate(std::to_string(i), "v");
    QTRY_COMPARE(controller.texts.size(), static_cast<int>(VedeWebSocket::kMaxPendingMessages));
    // The request takes index 0, which is why the loop below expects update i - 1 at index i.
    QCOMPARE(controller.texts.first(), projectStart);
    // The newest are the ones dropped; the rest keep their order.
    for (int i = 1; i < controller.texts.size(); ++i)
        QCOMPARE(controller.texts[i], VedeWebSocket::encode(VedeWebSocket::updateMessage(std::to_string(i - 1), "v")));
    // Once open, nothing waits any more: the next message goes straight out.
    link.sendUpdate(std::string("after"), std::string("v"));
    QTRY_COMPARE(controller.texts.last(), VedeWebSocket::encode(VedeWebSocket::updateMessage("after", "v")));
    TaskUtil::await(link.dispose());

    // The byte bound keeps the oldest messages that fit; a later message
    // that still fits is held as well.
    QtController second;
    VedeWebSocket big(QStringLiteral("127.0.0.1"), second.port(), quick());
    big.setAttemptCallback([&] { big.requestPageStates("project_start", std::vector<std::string>{}); });
    big.connect();
    // An update carries its value twice, so a value of 1 MiB makes a message of a little over 2
    // MiB.
    const std::string value(1 << 20, 'x');
    // The ids 0 to 9 have one digit each, so this size is right for all ten updates.
    const qint64 size = VedeWebSocket::encode(VedeWebSocket::updateMessage("0", value)).size();
    for (int i = 0; i < 10; ++i)
        big.sendUpdate(std::to_string(i), value);
    big.sendUpdate(std::string("small"), std::string("v"));
    // Rounds down to the number of whole updates that fit beside the page request. With a bound of
    // 8 MiB, for instance, that would be three, because four slightly exceed it.
    const int kept = static_cast<int>((VedeWebSocket::kMaxPendingBytes - projectStart.size()) / size);
    // If none or all of them fitted, the test would not reach the bound it is about.
    QVERIFY(kept > 0 && kept < 10);
    // The page request, the large updates that fitted and the small one sent last.
    QTRY_COMPARE(second.texts.size(), 1 + kept + 1);
    QCOMPARE(second.texts.first(), projectStart);
    QCOMPARE(second.texts[kept], VedeWebSocket::encode(VedeWebSocket::updateMessage(std::to_string(kept - 1), value)));
    QCOMPARE(second.texts.last(), VedeWebSocket::encode(VedeWebSocket::updateMessage("small", "v")));
    // Gives a message that should have been dropped the time to show up before the count is taken
    // again.
    QTest::qWait(200);
    QCOMPARE(second.texts.size(), 1 + kept + 1);
    TaskUtil::await(big.dispose());
}

// Just a text message holding a JSON object reaches the player's callback; other payloads are
// dropped without closing the link.
void VedeWebSocketTest::inboundDecoding_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("delivered");

    const QByteArray object = R"({"protocol":"vede_api_v1","updates":[{"LinkID":"5","Value":"on","text":"é"}]})";
    QTest::newRow("object") << object << false << true;
    QTest::newRow("object as binary") << object << true << false;
    QTest::newRow("hello") << QByteArray("hello") << false << false;
    QTest::newRow("array") << QByteArray(R"([{"LinkID":"5"}])") << false << false;
    QTest::newRow("string") << QByteArray(R"("x")") << false << false;
    QTest::newRow("truncated") << QByteArray(R"({"a":)") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    // 5,000 open brackets, with matching ends, are well-formed JSON, so it is the depth that is
    // refused.
    QTest::newRow("nested too deep")
        << QByteArray("{\"a\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}") << false << false;
    // As many brackets within a string are no nesting. The escaped quote just before the closing
    // one makes sure that the depth count does not take it for the end of the string.
    QTest::newRow("brackets inside strings are text")
        << QByteArray("{\"a\":\"" + QByteArray(5000, '[') + "\\\"\"}") << false << true;
    QTest::newRow("a megabyte") << QByteArray("{\"big\":\"" + QByteArray(1 << 20, 'x') + "\"}") << false << true;
}

void VedeWebSocketTest::inboundDecoding()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, binary);
    QFETCH(bool, delivered);

    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    QList<Json> received;
    // Records the message first and then fails, so the row also shows that an exception from the
    // player's code leaves the link open.
    link.setMessageCallback([&](const Json& message) {
        received.append(message);
        throw std::runtime_error("the player's handler failed"); // must not reach the socket
    });
    link.connect();
    // The link can be open a moment before the server has handed over its socket, so both are
    // awaited.
    QTRY_VERIFY(link.isOpen() && controller.current);

    if (binary)
        controller.current->sendBinaryMessage(payload);
    else
        controller.current->sendTextMessage(QString::fromUtf8(payload));
    // Messages on one connection keep their order. Once the sentinel has arrived the payload has
    // been dealt with, so a dropped payload is proven without waiting for a timeout.
    controller.current->sendTextMessage(QStringLiteral(R"({"sentinel":1})"));

    QTRY_VERIFY(!received.isEmpty() && received.last() == Json::parse(R"({"sentinel":1})"));
    QCOMPARE(received.size(), delivered ? 2 : 1);
    if (delivered)
        QCOMPARE(received.first(), JsonTestUtil::parse(payload));
    // A refused payload must not cost the connection: still the first one, with no disconnect.
    QVERIFY(link.isOpen());
    QCOMPARE(controller.connections, 1);
    QCOMPARE(controller.disconnections, 0);
    TaskUtil::await(link.dispose());
}

// Here Qt's server socket sends, and it splits long messages into several frames, so it is the
// assembled message that exceeds the bound. The next test covers a single large frame.
void VedeWebSocketTest::oversizedMessageIsRefused()
{
    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    int delivered = 0;
    link.setMessageCallback([&](const Json&) { ++delivered; });
    link.connect();
    QTRY_VERIFY(link.isOpen() && controller.current);
    const QByteArray huge = "{\"big\":\"" + QByteArray(VedeWebSocket::kMaxIncomingMessageBytes + 1024, 'x') + "\"}";
    controller.current->sendTextMessage(QString::fromLatin1(huge));
    // The link refuses it by closing, and the usual reconnect follows.
    QTRY_COMPARE_WITH_TIMEOUT(controller.disconnections, 1, 10000);
    // The second connection follows after the 200 ms delay of quick().
    QTRY_COMPARE(controller.connections, 2);
    QCOMPARE(delivered, 0);
    TaskUtil::await(link.dispose());
}

void VedeWebSocketTest::oversizedFrameClosesTheConnection()
{
    // One text frame just over the bound, and a normal update right behind
    // it on the same connection. The frame's length alone ends the
    // connection with close code 1009 (message too big), so the update
    // behind it is lost with it; the reconnect that follows brings the link
    // back, and the same update sent on the new connection arrives.
    QProcess peer;
    // Stays 0 unless the helper reads a port.
    int port = 0;
    startPythonPeer(peer, {QStringLiteral("oversized"), QString::number(VedeWebSocket::kMaxIncomingMessageBytes + 1024)},
                    port);
    // A failed check inside the helper left just the helper, so the test has to stop by itself.
    if (QTest::currentTestFailed())
        return;

    VedeWebSocket link(QStringLiteral("127.0.0.1"), port, quick());
    QList<Json> received;
    int attempts = 0;
    link.setMessageCallback([&](const Json& message) { received.append(message); });
    link.setAttemptCallback([&] { ++attempts; });
    link.connect();
    // The one message that arrives has to be the update from the second connection; the long limit
    // leaves time for the large transfer and the reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 15000);
    QCOMPARE(received.first(), Json::parse(R"({"protocol":"vede_api_v1","updates":[{"LinkID":"7","Value":"ü\"x"}]})"));
    // One attempt for the connection that was cut off and one for its replacement.
    QCOMPARE(attempts, 2);
    QVERIFY(link.isOpen());
    QTest::qWait(200);
    QCOMPARE(received.size(), 1);
    TaskUtil::await(link.dispose());
    QVERIFY(peer.waitForFinished(10000));
    // The peer's own report shows the close code it received, and that its update on the new
    // connection went out after that.
    QCOMPARE(outputLines(peer), (QList<QByteArray>{"CLOSED 1009", "SENT"}));
}

void VedeWebSocketTest::reconnectsAfterServerClose()
{
    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    QList<qint64> attemptsAt;
    QElapsedTimer clock;
    clock.start();
    link.setAttemptCallback([&] { attemptsAt << clock.elapsed(); });
    link.connect();
    QTRY_VERIFY(link.isOpen() && controller.current);

    // Taken before close(), so the measured gap covers at least the whole reconnect delay.
    const qint64 closedAt = clock.elapsed();
    controller.current->close();
    QTRY_COMPARE(controller.connections, 2);
    QTRY_VERIFY(link.isOpen());
    QCOMPARE(attemptsAt.size(), 2);
    // The delay is 200 ms; 10 ms are allowed for inexact timers.
    QVERIFY2(attemptsAt[1] - closedAt >= 190, qPrintable(QString::number(attemptsAt[1] - closedAt)));

    // The error and the end of one connection led to a single new attempt.
    QTest::qWait(600);
    // Three reconnect delays have passed, so a second timer started by the same loss would have
    // shown itself.
    QCOMPARE(attemptsAt.size(), 2);
    QCOMPARE(controller.connections, 2);
    TaskUtil::await(link.dispose());
}

void VedeWebSocketTest::retriesWhileControllerDown()
{
    VedeWebSocket::Timing timing;
    timing.reconnectDelay = 100ms;
    // Connections are refused at once on this port, so the pace of the attempts is set by the
    // delay of 100 ms.
    VedeWebSocket link(QStringLiteral("127.0.0.1"), closedPort(), timing);
    int attempts = 0;
    link.setAttemptCallback([&] {
        ++attempts;
        link.requestPageStates("project_start", std::vector<std::string>{}); // lost, never sent
    });
    link.connect();
    QTRY_VERIFY(attempts >= 4);

    // An unusable port is retried the same way instead of failing for good.
    VedeWebSocket unusable(QStringLiteral("127.0.0.1"), 70000, timing);
    int unusableAttempts = 0;
    unusable.setAttemptCallback([&] { ++unusableAttempts; });
    unusable.connect();
    QTRY_VERIFY(unusableAttempts >= 3);

    TaskUtil::await(link.dispose());
    TaskUtil::await(unusable.dispose());
    // Four delays later the count must be unchanged: dispose() also ends a retry that was still
    // pending.
    const int settled = attempts;
    QTest::qWait(400);
    QCOMPARE(attempts, settled);
}

// A controller that is down for long: the log gets the first failed
// attempt, one line per interval with the number held back, and a line with
// the count when the link is back; the next drop is written at once.
void VedeWebSocketTest::anOutageWritesAFewLines()
{
    // Accepts and hangs up at once (the handshake fails) until `up`, then
    // hands its connections to a real WebSocket server.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    // This server does not listen itself; it upgrades the sockets that the listener passes to it.
    // That way the port stays the same while the controller goes down and comes back.
    QWebSocketServer controller(QStringLiteral("controller"), QWebSocketServer::NonSecureMode);
    QList<QWebSocket*> accepted;
    QObject::connect(&controller, &QWebSocketServer::newConnection, &controller,
                     [&] { accepted << controller.nextPendingConnection(); });
    bool up = false;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            if (up) {
                controller.handleConnection(socket);
            } else {
                // abort() drops the connection without an answer to the upgrade request. The
                // socket is released later, from the event loop.
                socket->abort();
                socket->deleteLater();
            }
        }
    });

    VedeWebSocket::Timing timing;
    // Retries every 10 ms against one log line every 500 ms: dozens of failures can fall between
    // two lines.
    timing.reconnectDelay = 10ms;
    timing.failureLogInterval = 500ms;
    LogCapture log(QStringLiteral("[WS]"));
    // Picks the lines about failures. "[WS] connected to" does not match, since "connection" and
    // "connected" part ways after "connect".
    const auto failureLines = [&] {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.startsWith("[WS] error") || line.startsWith("[WS] connection"))
                lines << line;
        return lines;
    };
    VedeWebSocket link(QStringLiteral("127.0.0.1"), listener.serverPort(), timing);
    int attempts = 0;
    link.setAttemptCallback([&] { ++attempts; });
    QElapsedTimer clock;
    clock.start();
    link.connect();

    // Past two intervals, many attempts, a few lines.
    QTRY_VERIFY_WITH_TIMEOUT(attempts >= 40 && clock.elapsed() > 1100, 20000);
    const qint64 elapsed = clock.elapsed();
    const int failedAttempts = attempts;
    const QStringList lines = failureLines();
    // One line for the first failure, one for each full interval and one to spare: after 1,100 ms
    // that allows two to four lines.
    QVERIFY2(lines.size() >= 2 && lines.size() <= 2 + elapsed / 500, qPrintable(lines.join('\n')));
    // At least 40 attempts were made, and the lines must stay below a quarter of their number.
    QVERIFY2(lines.size() * 4 < failedAttempts, qPrintable(QString::number(failedAttempts)));
    // The first failure is written at once, so it has nothing held back to report.
    QVERIFY2(!lines.first().contains("more failed attempts"), qPrintable(lines.first()));
    QVERIFY2(lines.at(1).contains("more failed attempts since the last line"), qPrintable(lines.at(1)));

    // Back: one line with the count.
    up = true;
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 20000);
    QStringList back;
    for (const QString& line : log.lines())
        if (line.startsWith("[WS] connected to"))
            back << line;
    QCOMPARE(back.size(), 1);
    QVERIFY2(back.first().contains(QRegularExpression(" after \\d+ failed attempts$")), qPrintable(back.first()));
    // Counted from the end, the third word of "after 57 failed attempts" is the number. It may
    // exceed the count taken above, because attempts went on failing until the listener changed
    // over.
    QVERIFY(back.first().section(' ', -3, -3).toInt() >= failedAttempts);

    // The next drop is the first line of a new outage.
    log.clear();
    // The link may report itself open before the server has handed out the socket that is closed
    // below.
    QTRY_VERIFY(!accepted.isEmpty());
    // Set before the close, so that the reconnect which follows fails again.
    up = false;
    accepted.constLast()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!failureLines().isEmpty(), 20000);
    // The successful connection must have reset the count; otherwise this line would still speak
    // of held-back attempts.
    QVERIFY2(!failureLines().first().contains("more failed attempts"), qPrintable(failureLines().first()));
    TaskUtil::await(link.dispose());
    qDeleteAll(accepted);
}

void VedeWebSocketTest::disposeStopsEverything()
{
    QtController controller;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port(), quick());
    link.connect();
    QTRY_VERIFY(link.isOpen());

    TaskUtil::await(link.dispose());
    QVERIFY(link.isDisposed());
    QTRY_COMPARE(controller.disconnections, 1);
    // Sent on a disposed link, this must be dropped and must not start a connection.
    link.sendUpdate(QStringLiteral("1"), QStringLiteral("2"));
    QTest::qWait(500); // more than the reconnect delay
    QCOMPARE(controller.connections, 1);
    QVERIFY(controller.texts.isEmpty());

    // Disposing again, or a link that never connected, completes at once.
    TaskUtil::await(link.dispose());
    // Has had no connect() call, so its dispose() has nothing to close and must still complete.
    VedeWebSocket idle(QStringLiteral("127.0.0.1"), controller.port());
    TaskUtil::await(idle.dispose());

    // connect() after dispose() brings the link back.
    link.connect();
    QTRY_VERIFY(link.isOpen());
    // The second connection of the test, made by the same object with its address unchanged.
    QCOMPARE(controller.connections, 2);
    TaskUtil::await(link.dispose());
}

void VedeWebSocketTest::disposeAndDestroyMidHandshake()
{
    // A listener that accepts TCP but never answers the upgrade request.
    QTcpServer mute;
    // The system completes the TCP connection, but the test does not read from it, so the
    // handshake stays pending.
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));

    // Held by pointer so that the link can be destroyed in the middle of its work.
    auto link = std::make_unique<VedeWebSocket>(QStringLiteral("127.0.0.1"), mute.serverPort(), quick());
    int attempts = 0;
    link->setAttemptCallback([&] {
        ++attempts;
        link->sendUpdate(std::string("1"), std::string("1"));
    });
    link->connect();
    QVERIFY(mute.waitForNewConnection(5000));
    // The task is kept and not awaited yet: the link is to disappear while its close is still
    // under way.
    auto disposing = link->dispose();
    link.reset(); // the close outlives the link
    // Has to complete although its link is gone, so it must not depend on the destroyed object.
    TaskUtil::await(std::move(disposing));

    auto dropped = std::make_unique<VedeWebSocket>(QStringLiteral("127.0.0.1"), mute.serverPort(), quick());
    dropped->connect();
    QVERIFY(mute.waitForNewConnection(5000));
    dropped.reset(); // no dispose at all
    // Longer than the reconnect delay of 200 ms, so a timer left behind by either link would have
    // fired.
    QTest::qWait(300);
    // Counts the first link, whose callback uses the link itself; a late attempt would reach a
    // destroyed object.
    QCOMPARE(attempts, 1);

    // Disposing from inside the message callback, mid-signal.
    QtController controller;
    VedeWebSocket link2(QStringLiteral("127.0.0.1"), controller.port(), quick());
    // The returned task is destroyed at the end of the callback, and the disposal must go on
    // without it. The link is also still busy delivering the message at that moment.
    link2.setMessageCallback([&](const Json&) { auto task = link2.dispose(); });
    link2.connect();
    QTRY_VERIFY(controller.current);
    controller.current->sendTextMessage(QStringLiteral("{}"));
    QTRY_VERIFY(link2.isDisposed());
    QTRY_COMPARE(controller.disconnections, 1);
}

void VedeWebSocketTest::silentPeerIsDroppedAfterPongTimeout()
{
    VedeWebSocket::Timing timing;
    timing.reconnectDelay = 100ms;
    // Short values, so that a lost peer is noticed after about 400 ms.
    timing.pingInterval = 100ms;
    timing.pongTimeout = 300ms;

    SilentController silent;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), silent.port(), timing);
    link.connect();
    QTRY_VERIFY(link.isOpen());
    QTRY_COMPARE(silent.disconnections, 1);
    // First ping after 100 ms, then 300 ms without a pong.
    QVERIFY2(silent.silentFor >= 350, qPrintable(QString::number(silent.silentFor)));
    QTRY_COMPARE(silent.connections, 2);
    QTRY_VERIFY(link.isOpen());
    TaskUtil::await(link.dispose());

    // A listener that never answers the opening handshake is given up
    // after the same timeout, and tried again.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    VedeWebSocket waiting(QStringLiteral("127.0.0.1"), mute.serverPort(), timing);
    int attempts = 0;
    waiting.setAttemptCallback([&] { ++attempts; });
    waiting.connect();
    // Each round takes about 300 ms of waiting and 100 ms of delay, so the third attempt is due
    // after roughly 800 ms.
    QTRY_VERIFY_WITH_TIMEOUT(attempts >= 3, 5000);
    QVERIFY(!waiting.isOpen());
    TaskUtil::await(waiting.dispose());

    // A peer that answers pings keeps the same connection.
    QtController answering;
    VedeWebSocket kept(QStringLiteral("127.0.0.1"), answering.port(), timing);
    kept.connect();
    QTRY_VERIFY(kept.isOpen());
    // Three times the 400 ms after which an unanswered ping ends the connection.
    QTest::qWait(1200);
    QVERIFY(kept.isOpen());
    QCOMPARE(answering.connections, 1);
    TaskUtil::await(kept.dispose());
}

void VedeWebSocketTest::keepAliveCanBeTurnedOff()
{
    VedeWebSocket::Timing on;
    on.reconnectDelay = 100ms;
    on.pingInterval = 100ms;
    on.pongTimeout = 600ms;
    // Differs from the other timing in the ping interval alone, so whatever differs in behaviour
    // comes from the keep-alive.
    VedeWebSocket::Timing off = on;
    off.pingInterval = 0ms;
    QVERIFY(on.keepAlive());
    QVERIFY(!off.keepAlive());

    // A controller that never answers a ping keeps its connection, far
    // beyond the point where the keep-alive would have cut it off.
    SilentController silent;
    VedeWebSocket link(QStringLiteral("127.0.0.1"), silent.port(), off);
    link.connect();
    QTRY_VERIFY(link.isOpen());
    // With the keep-alive, this peer would be given up after 100 + 600 = 700 ms.
    QTest::qWait(1200);
    QVERIFY(link.isOpen());
    QCOMPARE(silent.connections, 1);
    QCOMPARE(silent.disconnections, 0);

    // Turned on on the open link, the keep-alive gives the peer up; turned
    // off again while the next connection is open, it keeps that one.
    link.setTiming(on);
    QTRY_COMPARE(silent.disconnections, 1);
    QTRY_VERIFY(silent.connections == 2 && link.isOpen());
    // Comes right after the reopening, well before the 700 ms of the new connection are over. The
    // wait below passes that point.
    link.setTiming(off);
    QTest::qWait(1200);
    QVERIFY(link.isOpen());
    QCOMPARE(silent.connections, 2);
    QCOMPARE(silent.disconnections, 1);
    TaskUtil::await(link.dispose());

    // A controller that takes longer to accept than the pong timeout: with
    // the keep-alive every attempt is cut short, without it the first one
    // gets through.
    SilentController slow(1500ms);
    VedeWebSocket bounded(QStringLiteral("127.0.0.1"), slow.port(), on);
    bounded.connect();
    // An attempt ends after 600 ms and the next follows 100 ms later, so the third connection
    // comes before even the first answer is due at 1,500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(slow.connections >= 3, 10000);
    QVERIFY(!bounded.isOpen());
    TaskUtil::await(bounded.dispose());

    // A fresh controller, so that its count of connections starts at zero.
    SilentController slowToo(1500ms);
    VedeWebSocket patient(QStringLiteral("127.0.0.1"), slowToo.port(), off);
    int attempts = 0;
    patient.setAttemptCallback([&] { ++attempts; });
    patient.connect();
    QTRY_VERIFY_WITH_TIMEOUT(patient.isOpen(), 5000);
    // Opened on the first attempt: without the keep-alive, the handshake is not bound by the pong
    // timeout either.
    QCOMPARE(attempts, 1);
    QCOMPARE(slowToo.connections, 1);
    TaskUtil::await(patient.dispose());
}

void VedeWebSocketTest::pythonController()
{
    QProcess peer;
    int port = 0;
    startPythonPeer(peer, {QStringLiteral("3")}, port);
    // The helper's checks return from the helper alone, so its failure is looked up here.
    if (QTest::currentTestFailed())
        return;

    VedeWebSocket link(QStringLiteral("127.0.0.1"), port, quick());
    QList<Json> received;
    link.setMessageCallback([&](const Json& message) { received.append(message); });
    link.connect();
    // All three are handed over during the handshake.
    link.sendUpdate(QStringLiteral("12"), QStringLiteral("1"));
    link.requestPageStates(QString::fromUtf8("Seite ü"), {QStringLiteral("a\"b"), QString::fromUtf8("\x7f\u2028")});
    link.sendUpdate(QString::fromUtf8("\t"), QString::fromUtf8("😀"));

    // The peer's message carries a non-ASCII letter and an escaped quote, so decoding is tested
    // against an encoder other than Qt's.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(received.first(), Json::parse(R"({"protocol":"vede_api_v1","updates":[{"LinkID":"7","Value":"ü\"x"}]})"));
    TaskUtil::await(link.dispose());
    // The peer has to end by itself once the link is closed; after that its output is complete.
    QVERIFY(peer.waitForFinished(10000));

    const QList<QByteArray> frames = outputLines(peer);
    // The peer prints what it received in hexadecimal, so control characters and UTF-8 bytes
    // cannot upset the line format. The order is that of the three calls above, which were queued
    // during the handshake.
    const QList<QByteArray> expected{
        "TEXT " + kUpdate12.toHex(),
        "TEXT " + QByteArray(R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"Seite ü",)"
                             R"("link_ids":["a\"b",")" "\x7f\u2028" R"("]})").toHex(),
        "TEXT " + QByteArray(R"({"protocol":"vede_api_v1","action":"update","link_id":"\t","value":"😀",)"
                             R"("updates":[{"LinkID":"\t","Value":"😀"}]})").toHex(),
    };
    QCOMPARE(frames, expected);
}

#endif // Q_MOC_RUN

// Supplies the QCoreApplication whose event loop the sockets, timers and processes need.
QTEST_GUILESS_MAIN(VedeWebSocketTest)
#include "vede_websocket_test.moc"
