// The integrator's deploy tool against the real player on an X server of
// the test's own, both in this test's own network: the player is found, a
// wrong password and a missing server are told apart, and a pushed bundle
// opens on the player's screen once, although the server, the folder
// watcher and the notice all report it.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/bundle_util.h"
#include "support/recording_controller.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

const QString kTool = QStringLiteral(KRO_BINARY_DIR "/tools/kroe_deploy/kroe_deploy");
const QSize kScreen(1280, 800);
// The pushed project's page, unlike anything on the start screen.
const QColor kPageColour("#2EB872");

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
    XServer _x;
    QProcess _player;
    QByteArray _log;
    RecordingController _controller;
};

void KroeDeployTest::initTestCase()
{
    for (const char* tool : {"Xvfb", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    QVERIFY(_controller.listening);
    QVERIFY2(_x.start(kScreen), _x.errors().constData());
    QProcessEnvironment env = _x.clientEnvironment();
    env.insert("HOME", _home.path());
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
    TestUtil::stopProcess(_player);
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
    const QJsonObject page{{"id", "p0"}, {"name", "P0"}, {"background_color", kPageColour.name()}};
    const QJsonObject document{{"global_width", kScreen.width()},
                               {"global_height", kScreen.height()},
                               {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(_controller.port())},
                               {"pages", QJsonArray{page}}};
    TestUtil::writeFile(local.filePath("stage/project.json"), QJsonDocument(document).toJson());
    const QString bundle = local.filePath("Pushed.vede");
    QVERIFY(BundleUtil::writeWithZipTool(bundle, local.filePath("stage")));
    const auto centre = [this] {
        const QImage screen = _x.screenshot();
        return screen.isNull() ? QColor() : screen.pixelColor(screen.rect().center());
    };
    QVERIFY(centre() != kPageColour);

    const TestUtil::ProcessResult pushed = TestUtil::runServing(kTool, {"push", bundle, "--to", "127.0.0.1"});
    QVERIFY2(pushed.exitCode == 0, pushed.err.constData());
    QCOMPARE(pushed.out, QByteArray("Pushed.vede delivered to 127.0.0.1\n"));
    QVERIFY2(pushed.err.contains("100%"), pushed.err.constData());
    // The player shows it and asks the controller for its values ...
    const auto starts = [this] {
        int count = 0;
        for (const QByteArray& text : _controller.texts) {
            const QJsonObject message = QJsonDocument::fromJson(text).object();
            count += message.value("action") == "request_page_states" && message.value("page_id") == "project_start";
        }
        return count;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(starts() == 1, _log.constData(), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(TestUtil::coloursNear(centre(), kPageColour, 6), _log.constData(), 20000);
    // ... once, also after the folder watcher's report.
    QTest::qWait(3000);
    QCOMPARE(starts(), 1);
    QCOMPARE(_controller.connections, 1);
    QCOMPARE(_log.count("[kro-e] project opened:"), 1);
}

QTEST_GUILESS_MAIN(KroeDeployTest)
#include "kroe_deploy_test.moc"
