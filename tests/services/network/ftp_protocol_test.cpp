// The FTP server's pure part: command lines, reply forms, addresses of
// PORT/EPRT/PASV/EPSV, listing lines and times (UTC whatever the zone), and
// the file layer's jail.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include "services/network/ftp_file_operations.h"
#include "services/network/ftp_protocol.h"
#include "support/test_util.h"

// Each slot hands fixed input to the FTP parsers, formatters or the file layer and compares the
// result with a literal, with no server or socket in between. Table-driven slots take their rows
// from the slot of the same name ending in _data, where an empty expected text stands for a
// refusal. The jail and link tests build real temporary folders, because links can only be judged
// on a disk. The last test throws pseudo-random lines at the same functions and checks rules
// instead of exact results.
class FtpProtocolTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first, then runs the slot without that ending once for
    // each row, so the two names must keep matching.
    void commandLines_data();
    void commandLines();
    void linesCutAnywhereComeWhole_data();
    void linesCutAnywhereComeWhole();
    void replies();
    void addresses_data();
    void addresses();
    void listingsAreInUtc();
    void jail_data();
    void jail();
    void linksOutOfTheRootAreRefused();
    void generatedLinesNeverCrashTheParsers();
};

void FtpProtocolTest::commandLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("verb"); // empty: refused
    QTest::addColumn<QString>("argument");
    QTest::newRow("verb only") << QByteArray("noop") << "NOOP" << "";
    QTest::newRow("blanks kept in the argument") << QByteArray("STOR My Demo.vede") << "STOR" << "My Demo.vede";
    QTest::newRow("UTF-8 name") << QByteArray("RETR D\xc3\xa9mo.vede") << "RETR" << QString::fromUtf8("D\xc3\xa9mo.vede");
    QTest::newRow("empty") << QByteArray("") << "" << "";
    // The length 8 is given because a constructor reading up to the terminator would stop at the
    // NUL and test a plain "DELE a".
    QTest::newRow("NUL") << QByteArray("DELE a\0b", 8) << "" << "";
}

void FtpProtocolTest::commandLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, verb);
    QFETCH(QString, argument);
    const auto command = FtpProtocol::parse(line);
    // Checked before the fields: a row with an empty verb passes only when parse gives nothing,
    // not when it gives an empty command.
    QCOMPARE(command.has_value(), !verb.isEmpty());
    if (command) {
        QCOMPARE(command->verb, verb);
        QCOMPARE(command->argument, argument);
    }
}

void FtpProtocolTest::linesCutAnywhereComeWhole_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("tooLong"); // after the lines
    QTest::newRow("two-byte characters") << QStringLiteral("MKD Küche Straße\r\n").toUtf8()
                                         << QList<QByteArray>{QStringLiteral("MKD Küche Straße").toUtf8()} << false;
    // The bare CR LF comes out as an empty line, while "PW" has no line end yet and must stay
    // unreported.
    QTest::newRow("several, LF or CR LF") << QByteArray("NOOP\r\nRETR D\xc3\xa9mo\nSTOR a b\r\n\r\nPW")
                                          << QList<QByteArray>{"NOOP", "RETR D\xc3\xa9mo", "STOR a b", ""} << false;
    QTest::newRow("four-byte character") << QByteArray("MKD \xf0\x9f\x8e\xb5\r\n")
                                         << QList<QByteArray>{"MKD \xf0\x9f\x8e\xb5"} << false;
    // The bound is met with the CR LF counted. Cut just before the LF, maxLineBytes - 1 bytes are
    // waiting, and the splitter must not call that too long yet.
    QTest::newRow("at the bound") << QByteArray(FtpProtocol::maxLineBytes - 2, 'A') + "\r\nNOOP\r\n"
                                  << QList<QByteArray>{QByteArray(FtpProtocol::maxLineBytes - 2, 'A'), "NOOP"} << false;
    // With its single LF this line also takes maxLineBytes in all, yet it is refused: the longest
    // content is maxLineBytes - 2, whichever line end follows. The NOOP before it must still be
    // delivered.
    QTest::newRow("one past the bound") << QByteArray("NOOP\n") + QByteArray(FtpProtocol::maxLineBytes - 1, 'A') + "\n"
                                        << QList<QByteArray>{"NOOP"} << true;
    // Refused with no line end in sight, so a peer cannot make the splitter wait and collect
    // forever.
    QTest::newRow("no line end") << QByteArray(FtpProtocol::maxLineBytes + 1, 'A') << QList<QByteArray>{} << true;
}

// Fed in two pieces cut at every byte, and byte by byte: the same whole
// lines every time, so none is decoded from a part.
void FtpProtocolTest::linesCutAnywhereComeWhole()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, tooLong);
    // Each call starts a fresh splitter, so no bytes carry over between ways. It returns its
    // findings instead of checking them, since QCOMPARE leaves the function it stands in with a
    // plain return.
    const auto feed = [&](const QList<QByteArrayView>& pieces) {
        FtpProtocol::LineSplitter splitter;
        QList<QByteArray> got;
        bool refused = false;
        for (const QByteArrayView piece : pieces) {
            splitter.append(piece.data(), piece.size());
            QByteArrayView line;
            FtpProtocol::LineSplitter::Next next;
            // Drains all whole lines after each piece, as one piece may complete several. The
            // value that ends the loop tells whether more bytes are wanted or the line is too
            // long.
            while ((next = splitter.next(&line)) == FtpProtocol::LineSplitter::Next::Line)
                got.append(line.toByteArray());
            if (next == FtpProtocol::LineSplitter::Next::TooLong) {
                refused = true;
                break;
            }
        }
        return std::make_pair(got, refused);
    };
    QList<QList<QByteArrayView>> ways;
    // The cut runs from 0 to the size inclusive, so an empty first or last piece is tried too: the
    // 10 bytes of the four-byte character row give 11 ways, plus the byte by byte one.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        ways.append({QByteArrayView(stream).first(cut), QByteArrayView(stream).sliced(cut)});
    QList<QByteArrayView> bytes;
    for (qsizetype i = 0; i < stream.size(); ++i)
        bytes.append(QByteArrayView(stream).sliced(i, 1));
    ways.append(bytes);
    for (const QList<QByteArrayView>& way : ways) {
        const auto [got, refused] = feed(way);
        QCOMPARE(got, lines);
        QCOMPARE(refused, tooLong);
    }
}

void FtpProtocolTest::replies()
{
    QCOMPARE(FtpProtocol::reply(200, QStringLiteral("ok")), QByteArray("200 ok\r\n"));
    // Middle lines are indented, so none reads as the last.
    QCOMPARE(FtpProtocol::reply(211, QStringList{"Features:", "211 trick", "SIZE", "End"}),
             QByteArray("211-Features:\r\n 211 trick\r\n SIZE\r\n211 End\r\n"));
    // A name with a line break cannot end a reply early.
    QCOMPARE(FtpProtocol::reply(550, QStringLiteral("bad\r\n226 fake")), QByteArray("550 bad  226 fake\r\n"));
    // A quote inside the path is doubled, so a client can tell it from the closing one.
    QCOMPARE(FtpProtocol::quotedPath(QStringLiteral("/a\"b")), QStringLiteral("\"/a\"\"b\""));
}

void FtpProtocolTest::addresses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<int>("port");
    // The last two numbers are the high and low byte of the port: 7 * 256 + 208 = 2000.
    QTest::newRow("PORT") << "PORT" << "127,0,0,1,7,208" << "127.0.0.1" << 2000;
    QTest::newRow("PORT blanks") << "PORT" << " 10,1,2,3,0,21 " << "10.1.2.3" << 21;
    QTest::newRow("PORT short") << "PORT" << "127,0,0,1,7" << "" << 0;
    QTest::newRow("PORT 256") << "PORT" << "127,0,0,256,7,208" << "" << 0;
    QTest::newRow("PORT zero port") << "PORT" << "127,0,0,1,0,0" << "" << 0;
    QTest::newRow("EPRT IPv4") << "EPRT" << "|1|127.0.0.1|2000|" << "127.0.0.1" << 2000;
    QTest::newRow("EPRT IPv6") << "EPRT" << "|2|::1|2001|" << "::1" << 2001;
    // The first character of the argument sets the delimiter; it need not be a bar.
    QTest::newRow("EPRT other delimiter") << "EPRT" << "!1!127.0.0.1!2000!" << "127.0.0.1" << 2000;
    // Family 2 means IPv6, so an IPv4 address under it is refused rather than accepted by its
    // looks.
    QTest::newRow("EPRT wrong family") << "EPRT" << "|2|127.0.0.1|2000|" << "" << 0;
    // Kept in 16 bits without a range check, 70000 would turn into port 4464.
    QTest::newRow("EPRT big port") << "EPRT" << "|1|127.0.0.1|70000|" << "" << 0;
}

void FtpProtocolTest::addresses()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(QString, address);
    QFETCH(int, port);
    const auto parsed = kind == "PORT" ? FtpProtocol::parsePort(argument) : FtpProtocol::parseEprt(argument);
    QCOMPARE(parsed.has_value(), !address.isEmpty());
    if (parsed) {
        QCOMPARE(parsed->address, QHostAddress(address));
        QCOMPARE(int(parsed->port), port);
    }
    QCOMPARE(FtpProtocol::passiveText(QHostAddress("192.168.0.5"), 2000),
             QStringLiteral("Entering Passive Mode (192,168,0,5,7,208)"));
    // Only the port is named; the client reuses the address of its control connection.
    QCOMPARE(FtpProtocol::extendedPassiveText(2000), QStringLiteral("Entering Extended Passive Mode (|||2000|)"));
}

void FtpProtocolTest::listingsAreInUtc()
{
    // The same instant in two zones gives the same texts.
    const QDateTime instant(QDate(2026, 3, 4), QTime(23, 30, 5), Qt::UTC);
    // At nine hours east the instant reads 08:30:05 on March 5, so a formatter that forgot to
    // convert would get both day and hour wrong. The local time depends on the machine and may
    // equal UTC.
    for (const QDateTime& time : {instant, instant.toTimeZone(QTimeZone(9 * 3600)), instant.toLocalTime()}) {
        const FtpProtocol::Entry file{QStringLiteral("Demo.vede"), false, 1234, time};
        QCOMPARE(FtpProtocol::timeValue(time), QStringLiteral("20260304233005"));
        QCOMPARE(FtpProtocol::factsLine(file), QStringLiteral("type=file;size=1234;modify=20260304233005; Demo.vede"));
        // The second argument is the "now" that decides the form: three days on, the line shows
        // the time of day; a year on, it shows the year instead.
        const QString recent = FtpProtocol::listLine(file, instant.addDays(3));
        QVERIFY2(recent.startsWith("-rw-r--r-- 1 owner group") && recent.endsWith(" Mar  4 23:30 Demo.vede"),
                 qPrintable(recent));
        const QString old = FtpProtocol::listLine(file, instant.addYears(1));
        QVERIFY2(old.endsWith(" Mar  4  2026 Demo.vede"), qPrintable(old));
    }
    const FtpProtocol::Entry folder{QStringLiteral("sub"), true, 0, instant};
    // A folder's facts carry no size.
    QCOMPARE(FtpProtocol::factsLine(folder), QStringLiteral("type=dir;modify=20260304233005; sub"));
    QVERIFY(FtpProtocol::listLine(folder, instant).startsWith("drwxr-xr-x"));
}

void FtpProtocolTest::jail_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("root") << "/" << "/" << "/";
    QTest::newRow("relative") << "/sub" << "Demo.vede" << "/sub/Demo.vede";
    // Accepted, because it names etc/passwd below the served root, not the system's file.
    QTest::newRow("absolute is from the root") << "/sub" << "/etc/passwd" << "/etc/passwd";
    QTest::newRow("dot dot inside") << "/sub" << "../Demo.vede" << "/Demo.vede";
    QTest::newRow("dot dot above") << "/" << "../etc/passwd" << "";
    // From /sub/a the three steps up reach /sub, then /, then above it. The path is refused, not
    // clamped to the root.
    QTest::newRow("deep escape") << "/sub" << "a/../../../x" << "";
    QTest::newRow("backslashes") << "/" << "sub\\..\\Demo.vede" << "/Demo.vede";
    QTest::newRow("backslash escape") << "/" << "..\\x" << "";
    QTest::newRow("drive letter") << "/" << "C:\\Windows" << "";
    QTest::newRow("NUL") << "/" << QString("a") + QChar(0) + "b" << "";
    QTest::newRow("dots and slashes") << "/" << ".//./sub//" << "/sub";
}

void FtpProtocolTest::jail()
{
    QFETCH(QString, current);
    QFETCH(QString, client);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("sub"));
    // The rows give the current directory as clients see it, with / for the root; the real folder
    // is passed separately.
    NotifyingPhysicalFileOperations files(root.path(), current);
    QCOMPARE(files.currentDirectory(), current);
    const std::optional<QString> path = files.virtualPath(client);
    QCOMPARE(path.value_or(QString()), expected);
    // Compared with the canonical root, as the temporary folder may itself be reached through a
    // link. A refused local path becomes an empty string and fails the check. The etc folder does
    // not exist here, so a missing target alone must not cause a refusal.
    if (path)
        QVERIFY(files.localPath(client).value_or(QString()).startsWith(QDir(root.path()).canonicalPath()));
    else
        QCOMPARE(files.localPath(client), std::nullopt);
}

void FtpProtocolTest::linksOutOfTheRootAreRefused()
{
    QTemporaryDir root;
    QTemporaryDir outside;
    TestUtil::writeFile(outside.filePath("secret.vede"), "secret");
    QVERIFY(QDir(root.path()).mkpath("sub"));
    QVERIFY(QFile::link(outside.filePath("secret.vede"), root.filePath("out.vede")));
    QVERIFY(QFile::link(outside.path(), root.filePath("outdir")));
    QVERIFY(QFile::link(root.filePath("sub"), root.filePath("insidelink")));
    // The target would lie inside the root but does not exist; such a link is refused all the
    // same.
    QVERIFY(QFile::link(root.filePath("nowhere"), root.filePath("dangling.vede")));
    NotifyingPhysicalFileOperations files(root.path());
    QCOMPARE(files.localPath("out.vede"), std::nullopt);
    QCOMPARE(files.localPath("outdir/secret.vede"), std::nullopt);
    QCOMPARE(files.localPath("outdir/new.vede"), std::nullopt); // a new file behind the link
    QCOMPARE(files.localPath("dangling.vede"), std::nullopt);
    // Links as such are not forbidden: this one stays inside, and a file yet to be created behind
    // it is allowed.
    QVERIFY(files.localPath("insidelink/new.vede").has_value());
    QVERIFY(!files.changeDirectory("outdir"));
    QVERIFY(files.changeDirectory("insidelink"));
    // Another client's layer starts where this one is, and keeps the hook.
    bool called = false;
    files.onWrite = [&called](const QString&) { called = true; };
    NotifyingPhysicalFileOperations copy = files.copy();
    // The current directory keeps the name the client used, not the /sub the link leads to.
    QCOMPARE(copy.currentDirectory(), QStringLiteral("/insidelink"));
    copy.onWrite(QString());
    QVERIFY(called);
}

void FtpProtocolTest::generatedLinesNeverCrashTheParsers()
{
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    QRandomGenerator random(2121);
    QTemporaryDir root;
    NotifyingPhysicalFileOperations files(root.path(), QStringLiteral("/"));
    // Separators, dots, a colon, a NUL and loose UTF-8 bytes make path tricks and broken
    // characters frequent. The size comes from sizeof, less the terminator, because the NUL inside
    // would cut a measured string short.
    static const char kAlphabet[] = "./\\:\0 ,|aZ9\xc3\xa9\xff-";
    const QByteArray alphabet(kAlphabet, sizeof kAlphabet - 1);
    for (int round = 0; round < 5000; ++round) {
        QByteArray line;
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            line.append(alphabet[random.bounded(alphabet.size())]);
        // Bytes that are not valid UTF-8 become replacement characters here, so only parse sees
        // the raw line.
        const QString text = QString::fromUtf8(line);
        (void)FtpProtocol::parse(line);
        (void)FtpProtocol::parsePort(text);
        (void)FtpProtocol::parseEprt(text);
        const std::optional<QString> path = files.virtualPath(text);
        if (path) {
            // An accepted path is absolute and has no ".." part left; a name that merely begins
            // with two dots is still fine.
            QVERIFY2(path->startsWith('/') && !path->contains("/../") && !path->endsWith("/.."), qPrintable(*path));
            (void)files.localPathOf(*path);
        }
    }
}

QTEST_GUILESS_MAIN(FtpProtocolTest)
#include "ftp_protocol_test.moc"
