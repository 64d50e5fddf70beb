// Runs the built controller simulator and talks to it as players do: real
// WebSocket clients on 127.0.0.1 and lines written to its standard input.

#include <memory>

#include <QProcess>
#include <QTcpServer>
#include <QWebSocket>
#include <QTest>

#include "support/simulator_process.h"

namespace {

// A player's end of the connection.
class Player {
public:
    // Connects the signal before opening, so a message sent right after the handshake is not
    // missed. The wait runs the event loop, which the socket needs to connect, and gives up after
    // 10 seconds with false.
    bool open(const QUrl& url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received.append(text); });
        socket.open(url);
        QElapsedTimer clock;
        clock.start();
        while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 10000)
            QTest::qWait(10);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // Waits for the next message and removes it.
    QString next()
    {
        // Messages come out in order of arrival. After 10 seconds without one the result is a null
        // string, so a comparison fails instead of hanging. Many tests rely on this order: a wrong
        // extra reply shows up as the next message.
        QElapsedTimer clock;
        clock.start();
        while (received.isEmpty() && clock.elapsed() < 10000)
            QTest::qWait(10);
        return received.isEmpty() ? QString() : received.takeFirst();
    }

    QWebSocket socket;
    // Messages not yet taken by next(), oldest first.
    QStringList received;
};

// Carries the same change in both forms, as link_id/value and as a one-entry list; the simulator
// is expected to echo it once. The arguments go into the JSON unescaped, so they must not hold
// quotes or backslashes.
QString update(const QString& linkId, const QString& value)
{
    return QStringLiteral(R"({"protocol":"vede_api_v1","action":"update","link_id":"%1","value":"%2",)"
                          R"("updates":[{"LinkID":"%1","Value":"%2"}]})")
        .arg(linkId, value);
}

// `linkIds` is the inside of a JSON array, quotes included, such as "7","9" with their quotes; an
// empty string asks for nothing.
QString request(const QString& linkIds)
{
    return QStringLiteral(R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"p1",)"
                          R"("link_ids":[%1]})")
        .arg(linkIds);
}

// Builds the exact text expected from the simulator. Tests compare it as a string, so key order
// and spacing count too.
QString feedback(const QString& records)
{
    return QStringLiteral(R"({"protocol":"vede_api_v1","updates":[%1]})").arg(records);
}

} // namespace

// Each test starts its own simulator, so no test builds on values another one stored. Functions
// ending in _data supply the rows for the test of the same name.
class ControllerSimTest : public QObject {
    Q_OBJECT

private slots:
    void echoesUpdates_data();
    void echoesUpdates();
    void answersPageStatesFromMemory();
    void noEchoStillRemembers();
    void typedLinesReachEveryPlayer_data();
    void typedLinesReachEveryPlayer();
    void badLinesChangeNothing_data();
    void badLinesChangeNothing();
    void survivesBadFrames();
    void logsEveryMessage();
    void endOfInput();
};

void ControllerSimTest::echoesUpdates_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("echo");
    QTest::newRow("player update") << update(QStringLiteral("7"), QStringLiteral("1"))
                                   << feedback(R"({"LinkID":"7","Value":"1"})");
    // Numbers come back as strings: id 12 as "12", value 2.5 as "2.5".
    QTest::newRow("numbers, single form")
        << R"({"protocol":"vede_api_v1","action":"update","link_id":12,"value":2.5})"
        << feedback(R"({"LinkID":"12","Value":"2.5"})");
    // Blanks around the id are trimmed, while the value must come back unchanged, escaped quotes
    // included.
    QTest::newRow("LinkID with blanks, non-ASCII value")
        << R"({"protocol":"vede_api_v1","action":"update","updates":[{"LinkID":" 3 ","Value":"Grüße \"x\""}]})"
        << feedback(R"({"LinkID":"3","Value":"Grüße \"x\""})");
    // Of five records two survive: 5 is no object, the next has an empty id and "c" has no value.
    // "a" is accepted with a lower-case "value" key, and its 0 becomes "0".
    QTest::newRow("list keeps order, skips records without id or value")
        << R"({"protocol":"vede_api_v1","action":"update","updates":[{"LinkID":"b","Value":"1"},5,)"
           R"({"LinkID":"","Value":"x"},{"LinkID":"c"},{"LinkID":"a","value":0}]})"
        << feedback(R"({"LinkID":"b","Value":"1"},{"LinkID":"a","Value":"0"})");
}

void ControllerSimTest::echoesUpdates()
{
    QFETCH(QString, sent);
    QFETCH(QString, echo);
    Simulator sim;
    QVERIFY(sim.start());
    Player player;
    QVERIFY(player.open(sim.url()));
    player.socket.sendTextMessage(sent);
    QCOMPARE(player.next(), echo);
}

void ControllerSimTest::answersPageStatesFromMemory()
{
    Simulator sim;
    QVERIFY(sim.start());
    Player player;
    QVERIFY(player.open(sim.url()));
    player.socket.sendTextMessage(update(QStringLiteral("7"), QStringLiteral("1")));
    player.socket.sendTextMessage(update(QStringLiteral("9"), QStringLiteral("x")));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"7","Value":"1"})"));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"9","Value":"x"})"));

    // In the requested order, once each; unknown ones are left out.
    player.socket.sendTextMessage(request(R"("9","unknown"," 7 ",7,"9")"));
    // " 7 " and the number 7 both mean id 7, and the second "9" is a repeat, so five entries give
    // two records.
    QCOMPARE(player.next(), feedback(R"({"LinkID":"9","Value":"x"},{"LinkID":"7","Value":"1"})"));

    // Values typed by the user are remembered with all their keys; later
    // updates overwrite only the keys they carry.
    sim.type("12 text=Hello");
    QCOMPARE(player.next(), feedback(R"({"LinkID":"12","text":"Hello"})"));
    player.socket.sendTextMessage(update(QStringLiteral("12"), QStringLiteral("5")));
    // The echo holds just the keys that were sent; the remembered text is not added to it.
    QCOMPARE(player.next(), feedback(R"({"LinkID":"12","Value":"5"})"));

    // Nothing known: no answer, so the next message answers the next request.
    player.socket.sendTextMessage(request(R"("unknown")"));
    player.socket.sendTextMessage(request(QString()));
    player.socket.sendTextMessage(request(R"("12")"));
    // Both keys are now in one record, in the order they were first set. Had either request before
    // this one been answered, that reply would have come first.
    QCOMPARE(player.next(), feedback(R"({"LinkID":"12","text":"Hello","Value":"5"})"));

    // Another player sees the same memory.
    Player other;
    QVERIFY(other.open(sim.url()));
    other.socket.sendTextMessage(request(R"("7")"));
    QCOMPARE(other.next(), feedback(R"({"LinkID":"7","Value":"1"})"));
    // The answer goes to the player who asked, not to the others.
    QVERIFY(player.received.isEmpty());
}

void ControllerSimTest::noEchoStillRemembers()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--no-echo")}));
    Player player;
    QVERIFY(player.open(sim.url()));
    // Both messages use one connection, so the update reaches the simulator before the request
    // that looks it up.
    player.socket.sendTextMessage(update(QStringLiteral("7"), QStringLiteral("1")));
    player.socket.sendTextMessage(request(R"("7")"));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"7","Value":"1"})"));
}

void ControllerSimTest::typedLinesReachEveryPlayer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("record");
    QTest::newRow("ID=VALUE") << QByteArray("7=1") << R"({"LinkID":"7","Value":"1"})";
    QTest::newRow("ID KEY=VALUE") << QByteArray("12 text=Hello") << R"({"LinkID":"12","text":"Hello"})";
    // Spaces and tabs both separate pairs, and blanks at the ends are ignored. The leading 5=2 is
    // short for the key Value; other keys keep their case and order.
    QTest::newRow("quoted, several keys, blanks around")
        << QByteArray("  5=2\ttext=\"Hello world\"  State=1 ")
        << R"({"LinkID":"5","Value":"2","text":"Hello world","State":"1"})";
    QTest::newRow("escapes in quotes") << QByteArray(R"(6="a \"q\" \\ b")")
                                       << R"({"LinkID":"6","Value":"a \"q\" \\ b"})";
    // A bare and a quoted empty value are both accepted and stored as empty strings.
    QTest::newRow("empty values") << QByteArray(R"(8= text="")") << R"({"LinkID":"8","Value":"","text":""})";
    QTest::newRow("UTF-8") << QByteArray("9 text=Привет") << R"({"LinkID":"9","text":"Привет"})";
}

void ControllerSimTest::typedLinesReachEveryPlayer()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, record);
    Simulator sim;
    QVERIFY(sim.start());
    // Two players, to show that a typed line goes to all connections and not just one.
    Player first;
    Player second;
    QVERIFY(first.open(sim.url()));
    QVERIFY(second.open(sim.url()));
    sim.type(line);
    QCOMPARE(first.next(), feedback(record));
    QCOMPARE(second.next(), feedback(record));

    sim.type("list");
    // Output arrives asynchronously, so the check is repeated until the record shows up on a line
    // of its own.
    QTRY_VERIFY(sim.out.contains(record.toUtf8() + '\n'));
}

void ControllerSimTest::badLinesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no value") << QByteArray("7");
    QTest::newRow("key without value") << QByteArray("7 text");
    QTest::newRow("no id") << QByteArray("=1");
    // The blank ends the id, which leaves "=1" as a pair without a key.
    QTest::newRow("blank before =") << QByteArray("7 =1");
    QTest::newRow("unterminated quote") << QByteArray("7 text=\"Hello");
    QTest::newRow("text after closing quote") << QByteArray("7 text=\"a\"b");
    QTest::newRow("quote inside bare value") << QByteArray("7=a\"b");
    QTest::newRow("quoted key") << QByteArray("7 \"text\"=1");
    // 7=1 already sets Value, so the second pair names the same key again.
    QTest::newRow("key twice") << QByteArray("7=1 Value=2");
    QTest::newRow("reserved key") << QByteArray("7 LinkID=8");
    // A line counts as a whole: text=a must not be stored when a later part is wrong.
    QTest::newRow("good pair then bad") << QByteArray("7 text=a oops");
}

void ControllerSimTest::badLinesChangeNothing()
{
    QFETCH(QByteArray, line);
    Simulator sim;
    QVERIFY(sim.start());
    Player player;
    QVERIFY(player.open(sim.url()));
    // Gives id 7 a known value first, so that a partly applied bad line would show as a change to
    // it.
    sim.type("7=old");
    QCOMPARE(player.next(), feedback(R"({"LinkID":"7","Value":"old"})"));

    sim.type(line);
    QTRY_VERIFY(sim.err.contains("error: "));
    // The line was handled: a following good line arrives as the next message.
    sim.type("sentinel=1");
    QCOMPARE(player.next(), feedback(R"({"LinkID":"sentinel","Value":"1"})"));
    // Besides 7, this asks for ids a misread line could have created, such as 8 from "LinkID=8" or
    // an empty one from "=1". Only 7 may be known, with its old value and no added key.
    player.socket.sendTextMessage(request(R"("7","8","=1","")"));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"7","Value":"old"})"));
    QCOMPARE(sim.process.state(), QProcess::Running);
}

void ControllerSimTest::survivesBadFrames()
{
    Simulator sim;
    QVERIFY(sim.start());
    Player player;
    QVERIFY(player.open(sim.url()));

    // 100000 nested arrays would exhaust the call stack of a parser that recurses once per level.
    // The second text hides 20000 levels inside an otherwise valid update, so the nesting sits
    // where a value is expected.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray deepValue = R"({"protocol":"vede_api_v1","action":"update","updates":[{"LinkID":"d","Value":)"
                                 + QByteArray(20000, '[') + QByteArray(20000, ']') + "}]}";
    // A valid update, but in a binary frame: it must be neither echoed nor stored.
    player.socket.sendBinaryMessage(update(QStringLiteral("7"), QStringLiteral("1")).toUtf8());
    const QList<QByteArray> texts{
        "hello", "", "[1,2]", "\"text\"", "{", deep, deepValue,
        R"({"protocol":"other","action":"update","link_id":"7","value":"1"})",
        R"({"action":"update","link_id":"7","value":"1"})",
        R"({"protocol":"vede_api_v1","action":"update","updates":"7"})",
        R"({"protocol":"vede_api_v1","action":"update","link_id":{"a":1},"value":"1"})",
        R"({"protocol":"vede_api_v1","action":"update","link_id":"7","value":null})",
        R"({"protocol":"vede_api_v1","action":"request_page_states","link_ids":"7"})",
        R"({"protocol":"vede_api_v1","action":"other","link_id":"7","value":"1"})",
    };
    for (const QByteArray& text : texts)
        player.socket.sendTextMessage(QString::fromUtf8(text));
    // Messages are handled in order, so if this echo arrives first, none of the frames before it
    // was answered.
    player.socket.sendTextMessage(update(QStringLiteral("ok"), QStringLiteral("1")));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"ok","Value":"1"})"));
    // Asks whether a bad frame was stored without an echo. If 7 or d were known, that answer would
    // arrive before the one for "ok".
    player.socket.sendTextMessage(request(R"("7","d")"));
    player.socket.sendTextMessage(request(R"("ok")"));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"ok","Value":"1"})"));

    // A message above the size bound ends that connection only.
    Player greedy;
    QVERIFY(greedy.open(sim.url()));
    // 17 MiB of blanks, one byte each in UTF-8.
    greedy.socket.sendTextMessage(QString(17 * 1024 * 1024, QLatin1Char(' ')));
    // Sending that much takes time, so the wait is longer than the usual five seconds of QTRY
    // checks.
    QTRY_COMPARE_WITH_TIMEOUT(greedy.socket.state(), QAbstractSocket::UnconnectedState, 20000);
    player.socket.sendTextMessage(request(R"("ok")"));
    QCOMPARE(player.next(), feedback(R"({"LinkID":"ok","Value":"1"})"));
    QCOMPARE(sim.process.state(), QProcess::Running);
}

void ControllerSimTest::logsEveryMessage()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--log")}));
    Player player;
    QVERIFY(player.open(sim.url()));
    const QString sent = update(QStringLiteral("7"), QStringLiteral("1"));
    player.socket.sendTextMessage(sent);
    const QString echo = player.next();
    QCOMPARE(echo, feedback(R"({"LinkID":"7","Value":"1"})"));
    // Not JSON, so it gets no reply and appears in the log alone.
    player.socket.sendTextMessage(QStringLiteral("two\nlines"));
    sim.type("8=2");
    QCOMPARE(player.next(), feedback(R"({"LinkID":"8","Value":"2"})"));

    // Waits for the newest message first; the lines of the first exchange were written before it,
    // so the next two checks need no waiting. "<- " marks received messages and "-> " sent ones.
    QTRY_VERIFY(sim.out.contains("-> " + feedback(R"({"LinkID":"8","Value":"2"})").toUtf8() + '\n'));
    QVERIFY(sim.out.contains("\n<- " + sent.toUtf8() + '\n'));
    QVERIFY(sim.out.contains("\n-> " + echo.toUtf8() + '\n'));
    // One line per message, even when the message holds a line break.
    QVERIFY(sim.out.contains("\n<- two\\nlines\n"));
}

void ControllerSimTest::endOfInput()
{
    {
        // Without --exit-on-eof the server outlives its input.
        Simulator sim;
        QVERIFY(sim.start());
        sim.process.closeWriteChannel();
        // Gives the simulator time to notice the end of its input before a player connects.
        QTest::qWait(200);
        Player player;
        QVERIFY(player.open(sim.url()));
        player.socket.sendTextMessage(update(QStringLiteral("7"), QStringLiteral("1")));
        QCOMPARE(player.next(), feedback(R"({"LinkID":"7","Value":"1"})"));
    }
    {
        Simulator sim;
        QVERIFY(sim.start({QStringLiteral("--exit-on-eof")}));
        // Written straight to the process, to control exactly which bytes end the input.
        sim.process.write("7=1\nlist");  // the last line needs no line break
        sim.process.closeWriteChannel();
        QVERIFY(sim.process.waitForFinished(10000));
        QCOMPARE(sim.process.exitCode(), 0);
        // Picks up output still waiting in the process object after the exit, so the check below
        // sees the result of the final "list".
        sim.out += sim.process.readAllStandardOutput();
        QVERIFY(sim.out.contains(R"({"LinkID":"7","Value":"1"})" "\n"));
    }
    {
        Simulator sim;
        QVERIFY(sim.start());
        // Here the input stays open: the command alone has to end the program, with exit code 0.
        sim.type("quit");
        QVERIFY(sim.process.waitForFinished(10000));
        QCOMPARE(sim.process.exitCode(), 0);
    }
}

// Runs the tests with a QCoreApplication: the sockets and processes get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(ControllerSimTest)
#include "controller_sim_test.moc"
