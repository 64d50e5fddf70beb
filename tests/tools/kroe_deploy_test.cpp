// The integrator's deploy tool against the real player, both in this
// test's own network: the player is found, a wrong password and a missing
// server are told apart, and a pushed project opens on the player once,
// although the server, the folder watcher and the notice all report it.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/recording_controller.h"
#include "support/test_util.h"

namespace {

const QString kTool = QStringLiteral(KRO_BINARY_DIR "/tools/kroe_deploy/kroe_deploy");

} // namespace

class KroeDeployTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void discoverFindsThePlayer();
    void failuresAreToldApart();
    void aPushedProjectOpensOnce();

private:
    QTemporaryDir _home;
    QProcess _player;
    QByteArray _log;
    RecordingController _controller;
};

void KroeDeployTest::initTestCase()
{
    QVERIFY(_controller.listening);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", _home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    _player.setProcessEnvironment(env);
    _player.setProcessChannelMode(QProcess::MergedChannels);
    connect(&_player, &QProcess::readyRead, this, [this] { _log += _player.readAll(); });
    _player.start(KRO_PLAYER_EXE, {});
    QVERIFY(_player.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(_log.contains("[FTP] listening 0.0.0.0:2121") && _log.contains("[TCP notify] listening"),
                             30000);
}

void KroeDeployTest::cleanupTestCase()
{
    _player.terminate();
    if (!_player.waitForFinished(10000)) {
        _player.kill();
        _player.waitForFinished();
    }
}

void KroeDeployTest::discoverFindsThePlayer()
{
    const TestUtil::ProcessResult found = TestUtil::runServing(kTool, {"discover", "--host", "127.0.0.1", "--timeout", "2"});
    QVERIFY2(found.exitCode == 0, found.err.constData());
    // This network has only the loopback, so that is the address announced.
    QCOMPARE(found.out, QByteArray("127.0.0.1\t(answered from 127.0.0.1)\n"));
    const TestUtil::ProcessResult bad = TestUtil::runServing(kTool, {"discover", "--interface", "nosuch0"});
    QCOMPARE(bad.exitCode, 2);
}

void KroeDeployTest::failuresAreToldApart()
{
    QTemporaryDir local;
    const QString project = local.filePath("Refused.tpxproj");
    TestUtil::writeFile(project, R"({"pages":[{"id":"p0"}]})");
    const TestUtil::ProcessResult refused =
        TestUtil::runServing(kTool, {"push", project, "--to", "127.0.0.1", "--password", "not-the-password"});
    QCOMPARE(refused.exitCode, 4);
    QVERIFY2(refused.err.contains("refused the login"), refused.err.constData());
    QVERIFY(!refused.err.contains("not-the-password"));
    // Nobody on the FTP port: a player that is not running there.
    const TestUtil::ProcessResult nobody =
        TestUtil::runServing(kTool, {"push", project, "--to", "127.0.0.1", "--port", "1"});
    QCOMPARE(nobody.exitCode, 3);
    QVERIFY2(nobody.err.contains("no FTP server answers at 127.0.0.1:1"), nobody.err.constData());
    const TestUtil::ProcessResult notAProject = TestUtil::runServing(kTool, {"push", local.path(), "--to", "127.0.0.1"});
    QCOMPARE(notAProject.exitCode, 2);
}

void KroeDeployTest::aPushedProjectOpensOnce()
{
    QTemporaryDir local;
    const QString project = local.filePath("Pushed.tpxproj");
    const QJsonObject document{{"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(_controller.port())},
                               {"pages", QJsonArray{QJsonObject{{"id", "p0"}, {"name", "P0"}}}}};
    TestUtil::writeFile(project, QJsonDocument(document).toJson());
    const TestUtil::ProcessResult pushed = TestUtil::runServing(kTool, {"push", project, "--to", "127.0.0.1"});
    QVERIFY2(pushed.exitCode == 0, pushed.err.constData());
    QCOMPARE(pushed.out, QByteArray("Pushed.tpxproj delivered to 127.0.0.1\n"));
    QVERIFY2(pushed.err.contains("100%"), pushed.err.constData());
    // The player opens it and its link reaches the controller ...
    QTRY_COMPARE_WITH_TIMEOUT(_controller.connections, 1, 20000);
    // ... once, also after the folder watcher's report.
    QTest::qWait(3000);
    QCOMPARE(_controller.connections, 1);
    QCOMPARE(_log.count("[kro-e] project opened:"), 1);
}

QTEST_GUILESS_MAIN(KroeDeployTest)
#include "kroe_deploy_test.moc"
