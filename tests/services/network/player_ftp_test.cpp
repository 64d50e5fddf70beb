// The player's FTP upload server against clients nobody here wrote: Python's
// ftplib through every command (passive and active), curl (upload, listing,
// resume, wrong password), lftp (a folder mirrored up, after its TLS attempt
// is refused); its start-up, and many clients at once.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "services/network/ftp_session.h"
#include "services/network/ftp_upload.h"
#include "services/network/player_ftp.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using TestUtil::randomBytes;

// Puts the upload server through real client programs and raw sockets, then compares what arrived
// on disk. Most tests share one running server and depend on the declared order: the first one
// starts it and leaves two outward links in its folder, and the later ones connect to
// listeningPort(). Tests that list the folder compare exact names, so files uploaded before them
// have to be removed again. The last test stands apart with an FtpSession on a listener of its
// own.
const QString kClient = QStringLiteral(KRO_SOURCE_DIR "/tests/services/network/ftp_client.py");

} // namespace

class PlayerFtpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aTakenPortFailsAndALaterStartMayTryAgain();
    void ftplibThroughEveryCommand_data();
    void ftplibThroughEveryCommand();
    void curlUploadsListsResumesAndIsRefusedAWrongPassword();
    void lftpMirrorsAFolderUp();
    void aPassiveConnectionFromElsewhereIsRefused();
    void manyClientsAtOnce();
    void aFinishedUploadIsHandedOn();
    void uploadRoadsGiveOneReportOrNone_data();
    void uploadRoadsGiveOneReportOrNone();
    void aSilentSessionIsClosed();

private:
    // With an empty path, or one that ends in "/", curl -T adds the local file name itself. The
    // port is read at each call, so the server must be running by then.
    QString url(const QString& path = QString(), const QString& password = PlayerFtp::password()) const
    {
        return QStringLiteral("ftp://root:%1@127.0.0.1:%2/%3").arg(password).arg(PlayerFtp::listeningPort()).arg(path);
    }
    QString _upload;
    // Holds the targets of the two links in the upload folder, so it has to live as long as the
    // tests that probe them.
    QTemporaryDir _outside;
    QStringList _projects;
    // Made in initTestCase: the test library installs its own handler first.
    std::unique_ptr<LogCapture> _capture;
    LogCapture& _log() { return *_capture; }
};

void PlayerFtpTest::initTestCase()
{
    _capture = std::make_unique<LogCapture>(QStringLiteral("[FTP]"));
    // Set before the server is started, so that no upload can finish without being recorded.
    PlayerFtp::setOnProject([this](const QString& path) { _projects.append(path); });
    _upload = FtpUpload::uploadPath();
}

void PlayerFtpTest::aTakenPortFailsAndALaterStartMayTryAgain()
{
    QTcpServer holder;
    // Holding a port the system picked makes the first start fail without relying on a fixed port
    // number being in use.
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    QVERIFY(!TaskUtil::await(PlayerFtp::start(holder.serverPort())));
    QVERIFY(!PlayerFtp::running());
    QVERIFY2(_log().anyStartsWith(QStringLiteral("[FTP] could not start on port %1: ").arg(holder.serverPort())),
             qPrintable(_log().lines().join('\n')));
    // The failure must leave nothing behind that blocks this attempt. The server stays up from
    // here on, for the tests that follow.
    QVERIFY(TaskUtil::await(PlayerFtp::start(0)));
    QVERIFY(PlayerFtp::running());
    QCOMPARE(PlayerFtp::uploadRoot(), std::optional<QString>(_upload));
    QVERIFY(TaskUtil::await(PlayerFtp::start(0))); // already running
    // The password never reaches the log.
    QVERIFY(!_log().lines().join('\n').contains(PlayerFtp::password()));
    QCOMPARE(PlayerFtp::password(), QStringLiteral("musodrin"));

    // Links that lead out of the upload folder, for the jail checks.
    TestUtil::writeFile(_outside.filePath("secret.vede"), "secret");
    // One link to a file and one to a folder. They stay in place, so the exact name lists further
    // down, from ftplib and from curl, hold only while the server hides them.
    QVERIFY(QFile::link(_outside.filePath("secret.vede"), QDir(_upload).filePath("out.vede")));
    QVERIFY(QFile::link(_outside.path(), QDir(_upload).filePath("outdir")));
}

void PlayerFtpTest::ftplibThroughEveryCommand_data()
{
    // In passive mode the client opens the data connection, in active mode the server connects
    // back to the client. The whole script is run once for each.
    QTest::addColumn<QString>("mode");
    QTest::newRow("passive") << "passive";
    QTest::newRow("active") << "active";
}

void PlayerFtpTest::ftplibThroughEveryCommand()
{
    QFETCH(QString, mode);
    QVERIFY(PlayerFtp::running());
    const TestUtil::ProcessResult run = TestUtil::runServing(
        "/usr/bin/python3", {kClient, "127.0.0.1", QString::number(PlayerFtp::listeningPort()), PlayerFtp::password(), mode},
        120000);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QHash<QString, QJsonObject> steps;
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.isEmpty()) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            steps.insert(step.value("step").toString(), step);
        }
    }
    const auto reply = [&](const char* step) { return steps.value(step).value("reply").toString(); };
    const auto value = [&](const char* step) { return steps.value(step).value("value"); };

    // Step -> the reply code it must get.
    const QList<std::pair<const char*, const char*>> expected{
        {"welcome", "220"}, {"PWD before login", "530"}, {"FEAT before login", "211"}, {"AUTH TLS", "504"},
        {"wrong password", "530"}, {"login", "230"}, {"SYST", "215"}, {"OPTS UTF8 ON", "200"}, {"NOOP", "200"},
        {"TYPE I", "200"}, {"MODE S", "200"}, {"STRU F", "200"}, {"PWD", "257 \"/\""}, {"MKD sub", "257 \"/sub\""},
        {"CWD sub", "250"}, {"XPWD", "257 \"/sub\""}, {"CDUP", "250"}, {"XMKD other", "257"}, {"XRMD other", "250"},
        {"ALLO 100", "202"}, {"HELP", "214"}, {"SITE HELP", "214"}, {"PBSZ 0", "503"}, {"PROT P", "503"},
        {"CCC", "533"}, {"XYZ", "502"}, {"EPSV", "229"}, {"PASV", "227"}, {"MODE B", "504"}, {"TYPE E", "504"},
        {"REST x", "501"}, {"RNTO nothing", "503"}, {"STOR", "226"}, {"SIZE", "213 307200"}, {"RETR", "226"},
        {"REST RETR", "226"}, {"STOR part", "226"}, {"REST STOR", "226"}, {"RETR resumed", "226"}, {"LIST", "226"},
        {"RNFR", "350"}, {"RNTO", "250"}, {"DELE", "250"}, {"RMD", "250"}, {"CWD above the root", "550"},
        {"RETR ../ escape", "550"}, {"RETR absolute", "550"}, {"SIZE link out", "550"}, {"RETR link out", "550"},
        {"CWD link out", "550"}, {"MKD drive", "550"}, {"DELE NUL", "500"}, {"PORT elsewhere", "504"},
        {"EPRT elsewhere", "504"}, {"ABOR idle", "225"}, {"QUIT", "221"}, {"long line", "500"}};
    for (const auto& [step, code] : expected) {
        QVERIFY2(steps.contains(step), step);
        QVERIFY2(reply(step).startsWith(QLatin1String(code)), qPrintable(QStringLiteral("%1: %2").arg(step, reply(step))));
    }
    QVERIFY(QRegularExpression("^213 \\d{14}$").match(reply("MDTM")).hasMatch());
    QVERIFY(value("RETR equal").toBool());
    QVERIFY(value("REST RETR equal").toBool());
    QVERIFY(value("resumed equal").toBool());
    const QStringList feat = value("FEAT").toVariant().toStringList();
    for (const char* feature : {" EPSV", " MDTM", " PASV", " REST STREAM", " SIZE", " UTF8"})
        QVERIFY2(feat.contains(QLatin1String(feature)), feature);
    // FEAT offers MLST exactly when MLST is answered.
    const bool mlstOffered =
        std::any_of(feat.cbegin(), feat.cend(), [](const QString& line) { return line.startsWith(" MLST"); });
    QCOMPARE(mlstOffered, reply("MLST").startsWith(QLatin1String("250")));
    QVERIFY2(reply("MLST").startsWith(QLatin1String("502")), qPrintable(reply("MLST")));
    QCOMPARE(feat.first(), QStringLiteral("211-Features:"));
    QCOMPARE(feat.last(), QStringLiteral("211 End"));
    // The listings show the upload folder and nothing else; links that lead
    // out are left out.
    const QStringList names = value("NLST names").toVariant().toStringList();
    QCOMPARE(names, QStringList({"Demo.vede", "sub"}));
    const QString listing = value("LIST lines").toVariant().toStringList().join('\n');
    QVERIFY2(listing.contains(QRegularExpression(R"(^-rw-r--r-- .* 307200 \w{3} [ \d]\d [ \d]\d:\d\d Demo\.vede$)",
                                                 QRegularExpression::MultilineOption)),
             qPrintable(listing));
    QCOMPARE(value("MLSD").toVariant().toList().size(), 2);
    // What stays on the disk.
    QVERIFY(QFileInfo::exists(QDir(_upload).filePath("Renamed.vede")));
    QVERIFY(!QFileInfo::exists(QDir(_upload).filePath("sub")));
    QFile::remove(QDir(_upload).filePath("Renamed.vede"));
}

void PlayerFtpTest::curlUploadsListsResumesAndIsRefusedAWrongPassword()
{
    QTemporaryDir local;
    const QByteArray content = randomBytes(2 * 1024 * 1024 + 17, 1);
    TestUtil::writeFile(local.filePath("Big.ekro"), content);
    TestUtil::ProcessResult r =
        TestUtil::runServing("curl", {"-sS", "--ftp-create-dirs", "-T", local.filePath("Big.ekro"), url("deep/er/")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(TestUtil::readFile(QDir(_upload).filePath("deep/er/Big.ekro")), content);

    // A broken-off upload resumed where the server's copy ends.
    TestUtil::writeFile(QDir(_upload).filePath("Part.ekro"), content.left(1000000));
    r = TestUtil::runServing("curl", {"-sS", "-C", "-", "-T", local.filePath("Big.ekro"), url("Part.ekro")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(TestUtil::readFile(QDir(_upload).filePath("Part.ekro")), content);

    // A download resumed from a local part.
    TestUtil::writeFile(local.filePath("down.ekro"), content.left(12345));
    r = TestUtil::runServing("curl", {"-sS", "-C", "-", "-o", local.filePath("down.ekro"), url("Part.ekro")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(TestUtil::readFile(local.filePath("down.ekro")), content);

    r = TestUtil::runServing("curl", {"-sS", "--list-only", url()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QStringList names = QString::fromUtf8(r.out).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    names.sort();
    QCOMPARE(names, QStringList({"Part.ekro", "deep"}));

    // Refused login: curl's "access denied" (67).
    r = TestUtil::runServing("curl", {"-sS", "--list-only", url(QString(), "wrong")});
    QCOMPARE(r.exitCode, 67);
    QDir(QDir(_upload).filePath("deep")).removeRecursively();
    QFile::remove(QDir(_upload).filePath("Part.ekro"));
}

void PlayerFtpTest::lftpMirrorsAFolderUp()
{
    QTemporaryDir local;
    TestUtil::writeFile(local.filePath("site/A.vede"), randomBytes(5000, 2));
    TestUtil::writeFile(local.filePath("site/more/B.tpxproj"), "{}");
    // lftp tries TLS first (its default); the refusal must lead it on.
    const QString script = QStringLiteral("set net:max-retries 1; set net:timeout 10; open -u root,%1 -p %2 127.0.0.1; "
                                          "mirror -R %3 site; bye")
                               .arg(PlayerFtp::password())
                               .arg(PlayerFtp::listeningPort())
                               .arg(local.filePath("site"));
    const TestUtil::ProcessResult r = TestUtil::runServing("lftp", {"-c", script}, 60000, {"HOME=" + local.path()});
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    QCOMPARE(TestUtil::readFile(QDir(_upload).filePath("site/A.vede")), TestUtil::readFile(local.filePath("site/A.vede")));
    QCOMPARE(TestUtil::readFile(QDir(_upload).filePath("site/more/B.tpxproj")), QByteArray("{}"));
    QDir(QDir(_upload).filePath("site")).removeRecursively();
}

// The whole 127/8 block is this machine's loopback, so a socket bound to
// 127.0.0.2 is another address of the same host: enough to play a
// stranger who races the client to its passive port.
void PlayerFtpTest::aPassiveConnectionFromElsewhereIsRefused()
{
    TestUtil::writeFile(QDir(_upload).filePath("listed.txt"), "listed");
    QTcpSocket control;
    control.connectToHost(QHostAddress("127.0.0.1"), PlayerFtp::listeningPort());
    QByteArray heard;
    // Waits up to 5 seconds for a text in everything received so far. The buffer is never cleared,
    // so a reply that came in together with an earlier one is still found.
    const auto hear = [&](const QByteArray& text) {
        return QTest::qWaitFor([&] {
            heard += control.readAll();
            return heard.contains(text);
        }, 5000);
    };
    // All three commands go out without waiting for replies. The socket holds them back until it
    // is connected.
    control.write("USER root\r\nPASS " + PlayerFtp::password().toUtf8() + "\r\nEPSV\r\n");
    QVERIFY2(hear("229 "), heard.constData());
    // The reply carries the port as in "(|||40123|)". Skipping four characters from the bracket
    // leads to the digits, and the next bar ends them. Text that is no number would give 0, which
    // is caught below.
    const qsizetype open = heard.indexOf("(|||");
    QVERIFY(open >= 0);
    const quint16 dataPort = quint16(heard.mid(open + 4, heard.indexOf('|', open + 4) - open - 4).toUInt());
    QVERIFY(dataPort != 0);

    QTcpSocket stranger;
    // Binding before connecting is what fixes the source address the server gets to see.
    QVERIFY(stranger.bind(QHostAddress("127.0.0.2"), 0));
    stranger.connectToHost(QHostAddress("127.0.0.1"), dataPort);
    // Now a transfer is waiting for its data connection, the moment at which a wrong peer could be
    // handed the listing.
    control.write("LIST\r\n");
    // The stranger is dropped unheard ...
    QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(stranger.readAll().isEmpty());
    // ... and the port still waits for the client itself.
    QTcpSocket data;
    data.connectToHost(QHostAddress("127.0.0.1"), dataPort);
    QByteArray listing;
    // The server marks the end of a listing by closing the data connection, so the text and the
    // closed state are both awaited.
    QVERIFY(QTest::qWaitFor([&] {
        listing += data.readAll();
        return data.state() == QAbstractSocket::UnconnectedState && listing.contains("listed.txt");
    }, 5000));
    QVERIFY2(hear("226 "), heard.constData());
    QFile::remove(QDir(_upload).filePath("listed.txt"));
}

void PlayerFtpTest::manyClientsAtOnce()
{
    // Forty logged-in clients sit idle while another works.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    std::vector<QByteArray> heard(40);
    const auto allHeard = [&](const char* text) {
        bool all = true;
        for (std::size_t i = 0; i < idle.size(); ++i) {
            heard[i] += idle[i]->readAll();
            all = all && heard[i].contains(text);
        }
        return all;
    };
    for (int i = 0; i < 40; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, PlayerFtp::listeningPort());
        socket->write("USER root\r\nPASS " + PlayerFtp::password().toUtf8() + "\r\n");
        idle.push_back(std::move(socket));
    }
    QTRY_VERIFY(allHeard("230 "));
    QTemporaryDir local;
    TestUtil::writeFile(local.filePath("Busy.vede"), randomBytes(100000, 3));
    const TestUtil::ProcessResult r = TestUtil::runServing("curl", {"-sS", "-T", local.filePath("Busy.vede"), url()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    for (auto& socket : idle)
        socket->write("NOOP\r\n");
    QTRY_VERIFY(allHeard("200 NOOP"));
    QFile::remove(QDir(_upload).filePath("Busy.vede"));
}

void PlayerFtpTest::aFinishedUploadIsHandedOn()
{
    _projects.clear();
    QTemporaryDir local;
    TestUtil::writeFile(local.filePath("Handed.vede"), randomBytes(50000, 4));
    TestUtil::writeFile(local.filePath("readme.txt"), "not a project");
    for (const char* name : {"Handed.vede", "readme.txt"}) {
        const TestUtil::ProcessResult r = TestUtil::runServing("curl", {"-sS", "-T", local.filePath(name), url()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const QString expected = QDir::cleanPath(QDir(_upload).filePath("Handed.vede"));
    // The server's word at the end of the transfer and the folder's are one
    // report.
    QTRY_COMPARE(_projects.size(), 1);
    QCOMPARE(QDir::cleanPath(_projects.constFirst()), expected);
    QTest::qWait(1500);
    QCOMPARE(_projects.size(), 1);
}

// What a designer tool or a person does over FTP, step by step, and the
// reports it gives: a burst gives one after its last step, a file deleted
// at once or moved into place gives none.
void PlayerFtpTest::uploadRoadsGiveOneReportOrNone_data()
{
    QTest::addColumn<QStringList>("steps"); // "STOR name", "APPE name", "DELE name", "MOVE from to", "WAIT ms"
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("STOR, then APPE twice, each under the wait")
        << QStringList{"STOR Bursts.vede", "WAIT 400", "APPE Bursts.vede", "WAIT 400", "APPE Bursts.vede"}
        << QStringList{"Bursts.vede"};
    QTest::newRow("STOR, then DELE at once") << QStringList{"STOR Deleted.vede", "DELE Deleted.vede"} << QStringList{};
    QTest::newRow("STOR under a temporary name, then moved to a project name")
        << QStringList{"STOR moved.tmp", "MOVE moved.tmp Moved.ekro"} << QStringList{};
    QTest::newRow("a project moved over another")
        << QStringList{"STOR Target.vede", "WAIT 1500", "STOR other.tmp", "MOVE other.tmp Target.vede"}
        << QStringList{"Target.vede"};
}

void PlayerFtpTest::uploadRoadsGiveOneReportOrNone()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, reported);
    // One ftplib session runs the steps, so the pauses are the row's own.
    const QString script = QStringLiteral(R"(
import ftplib, io, sys, time
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=20)
ftp.login("root", sys.argv[2])
part = bytes(range(256)) * 160
for step in sys.argv[3:]:
    words = step.split(" ")
    if words[0] in ("STOR", "APPE"):
        ftp.storbinary(step, io.BytesIO(part))
    elif words[0] == "DELE":
        ftp.delete(words[1])
    elif words[0] == "MOVE":
        ftp.rename(words[1], words[2])
    else:
        time.sleep(int(words[1]) / 1000)
ftp.quit()
)");
    _projects.clear();
    const TestUtil::ProcessResult r = TestUtil::runServing(
        "python3", QStringList{"-c", script, QString::number(PlayerFtp::listeningPort()), PlayerFtp::password()} + steps);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Longer than a report takes after the last change.
    QTest::qWait(2000);
    QStringList names;
    for (const QString& path : std::as_const(_projects))
        names.append(QFileInfo(path).fileName());
    QCOMPARE(names, reported);
}

// A session of its own with a short idle limit: activity keeps it, silence
// ends it with 421.
void PlayerFtpTest::aSilentSessionIsClosed()
{
    QTemporaryDir root;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    FtpSession::Settings settings;
    settings.password = QStringLiteral("pw");
    // Far above the 200 ms between commands, so a busy machine that holds
    // the test back for a while still sends the next command in time.
    settings.idleLimit = std::chrono::milliseconds(1500);
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        new FtpSession(server.nextPendingConnection(), NotifyingPhysicalFileOperations(root.path()), settings, &server);
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QByteArray heard;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(200);
        client.write("NOOP\r\n");
    }
    const qint64 lastActivity = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    heard += client.readAll();
    QVERIFY2(heard.contains("421 "), heard.constData());
    QVERIFY(clock.elapsed() - lastActivity >= 1400);
    QCOMPARE(heard.count("530 "), 4); // not logged in, but heard
}

QTEST_GUILESS_MAIN(PlayerFtpTest)
#include "player_ftp_test.moc"
