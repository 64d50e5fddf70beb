// The project-server road as a building meets it: a project server
// (tools/project_server) and its SFTP side on a second host of this test's
// own network (AsyncSSH, and OpenSSH's sshd as server hosts run it), the
// real player on an X server of its own with that server saved and a
// project of it selected. The player fetches and shows the project; when
// the file on the server is replaced, it downloads, proves and shows the
// new one, each once.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/bundle_util.h"
#include "support/openssh_peer.h"
#include "support/recording_controller.h"
#include "support/second_host.h"
#include "support/sftp_peer.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

const QString kNear = QStringLiteral("10.77.0.1");
const QString kServer = QStringLiteral("10.77.0.2");
const QSize kScreen(1280, 800);
const QString kServerTool = QStringLiteral(KRO_BINARY_DIR "/tools/project_server/project_server");
constexpr int kWaitMs = 60000;


// A project whose page has `colour` and whose one element is on `linkId`.
QByteArray projectJson(int controllerPort, const QString& colour, const QString& linkId)
{
    const QJsonObject element{{"id", "lamp"},
                              {"attributes", QJsonObject{{"Type Feedback", "LinkID"}, {"LinkID", linkId}}},
                              {"current_state", "0"},
                              {"states", QJsonObject{{"0", QJsonObject{{"left", "10"}, {"top", "10"}, {"width", "50"},
                                                                       {"height", "50"}, {"background-color", "#000000"}}}}}};
    const QJsonObject page{{"id", "p0"}, {"name", "P0"}, {"background_color", colour}, {"elements", QJsonArray{element}}};
    const QJsonObject project{{"global_width", kScreen.width()},
                              {"global_height", kScreen.height()},
                              {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
                              {"pages", QJsonArray{page}}};
    return QJsonDocument(project).toJson();
}

// The server host's SFTP side: one of the two servers, with the player's
// default device password.
struct ServerSftp {
    bool openssh = false;
    SftpPeer asyncssh;
    OpensshPeer sshd;

    bool start(const SecondHost& host)
    {
        const auto onHost = [&host](const QString& program, const QStringList& arguments) {
            return host.wrap(program, arguments);
        };
        return openssh ? sshd.start(kServer, 22, "root", "musodrin", onHost)
                       : asyncssh.start(kServer, 22, "root", "musodrin", onHost);
    }
    QString root() const { return openssh ? sshd.root() : asyncssh.root(); }
    QByteArray errors() { return openssh ? sshd.errors() : asyncssh.errors(); }
};

} // namespace

class ProjectServerRoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aPublishedProjectReachesThePanelAndItsUpdateToo_data();
    void aPublishedProjectReachesThePanelAndItsUpdateToo();

private:
    SecondHost _host;
};

void ProjectServerRoadTest::initTestCase()
{
    for (const char* tool : {"Xvfb", "import", "nsenter", "unshare"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    QVERIFY2(_host.start(kNear, kServer), qPrintable(_host.errors()));
}

void ProjectServerRoadTest::aPublishedProjectReachesThePanelAndItsUpdateToo_data()
{
    QTest::addColumn<bool>("openssh");
    QTest::newRow("AsyncSSH") << false;
    QTest::newRow("OpenSSH sshd") << true;
}

void ProjectServerRoadTest::aPublishedProjectReachesThePanelAndItsUpdateToo()
{
    QFETCH(bool, openssh);
    if (openssh && !OpensshPeer::usable().isEmpty())
        QSKIP(qPrintable(OpensshPeer::usable()));
    RecordingController controller;
    QVERIFY(controller.listening);

    // The server host: SFTP, and the list server over the same folder.
    ServerSftp sftp;
    sftp.openssh = openssh;
    QVERIFY2(sftp.start(_host), sftp.errors().constData());
    const QString served = sftp.root() + "/com/visuals";
    QTemporaryDir work;
    const auto publish = [&](const QString& colour, const QString& linkId) {
        const QString stage = work.filePath("stage-" + linkId);
        TestUtil::writeFile(stage + "/project.json", projectJson(controller.port(), colour, linkId));
        const QString bundle = work.filePath("Road-" + linkId + ".vede");
        if (!BundleUtil::writeWithZipTool(bundle, stage))
            return false;
        // Renamed into place, as integrators are told to.
        const QString part = served + "/Road.vede.part";
        return QFile::copy(bundle, part) && std::rename(part.toLocal8Bit().constData(),
                                                         (served + "/Road.vede").toLocal8Bit().constData()) == 0;
    };
    QVERIFY(publish("#2EB872", "7"));
    QProcess listServer;
    listServer.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList serverCommand = _host.wrap(kServerTool, {served});
    listServer.start(serverCommand.constFirst(), serverCommand.mid(1));
    QVERIFY(listServer.waitForStarted(10000));

    // The panel, with a home of its own for each server: the server saved,
    // its Road.vede selected.
    QTemporaryDir home;
    const QString settingsPath = home.filePath(".config/KRO-E/kro-e-player.conf");
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue("project_servers_json", QString(R"([{"host":"%1","login":"root"}])").arg(kServer));
        settings.setValue("device_project_selection_json",
                          QString(R"({"isLocal":false,"localPath":null,"serverHost":"%1","serverProjectName":"Road.vede","expectedMd5":null})")
                              .arg(kServer));
    }
    XServer x;
    QVERIFY2(x.start(kScreen), x.errors().constData());
    QProcess player;
    QByteArray log;
    QProcessEnvironment env = x.clientEnvironment();
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("QT_LOGGING_RULES", "kro-e.*=true");
    env.insert("HOME", home.path());
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    connect(&player, &QProcess::readyRead, this, [&] { log += player.readAll(); });
    player.start(KRO_PLAYER_EXE, {});
    QVERIFY(player.waitForStarted(10000));
    const auto cleanup = qScopeGuard([&] {
        // QTest cuts long failure messages: the whole log goes out here.
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << "player log:\n" + QString::fromUtf8(log);
            qWarning().noquote() << "SFTP server log:\n" + QString::fromUtf8(sftp.errors());
        }
        TestUtil::stopProcess(player);
        TestUtil::stopProcess(listServer);
    });

    // Each version's start request names its own link.
    const auto starts = [&](const QString& linkId) {
        int count = 0;
        for (const QByteArray& text : controller.texts) {
            const QJsonObject message = QJsonDocument::fromJson(text).object();
            count += message.value("action") == "request_page_states" && message.value("page_id") == "project_start"
                  && message.value("link_ids").toArray().contains(QJsonValue(linkId));
        }
        return count;
    };
    const auto centre = [&x] {
        const QImage screen = x.screenshot();
        return screen.isNull() ? QColor() : screen.pixelColor(screen.rect().center());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(starts("7") == 1, log.constData(), kWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(TestUtil::coloursNear(centre(), QColor("#2EB872"), 6), log.constData(), kWaitMs);
    QVERIFY2(log.contains("[device-sync] updating Road.vede from 10.77.0.2 (local=missing"), log.constData());

    // The file on the server is replaced: the panel follows.
    QVERIFY(publish("#F2C230", "9"));
    QTRY_VERIFY2_WITH_TIMEOUT(starts("9") == 1, log.constData(), kWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(TestUtil::coloursNear(centre(), QColor("#F2C230"), 6), log.constData(), kWaitMs);
    // Once each, although the upload folder's watcher saw each file too.
    QTest::qWait(3000);
    QVERIFY2(starts("7") == 1, log.constData());
    QVERIFY2(starts("9") == 1, log.constData());
    QCOMPARE(log.count("[kro-e] project opened:"), 2);
    QVERIFY2(log.count("[SFTP] saved ") == 2, log.constData());
    // The downloads came from that very server.
    QVERIFY2(!openssh || sftp.errors().contains("Accepted password for root"), sftp.errors().constData());
}

QTEST_GUILESS_MAIN(ProjectServerRoadTest)
#include "project_server_road_test.moc"
