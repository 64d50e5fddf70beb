// The real player, in this test's own network namespace, asked by curl what
// it is doing: the project it runs (with the file's MD5), the page, the
// controller link as the controller comes and goes, the screen, and its
// log; the screenshot shows the page's own colour where the page is.

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/recording_controller.h"
#include "support/test_util.h"

namespace {

constexpr int kStartTimeoutMs = 30000;
const QString kPassword = QStringLiteral("musodrin");
const QColor kPageColour("#204060");

// The page has no elements, so its background is the only thing the project draws. The
// controller's port is known only at run time, which is why the JSON is built here and not kept as
// a fixture.
QByteArray projectJson(int controllerPort)
{
    const QJsonObject page{{"id", "main"}, {"name", "Main"}, {"background_color", kPageColour.name()}, {"elements", QJsonArray{}}};
    const QJsonObject project{{"global_width", 640},
                              {"global_height", 400},
                              {"websocket_url", QStringLiteral("ws://127.0.0.1:%1").arg(controllerPort)},
                              {"start_page", "Main"},
                              {"pages", QJsonArray{page}}};
    return QJsonDocument(project).toJson();
}

// `code` stays 0 when curl printed no usable HTTP status, so a failed request can't pass for a
// real answer.
struct Reply {
    int code = 0;
    QByteArray body;
};

// Curl saves the body to a temporary file and prints only the status code, so standard output
// parses straight to a number: "401" becomes 401. With `std::nullopt` the `-u` option is left out
// and the request carries no credentials. Curl's own 30 s limit lies below the 60 s given to the
// process, so curl normally gives up first.
Reply get(const QString& path, const std::optional<QString>& password = kPassword)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("body"));
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), out, QStringLiteral("-w"),
                          QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("30")};
    if (password)
        arguments << QStringLiteral("-u") << QStringLiteral("root:") + *password;
    arguments << QStringLiteral("http://127.0.0.1:7890") + path;
    const TestUtil::ProcessResult result = TestUtil::runServing(QStringLiteral("curl"), arguments, 60000);
    Reply reply{result.out.trimmed().toInt(), {}};
    QFile file(out);
    // When no body was saved the open fails, and the reply keeps its code with an empty body.
    if (file.open(QIODevice::ReadOnly))
        reply.body = file.readAll();
    return reply;
}

// Anything but a 200 gives an empty object. Lookups chained on it then yield defaults, so the
// polling checks below simply try again.
QJsonObject status()
{
    const Reply reply = get(QStringLiteral("/api/status"));
    return reply.code == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
}

} // namespace

// One player serves all the tests: it is started once in `initTestCase()`, and the slots run in
// the order they are declared. A test that changes the controller link must therefore bring it
// back before it ends.
class PanelStatusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void statusTellsWhatRuns();
    void screenshotShowsThePage();
    void controllerStateFollowsTheLink();
    void logHasTheOpeningAndGoesToTheFile();

private:
    // `readAll()` drains the process's buffer, so the output is gathered in `_log`. Without that,
    // a line read by one poll would be missing from the next one and from the failure message.
    QByteArray playerLog()
    {
        _log += _player.readAll();
        return _log;
    }

    // Members are destroyed in reverse order, so the player process goes before the controller it
    // talks to and the directory it works in.
    QTemporaryDir _home;
    RecordingController _controller;
    QProcess _player;
    QByteArray _log;
    QString _projectPath;
};

void PanelStatusTest::initTestCase()
{
    QVERIFY(_controller.listening);
    // The base name matters: the status test expects "Lobby" as the project's name.
    _projectPath = _home.filePath(QStringLiteral("Lobby.tpxproj"));
    TestUtil::writeFile(_projectPath, projectJson(_controller.port()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The status test expects the renderer to be reported as "software".
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("HOME", _home.path());
    env.insert("XDG_CONFIG_HOME", _home.filePath("config"));
    env.insert("XDG_DATA_HOME", _home.filePath("data"));
    env.insert("XDG_CACHE_HOME", _home.filePath("cache"));
    env.insert("XDG_STATE_HOME", _home.filePath("state"));
    _player.setProcessEnvironment(env);
    _player.setProcessChannelMode(QProcess::MergedChannels);
    _player.start(QStringLiteral(KRO_PLAYER_EXE), {_projectPath});
    QVERIFY(_player.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(_controller.connections == 1, playerLog().constData(), kStartTimeoutMs);
    // The tests send HTTP requests right away, so setup waits until the player has logged that its
    // status port is listening.
    QTRY_VERIFY2_WITH_TIMEOUT(playerLog().contains("[status] listening"), playerLog().constData(), kStartTimeoutMs);
}

void PanelStatusTest::cleanupTestCase() { TestUtil::stopProcess(_player); }

void PanelStatusTest::statusTellsWhatRuns()
{
    QCOMPARE(get(QStringLiteral("/api/status"), std::nullopt).code, 401);
    // The MD5 is worked out on a worker once the project opens.
    QTRY_VERIFY_WITH_TIMEOUT(status().value("project").toObject().value("md5").isString(), 10000);
    // One snapshot serves the checks below, so they all look at the same reply.
    const QJsonObject s = status();
    const QJsonObject project = s.value("project").toObject();
    QCOMPARE(project.value("name").toString(), QStringLiteral("Lobby"));
    QCOMPARE(project.value("path").toString(), _projectPath);
    QCOMPARE(project.value("md5").toString(),
             QString::fromLatin1(QCryptographicHash::hash(TestUtil::readFile(_projectPath), QCryptographicHash::Md5).toHex()));
    QVERIFY(!project.value("openedAt").toString().isEmpty());
    const QJsonObject page = s.value("page").toObject();
    QCOMPARE(page.value("id").toString(), QStringLiteral("main"));
    QCOMPARE(page.value("name").toString(), QStringLiteral("Main"));
    QCOMPARE(page.value("subpages").toArray().size(), 0);
    QCOMPARE(s.value("controller").toObject().value("address").toString(),
             QStringLiteral("ws://127.0.0.1:%1").arg(_controller.port()));
    QCOMPARE(s.value("servers").toArray().size(), 0);
    QVERIFY(s.value("screen").toObject().value("width").toInt() > 0);
    QCOMPARE(s.value("renderer").toString(), QStringLiteral("software"));
    QVERIFY(s.value("rssBytes").toDouble() > 1e6);
    // The default is true, so a missing or non-boolean field fails the check instead of passing as
    // false.
    QCOMPARE(s.value("kiosk").toBool(true), false);
    QVERIFY(s.value("missingFonts").isArray());
    QVERIFY(!s.value("version").toString().isEmpty());
    QVERIFY(s.value("uptimeSeconds").isDouble());
    // Loopback only, in this network.
    QCOMPARE(s.value("announcedAddress").toString(), QStringLiteral("127.0.0.1"));
}

// The expected size is the reported screen size times the device pixel ratio, rounded per side:
// 800x600 at 1.5 would be 1200x900.
void PanelStatusTest::screenshotShowsThePage()
{
    const QJsonObject screen = status().value("screen").toObject();
    const double ratio = screen.value("devicePixelRatio").toDouble(1.0);
    const QSize expected(qRound(screen.value("width").toInt() * ratio), qRound(screen.value("height").toInt() * ratio));
    QImage shot;
    auto take = [&] {
        const Reply reply = get(QStringLiteral("/api/screenshot.png"));
        // Drops the previous capture, so a failed request leaves a null image and not an old one.
        shot = QImage();
        return reply.code == 200 && shot.loadFromData(reply.body, "PNG");
    };
    // The page fills the middle of the window once the splash has gone.
    QTRY_VERIFY_WITH_TIMEOUT(take() && TestUtil::coloursNear(shot.pixelColor(shot.width() / 2, shot.height() / 2), kPageColour, 8),
                             20000);
    QCOMPARE(shot.size(), expected);
}

// Follows the link from open to reconnecting and back to open, with the close coming from the
// controller's side.
void PanelStatusTest::controllerStateFollowsTheLink()
{
    QTRY_COMPARE_WITH_TIMEOUT(status().value("controller").toObject().value("state").toString(), QStringLiteral("open"), 10000);
    const QString openSince = status().value("controller").toObject().value("since").toString();
    QVERIFY(!openSince.isEmpty());
    // The pointer is used on the next line, so a controller without a live connection has to fail
    // here.
    QVERIFY(_controller.current);
    _controller.current->close();
    QTRY_COMPARE_WITH_TIMEOUT(status().value("controller").toObject().value("state").toString(),
                              QStringLiteral("reconnecting"), 10000);
    const QJsonObject gone = status().value("controller").toObject();
    // The timestamps are compared as text, which matches time order as long as both have the same
    // fixed layout.
    QVERIFY(gone.value("since").toString() >= openSince);
    QVERIFY(gone.value("lastError").isString());
    // The player comes back by itself.
    QTRY_COMPARE_WITH_TIMEOUT(status().value("controller").toObject().value("state").toString(), QStringLiteral("open"), 20000);
}

void PanelStatusTest::logHasTheOpeningAndGoesToTheFile()
{
    const Reply reply = get(QStringLiteral("/api/log?lines=2000"));
    QCOMPARE(reply.code, 200);
    QVERIFY2(reply.body.contains("[kro-e] project opened:"), reply.body.constData());
    QVERIFY(reply.body.contains("[status] listening 0.0.0.0:7890"));
    // The same lines go to the log file under XDG_STATE_HOME.
    const QString logFile = _home.filePath(QStringLiteral("state/KRO-E/kro-e-player.log"));
    // The file is polled because a line may reach it later than the HTTP log.
    QTRY_VERIFY_WITH_TIMEOUT(TestUtil::readFile(logFile).contains("[kro-e] project opened:"), 10000);
    QVERIFY(TestUtil::readFile(logFile).contains("[status] listening 0.0.0.0:7890"));
}

QTEST_MAIN(PanelStatusTest)
#include "panel_status_test.moc"
