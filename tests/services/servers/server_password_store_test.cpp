// Server passwords on a panel without usable protected storage: no session
// bus, a bus with no Secret Service on it, a keyring that is locked. Every
// step runs in a program of its own (this test started again as a child),
// so what one step keeps is read back by the next as after a restart: the
// password goes to the player's own file (mode 0600, never the preferences),
// an older player's clear entry moves there, and a locked keyring is never
// asked, so nothing prompts or waits.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "services/servers/project_server_registry.h"
#include "services/servers/server_password_store.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

const QString kChild = QStringLiteral("--password-store-step");

// How the child finds the session bus.
enum class Bus {
    // DBUS_SESSION_BUS_ADDRESS unset, and no bus in the runtime folder.
    none,
    // An address that leads nowhere.
    nowhere,
    // A bus of its own (dbus-run-session) with no Secret Service on it.
    withoutKeyring,
    // A bus with an unlocked gnome-keyring (private_keyring.sh) that the
    // child locks before its step.
    lockedKeyring,
};

// Runs "$0" "$@" with the Secret Service's default keyring locked (exit
// 125 when it cannot be locked).
const char* const kLockThenRun = R"(
ask() { dbus-send --session --print-reply "$@" 2>/dev/null; }
tries=0
until ask --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q 'boolean true'; do
  tries=$((tries + 1)); [ "$tries" -lt 200 ] || exit 125; sleep 0.05
done
ask --dest=org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
    array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null || exit 125
ask --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked | grep -q 'boolean true' || exit 125
exec "$0" "$@"
)";

struct Step {
    int exitCode = -1;
    QString out;
    QString err;
};

QString supportFile(const char* name)
{
    return QStringLiteral(KRO_SOURCE_DIR "/tests/support/") + QLatin1String(name);
}

// Runs `step` in a new player process on the given bus.
Step runStep(Bus bus, const QStringList& step)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = QDir::home().filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QStringList{kChild} + step;
    switch (bus) {
    case Bus::none:
        break;
    case Bus::nowhere:
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kro-e-test-bus"));
        break;
    case Bus::withoutKeyring:
        arguments = QStringList{QStringLiteral("--"), program} + arguments;
        program = QStringLiteral("dbus-run-session");
        break;
    case Bus::lockedKeyring:
        // Once the daemon owns its name (asking before could start another
        // one by activation), its default keyring is locked; locking asks
        // nobody, unlocking would.
        arguments = QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kLockThenRun), program}
                    + arguments;
        program = supportFile("private_keyring.sh");
        break;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Step result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// One step in this process: "write HOST PASSWORD" prints whether it survives
// a restart, "read HOST" prints the password (exit 3: none), "load HOST"
// loads the registry and prints the password it has for HOST.
int childStep(const QStringList& step)
{
    QTextStream out(stdout);
    if (step.value(0) == "write" && step.size() == 3) {
        out << (TaskUtil::await(ServerPasswordStore::write(step[1], step[2])) ? "kept" : "this run only");
        return 0;
    }
    if (step.value(0) == "read" && step.size() == 2) {
        const std::optional<QString> kept = TaskUtil::await(ServerPasswordStore::read(step[1]));
        out << kept.value_or(QString());
        return kept ? 0 : 3;
    }
    if (step.value(0) == "load" && step.size() == 2) {
        ProjectServerRegistry registry;
        TaskUtil::await(registry.ensureLoaded());
        const std::optional<SavedProjectServer> entry = registry.configFor(step[1]);
        out << (entry ? entry->password : QString());
        return entry ? 0 : 3;
    }
    return 2;
}

QString passwordFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QLatin1String(ServerPasswordStore::fileName));
}

// The permission bits of `path`, or -1.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray preferencesText()
{
    QSettings settings;
    settings.sync();
    return QFile::exists(settings.fileName()) ? TestUtil::readFile(settings.fileName()) : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Bus)

class ServerPasswordStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aSavedPasswordComesBackAfterARestart_data();
    void aSavedPasswordComesBackAfterARestart();
    void aPasswordInClearLeavesThePreferencesOnceKept_data();
    void aPasswordInClearLeavesThePreferencesOnceKept();
};

void ServerPasswordStoreTest::init()
{
    QSettings().clear();
    QSettings().sync();
    QFile::remove(passwordFile());
}

void ServerPasswordStoreTest::aSavedPasswordComesBackAfterARestart_data()
{
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<QString>("why");
    QTest::newRow("no session bus") << Bus::none << "(no session bus)";
    QTest::newRow("a bus address that leads nowhere") << Bus::nowhere << "(no session bus)";
    QTest::newRow("a bus without a keyring") << Bus::withoutKeyring << "(no Secret Service on the session bus)";
    QTest::newRow("a locked keyring") << Bus::lockedKeyring << "(the keyring is locked)";
}

void ServerPasswordStoreTest::aSavedPasswordComesBackAfterARestart()
{
    QFETCH(Bus, bus);
    QFETCH(QString, why);
    const Step written = runStep(bus, {"write", "10.0.0.1", "hidden words"});
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.out, QString("kept"));
    // Said once, with the place and why, never with the password.
    QCOMPARE(written.err.count("server passwords are kept in " + passwordFile() + ", which only this user can read"), 1);
    QVERIFY2(written.err.contains("no protected storage " + why), qPrintable(written.err));
    QVERIFY(!written.err.contains("hidden words"));

    // Only this user may read it, and it is the one place it is written.
    QCOMPARE(modeOf(passwordFile()), 0600);
    QVERIFY(TestUtil::readFile(passwordFile()).contains("hidden words"));
    QVERIFY(!preferencesText().contains("hidden"));

    const Step read = runStep(bus, {"read", "10.0.0.1"});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, QString("hidden words"));
    QCOMPARE(runStep(bus, {"read", "10.0.0.2"}).exitCode, 3);

    // A second password joins the first; the file stays owner-only.
    QCOMPARE(runStep(bus, {"write", "10.0.0.2", "more words"}).out, QString("kept"));
    QCOMPARE(modeOf(passwordFile()), 0600);
    QCOMPARE(runStep(bus, {"read", "10.0.0.1"}).out, QString("hidden words"));
    QCOMPARE(runStep(bus, {"read", "10.0.0.2"}).out, QString("more words"));
}

void ServerPasswordStoreTest::aPasswordInClearLeavesThePreferencesOnceKept_data()
{
    QTest::addColumn<bool>("fileWritable");
    QTest::newRow("the file can be written") << true;
    QTest::newRow("the file cannot be written") << false;
}

void ServerPasswordStoreTest::aPasswordInClearLeavesThePreferencesOnceKept()
{
    QFETCH(bool, fileWritable);
    const QString folder = QFileInfo(passwordFile()).absolutePath();
    QDir(folder).removeRecursively();
    if (!fileWritable) {
        // The config folder's place is taken by a plain file.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QString inClear = R"([{"host":"127.0.0.1","login":"root","password":"old clear"}])";
    {
        QSettings settings;
        settings.setValue(ProjectServerRegistry::serversKey, inClear);
        settings.sync();
    }

    const Step loaded = runStep(Bus::none, {"load", "127.0.0.1"});
    QCOMPARE(loaded.exitCode, 0);
    QCOMPARE(loaded.out, QString("old clear"));
    const QString stored = QSettings().value(ProjectServerRegistry::serversKey).toString();
    if (fileWritable) {
        // In the file now, and out of the preferences.
        QCOMPARE(stored, QString(R"([{"host":"127.0.0.1","login":"root"}])"));
        QVERIFY(!preferencesText().contains("old clear"));
        QCOMPARE(modeOf(passwordFile()), 0600);
        QCOMPARE(runStep(Bus::none, {"read", "127.0.0.1"}).out, QString("old clear"));
    } else {
        // Nowhere else to keep it: the entry stays as it was, and the log
        // says so.
        QCOMPARE(stored, inClear);
        QVERIFY2(loaded.err.contains("the password of 127.0.0.1 stays in the preferences until it can be kept elsewhere"),
                 qPrintable(loaded.err));
        QVERIFY(!loaded.err.contains("old clear"));
        QFile::remove(folder);
    }
    // Started again, the player still has it.
    QCOMPARE(runStep(Bus::none, {"load", "127.0.0.1"}).out, QString("old clear"));
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == kChild)
        return childStep(arguments.mid(2));
    ServerPasswordStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "server_password_store_test.moc"
