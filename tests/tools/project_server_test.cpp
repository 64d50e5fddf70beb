// The integrator's project server, run as the real program on its default
// port in this test's own network, with players on real sockets: the list a
// player gets when it connects, when it asks and when the folder changes,
// and what a misbehaving peer can and cannot do to it.
//
// The server runs with a settle time of two seconds, not its default one,
// so that the slowly written file below (a piece every tenth of a second)
// stays far from looking finished on a busy machine.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_util.h"

namespace {

using TestUtil::randomBytes;

const QString kTool = QStringLiteral(KRO_BINARY_DIR "/tools/project_server/project_server");
constexpr quint16 kPort = 7889;
// Changes are announced after the settle time and an MD5; this is ample.
constexpr int kChangeTimeoutMs = 30000;
const QByteArray kUpdate = R"({"type":"update"})" "\n";
// A name that needs escaping in JSON and is not ASCII.
const QString kOddName = QString::fromUtf8("Caf\xC3\xA9 \"1\".vede");

QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A list line as "name<TAB>md5" entries in its order; a line that is no
// project list gives one entry saying so, which matches no expectation.
QStringList entriesOf(const QByteArray& line)
{
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    if (message.value("type") != QLatin1String("projects") || !message.value("projects").isArray())
        return {QStringLiteral("no project list: ") + QString::fromUtf8(line)};
    QStringList entries;
    for (const QJsonValue& project : message.value("projects").toArray())
        entries << project.toObject().value("project").toString() + QLatin1Char('\t')
                       + project.toObject().value("md5").toString();
    return entries;
}

// A player: connects at once and collects the lines the server sends.
class Player {
public:
    Player()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            _pending += socket.readAll();
            for (qsizetype end; (end = _pending.indexOf('\n')) >= 0;) {
                lines << _pending.left(end + 1);
                _pending.remove(0, end + 1);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, kPort);
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& data)
    {
        socket.write(data);
        socket.flush();
    }
    QStringList last() const { return lines.isEmpty() ? QStringList{} : entriesOf(lines.last()); }

    QTcpSocket socket;
    QList<QByteArray> lines; // each with its line feed

private:
    QByteArray _pending;
};

} // namespace

class ProjectServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void listOnConnect();
    void updateIsAnswered_data();
    void updateIsAnswered();
    void ignoredLinesKeepTheConnection();
    void overLongLineClosesThatConnectionOnly_data();
    void overLongLineClosesThatConnectionOnly();
    void manyPlayersAtOnce();
    void replacedFileReachesEveryPlayer_data();
    void replacedFileReachesEveryPlayer();
    void slowlyWrittenFileAnnouncedWhenComplete();
    void unchangedContentIsNotAnnouncedRemovalIs();
    void takenPortExitsWith3();
    void wrongCommandLinesExitWith2_data();
    void wrongCommandLinesExitWith2();

private:
    QString path(const QString& name) const { return _folder.filePath(name); }
    // Writes under a name the server ignores, then renames into place: the
    // way the README tells integrators to deliver a file.
    void placeByRename(const QString& name, const QByteArray& data, const QDateTime& modified = {});
    // What the list should hold now, in the server's order.
    QStringList expected() const;
    // Waits for the first list of every player.
    bool greeted(const std::vector<Player*>& players);

    QTemporaryDir _folder;
    QProcess _server;
    QByteArray _log;
    QMap<QString, QByteArray> _projects; // the project files in the folder and their contents
};

void ProjectServerTest::initTestCase()
{
    QVERIFY(_folder.isValid());
    const std::pair<QString, QByteArray> projects[] = {
        // More than one piece of the server's reads.
        {"Demo.vede", randomBytes(3 * 1024 * 1024 + 123, 1)},
        {"Upper.EKRO", "ekro bundle"},
        {"mixed.TpxProj", R"({"pages":[]})"},
        {kOddName, "odd"},
    };
    for (const auto& [name, data] : projects) {
        TestUtil::writeFile(path(name), data);
        _projects.insert(name, data);
    }
    // Not projects: other extensions, a folder named like a project, and
    // projects in a subfolder.
    TestUtil::writeFile(path("readme.txt"), "read me");
    TestUtil::writeFile(path("notes.vede.txt"), "notes");
    TestUtil::writeFile(path("sub/Inner.vede"), "inner");
    QVERIFY(QDir(_folder.path()).mkdir("Folder.ekro"));

    connect(&_server, &QProcess::readyReadStandardError, this, [this] { _log += _server.readAllStandardError(); });
    _server.start(kTool, {_folder.path(), "--settle", "2"});
    QVERIFY(_server.waitForStarted(10000));
    QTRY_VERIFY2_WITH_TIMEOUT(_log.contains("listening on 0.0.0.0:7889"), _log.constData(), 10000);
}

void ProjectServerTest::cleanupTestCase()
{
    _server.terminate();
    if (!_server.waitForFinished(10000)) {
        _server.kill();
        _server.waitForFinished();
    }
}

void ProjectServerTest::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo("server log:\n%s", _log.constData());
    // Whatever a test sent, the server is still there.
    QCOMPARE(_server.state(), QProcess::Running);
}

void ProjectServerTest::placeByRename(const QString& name, const QByteArray& data, const QDateTime& modified)
{
    const QString temporary = path(name + ".part");
    TestUtil::writeFile(temporary, data);
    if (modified.isValid()) {
        QFile file(temporary);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path(name)).constData()), 0);
    _projects.insert(name, data);
}

QStringList ProjectServerTest::expected() const
{
    QStringList entries;
    for (auto it = _projects.begin(); it != _projects.end(); ++it)
        entries << it.key() + QLatin1Char('\t') + QString::fromLatin1(md5Hex(it.value()));
    return entries;
}

bool ProjectServerTest::greeted(const std::vector<Player*>& players)
{
    return QTest::qWaitFor(
        [&players] {
            return std::all_of(players.begin(), players.end(), [](Player* player) { return !player->lines.isEmpty(); });
        },
        kChangeTimeoutMs);
}

void ProjectServerTest::listOnConnect()
{
    Player player;
    QVERIFY(greeted({&player}));
    // Byte for byte: the player reads this line as it is written here.
    // Sorted by character codes, so upper case first.
    QByteArray line = R"({"type":"projects","projects":[)";
    line += R"({"project":"Caf)" "\xC3\xA9" R"( \"1\".vede","md5":")" + md5Hex("odd") + R"("},)";
    line += R"({"project":"Demo.vede","md5":")" + md5Hex(_projects["Demo.vede"]) + R"("},)";
    line += R"({"project":"Upper.EKRO","md5":")" + md5Hex("ekro bundle") + R"("},)";
    line += R"({"project":"mixed.TpxProj","md5":")" + md5Hex(R"({"pages":[]})") + R"("}]})" "\n";
    QCOMPARE(player.lines.first(), line);
    QCOMPARE(player.last(), expected());
}

void ProjectServerTest::updateIsAnswered_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::newRow("one line") << QByteArrayList{kUpdate};
    QTest::newRow("carriage return before the line feed") << QByteArrayList{R"({"type":"update"})" "\r\n"};
    QTest::newRow("blanks around") << QByteArrayList{R"(  { "type" : "update" }  )" "\n"};
    QTest::newRow("further members") << QByteArrayList{R"({"id":7,"type":"update","more":[1]})" "\n"};
    QTest::newRow("in three pieces") << QByteArrayList{R"({"ty)", R"(pe":"upd)", "ate\"}\n"};
    QTest::newRow("after a blank line") << QByteArrayList{"\n" + kUpdate};
}

void ProjectServerTest::updateIsAnswered()
{
    QFETCH(QByteArrayList, pieces);
    Player player;
    QVERIFY(greeted({&player}));
    for (const QByteArray& piece : pieces) {
        player.send(piece);
        // Let each piece arrive on its own where the network allows.
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(player.lines.size(), 2, 10000);
    QCOMPARE(player.lines[1], player.lines[0]);
}

void ProjectServerTest::ignoredLinesKeepTheConnection()
{
    const QByteArray ignored[] = {
        "garbage",
        "[1,2,3]",
        R"("update")",
        R"({"type":"projects","projects":[]})",
        R"({"type":1})",
        R"({"type":"UPDATE"})",
        R"({"Type":"update"})",
        R"({"type":"update")",
        QByteArray("\x00\xFF\xFE\x01", 4),
        "{\"type\":\"upd\xFF" "ate\"}",
        QByteArray(5000, '[') + QByteArray(5000, ']'),
        QByteArray(60000, '{'),
    };
    Player player;
    QVERIFY(greeted({&player}));
    // Each ignored line is followed by an update request, whose answer shows
    // the connection is still served.
    int lists = 1;
    for (const QByteArray& line : ignored) {
        player.send(line + '\n' + kUpdate);
        ++lists;
        QTRY_VERIFY2_WITH_TIMEOUT(player.lines.size() >= lists || !player.connected(),
                                  qPrintable(QString::fromLatin1(line.left(40).toHex())), 10000);
        QVERIFY2(player.connected(), qPrintable(QString::fromLatin1(line.left(40).toHex())));
    }
    // A change is announced after everything sent before it, so when it has
    // arrived, any list sent for an ignored line would have too.
    placeByRename("Marker.vede", "marker");
    QTRY_COMPARE_WITH_TIMEOUT(player.last(), expected(), kChangeTimeoutMs);
    QCOMPARE(player.lines.size(), lists + 1);
}

void ProjectServerTest::overLongLineClosesThatConnectionOnly_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("closed");
    QTest::newRow("64 KiB line") << QByteArray(64 * 1024, 'x') + '\n' << false;
    QTest::newRow("one byte more") << QByteArray(64 * 1024 + 1, 'x') + '\n' << true;
    QTest::newRow("no line end") << QByteArray(300 * 1024, 'x') << true;
    QTest::newRow("after a good line") << kUpdate + QByteArray(100 * 1024, '{') << true;
}

void ProjectServerTest::overLongLineClosesThatConnectionOnly()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, closed);
    Player bystander;
    Player sender;
    QVERIFY(greeted({&bystander, &sender}));
    sender.send(sent);
    if (closed) {
        QTRY_VERIFY_WITH_TIMEOUT(!sender.connected(), 10000);
    } else {
        sender.send(kUpdate);
        QTRY_COMPARE_WITH_TIMEOUT(sender.lines.size(), 2, 10000);
        QVERIFY(sender.connected());
    }
    bystander.send(kUpdate);
    QTRY_COMPARE_WITH_TIMEOUT(bystander.lines.size(), 2, 10000);
    QVERIFY(bystander.connected());
}

void ProjectServerTest::manyPlayersAtOnce()
{
    // One player stops in the middle of a line; the others are served
    // meanwhile, and so is it once its line is complete.
    Player halfway;
    QVERIFY(greeted({&halfway}));
    halfway.send(R"({"type":)");
    std::vector<std::unique_ptr<Player>> players(100);
    std::vector<Player*> all;
    for (auto& player : players) {
        player = std::make_unique<Player>();
        all.push_back(player.get());
    }
    QVERIFY(greeted(all));
    for (Player* player : all)
        QCOMPARE(player->last(), expected());
    halfway.send("\"update\"}\n");
    QTRY_COMPARE_WITH_TIMEOUT(halfway.lines.size(), 2, 10000);
}

void ProjectServerTest::replacedFileReachesEveryPlayer_data()
{
    QTest::addColumn<bool>("sameSizeAndTime");
    QTest::newRow("another size") << false;
    // As `cp -p` leaves it: only the contents tell the versions apart.
    QTest::newRow("same size and modification time") << true;
}

void ProjectServerTest::replacedFileReachesEveryPlayer()
{
    QFETCH(bool, sameSizeAndTime);
    Player first;
    Player second;
    QVERIFY(greeted({&first, &second}));
    const QByteArray before = _projects["Demo.vede"];
    const QByteArray after = randomBytes(sameSizeAndTime ? before.size() : before.size() / 2, sameSizeAndTime ? 2 : 3);
    QVERIFY(after != before);
    const QDateTime modified = QFileInfo(path("Demo.vede")).lastModified();
    placeByRename("Demo.vede", after, sameSizeAndTime ? modified : QDateTime());
    if (sameSizeAndTime)
        QCOMPARE(QFileInfo(path("Demo.vede")).lastModified(), modified);
    for (Player* player : {&first, &second}) {
        QTRY_COMPARE_WITH_TIMEOUT(player->last(), expected(), kChangeTimeoutMs);
        // The project never left the list while it was replaced.
        for (const QByteArray& line : player->lines) {
            const QStringList entries = entriesOf(line);
            QVERIFY2(entries.contains(QString::fromLatin1("Demo.vede\t" + md5Hex(before)))
                         || entries.contains(QString::fromLatin1("Demo.vede\t" + md5Hex(after))),
                     line.constData());
        }
    }
}

void ProjectServerTest::slowlyWrittenFileAnnouncedWhenComplete()
{
    Player player;
    QVERIFY(greeted({&player}));
    const QByteArray data = randomBytes(10 * 64 * 1024, 4);
    QFile file(path("Slow.vede"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (qsizetype at = 0; at < data.size(); at += 64 * 1024) {
        QVERIFY(file.write(data.mid(at, 64 * 1024)) > 0);
        QVERIFY(file.flush());
        QTest::qWait(100);
    }
    file.close();
    _projects.insert("Slow.vede", data);
    QTRY_COMPARE_WITH_TIMEOUT(player.last(), expected(), kChangeTimeoutMs);
    // No list ever named the file with another MD5.
    for (const QByteArray& line : player.lines) {
        for (const QString& entry : entriesOf(line)) {
            if (entry.startsWith("Slow.vede\t"))
                QCOMPARE(entry, QString::fromLatin1("Slow.vede\t" + md5Hex(data)));
        }
    }
}

void ProjectServerTest::unchangedContentIsNotAnnouncedRemovalIs()
{
    Player player;
    QVERIFY(greeted({&player}));
    // A new modification time makes the server read the file again, and the
    // same MD5 is no change of the list.
    const int hashed = _log.count("Upper.EKRO: md5 ");
    {
        QFile file(path("Upper.EKRO"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QFileInfo(file).lastModified().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QTRY_COMPARE_WITH_TIMEOUT(_log.count("Upper.EKRO: md5 "), hashed + 1, kChangeTimeoutMs);
    QVERIFY(QFile::remove(path("Upper.EKRO")));
    _projects.remove("Upper.EKRO");
    QTRY_COMPARE_WITH_TIMEOUT(player.last(), expected(), kChangeTimeoutMs);
    // The removal's list follows anything sent for the new time.
    QCOMPARE(player.lines.size(), 2);
}

void ProjectServerTest::takenPortExitsWith3()
{
    const TestUtil::ProcessResult second = TestUtil::run(kTool, {_folder.path()}, {}, 20000);
    QCOMPARE(second.exitCode, 3);
    QVERIFY2(second.err.contains("[project_server] cannot listen on 0.0.0.0:7889: "), second.err.constData());
}

void ProjectServerTest::wrongCommandLinesExitWith2_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString folder = _folder.path();
    QTest::newRow("no folder") << QStringList{};
    QTest::newRow("two folders") << QStringList{folder, folder};
    QTest::newRow("missing folder") << QStringList{path("nothing here")};
    QTest::newRow("a file") << QStringList{path("readme.txt")};
    QTest::newRow("port 0") << QStringList{folder, "--port", "0"};
    QTest::newRow("port 65536") << QStringList{folder, "--port", "65536"};
    QTest::newRow("port no number") << QStringList{folder, "--port", "http"};
    QTest::newRow("address no address") << QStringList{folder, "--listen", "panel-server"};
    QTest::newRow("settle 0") << QStringList{folder, "--settle", "0"};
    QTest::newRow("unknown option") << QStringList{folder, "--watch"};
}

void ProjectServerTest::wrongCommandLinesExitWith2()
{
    QFETCH(QStringList, arguments);
    const TestUtil::ProcessResult result = TestUtil::run(kTool, arguments, {}, 20000);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.startsWith("[project_server] "), result.err.constData());
    QVERIFY2(result.err.contains("usage: project_server FOLDER"), result.err.constData());
}

QTEST_GUILESS_MAIN(ProjectServerTest)
#include "project_server_test.moc"
