// The server connect dialog's model against a project list server on
// 127.0.0.1:7889 of this test's own network, with servers saved in a
// registry of the test's own (passwords in a keyring of its own): the
// preview while typing, what confirming stores, and that no preview client
// outlives the dialog, also while its connection attempt still waits.

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "services/network/player_ftp.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_server_tcp_client.h"
#include "services/shell/i18n.h"
#include "support/list_peer.h"
#include "support/task_util.h"
#include "support/test_util.h"
#include "widgets/server_connect_dialog.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
constexpr int kWaitMs = 20000;

// A port whose connection attempts wait: it listens with a backlog that one
// connection fills and never accepts, so further attempts get no answer
// until they give up.
class SilentPort {
public:
    bool open(quint16 port)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        const int yes = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listener, 0) != 0)
            return false;
        // The backlog of 0 takes one connection; two more make sure.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in local = address;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&local), sizeof local);
            _fillers.push_back(filler);
        }
        QTest::qWait(200);
        return true;
    }
    ~SilentPort()
    {
        for (const int filler : _fillers)
            ::close(filler);
        if (_listener >= 0)
            ::close(_listener);
    }

private:
    int _listener = -1;
    std::vector<int> _fillers;
};

} // namespace

class ServerConnectDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void theLastAddressIsPreviewedWithoutTyping();
    void typingPreviewsOnceAfterTheLastKey();
    void clearingTheAddressEndsThePreview();
    void confirmingSavesTheServer_data();
    void confirmingSavesTheServer();
    void confirmingAgainChangesASavedPassword();
    void okNeedsAnAddress();
    void previewsEndWithTheDialog_data();
    void previewsEndWithTheDialog();

private:
    void open(ServerConnectDialogState& dialog);

    std::unique_ptr<ListPeer> _list;
    std::unique_ptr<ProjectServerRegistry> _registry;
};

void ServerConnectDialogTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
}

void ServerConnectDialogTest::init()
{
    QSettings().clear();
    _registry = std::make_unique<ProjectServerRegistry>();
    _list.reset();
    _list = std::make_unique<ListPeer>();
    QVERIFY(_list->listen());
    _list->setProjects({{"Road.vede", "0123456789abcdef0123456789abcdef"}, {"Spa.vede", ""}});
}

void ServerConnectDialogTest::open(ServerConnectDialogState& dialog)
{
    dialog.setRegistry(_registry.get());
    dialog.open();
    QVERIFY(dialog.isShown());
}

void ServerConnectDialogTest::theLastAddressIsPreviewedWithoutTyping()
{
    ProjectServerRegistry::saveLastIp(kHost);
    ServerConnectDialogState dialog;
    QCOMPARE(dialog.login(), QString("root"));
    QCOMPARE(dialog.password(), PlayerFtp::password());
    open(dialog);
    QCOMPARE(dialog.address(), kHost);
    // At once, not after the typing delay: the preview client is under way
    // before open() returns. The list then comes when the peer's answer does.
    QVERIFY(dialog.preview());
    QCOMPARE(dialog.previewsMade(), 1);
    QVERIFY(dialog.busy());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.projectsForView().size(), 2, kWaitMs);
    QVERIFY(dialog.statusShown());
    QCOMPARE(dialog.statusText(), QString("Connected"));
    const QVariantMap road = dialog.projectsForView().at(0).toMap();
    QCOMPARE(road.value("project").toString(), QString("Road.vede"));
    QCOMPARE(road.value("md5").toString(), QString("0123456789abcdef0123456789abcdef"));
    QTRY_VERIFY(!dialog.busy());
    // The field's change also started the typing delay: the same client
    // connects once more, afresh.
    QTRY_COMPARE_WITH_TIMEOUT(_list->connections, 2, kWaitMs);
    QCOMPARE(dialog.previewsMade(), 1);
}

void ServerConnectDialogTest::typingPreviewsOnceAfterTheLastKey()
{
    ServerConnectDialogState dialog;
    open(dialog);
    QCOMPARE(dialog.address(), QString());
    QVERIFY(!dialog.statusShown());
    QString typed;
    QElapsedTimer sinceKey;
    for (const QChar key : kHost) {
        typed += key;
        dialog.setAddress(typed);
        sinceKey.start();
        QTest::qWait(120);
        // A machine that held the test back until the delay could end has
        // rightly previewed a part of the address.
        if (sinceKey.elapsed() >= ServerConnectDialogState::previewDelay.count() * 9 / 10)
            QSKIP("the machine stalled a keystroke past the typing delay");
        QCOMPARE(_list->connections, 0);
    }
    QVERIFY(dialog.previewPending());
    QVERIFY(!dialog.preview());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.projectsForView().size(), 2, kWaitMs);
    QTest::qWait(600);
    QCOMPARE(_list->connections, 1);
    QCOMPARE(dialog.previewsMade(), 1);
    // Login and password start nothing.
    dialog.setLogin("admin");
    dialog.setPassword("x");
    QVERIFY(!dialog.previewPending());
}

void ServerConnectDialogTest::clearingTheAddressEndsThePreview()
{
    ProjectServerRegistry::saveLastIp(kHost);
    ServerConnectDialogState dialog;
    open(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.projectsForView().size(), 2, kWaitMs);
    const QPointer<ProjectServerTcpClient> preview = dialog.preview();
    dialog.setAddress("  ");
    QVERIFY(!dialog.statusShown());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.preview(), kWaitMs);
    QVERIFY(dialog.projectsForView().isEmpty());
    QTRY_VERIFY(!preview);
}

void ServerConnectDialogTest::confirmingSavesTheServer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("savedLogin");
    QTest::addColumn<QString>("savedPassword");
    QTest::newRow("as typed") << kHost << "admin" << "secret" << "admin" << "secret";
    QTest::newRow("blank login, empty password") << kHost << "   " << "" << "root" << QString(PlayerFtp::defaultPassword);
    QTest::newRow("spaces around") << "  127.0.0.1 " << " admin " << " pass word " << "admin" << " pass word ";
}

void ServerConnectDialogTest::confirmingSavesTheServer()
{
    QFETCH(QString, address);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, savedLogin);
    QFETCH(QString, savedPassword);
    ServerConnectDialogState dialog;
    QSignalSpy closed(&dialog, &ServerConnectDialogState::closed);
    open(dialog);
    dialog.setAddress(address);
    dialog.setLogin(login);
    dialog.setPassword(password);
    // Confirming waits for no preview.
    TaskUtil::await(dialog.confirmTask());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), true);
    QVERIFY(!dialog.isShown());
    QVERIFY(!dialog.preview());
    const std::optional<SavedProjectServer> saved = _registry->configFor(kHost);
    QVERIFY(saved);
    QCOMPARE(saved->login, savedLogin);
    QCOMPARE(saved->password, savedPassword);
    QCOMPARE(ProjectServerRegistry::lastIp(), std::optional<QString>(kHost));
    // The registry keeps its own connection now.
    QVERIFY(_registry->sessionFor(kHost));
}

void ServerConnectDialogTest::confirmingAgainChangesASavedPassword()
{
    for (const QString& password : {QStringLiteral("first"), QStringLiteral("second")}) {
        // Opened again, the dialog offers the saved address; a new password
        // confirmed for it replaces the saved one.
        ServerConnectDialogState dialog;
        open(dialog);
        if (password == "first")
            dialog.setAddress(kHost);
        QCOMPARE(dialog.address(), kHost);
        dialog.setPassword(password);
        TaskUtil::await(dialog.confirmTask());
        QCOMPARE(_registry->configFor(kHost)->password, password);
    }
    QCOMPARE(_registry->servers().size(), 1);
    // Started again, the player has the new one.
    ProjectServerRegistry restarted;
    TaskUtil::await(restarted.ensureLoaded());
    QCOMPARE(restarted.configFor(kHost)->password, QString("second"));
    TaskUtil::await(restarted.removeServer(kHost));
}

void ServerConnectDialogTest::okNeedsAnAddress()
{
    ServerConnectDialogState dialog;
    QSignalSpy closed(&dialog, &ServerConnectDialogState::closed);
    open(dialog);
    QVERIFY(!dialog.canConfirm());
    dialog.setAddress("   ");
    QVERIFY(!dialog.canConfirm());
    TaskUtil::await(dialog.confirmTask());
    QCOMPARE(closed.count(), 0);
    QVERIFY(_registry->servers().isEmpty());
    dialog.setAddress(" 1");
    QVERIFY(dialog.canConfirm());
    dialog.cancel();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), false);
    QVERIFY(_registry->servers().isEmpty());
}

void ServerConnectDialogTest::previewsEndWithTheDialog_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("cancelled") << false;
    QTest::newRow("destroyed") << true;
}

// Five addresses typed one after another, each previewed on a port whose
// attempts wait, and the dialog goes while they wait: every client goes at
// once, and nothing of them reaches the dialog afterwards, not even when
// their attempts would have timed out.
void ServerConnectDialogTest::previewsEndWithTheDialog()
{
    QFETCH(bool, destroy);
    _list.reset();
    SilentPort silent;
    QVERIFY(silent.open(7889));
    auto dialog = std::make_unique<ServerConnectDialogState>();
    open(*dialog);
    QList<QPointer<ProjectServerTcpClient>> previews;
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        dialog->setAddress(QString::fromLatin1(address));
        const auto previewHost = [&dialog] {
            const ProjectServerTcpClient* preview = dialog->preview();
            return preview ? preview->host() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(previewHost(), QString::fromLatin1(address), kWaitMs);
        ProjectServerTcpClient* preview = dialog->preview();
        QVERIFY(preview);
        QCOMPARE(preview->status(), ServerConnectionStatus::connecting);
        previews.append(preview);
    }
    QCOMPARE(dialog->previewsMade(), 5);
    QVERIFY(dialog->busy());
    // Each new address let the client before it go.
    QTRY_VERIFY(std::count_if(previews.cbegin(), previews.cend(), [](const auto& p) { return !p.isNull(); }) == 1);

    QSignalSpy changed(dialog.get(), &ServerConnectDialogState::changed);
    if (destroy) {
        dialog.reset();
    } else {
        dialog->cancel();
        changed.clear();
    }
    QTRY_VERIFY(std::all_of(previews.cbegin(), previews.cend(), [](const auto& p) { return p.isNull(); }));
    // Past the connect time limit of the attempts that were waiting.
    QTest::qWait(int(std::chrono::milliseconds(ProjectServerTcpClient::connectTimeout).count()) + 1000);
    if (dialog) {
        QCOMPARE(changed.count(), 0);
        QVERIFY(!dialog->busy());
        QVERIFY(!dialog->preview());
    }
}

QTEST_GUILESS_MAIN(ServerConnectDialogTest)
#include "server_connect_dialog_test.moc"
