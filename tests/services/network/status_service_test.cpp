// The status service on its own port, in this test's own network namespace,
// answering curl about a real window: every page with and without the
// password, the pace of wrong passwords and the lockout, requests that are
// too big or too slow, and connections past the limits. The screenshot is
// compared with the window's own pixels.

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "common/log.h"
#include "common/log_ring.h"
#include "services/network/status_service.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

// The service reads its password from _password, which starts out as this value, so a request that
// passes kPassword carries the right one.
const QString kPassword = QStringLiteral("panel-secret");

// A picture with no two equal rows or columns, so a crop, a scale or a
// shift shows.
class Pattern : public QQuickPaintedItem {
public:
    using QQuickPaintedItem::QQuickPaintedItem;
    void paint(QPainter* painter) override
    {
        const int w = int(width());
        const int h = int(height());
        // Each 4 by 4 block takes its colour from its own position: the block at x = 8, y = 4 gets
        // red 56, green 20 and blue 36. The remainders keep each channel in the 0 to 255 that
        // QColor accepts.
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4)
                painter->fillRect(x, y, 4, 4, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    }
};

// The code stays 0 when curl printed nothing usable, so a failed run cannot pass for an HTTP
// status.
struct Reply {
    int code = 0;
    QByteArray contentType;
    QByteArray body;
    // Curl's total time for the request, so a delay the service puts before its answer is part of
    // it.
    double seconds = 0;
};

// One request by curl, while the service keeps running here.
Reply curl(quint16 port, const QString& path, const std::optional<QString>& password,
           const QStringList& extra = {}, const QString& from = QStringLiteral("127.0.0.1"))
{
    // The body goes to a file of its own so that standard output holds nothing but the line asked
    // for with -w. The folder goes when this function returns, after the body has been read.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("body"));
    // The content type comes last because it may hold spaces itself. --interface sets the address
    // the request comes from, which lets one machine play several clients on the loopback network.
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), out, QStringLiteral("-w"),
                          QStringLiteral("%{http_code} %{time_total} %{content_type}"), QStringLiteral("--max-time"),
                          QStringLiteral("30"), QStringLiteral("--interface"), from};
    // Only a missing optional leaves the credentials out; a password that is present but blank is
    // still sent.
    if (password)
        arguments << QStringLiteral("-u") << QStringLiteral("root:") + *password;
    arguments << extra << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    const TestUtil::ProcessResult result = TestUtil::runServing(QStringLiteral("curl"), arguments, 60000);
    Reply reply;
    // "200 0.012 text/plain; charset=utf-8" splits into four parts, and joining from the third on
    // gives the whole content type back.
    const QList<QByteArray> parts = result.out.split(' ');
    if (parts.size() >= 2) {
        reply.code = parts[0].toInt();
        reply.seconds = parts[1].toDouble();
    }
    if (parts.size() >= 3)
        reply.contentType = parts.mid(2).join(' ');
    // If curl left no file behind, the open fails and the body stays empty.
    QFile file(out);
    if (file.open(QIODevice::ReadOnly))
        reply.body = file.readAll();
    return reply;
}

// A raw connection for what curl will not send.
class Peer {
public:
    explicit Peer(quint16 port, const char* from = "127.0.0.1")
    {
        // Port 0 lets the system pick a free local port while the source address stays fixed. This
        // has to come before connecting, as the address is what the service sees of the peer.
        _socket.bind(QHostAddress(QString::fromLatin1(from)), 0);
        // The wait below also ends when the connection has already failed or been closed, so a
        // refused peer does not use up the ten seconds. The constructor does not tell the two
        // apart; the caller finds out through closed().
        _socket.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([&] { return _socket.state() == QAbstractSocket::ConnectedState
                                           || _socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }
    void send(const QByteArray& bytes)
    {
        _socket.write(bytes);
        // This hands over what the system takes at once; the rest of a large request goes out
        // while closed() or hear() turns the event loop.
        _socket.flush();
    }
    // Reading while it waits keeps what the service said before it hung up. The result is false if
    // the connection is still open at the timeout.
    bool closed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _socket.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }
    bool hear(const QByteArray& text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _heard.contains(text);
        }, timeoutMs);
    }
    // Holds just what the waiting calls have read so far, so call closed() before looking here for
    // the final answer.
    const QByteArray& heard() const { return _heard; }

private:
    QTcpSocket _socket;
    QByteArray _heard;
};

// Images compare as different when their formats differ, and a decoded PNG need not have the
// format of a window grab. Bringing both to one format leaves the pixels to decide.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

// One window lives for the whole run, while init() starts a new service before each case and each
// data row, so failures and connections counted in one do not reach the next. Cases that need
// other limits call startService() again, which replaces that service, and must read _port after
// it. The service calls back into this object for the status, the picture and the password.
class StatusServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pages_data();
    void pages();
    void screenshotIsTheWindow();
    void logLinesAreEscapedAndCounted();
    void wrongPasswordsSlowDownAndLockOut();
    void oversizedRequestIsRefusedAndClosed();
    void slowRequestIsClosed();
    void connectionsPastTheLimitsAreRefused();
    void portFromSettings_data();
    void portFromSettings();

private:
    void startService(StatusService::Limits limits);

    // Owned here and deleted by hand in cleanupTestCase(), once the service that grabs it is gone.
    QQuickWindow* _window = nullptr;
    std::unique_ptr<StatusService> _service;
    QString _password = kPassword;
    quint16 _port = 0;
};

void StatusServiceTest::initTestCase()
{
    LogRing::install();
    _window = new QQuickWindow;
    _window->setColor(Qt::black);
    _window->resize(320, 200);
    // The item has the window's full size, so the pattern covers every pixel, and it is deleted
    // with the window through its parent.
    auto* pattern = new Pattern(_window->contentItem());
    pattern->setSize(QSizeF(320, 200));
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window));
}

void StatusServiceTest::cleanupTestCase()
{
    // The service goes first, because its grab callback uses the window.
    _service.reset();
    delete _window;
}

void StatusServiceTest::init()
{
    // The default port: this test has a network of its own.
    StatusService::Limits limits;
    // Rows with a wrong password have to sit through this delay, so it is kept short.
    limits.login.firstDelay = 50ms;
    startService(limits);
}

void StatusServiceTest::startService(StatusService::Limits limits)
{
    // The old service must let go of the port before the new one listens, since both use the same
    // fixed number.
    _service.reset();
    StatusService::Sources sources;
    // The name "Demo" doubles as a marker: other cases look for it to tell whether a refused
    // request was given the status after all.
    sources.status = [] {
        Json status = Json::object();
        status["version"] = "test";
        status["project"] = {{"name", "Demo"}};
        return status;
    };
    sources.grab = [this] { return _window->grabWindow(); };
    sources.password = [this] { return _password; };
    _service = std::make_unique<StatusService>(std::move(sources), limits);
    QVERIFY(_service->listen(QHostAddress::Any, StatusService::kDefaultPort));
    _port = _service->serverPort();
    QCOMPARE(_port, StatusService::kDefaultPort);
}

void StatusServiceTest::pages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("password"); // "-" for none
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("contentType");

    const QStringList none;
    QTest::newRow("status, no password") << "/api/status" << "-" << none << 401 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("status, wrong password") << "/api/status" << "nope" << none << 401 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("status") << "/api/status" << kPassword << none << 200 << QByteArray("application/json");
    QTest::newRow("screenshot, no password") << "/api/screenshot.png" << "-" << none << 401 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("screenshot") << "/api/screenshot.png" << kPassword << none << 200 << QByteArray("image/png");
    QTest::newRow("log, no password") << "/api/log?lines=2" << "-" << none << 401 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("log, wrong password") << "/api/log?lines=2" << "" << none << 401 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("log") << "/api/log?lines=2" << kPassword << none << 200 << QByteArray("text/plain; charset=utf-8");
    // A count that is not a number is an error of its own and does not fall back to some default
    // count.
    QTest::newRow("log, bad count") << "/api/log?lines=many" << kPassword << none << 400 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("unknown page") << "/api/nothing" << kPassword << none << 404 << QByteArray("text/plain; charset=utf-8");
    // The -d option makes curl send a POST. The password is right, so the 405 comes from the
    // method alone.
    QTest::newRow("POST") << "/api/status" << kPassword << QStringList{QStringLiteral("-d"), QStringLiteral("x=1")} << 405
                          << QByteArray("text/plain; charset=utf-8");
}

void StatusServiceTest::pages()
{
    QFETCH(QString, path);
    QFETCH(QString, password);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QByteArray, contentType);

    const Reply reply = curl(_port, path, password == QLatin1String("-") ? std::nullopt : std::optional<QString>(password), extra);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.contentType, contentType);
    if (code == 200 && path == QLatin1String("/api/status")) {
        const Json status = Json::parse(reply.body.toStdString());
        QCOMPARE(QString::fromStdString(status["project"]["name"].get<std::string>()), QStringLiteral("Demo"));
    }
    if (code == 401)
        QVERIFY(!reply.body.contains("Demo"));
}

void StatusServiceTest::screenshotIsTheWindow()
{
    const Reply reply = curl(_port, QStringLiteral("/api/screenshot.png"), kPassword);
    QCOMPARE(reply.code, 200);
    QImage shot;
    QVERIFY(shot.loadFromData(reply.body, "PNG"));
    // This is a second grab, made after the one the service sent. They can be compared because
    // nothing changes the window in between.
    const QImage window = _window->grabWindow();
    QCOMPARE(shot.size(), window.size());
    // Grabs are measured in device pixels: at a ratio of 2 this window gives 640 by 400.
    QCOMPARE(shot.size(), QSize(320, 200) * _window->devicePixelRatio());
    QVERIFY(argb(shot) == argb(window));
}

void StatusServiceTest::logLinesAreEscapedAndCounted()
{
    // Without noquote() the debug stream would quote and escape the text itself, and the service
    // would never meet the raw line break and escape character below.
    for (int i = 0; i < 5; ++i)
        qCInfo(lcStatus).noquote() << QStringLiteral("[status] test line %1").arg(i);
    qCInfo(lcStatus).noquote() << QStringLiteral("[status] forged\n2027-01-01 fake line \x1b[31mred");
    const Reply reply = curl(_port, QStringLiteral("/api/log?lines=3"), kPassword);
    QCOMPARE(reply.code, 200);
    const QList<QByteArray> lines = reply.body.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith("[status] test line 3"));
    QVERIFY(lines[1].endsWith("[status] test line 4"));
    QVERIFY(lines[2].contains("forged\\x0a2027-01-01 fake line \\x1b[31mred"));
    QVERIFY(!reply.body.contains('\x1b'));

    // Zero is a valid count and gives an empty page, not an error.
    const Reply none = curl(_port, QStringLiteral("/api/log?lines=0"), kPassword);
    QCOMPARE(none.code, 200);
    QVERIFY(none.body.isEmpty());
}

void StatusServiceTest::wrongPasswordsSlowDownAndLockOut()
{
    StatusService::Limits limits;
    limits.login.firstDelay = 200ms;
    limits.login.failuresBeforeLockout = 3;
    // Long enough that the lockout cannot run out while the case is still checking it.
    limits.login.lockout = 1h;
    startService(limits);

    // The first wrong one waits the first delay, the second twice as long.
    const Reply first = curl(_port, QStringLiteral("/api/status"), QStringLiteral("guess1"));
    QCOMPARE(first.code, 401);
    // The delays are 200 ms and then 400 ms; both bounds allow 20 ms less for timer rounding.
    QVERIFY2(first.seconds >= 0.18, qPrintable(QString::number(first.seconds)));
    const Reply second = curl(_port, QStringLiteral("/api/status"), QStringLiteral("guess2"));
    QCOMPARE(second.code, 401);
    QVERIFY2(second.seconds >= 0.38, qPrintable(QString::number(second.seconds)));
    QCOMPARE(curl(_port, QStringLiteral("/api/status"), QStringLiteral("guess3")).code, 401);

    // Locked out: the right password is refused too, on every page.
    QCOMPARE(curl(_port, QStringLiteral("/api/status"), kPassword).code, 401);
    QCOMPARE(curl(_port, QStringLiteral("/api/screenshot.png"), kPassword).code, 401);
    // Another address is not.
    QCOMPARE(curl(_port, QStringLiteral("/api/status"), kPassword, {}, QStringLiteral("127.0.0.2")).code, 200);
}

void StatusServiceTest::oversizedRequestIsRefusedAndClosed()
{
    Peer peer(_port);
    // The credentials are right, so size is the only reason left to refuse these requests.
    const QByteArray auth = "Authorization: Basic " + ("root:" + kPassword.toUtf8()).toBase64() + "\r\n";
    peer.send("GET /api/status HTTP/1.1\r\nHost: x\r\n" + auth + "X-Filler: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n");
    QVERIFY(peer.closed());
    QVERIFY(peer.heard().startsWith("HTTP/1.1 413 "));
    QVERIFY(!peer.heard().contains("Demo"));

    // A body the request line never needed counts too.
    Peer body(_port);
    // One million bytes are announced but only 102400 sent, so the refusal has to come without
    // waiting for the whole body.
    body.send("GET /api/status HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 1000000\r\n\r\n"
              + QByteArray(100 * 1024, 'b'));
    QVERIFY(body.closed());
    QVERIFY(body.heard().startsWith("HTTP/1.1 413 "));

    // The service still answers.
    QCOMPARE(curl(_port, QStringLiteral("/api/status"), kPassword).code, 200);
}

void StatusServiceTest::slowRequestIsClosed()
{
    StatusService::Limits limits;
    limits.idle = 300ms;
    startService(limits);
    Peer silent(_port);
    QVERIFY(silent.closed());
    Peer dribbling(_port);
    // Half a request line, never finished. The connection is closed without any answer, not even
    // an error page.
    dribbling.send("GET /api/st");
    QVERIFY(dribbling.closed());
    QVERIFY(dribbling.heard().isEmpty());
}

void StatusServiceTest::connectionsPastTheLimitsAreRefused()
{
    StatusService::Limits limits;
    limits.connectionsPerAddress = 2;
    limits.connections = 3;
    startService(limits);
    std::vector<std::unique_ptr<Peer>> held;
    held.push_back(std::make_unique<Peer>(_port));
    held.push_back(std::make_unique<Peer>(_port));
    Peer third(_port);
    QVERIFY(third.closed());
    QVERIFY(third.heard().startsWith("HTTP/1.1 503 "));
    // Another address still gets in, up to the limit of all.
    QCOMPARE(curl(_port, QStringLiteral("/api/status"), kPassword, {}, QStringLiteral("127.0.0.2")).code, 200);
    held.push_back(std::make_unique<Peer>(_port, "127.0.0.3"));
    Peer past(_port, "127.0.0.4");
    QVERIFY(past.closed());
    QVERIFY(past.heard().startsWith("HTTP/1.1 503 "));
    // Places are given back when connections go.
    held.clear();
    // The service notices the closed connections only as its event loop turns, so early tries may
    // still be refused; the whole request is repeated until one gets through.
    QTRY_COMPARE_WITH_TIMEOUT(curl(_port, QStringLiteral("/api/status"), kPassword).code, 200, 10000);
}

void StatusServiceTest::portFromSettings_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("expected"); // 0: off

    QTest::newRow("nothing set") << "" << "" << 7890;
    QTest::newRow("moved") << "" << "8123" << 8123;
    QTest::newRow("off") << "false" << "8123" << 0;
    QTest::newRow("off as 0") << "0" << "" << 0;
    QTest::newRow("on") << "true" << "" << 7890;
    // 70000 does not fit a 16-bit port and would wrap to 4464 if merely converted; the default is
    // expected instead.
    QTest::newRow("port out of range") << "" << "70000" << 7890;
    QTest::newRow("port not a number") << "" << "http" << 7890;
}

void StatusServiceTest::portFromSettings()
{
    QFETCH(QString, enabled);
    QFETCH(QString, port);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // A blank column leaves its key out of the file altogether, which is how the rows test a
    // setting that was never made.
    if (!enabled.isEmpty())
        settings.setValue(QLatin1String(StatusService::enabledKey), enabled);
    if (!port.isEmpty())
        settings.setValue(QLatin1String(StatusService::portKey), port);
    const std::optional<quint16> got = StatusService::portFromSettings(settings);
    // No value means the service is off, which the table writes as 0.
    QCOMPARE(got ? int(*got) : 0, expected);
}

QTEST_MAIN(StatusServiceTest)
#include "status_service_test.moc"
