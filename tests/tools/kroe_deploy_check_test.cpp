// kroe_deploy push checks the project before it sends anything: a project
// with errors (or one that does not load) is refused with its findings
// unless --force is given, and one with warnings only goes on. The pushes
// aim at a port nobody listens on in this test's own network, so a push
// that goes on ends there ("no FTP server answers"), one refused never
// gets that far.

#include <QTemporaryDir>
#include <QTest>

#include "support/test_util.h"

namespace {

const QString kTool = QStringLiteral(KRO_BINARY_DIR "/tools/kroe_deploy/kroe_deploy");
constexpr int kRefused = 7;
constexpr int kNoServer = 3;

} // namespace

class KroeDeployCheckTest : public QObject {
    Q_OBJECT

private slots:
    void checkBeforePush_data();
    void checkBeforePush();
};

void KroeDeployCheckTest::checkBeforePush_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shown"); // in the tool's error output
    const QByteArray broken = R"({"websocket_url": "ws://10.0.0.2:8765", "pages": [{"id": "p0",
        "action1": [{"property": "SHOW", "value": "Settings"}]}]})";
    QTest::newRow("errors refused") << broken << false << kRefused
                                    << QByteArray("SHOW \"Settings\": no page has that id or name");
    QTest::newRow("errors forced") << broken << true << kNoServer
                                   << QByteArray("SHOW \"Settings\": no page has that id or name");
    QTest::newRow("warnings go on") << QByteArray(R"({"pages": [{"id": "p0"}]})") << false << kNoServer
                                    << QByteArray("warning  no controller address");
    QTest::newRow("not loading refused") << QByteArray("{\"pages\": ") << false << kRefused
                                         << QByteArray("cannot be loaded");
}

void KroeDeployCheckTest::checkBeforePush()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shown);
    QTemporaryDir folder;
    const QString project = folder.filePath("Site.tpxproj");
    TestUtil::writeFile(project, document);
    QStringList arguments{"push", project, "--to", "127.0.0.1", "--port", "1"};
    if (force)
        arguments << "--force";
    const TestUtil::ProcessResult pushed = TestUtil::run(kTool, arguments);
    QVERIFY2(pushed.exitCode == exitCode, pushed.err.constData());
    QVERIFY2(pushed.err.contains(shown), pushed.err.constData());
    QCOMPARE(pushed.err.contains("Site.tpxproj not pushed"), exitCode == kRefused);
    QCOMPARE(pushed.err.contains("no FTP server answers"), exitCode == kNoServer);
}

QTEST_GUILESS_MAIN(KroeDeployCheckTest)
#include "kroe_deploy_check_test.moc"
