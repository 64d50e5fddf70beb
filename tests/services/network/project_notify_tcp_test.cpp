// The notice line on a real TCP connection: the line grammar, where the
// named file is looked for (the upload folder only, and no link out of it),
// files that arrive late or never, "check device", names cut anywhere
// between reads, and the bound on what a peer may leave pending. What a
// flooding peer can make the listener spend: project_notify_tcp_bounds_test.

#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>

#include "services/network/ftp_upload.h"
#include "services/network/project_notify_tcp.h"
#include "services/project/project_loader.h"
#include "services/shell/remote_project_controller.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_util.h"


class ProjectNotifyTcpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileNames_data();
    void fileNames();
    void onlyFilesDirectlyInTheUploadFolder();
    void generatedLinesGiveABareNameOrNone();

    void aNoticeOpensItsFileOnce_data();
    void aNoticeOpensItsFileOnce();
    void twoNoticesInOneSegmentOpenBothInOrder();
    void aFileThatArrivesLaterStillOpens();
    void aFileThatNeverArrivesIsLogged();
    void checkDevice();
    void withoutAHandlerTheMailboxKeepsThePath();
    void endlessTextWithoutALineEndClosesTheConnection();
    void aLinkOpensOnlyWhatLiesInTheFolder_data();
    void aLinkOpensOnlyWhatLiesInTheFolder();
    void aNameCutAtAnyByteDecodesWhole();

private:
    // Sends the chunks in turn. By default it then closes the connection, which also serves as the
    // end of a line that has none.
    void send(const QList<QByteArray>& chunks, bool close = true);
    void put(const QString& name) { TestUtil::writeFile(QDir(_upload).filePath(name), "{}"); }

    std::unique_ptr<ProjectNotifyTcp> _notify;
    QString _upload;
    QStringList _opened;
    int _checks = 0;
    // Made in initTestCase: the test library installs its own handler first.
    std::unique_ptr<LogCapture> _capture;
    LogCapture& _log() { return *_capture; }
};

void ProjectNotifyTcpTest::initTestCase()
{
    _capture = std::make_unique<LogCapture>(QStringLiteral("[TCP notify]"));
    _upload = TaskUtil::await(FtpUpload::uploadDir());
}

void ProjectNotifyTcpTest::init()
{
    _opened.clear();
    _checks = 0;
    _log().clear();
    QDir(_upload).removeRecursively();
    QVERIFY(QDir().mkpath(_upload));
    // A listener of each test's own: the limits on its log lines start
    // afresh.
    _notify = std::make_unique<ProjectNotifyTcp>();
    _notify->setOnOpenProject([this](QString path) -> QCoro::Task<> {
        _opened.append(QFileInfo(path).fileName());
        co_return;
    });
    _notify->setOnCheckDevice([this]() -> QCoro::Task<> {
        ++_checks;
        co_return;
    });
    // A short search, so a file that never arrives is given up quickly.
    _notify->setSearch(8, std::chrono::milliseconds(50));
    TaskUtil::await(_notify->start(0));
    QVERIFY(_notify->port() != 0);
}

void ProjectNotifyTcpTest::cleanup()
{
    // Searches end before their listener goes.
    QTRY_COMPARE_WITH_TIMEOUT(_notify->searchCount(), 0, 15000);
    _notify.reset();
}

void ProjectNotifyTcpTest::send(const QList<QByteArray>& chunks, bool close)
{
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, _notify->port());
    QVERIFY(peer.waitForConnected(5000));
    for (const QByteArray& chunk : chunks) {
        peer.write(chunk);
        QVERIFY(peer.waitForBytesWritten(5000));
        QTest::qWait(60); // each chunk its own segment
    }
    if (close) {
        peer.disconnectFromHost();
        QTRY_COMPARE(_notify->connectionCount(), 0);
    }
}

void ProjectNotifyTcpTest::fileNames_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name"); // empty: none
    // The carriage return is what remains of CR LF once the text is cut at the line feed.
    QTest::newRow("full notice") << "new project downloaded: Demo.vede\r" << "Demo.vede";
    QTest::newRow("any case, porject") << "NEW Porject DOWNLOADED: Demo.vede" << "Demo.vede";
    QTest::newRow("no colon") << "new project downloaded Demo.ekro" << "Demo.ekro";
    QTest::newRow("double quotes") << "new project downloaded: \"Demo.vede\"" << "Demo.vede";
    QTest::newRow("single quotes") << "new project downloaded: 'Demo.vede'" << "Demo.vede";
    // The backslash counts as a separator on every platform, so only the last part is left.
    QTest::newRow("Windows path") << "new project downloaded: C:\\Users\\x\\Demo.ekro" << "Demo.ekro";
    // After the known wording the whole rest is the name, spaces included. In the next row the
    // wording is not known and only the last word is taken.
    QTest::newRow("space in the name") << "new project downloaded: My Demo.tpxproj" << "My Demo.tpxproj";
    QTest::newRow("other wording: last word") << "the file was downloaded to My Demo.tpxproj" << "Demo.tpxproj";
    QTest::newRow("bare name") << "Demo.VEDE" << "Demo.VEDE";
    QTest::newRow("bare path") << "/tmp/x/../Demo.tpxproj" << "Demo.tpxproj";
    QTest::newRow("not a project") << "new project downloaded: readme.txt" << "";
    // Without a project extension there is no name, so half a notice does not pass for a whole
    // one.
    QTest::newRow("unfinished name") << "new project downloaded: Dem" << "";
    QTest::newRow("dots only") << "new project downloaded: .." << "";
    QTest::newRow("empty") << " \r " << "";
}

void ProjectNotifyTcpTest::fileNames()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    const std::optional<QString> parsed = ProjectNotifyTcp::parseDownloadedProjectName(line);
    // An empty string stands for "none" here. That a name which is returned is never empty is
    // checked with the generated lines.
    QCOMPARE(parsed.value_or(QString()), name);
}

void ProjectNotifyTcpTest::onlyFilesDirectlyInTheUploadFolder()
{
    put(QStringLiteral("Demo.vede"));
    QVERIFY(QDir(_upload).mkdir(QStringLiteral("Folder.vede")));
    // Lies right beside the upload folder, so "../Outside.vede" leads to a file that exists and is
    // refused all the same.
    const QString outside = QFileInfo(_upload).dir().filePath(QStringLiteral("Outside.vede"));
    TestUtil::writeFile(outside, "{}");
    using P = ProjectNotifyTcp;
    QVERIFY(P::_safeFileInUpload(_upload, QStringLiteral("Demo.vede")));
    // The drive, the folders and the quotes are dropped, and what is left is looked for in the
    // upload folder.
    QVERIFY(P::_safeFileInUpload(_upload, QStringLiteral("C:\\elsewhere\\\"Demo.vede\"")));
    QCOMPARE(P::_safeFileInUpload(_upload, QStringLiteral("../Outside.vede")), std::nullopt);
    QCOMPARE(P::_safeFileInUpload(_upload, QStringLiteral("..")), std::nullopt);
    QCOMPARE(P::_safeFileInUpload(_upload, QStringLiteral("Folder.vede")), std::nullopt);
    QCOMPARE(P::_safeFileInUpload(_upload, QStringLiteral("Missing.vede")), std::nullopt);
    QVERIFY(P::_pathIsInside(QStringLiteral("/a/b"), QStringLiteral("/a/b/c")));
    // Letter case is ignored. The next three lines mark the border: the folder is not inside
    // itself, "/a/bc" merely shares its first letters, and "/a/b/../c" is resolved to "/a/c"
    // before it is compared.
    QVERIFY(P::_pathIsInside(QStringLiteral("/a/B"), QStringLiteral("/a/b/c")));
    QVERIFY(!P::_pathIsInside(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    QVERIFY(!P::_pathIsInside(QStringLiteral("/a/b"), QStringLiteral("/a/bc")));
    QVERIFY(!P::_pathIsInside(QStringLiteral("/a/b"), QStringLiteral("/a/b/../c")));
}

// A few thousand lines made of the pieces notices are made of, and of the
// characters that could lead out of the folder: whatever comes back is a
// bare project file name.
void ProjectNotifyTcpTest::generatedLinesGiveABareNameOrNone()
{
    const QStringList pieces{"new", "project", "porject", "downloaded", ":", " ", "\t", "\r", "..", "/", "\\",
                             "\"", "'", "C:", "Demo", ".vede", ".EKRO", ".tpxproj", ".txt", "\u00e9", "\u2028",
                             QString(QChar(0)), "check device"};
    // The fixed seed yields the same 4000 lines in each run, so a failing one can be repeated.
    QRandomGenerator random(7889);
    int named = 0;
    for (int round = 0; round < 4000; ++round) {
        QString line;
        // From 1 to 12 pieces per line.
        const int count = 1 + random.bounded(12);
        for (int i = 0; i < count; ++i)
            line += pieces[random.bounded(pieces.size())];
        const std::optional<QString> name = ProjectNotifyTcp::parseDownloadedProjectName(line);
        if (!name)
            continue;
        // Counted because lines without a name are skipped: if the parser refused everything, the
        // checks in this loop would never run.
        ++named;
        QVERIFY2(!name->isEmpty() && !name->contains('/') && !name->contains('\\') && !name->contains('"')
                     && !name->contains('\'') && *name != ".." && ProjectLoader::isPlayerProjectFile(*name),
                 qPrintable(line + " -> " + *name));
        // Looked up, it can only be a file directly in the folder.
        if (const std::optional<QString> path = ProjectNotifyTcp::_safeFileInUpload(_upload, *name))
            QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(_upload).absoluteFilePath());
    }
    QVERIFY(named > 100); // the generator does make notices
}

void ProjectNotifyTcpTest::aNoticeOpensItsFileOnce_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::newRow("CR LF") << QList<QByteArray>{"new project downloaded: Demo.vede\r\n"};
    QTest::newRow("no line end") << QList<QByteArray>{"new project downloaded: Demo.vede"};
    QTest::newRow("split inside the name") << QList<QByteArray>{"new project downloaded: De", "mo.vede\r\n"};
    // CR and LF arrive apart, and the notice must still open its file once, not once for each of
    // them.
    QTest::newRow("split before the line end") << QList<QByteArray>{"Demo.vede", "\r", "\n"};
    // C3 and A9 form a single letter. Decoding each chunk by itself would spoil it, and the name
    // would match no file.
    QTest::newRow("split inside a UTF-8 letter")
        << QList<QByteArray>{"new project downloaded: D\xc3", "\xa9mo.vede\n"};
}

void ProjectNotifyTcpTest::aNoticeOpensItsFileOnce()
{
    QFETCH(QList<QByteArray>, chunks);
    // Both files exist in all rows, so what opens depends on the line alone.
    put(QStringLiteral("Demo.vede"));
    put(QString::fromUtf8("D\xc3\xa9mo.vede"));
    send(chunks);
    QTRY_COMPARE(_opened.size(), 1);
    // A second opening would come late, so the count is checked again after a pause.
    QTest::qWait(200);
    QCOMPARE(_opened.size(), 1);
    QVERIFY(_opened[0] == QLatin1String("Demo.vede") || _opened[0] == QString::fromUtf8("D\xc3\xa9mo.vede"));
}

void ProjectNotifyTcpTest::twoNoticesInOneSegmentOpenBothInOrder()
{
    put(QStringLiteral("A.vede"));
    put(QStringLiteral("B.tpxproj"));
    // One write with two lines: the server must go on after the first line end and keep the order.
    send({"new project downloaded: A.vede\nnew project downloaded: B.tpxproj\n"});
    QTRY_COMPARE(_opened, QStringList({"A.vede", "B.tpxproj"}));
}

void ProjectNotifyTcpTest::aFileThatArrivesLaterStillOpens()
{
    // Long enough that a busy machine cannot use it up before the file is
    // put; the search looks for the first time right after it logs its
    // start, on this thread, so the file is put after that first look.
    _notify->setSearch(200, std::chrono::milliseconds(50));
    send({"new project downloaded: Late.ekro\n"});
    const QString searching = QStringLiteral("[TCP notify] open \"Late.ekro\" in %1").arg(_upload);
    QTRY_VERIFY2(_log().lines().contains(searching), qPrintable(_log().lines().join('\n')));
    QVERIFY(_opened.isEmpty());
    put(QStringLiteral("Late.ekro"));
    QTRY_COMPARE(_opened, QStringList{"Late.ekro"});
}

void ProjectNotifyTcpTest::aFileThatNeverArrivesIsLogged()
{
    // Gives the log line a file to name, which shows that the folder was read.
    put(QStringLiteral("Other.vede"));
    send({"new project downloaded: Never.vede\n"});
    const QString expected = QStringLiteral("[TCP notify] file not found: \"Never.vede\" in %1; files: [Other.vede]").arg(_upload);
    // The line comes only after the search has run out, so it has to be waited for.
    QTRY_VERIFY2(_log().lines().contains(expected), qPrintable(_log().lines().join('\n')));
    QVERIFY(_opened.isEmpty());
}

void ProjectNotifyTcpTest::checkDevice()
{
    send({"Check Device\r\n"});
    QTRY_COMPARE(_checks, 1);
    send({"check device now\n", "readme.txt\n"});
    QTest::qWait(200);
    QCOMPARE(_checks, 1);
    // Each once, and nothing else about them.
    QCOMPARE(_log().lines().count(QStringLiteral("[TCP notify] unrecognized line: check device now")), 1);
    QCOMPARE(_log().lines().count(QStringLiteral("[TCP notify] unrecognized line: readme.txt")), 1);
    QVERIFY(!_log().anyStartsWith(QStringLiteral("[TCP notify] line: check device now")));
    QVERIFY(!_log().anyStartsWith(QStringLiteral("[TCP notify] line: readme.txt")));
}

void ProjectNotifyTcpTest::withoutAHandlerTheMailboxKeepsThePath()
{
    // A second server without handlers; the shared one would pass the path to its handler.
    ProjectNotifyTcp bare;
    TaskUtil::await(bare.start(0));
    put(QStringLiteral("Mail.vede"));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, bare.port());
    QVERIFY(peer.waitForConnected(5000));
    peer.write("Mail.vede\n");
    QTRY_VERIFY(!RemoteProjectController::instance().pending().isEmpty());
    // The mailbox belongs to the whole process, so its newest entry is compared, in the platform's
    // own path form.
    QCOMPARE(RemoteProjectController::instance().pending().last(),
             QDir::toNativeSeparators(QDir(_upload).filePath("Mail.vede")));
}

void ProjectNotifyTcpTest::endlessTextWithoutALineEndClosesTheConnection()
{
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, _notify->port());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_COMPARE(_notify->connectionCount(), 1);
    peer.write(QByteArray(ProjectNotifyTcp::maxLineBytes + 100, 'x'));
    QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(_notify->connectionCount(), 0);
    QVERIFY(_log().lines().contains(
        QStringLiteral("[TCP notify] connection from 127.0.0.1 closed: over %1 bytes without a line end")
            .arg(ProjectNotifyTcp::maxLineBytes)));
}

void ProjectNotifyTcpTest::aLinkOpensOnlyWhatLiesInTheFolder_data()
{
    // Where the link named in the notice leads, relative to the upload
    // folder; "@" stands for the folder above it.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a file beside it") << "Real.vede" << true;
    QTest::newRow("a file in a subfolder") << "sub/Real.vede" << true;
    QTest::newRow("out, relative") << "../Outside.vede" << false;
    QTest::newRow("out, absolute") << "@/Outside.vede" << false;
    QTest::newRow("a folder inside") << "sub" << false;
    QTest::newRow("nowhere") << "Gone.vede" << false;
}

void ProjectNotifyTcpTest::aLinkOpensOnlyWhatLiesInTheFolder()
{
    QFETCH(QString, target);
    QFETCH(bool, opens);
    const QString above = QFileInfo(_upload).absolutePath();
    TestUtil::writeFile(QDir(above).filePath(QStringLiteral("Outside.vede")), "{}");
    put(QStringLiteral("Real.vede"));
    put(QStringLiteral("sub/Real.vede"));
    QVERIFY(QFile::link(target.replace('@', above), QDir(_upload).filePath(QStringLiteral("Link.vede"))));

    send({"new project downloaded: Link.vede\n"});
    if (opens) {
        QTRY_COMPARE(_opened, QStringList{"Link.vede"});
        return;
    }
    // Looked for like a file that never arrives, and never opened.
    QTRY_VERIFY2(_log().anyStartsWith(QStringLiteral("[TCP notify] file not found: \"Link.vede\"")),
                 qPrintable(_log().lines().join('\n')));
    QCOMPARE(_opened, QStringList{});
    QCOMPARE(ProjectNotifyTcp::_safeFileInUpload(_upload, QStringLiteral("Link.vede")), std::nullopt);
}

// Letters of two, three and four bytes and a sequence broken off: however
// the notice is cut between two reads, the name is the one the whole line
// decodes to (a decoder that keeps state across reads drops the byte after
// a broken sequence at a cut).
void ProjectNotifyTcpTest::aNameCutAtAnyByteDecodesWhole()
{
    const QByteArray name = "Z\xc3\xa4l \xe2\x82\xac\xf0\x9f\x98\x80\xe2\xc3\xa9.vede";
    const QString decoded = QString::fromUtf8(name);
    put(decoded);
    const QByteArray line = "new project downloaded: " + name + "\n";
    const qsizetype first = line.indexOf(name);
    // One connection per cut, all at once (each from an address of its
    // own, as the listener takes only a few from one): the first parts, a
    // pause that lets the listener read them by themselves, then the rest.
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (qsizetype cut = first; cut < line.size(); ++cut) {
        auto peer = std::make_unique<QTcpSocket>();
        QVERIFY(peer->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(peers.size() + 1)), 0));
        peer->connectToHost(QHostAddress::LocalHost, _notify->port());
        QVERIFY(peer->waitForConnected(5000));
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        peer->write(line.left(cut));
        QVERIFY(peer->waitForBytesWritten(5000));
        peers.push_back(std::move(peer));
    }
    QTRY_COMPARE(_notify->connectionCount(), int(peers.size()));
    QTest::qWait(100);
    for (qsizetype i = 0; i < qsizetype(peers.size()); ++i) {
        peers[i]->write(line.mid(first + i));
        QVERIFY(peers[i]->waitForBytesWritten(5000));
    }
    QTRY_COMPARE(_opened.size(), int(peers.size()));
    QCOMPARE(_opened.count(decoded), int(peers.size()));
}

QTEST_GUILESS_MAIN(ProjectNotifyTcpTest)
#include "project_notify_tcp_test.moc"
