// The projects dialog's model against real peers in this test's own
// network: a project list server on 127.0.0.1:7889 (in this process) and an
// SFTP server nobody here wrote (AsyncSSH) on port 22, with the servers saved
// in a registry of the test's own and their passwords in a keyring of its
// own. What is marked, what is stored and when, what a failed apply leaves,
// and what deleting and removing do.

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "services/network/ftp_upload.h"
#include "services/servers/device_project_selection.h"
#include "services/servers/device_project_sync.h"
#include "services/servers/project_server_registry.h"
#include "services/shell/i18n.h"
#include "services/shell/recent_project.h"
#include "support/list_peer.h"
#include "support/sftp_peer.h"
#include "support/task_util.h"
#include "support/test_util.h"
#include "widgets/projects_dialog.h"
#include "widgets/row_list_model.h"

namespace {

using TestUtil::md5Of;

const QString kHost = QStringLiteral("127.0.0.1");
// An upper bound, not a delay: the QTRY macros poll and go on as soon as their condition holds, so
// the full 30 s pass only when a check is about to fail.
constexpr int kWaitMs = 30000;

// Loads from the store anew on each call and blocks until the task is done, so a test compares
// what was really saved and not what a dialog has marked.
std::optional<DeviceProjectSelection> stored()
{
    return TaskUtil::await(DeviceProjectStore::load());
}

// Gives an empty string when nothing is stored. The key is "local:" and the path, or "server:",
// host and project; the MD5 is not in it, so tests that care about the MD5 compare expectedMd5 as
// well.
QString storedKey()
{
    const std::optional<DeviceProjectSelection> selection = stored();
    return selection ? selection->selectionKey() : QString();
}

} // namespace

// The two peers start once and serve all tests, while the registry, the upload directory and the
// listed projects are renewed by init() before each test and each data row. Dialogs are locals of
// the test functions, so they are gone before cleanup() destroys the registry they were given.
class ProjectsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void choosingOnlyMarksApplyingStores();
    void theStoredServerSelectionTakesTheListedMd5();
    void applyingAServerProjectDownloadsItFirst();
    void aFailedApplyShowsWhyAndKeepsTheSelection_data();
    void aFailedApplyShowsWhyAndKeepsTheSelection();
    void cancelEndsAnApplyInProgress();
    void deletingTheSelectedFileForgetsIt();
    void removingAServerClearsOnlyTheMarking();
    void theTilesFollowTheRegistryUntilClosed();
    void aServersCardShowsItsLastFailedUpdateUntilOneWorks();
    void aServersRowChangesInPlace();

private:
    // Saves the server and waits until its list has arrived.
    void addServer(const QString& password = QStringLiteral("secret"));
    // Opens `dialog` and waits until it has loaded.
    void open(ProjectsDialogState& dialog);
    // Writes a file into the upload directory and returns its full path, the same string that
    // follows "local:" in a selection key.
    QString localFile(const QString& name, const QByteArray& data = "x");

    SftpPeer _sftp;
    ListPeer _list;
    // Owned here and lent to the dialogs as a raw pointer. It is separate from
    // ProjectServerRegistry::instance(), which outlives the tests.
    std::unique_ptr<ProjectServerRegistry> _registry;
    // Set once by initTestCase(). init() deletes this directory with all it holds before every
    // test, so it must never point at files worth keeping.
    QString _upload;
};

// The strings are loaded as en_US because the tests compare whole English messages. If a check
// fails here, Qt Test runs none of the test functions.
void ProjectsDialogTest::initTestCase()
{
    I18n::initFrom(TestUtil::readFile(QStringLiteral(KRO_SOURCE_DIR "/assets/i18n/strings.json")), "en_US");
    QVERIFY2(_sftp.start(kHost, 22, "root", "secret"), _sftp.errors().constData());
    QVERIFY(_list.listen());
    _upload = TaskUtil::await(FtpUpload::uploadDir());
}

// Leaves nothing of the test before: settings, uploaded files, the SFTP peer's project directory
// and the list are emptied first, and the new registry is made last, when the settings are already
// clear.
void ProjectsDialogTest::init()
{
    QSettings().clear();
    QDir(_upload).removeRecursively();
    QDir().mkpath(_upload);
    QDir(_sftp.root() + "/com/visuals").removeRecursively();
    QDir().mkpath(_sftp.root() + "/com/visuals");
    _list.setProjects({});
    _registry = std::make_unique<ProjectServerRegistry>();
}

// The registry of the test goes first, so that it no longer exists when the peer drops the
// connections still open, among them any of the player's own registry.
void ProjectsDialogTest::cleanup()
{
    _registry.reset();
    _list.dropPlayers();
    // What the device sync started on the lists of this test ends here.
    QTest::qWait(500);
}

// Waits for the connection and then for the list, so a test that calls setProjects() first opens
// its dialog on a complete tile. Only the list connection matters here: a wrong SFTP password
// passes as well, which the tests of failing downloads use. A failed check returns from this
// helper, not from the test that called it.
void ProjectsDialogTest::addServer(const QString& password)
{
    TaskUtil::await(_registry->addServer(kHost, "root", password));
    const std::optional<ProjectServerSession> session = _registry->sessionFor(kHost);
    QVERIFY(session && session->client);
    QTRY_COMPARE_WITH_TIMEOUT(session->client->status(), ServerConnectionStatus::connected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(session->client->projects(), _list.projects(), kWaitMs);
}

// The registry is set before the dialog opens. The dialog is shown at once but reads the local
// files afterwards, so localFiles() and the stored selection are looked at only after this wait.
// Server lists are not waited for; addServer() does that.
void ProjectsDialogTest::open(ProjectsDialogState& dialog)
{
    dialog.setRegistry(_registry.get());
    dialog.open();
    QVERIFY(dialog.isShown());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.loadingLocal(), kWaitMs);
}

QString ProjectsDialogTest::localFile(const QString& name, const QByteArray& data)
{
    const QString path = _upload + "/" + name;
    TestUtil::writeFile(path, data);
    return path;
}

// Follows one selection from the store into the dialog, through a new marking, and back into the
// store on apply, checking at each step which of the two has changed.
void ProjectsDialogTest::choosingOnlyMarksApplyingStores()
{
    const QString hall = localFile("Hall.vede");
    const QString lobby = localFile("lobby.tpxproj");
    // Must not be listed: of the three files written here only the .vede and the .tpxproj count,
    // hence the size of 2 below.
    localFile("notes.txt");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(lobby)));
    ProjectsDialogState dialog;
    QSignalSpy closed(&dialog, &ProjectsDialogState::closed);
    open(dialog);
    QCOMPARE(dialog.localFiles().size(), 2);
    QCOMPARE(dialog.selection()->selectionKey(), "local:" + lobby);
    QCOMPARE(dialog.selectedText(), QString("Selected for this device: lobby.tpxproj"));

    dialog.selectLocal(hall);
    QCOMPARE(dialog.selection()->selectionKey(), "local:" + hall);
    QVariantList rows = dialog.localFilesForView();
    QCOMPARE(rows.at(0).toMap().value("selected").toBool(), true);
    QCOMPARE(rows.at(1).toMap().value("selected").toBool(), false);
    // Marked, not stored.
    QCOMPARE(storedKey(), "local:" + lobby);

    // A local file applies at once: no server is saved, nothing goes out.
    QVERIFY(dialog.canApply());
    TaskUtil::await(dialog.applySelection());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toString(), hall);
    QCOMPARE(dialog.result(), std::optional<QString>(hall));
    QVERIFY(!dialog.isShown());
    QCOMPARE(storedKey(), "local:" + hall);
    // Counts the connections the list peer has accepted. With no server saved there is nothing to
    // connect to, and applying a local file must not change that.
    QCOMPARE(_list.connections, 0);
}

// The store holds the MD5 of "old" while the server lists that of "new" for the same project. The
// opened dialog must keep the project marked but carry the listed MD5, so that an apply would
// expect the current file.
void ProjectsDialogTest::theStoredServerSelectionTakesTheListedMd5()
{
    const QString listed = md5Of("new");
    // Other.vede is listed without an MD5 and must still appear in the tile, which therefore has
    // two projects.
    _list.setProjects({{"Road.vede", listed}, {"Other.vede", ""}});
    addServer();
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Road.vede", md5Of("old"))));
    ProjectsDialogState dialog;
    open(dialog);
    QVERIFY(dialog.selection());
    QCOMPARE(dialog.selection()->selectionKey(), "server:" + kHost + ":Road.vede");
    QCOMPARE(dialog.selection()->expectedMd5, std::optional<QString>(listed));

    // The tile shows the server, its state and its list, the project marked.
    const QList<ServerTile> tiles = dialog.tiles();
    QCOMPARE(tiles.size(), 1);
    QCOMPARE(tiles[0].host, kHost);
    QCOMPARE(tiles[0].status, ServerConnectionStatus::connected);
    QCOMPARE(tiles[0].projects.size(), 2);
    const QVariantMap block = dialog.serverTilesForView().at(0).toMap();
    QCOMPARE(block.value("statusText").toString(), QString("Connected"));
    QCOMPARE(block.value("connected").toBool(), true);
    const QVariantList projects = block.value("projects").toList();
    QCOMPARE(projects.at(0).toMap().value("selected").toBool(), true);
    QCOMPARE(projects.at(1).toMap().value("selected").toBool(), false);
}

void ProjectsDialogTest::applyingAServerProjectDownloadsItFirst()
{
    const QByteArray bundle(200000, 'r');
    _sftp.publish("Road.vede", bundle);
    // The MD5 is listed in upper case. The downloaded file must still be accepted, and what is
    // stored in the end is md5Of(bundle) as it stands, not the listed spelling.
    _list.setProjects({{"Road.vede", md5Of(bundle).toUpper()}});
    addServer();
    const QString hall = localFile("Hall.vede");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(hall)));
    ProjectsDialogState dialog;
    QSignalSpy closed(&dialog, &ProjectsDialogState::closed);
    open(dialog);
    dialog.selectServer(kHost, "Road.vede", md5Of(bundle).toUpper());

    // apply() only starts the work, unlike applySelection(), whose task the other tests await. The
    // test does not wait on the event loop again until closed.wait(), so the checks up to there
    // see the apply still under way.
    dialog.apply();
    // While it runs, nothing else can be done.
    QVERIFY(dialog.busy());
    QVERIFY(!dialog.canApply());
    QCOMPARE(dialog.messageText(), QString("Downloading “Road.vede” from 127.0.0.1…"));
    QVERIFY(!dialog.tiles().at(0).enabled);
    // These three calls must have no effect while busy: the server project stays marked, the file
    // stays on disk and the dialog stays open.
    dialog.selectLocal(hall);
    dialog.deleteLocal(hall);
    dialog.apply();
    QVERIFY(dialog.isShown());
    QCOMPARE(dialog.selection()->selectionKey(), "server:" + kHost + ":Road.vede");
    QVERIFY(QFileInfo::exists(hall));

    // wait() notices only signals sent after it is called, so nothing that lets the event loop run
    // for long may be put between apply() and this line.
    QVERIFY(closed.wait(kWaitMs));
    const QString path = _upload + "/Road.vede";
    QCOMPARE(closed.at(0).at(0).toString(), path);
    QCOMPARE(TestUtil::readFile(path), bundle);
    const std::optional<DeviceProjectSelection> selection = stored();
    QVERIFY(selection);
    QCOMPARE(selection->selectionKey(), "server:" + kHost + ":Road.vede");
    // The file's own MD5 is stored.
    QCOMPARE(selection->expectedMd5, std::optional<QString>(md5Of(bundle)));
}

void ProjectsDialogTest::aFailedApplyShowsWhyAndKeepsTheSelection_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("not on the server") << "missing" << "";
    QTest::newRow("wrong password") << "password" << "";
    QTest::newRow("nobody on the SSH port") << "unreachable" << "127.0.0.1: ";
    QTest::newRow("server no longer saved") << "removed" << "This project server is no longer in the list";
    QTest::newRow("local file gone") << "local" << "The project file is no longer on this device";
}

void ProjectsDialogTest::aFailedApplyShowsWhyAndKeepsTheSelection()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const QByteArray bundle("road");
    if (fault != "missing")
        _sftp.publish("Road.vede", bundle);
    // Road.vede is listed in every row, also when it was never published. In the "missing" row the
    // project can thus be marked, and only the download finds that it is not there.
    _list.setProjects({{"Road.vede", md5Of(bundle)}});
    addServer(fault == "password" ? "wrong" : "secret");
    const QString hall = localFile("Hall.vede");
    const QString lobby = localFile("Lobby.vede");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(hall)));
    ProjectsDialogState dialog;
    QSignalSpy notices(&dialog, &ProjectsDialogState::notice);
    QSignalSpy closed(&dialog, &ProjectsDialogState::closed);
    open(dialog);
    // The file is marked while it exists and removed afterwards, so the apply itself has to find
    // out that it is gone.
    if (fault == "local") {
        dialog.selectLocal(lobby);
        QVERIFY(QFile::remove(lobby));
    } else {
        dialog.selectServer(kHost, "Road.vede", md5Of(bundle));
    }
    // Removed through the registry, not through the dialog's removeServerTile(), which would clear
    // the marking. The marking stays, and the apply meets a host that has no saved server.
    if (fault == "removed")
        TaskUtil::await(_registry->removeServer(kHost));
    if (fault == "unreachable")
        _sftp.stop();
    // The SFTP peer is shared by all tests, so it has to be running again however this one ends. A
    // guard does that also when a check below returns early.
    const auto restart = qScopeGuard([&] {
        if (fault == "unreachable")
            QVERIFY(_sftp.start(kHost, 22, "root", "secret"));
    });

    TaskUtil::await(dialog.applySelection());
    QVERIFY(dialog.isShown());
    QCOMPARE(closed.count(), 0);
    QVERIFY(!dialog.busy());
    // The marking survives the failure, so the user can try again without choosing anew.
    QVERIFY(dialog.canApply());
    QVERIFY(!dialog.messageText().isEmpty());
    QVERIFY2(dialog.messageText().startsWith(message), qPrintable(dialog.messageText()));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), dialog.messageText());
    QCOMPARE(storedKey(), "local:" + hall);
    QVERIFY(!QFileInfo::exists(_upload + "/Road.vede"));
    // Choosing again clears the message.
    dialog.selectLocal(hall);
    QCOMPARE(dialog.message(), std::nullopt);
}

// The server serves 32 KiB every 20 ms, so the download is caught in the
// middle: Cancel ends it, and the dialog is free again at once.
void ProjectsDialogTest::cancelEndsAnApplyInProgress()
{
    _sftp.setReadDelay(0.02);
    const auto restore = qScopeGuard([&] { _sftp.setReadDelay(0); });
    // 4 MiB are 128 blocks of 32 KiB; at 20 ms each the download takes about 2.5 s, long enough to
    // be caught half done.
    const QByteArray bundle(4 * 1024 * 1024, 'r');
    _sftp.publish("Road.vede", bundle);
    _list.setProjects({{"Road.vede", md5Of(bundle)}});
    addServer();
    const QString hall = localFile("Hall.vede");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(hall)));
    ProjectsDialogState dialog;
    QSignalSpy closed(&dialog, &ProjectsDialogState::closed);
    open(dialog);
    dialog.selectServer(kHost, "Road.vede", md5Of(bundle));
    // The download is written under a hidden name with a varying middle part. QDir::Hidden is
    // needed because entryList() otherwise leaves out names that begin with a dot.
    const auto partial = [&] { return QDir(_upload).entryList({".Road.vede.*.part"}, QDir::Files | QDir::Hidden); };

    dialog.apply();
    QVERIFY(dialog.busy());
    // Also stops waiting when the apply has ended by itself; the next check then fails at once and
    // shows the dialog's message instead of running into the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(!partial().isEmpty() || !dialog.busy(), kWaitMs);
    QVERIFY2(dialog.busy(), qPrintable(dialog.messageText()));
    // While busy, cancel() ends the apply and leaves the dialog open. The checks that follow run
    // without waiting, so the dialog must be free by the time cancel() returns, though the
    // download may still be winding down.
    dialog.cancel();
    QVERIFY(!dialog.busy());
    QVERIFY(dialog.canApply());
    QVERIFY(dialog.isShown());
    QVERIFY(dialog.tiles().at(0).enabled);
    QCOMPARE(dialog.messageText(), QString());
    // The download itself ends, and leaves nothing behind.
    QTRY_VERIFY_WITH_TIMEOUT(partial().isEmpty(), kWaitMs);
    QVERIFY(!QFileInfo::exists(_upload + "/Road.vede"));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(storedKey(), "local:" + hall);

    // Idle again, Cancel closes.
    dialog.cancel();
    QCOMPARE(closed.count(), 1);
    // An empty path tells the receiver that no project was chosen; an apply sends the path of the
    // file instead.
    QCOMPARE(closed.at(0).at(0).toString(), QString());
}

void ProjectsDialogTest::deletingTheSelectedFileForgetsIt()
{
    const QString hall = localFile("Hall.vede");
    const QString lobby = localFile("Lobby.vede");
    // The stored path is written another way: it still names that file.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(_upload + "/./Hall.vede")));
    RecentProject::save(hall);
    ProjectsDialogState dialog;
    QSignalSpy notices(&dialog, &ProjectsDialogState::notice);
    open(dialog);
    QVERIFY(dialog.selection());

    // One deletion has to clean up four places: the file, the marking, the stored selection and
    // the recent project. The dialog's list must be up to date as well, without a reloadLocal()
    // from the test.
    TaskUtil::await(dialog.deleteLocalFile({hall, "Hall.vede"}));
    QVERIFY(!QFileInfo::exists(hall));
    QVERIFY(!dialog.selection());
    QCOMPARE(storedKey(), QString());
    QCOMPARE(RecentProject::storedPath(), std::nullopt);
    QCOMPARE(dialog.localFiles(), (QList<LocalProjectFile>{{lobby, "Lobby.vede"}}));
    QCOMPARE(notices.count(), 0);

    // A file that went meanwhile cannot be deleted: a notice says so, and
    // the other selection stays.
    dialog.selectLocal(lobby);
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local(lobby)));
    // Written after the dialog has read the directory, so reloadLocal() is needed to list it. It
    // is then removed from disk behind the dialog's back, which makes the deletion fail.
    const QString gone = localFile("Gone.vede");
    TaskUtil::await(dialog.reloadLocal());
    QVERIFY(QFile::remove(gone));
    TaskUtil::await(dialog.deleteLocalFile({gone, "Gone.vede"}));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QString("The project file could not be deleted"));
    QCOMPARE(storedKey(), "local:" + lobby);
    QCOMPARE(dialog.selection()->selectionKey(), "local:" + lobby);
}

void ProjectsDialogTest::removingAServerClearsOnlyTheMarking()
{
    _list.setProjects({{"Road.vede", md5Of("road")}});
    addServer();
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Road.vede", md5Of("road"))));
    ProjectsDialogState dialog;
    open(dialog);
    QCOMPARE(dialog.tiles().size(), 1);
    QVERIFY(dialog.selection());

    TaskUtil::await(dialog.removeServerTile(kHost));
    QVERIFY(!dialog.selection());
    // The tile goes when the registry's change reaches the dialog, so it is polled for, while the
    // marking must be gone as soon as the task is done.
    QTRY_VERIFY(dialog.tiles().isEmpty());
    QVERIFY(dialog.serverTilesForView().isEmpty());
    // The store still names the project of a server that is no longer saved: as with choosing,
    // only an apply changes what is stored.
    QCOMPARE(storedKey(), "server:" + kHost + ":Road.vede");
    QCOMPARE(_registry->configFor(kHost), std::nullopt);
}

void ProjectsDialogTest::theTilesFollowTheRegistryUntilClosed()
{
    ProjectsDialogState dialog;
    QSignalSpy changed(&dialog, &ProjectsDialogState::changed);
    open(dialog);
    QVERIFY(dialog.tiles().isEmpty());

    _list.setProjects({{"Road.vede", md5Of("1")}});
    addServer();
    QTRY_COMPARE(dialog.tiles().size(), 1);
    QTRY_COMPARE(dialog.tiles().at(0).projects.size(), 1);
    // The peer sends the new list over the open connection, and the tile must grow from one
    // project to two without the dialog being opened again.
    _list.setProjects({{"Road.vede", md5Of("1")}, {"Spa.vede", md5Of("2")}});
    QTRY_COMPARE(dialog.tiles().at(0).projects.size(), 2);
    // A server that goes away shows as not connected.
    _list.dropPlayers();
    QTRY_VERIFY(dialog.tiles().at(0).status != ServerConnectionStatus::connected);
    QVERIFY(changed.count() > 0);

    QSignalSpy closed(&dialog, &ProjectsDialogState::closed);
    dialog.cancel();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toString(), QString());
    QCOMPARE(dialog.result(), std::nullopt);
    // Forgets the changes up to closing, so the last check counts only what the removal causes.
    // That nothing happens cannot be polled for, hence the fixed wait of 200 ms.
    changed.clear();
    TaskUtil::await(_registry->removeServer(kHost));
    QTest::qWait(200);
    QCOMPARE(changed.count(), 0);
}

// The panel's own updates (the player's registry and its device sync, fed
// by the lists the server sends) fail with a wrong password: the server's
// card says so, and stops saying so once an update works.
void ProjectsDialogTest::aServersCardShowsItsLastFailedUpdateUntilOneWorks()
{
    const QByteArray bundle("an update");
    _sftp.publish("Road.vede", bundle);
    // The stored MD5 "old" can match no listed one, so the first list that names Road.vede gives
    // the device sync a reason to download it.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Road.vede", "old")));
    // The updates run on this registry while the dialog is given the test's own, so the card must
    // show a failure that did not arise in the registry it lists.
    ProjectServerRegistry& player = ProjectServerRegistry::instance();
    TaskUtil::await(player.addServer(kHost, "root", "wrong"));
    // instance() lives on after the test. Without this its saved server would stay connected to
    // the list peer during later tests.
    const auto forget = qScopeGuard([&] { TaskUtil::await(player.removeServer(kHost)); });
    addServer();
    ProjectsDialogState dialog;
    open(dialog);
    // value(0) gives an empty text when there is no tile, where at(0) would not be allowed.
    const auto failure = [&] { return dialog.serverTilesForView().value(0).toMap().value("syncFailure").toString(); };
    QCOMPARE(failure(), QString());

    _list.setProjects({{"Road.vede", md5Of(bundle)}});
    QTRY_VERIFY_WITH_TIMEOUT(!failure().isEmpty(), kWaitMs);
    QVERIFY2(failure().startsWith("Last update failed at "), qPrintable(failure()));
    QVERIFY2(failure().contains("login refused for root"), qPrintable(failure()));
    QVERIFY(!QFileInfo::exists(_upload + "/Road.vede"));
    // It stays through lists that change nothing for the panel.
    _list.setProjects({{"Road.vede", md5Of(bundle)}, {"Other.vede", md5Of("other")}});
    QTest::qWait(1000);
    QVERIFY(!failure().isEmpty());

    // Adding the same host again replaces its password. The list set next gives the sync its
    // occasion to try once more, now with a login that works.
    TaskUtil::await(player.addServer(kHost, "root", "secret"));
    _list.setProjects({{"Road.vede", md5Of(bundle)}});
    QTRY_COMPARE_WITH_TIMEOUT(TestUtil::readFile(_upload + "/Road.vede"), bundle, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(failure(), QString(), kWaitMs);
}

// The view's rows: a server's list and its state change its row in place
// (the delegate, and a press under way on it, stay); only what changed is
// announced, and a nested list only when it changes.
void ProjectsDialogTest::aServersRowChangesInPlace()
{
    _list.setProjects({{"Road.vede", md5Of("road")}});
    addServer();
    ProjectsDialogState dialog;
    open(dialog);
    RowListModel* rows = dialog.serverRows();
    QTRY_COMPARE(rows->rowCount(), 1);
    // The starting count: opening may have reset the model, and only resets after this point would
    // mean that rows were rebuilt.
    const int resets = rows->resets();
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
    const QHash<int, QByteArray> names = rows->roleNames();
    // Turns the roles of one dataChanged signal, its third argument, into names. In Qt an empty
    // role list means that everything may have changed; it would come out empty here and fail the
    // comparison with "projects".
    const auto rolesOf = [&](int change) {
        QStringList roles;
        for (int role : changes.at(change).at(2).value<QList<int>>())
            roles.append(QString::fromUtf8(names.value(role)));
        return roles;
    };

    _list.setProjects({{"Road.vede", md5Of("road")}, {"Hall.vede", md5Of("hall")}});
    QTRY_COMPARE(rows->data(rows->index(0), names.key("projects")).toList().size(), 2);
    QCOMPARE(rolesOf(changes.size() - 1), QStringList{"projects"});

    changes.clear();
    _list.dropPlayers();
    QTRY_VERIFY(!rows->data(rows->index(0), names.key("modelData")).toMap().value("connected").toBool());
    // Losing the connection may announce "projects" only if the list was emptied with it. A change
    // that names the role while the row still has its two projects would rebuild the nested list
    // for nothing.
    for (int i = 0; i < changes.size(); ++i)
        QVERIFY2(!rolesOf(i).contains("projects") || rows->data(rows->index(0), names.key("projects")).toList().isEmpty(),
                 qPrintable(rolesOf(i).join(',')));
    QCOMPARE(rows->resets(), resets);
    QCOMPARE(rows->rowCount(), 1);
}

// Runs the tests under a QCoreApplication: they need an event loop for sockets, timers and tasks,
// but no display, since only the dialog's model is used.
QTEST_GUILESS_MAIN(ProjectsDialogTest)
#include "projects_dialog_test.moc"
