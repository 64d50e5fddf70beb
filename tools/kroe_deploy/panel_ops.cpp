/*
 * Asks players for their state, a screenshot or their log over HTTP, and prints the result or
 * saves it. Each command tests its options before it touches the network, then fetches through
 * get(), a blocking client that opens one connection per request. The Answer that get() returns
 * carries an exit status besides the body, so a failed request turns directly into a message and
 * the status of the process. The status command may ask several panels, named by --host or found
 * by discovery, and goes on after a failure; the other two ask exactly one. No state is kept
 * between requests.
 */
#include "panel_ops.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QSaveFile>
#include <QTcpSocket>

#include "common/peer_log.h"
#include "deploy.h"
#include "services/network/player_ftp.h"

namespace PanelOps {

namespace {

// The help text of --status-port in main.cpp names this number too; change both together.
constexpr quint16 kStatusPort = 7890;
// The same port is written out in discover() in main.cpp.
constexpr quint16 kDiscoveryPort = 7888;
// Long enough for the answer to a password that the panel paces (8 s at
// most) and a screenshot of a large screen.
constexpr int kTimeoutMs = 20000;
// Used twice in get(): as the limit for a header that does not end, and as the allowance for the
// header on top of the caller's limit for the body.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

void say(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

// Expects an answer whose exit is not Ok. screenshot() also builds such an answer itself to report
// a file it cannot write.
int fail(const Answer& answer)
{
    say(stderr, QStringLiteral("kroe_deploy: ") + answer.message);
    return answer.exit;
}

// Same order of sources as push() in main.cpp, so that one setting serves all commands: option,
// environment, default. A variable that is set but empty gives an empty password.
QString password(const QCommandLineParser& options)
{
    if (options.isSet("password"))
        return options.value("password");
    if (qEnvironmentVariableIsSet("KROE_DEPLOY_PASSWORD"))
        return qEnvironmentVariable("KROE_DEPLOY_PASSWORD");
    return QString::fromLatin1(PlayerFtp::defaultPassword);
}

// An absent option gives the default port; nullopt means that the typed value is unusable and the
// caller must report it. The range is tested before narrowing, since 65537 would otherwise become
// port 1.
std::optional<quint16> statusPort(const QCommandLineParser& options)
{
    if (!options.isSet("status-port"))
        return kStatusPort;
    bool ok = false;
    const int port = options.value("status-port").toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

int usage(const QString& problem)
{
    say(stderr, QStringLiteral("kroe_deploy: %1\n"
                               "usage: kroe_deploy status [--host HOST | --interface NAME] [--json]\n"
                               "       kroe_deploy screenshot HOST -o FILE.png\n"
                               "       kroe_deploy log HOST [--lines N]")
                    .arg(problem));
    return Usage;
}

// Gives the fallback when the value is no object, the key is missing or its value is no string.
// All three tests are needed before the read: get<std::string>() throws on another type, and
// operator[] on a const object requires the key to exist.
QString text(const Json& value, const char* key, const QString& otherwise = QStringLiteral("-"))
{
    if (!value.is_object() || !value.contains(key) || !value[key].is_string())
        return otherwise;
    return QString::fromStdString(value[key].get<std::string>());
}

// Shows the two largest units and cuts off the rest: 125 gives "2m05s", 3725 gives "1h02m" and
// 90000 gives "1d1h". Minutes and seconds in second place are padded to two digits, hours after
// days are not.
QString duration(qint64 seconds)
{
    if (seconds < 3600)
        return QStringLiteral("%1m%2s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 86400)
        return QStringLiteral("%1h%2m").arg(seconds / 3600).arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1d%2h").arg(seconds / 86400).arg(seconds % 86400 / 3600);
}

// The panels to ask: --host, or every player that answers discovery.
std::optional<QStringList> panels(const QCommandLineParser& options, int* exit)
{
    // The name is passed on as typed, and get() leaves resolving it to the socket. Discovery is
    // skipped, so --timeout and --interface play no part.
    if (options.isSet("host"))
        return QStringList{options.value("host")};
    bool ok = true;
    const double seconds = options.isSet("timeout") ? options.value("timeout").toDouble(&ok) : 2.0;
    // Each path that returns nullopt sets *exit first, because the caller returns that value
    // without a message of its own.
    if (!ok || seconds <= 0 || seconds > 60) {
        *exit = usage(QStringLiteral("--timeout takes seconds, from above 0 to 60"));
        return std::nullopt;
    }
    const std::vector<QHostAddress> targets = Deploy::broadcastAddresses(options.value("interface"));
    if (targets.empty()) {
        *exit = usage(QStringLiteral("no interface with an IPv4 broadcast address is up; try --host"));
        return std::nullopt;
    }
    QStringList found;
    for (const Deploy::Answer& answer : Deploy::discover(targets, kDiscoveryPort, int(seconds * 1000))) {
        // A player may answer more than once, for instance through two interfaces. Keeping each
        // announced address once means that it is asked for its status only once.
        if (!found.contains(answer.announced))
            found.append(answer.announced);
    }
    if (found.isEmpty()) {
        say(stderr, QStringLiteral("no player answered within %1 s").arg(seconds));
        *exit = Failed;
        return std::nullopt;
    }
    return found;
}

} // namespace

// Sends one GET and reads until the announced length is there, the peer closes or the time is up.
// The timeout applies to connecting and then anew to the answer, so a call with 20000 ms can take
// about 40 s.
Answer get(const QString& host, quint16 port, const QString& path, const QString& password, int timeoutMs,
           qint64 maxBytes)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs))
        return {NoService, 0, {}, QStringLiteral("no status service answers at %1 (%2); is the player running there, with the service on?")
                                      .arg(where, socket.errorString())};
    // Basic authentication joins user and password with a colon before the encoding. The user is
    // fixed here; the --user option is for the FTP push only.
    const QByteArray credentials = ("root:" + password.toUtf8()).toBase64();
    // write() only queues the request; the waiting in the loop below sends it. "Connection: close"
    // lets the end of the connection mark the end of a body that has no Content-Length.
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nAuthorization: Basic " + credentials
                 + "\r\nConnection: close\r\n\r\n");
    // One deadline for the whole answer, so a peer that sends a few bytes at a time cannot renew
    // the wait with each of them.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray received;
    // -1 means that the blank line after the header has not arrived yet; for the length below, it
    // means that none was announced.
    qsizetype headerEnd = -1;
    qint64 length = -1;
    while (!deadline.hasExpired()) {
        received += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = received.indexOf("\r\n\r\n");
            // Leaving with headerEnd still at -1 leads to the "no HTTP answer" result after the
            // loop.
            if (headerEnd < 0 && received.size() > kMaxHeaderBytes)
                break;
            if (headerEnd >= 0) {
                // Splitting at the newline leaves a carriage return on the lines, which trimmed()
                // removes. The name with its colon has 15 characters, so "Content-Length: 42"
                // gives 42.
                for (const QByteArray& line : received.left(headerEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With the header ending at 100 and a length of 50,
        // the answer is complete at 154 bytes.
        if (headerEnd >= 0 && length >= 0 && received.size() - headerEnd - 4 >= length)
            break;
        if (received.size() > maxBytes + kMaxHeaderBytes)
            return {BadAnswer, 0, {}, QStringLiteral("%1 sent more than %2 bytes").arg(where).arg(maxBytes)};
        // The last bytes can arrive together with the close, so a closed socket ends the loop only
        // when nothing is left to read.
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable())
            break;
        // The lower bound of 1 keeps the argument positive, as a negative one would wait without
        // end. The result is not needed: the next round looks at the data, the socket and the
        // deadline anew.
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Collects a timeout, an early close and an endless header, as well as a peer that speaks
    // something other than HTTP.
    if (headerEnd < 0 || !received.startsWith("HTTP/1."))
        return {BadAnswer, 0, {}, QStringLiteral("%1 gave no HTTP answer in time").arg(where)};
    // In "HTTP/1.1 200 OK" the code starts at index 9. Text that is no number gives 0 and is
    // refused below as not 200.
    const int code = received.mid(9, 3).toInt();
    QByteArray body = received.mid(headerEnd + 4);
    // Tested before the code, so a 401 whose body is cut short is reported as broken off and not
    // as a refused password.
    if (length >= 0 && body.size() < length)
        return {BadAnswer, code, {}, QStringLiteral("%1 broke its answer off").arg(where)};
    if (length >= 0)
        body.truncate(length);
    if (code == 401)
        return {LoginRefused, code, {}, QStringLiteral("%1 refused the password").arg(where)};
    // Redirects are not followed; like other codes, they end as a bad answer that quotes up to 200
    // bytes of the body.
    if (code != 200)
        return {BadAnswer, code, {},
                QStringLiteral("%1 answered %2: %3").arg(where).arg(code).arg(QString::fromUtf8(body.left(200)).trimmed())};
    return {Ok, code, body, {}};
}

// Needs `status` to be an object, because value() throws on other types; status() makes sure of
// that. Members that are absent become null, which text() turns into "-".
QString statusLine(const QString& address, const Json& status)
{
    QStringList parts{address};
    const Json project = status.value("project", Json());
    parts << (project.is_object() ? text(project, "name") + QStringLiteral(" md5=") + text(project, "md5")
                                  : QStringLiteral("no project"));
    const Json page = status.value("page", Json());
    parts << QStringLiteral("page=") + text(page, "id");
    const Json controller = status.value("controller", Json());
    parts << QStringLiteral("controller=") + text(controller, "state");
    QString sync = QStringLiteral("-");
    const Json servers = status.value("servers", Json::array());
    if (servers.is_array()) {
        // Each server with a record overwrites the one before, so the line shows the last such
        // server in list order, whatever the times say.
        for (const Json& server : servers) {
            const Json last = server.value("lastSync", Json());
            if (last.is_object())
                sync = text(last, "result") + QStringLiteral(" at ") + text(last, "at");
        }
    }
    parts << QStringLiteral("sync=") + sync;
    const Json uptime = status.value("uptimeSeconds", Json());
    parts << QStringLiteral("up=") + (uptime.is_number_integer() ? duration(uptime.get<qint64>()) : QStringLiteral("-"));
    parts << QStringLiteral("version=") + text(status, "version");
    return parts.join(QStringLiteral("  "));
}

// Asks the panels one after another, so a silent one delays those behind it. A failure does not
// stop the round, and the exit status is that of the first failure.
int status(const QCommandLineParser& options)
{
    const std::optional<quint16> port = statusPort(options);
    if (!port)
        return usage(QStringLiteral("--status-port takes a port number"));
    int exit = Ok;
    const std::optional<QStringList> hosts = panels(options, &exit);
    if (!hosts)
        return exit;
    const bool json = options.isSet("json");
    Json all = Json::array();
    for (const QString& host : *hosts) {
        const Answer answer = get(host, *port, QStringLiteral("/api/status"), password(options), kTimeoutMs);
        Json status;
        if (answer.exit == Ok) {
            // With exceptions turned off, malformed text yields a discarded value, which is no
            // object either. The test below therefore catches both bad JSON and JSON of another
            // kind, such as a list.
            status = Json::parse(answer.body.constData(), answer.body.constData() + answer.body.size(), nullptr, false);
            if (!status.is_object()) {
                if (exit == Ok)
                    exit = BadAnswer;
                say(stderr, QStringLiteral("kroe_deploy: %1 sent no status").arg(host));
                continue;
            }
        } else {
            say(stderr, QStringLiteral("kroe_deploy: ") + answer.message);
            // Keeps the first failure: a refused password on one panel followed by an unreachable
            // one still ends with LoginRefused.
            if (exit == Ok)
                exit = answer.exit;
        }
        if (json) {
            Json entry = Json::object();
            entry["address"] = host.toStdString();
            if (answer.exit == Ok)
                entry["status"] = std::move(status);
            else
                entry["error"] = answer.message.toStdString();
            all.push_back(std::move(entry));
        } else if (answer.exit == Ok) {
            say(stdout, statusLine(host, status));
        } else {
            say(stdout, QStringLiteral("%1  unreachable: %2").arg(host, answer.message));
        }
    }
    // Printed once after the loop, so that standard output holds a single JSON document; the
    // messages about failures went to standard error.
    if (json)
        say(stdout, QString::fromStdString(JsonText::dump(all, JsonText::Layout::Pretty)));
    return exit;
}

int screenshot(const QCommandLineParser& options, const QString& host)
{
    const std::optional<quint16> port = statusPort(options);
    if (!port)
        return usage(QStringLiteral("--status-port takes a port number"));
    if (!options.isSet("output"))
        return usage(QStringLiteral("screenshot needs -o FILE.png"));
    const Answer answer = get(host, *port, QStringLiteral("/api/screenshot.png"), password(options), kTimeoutMs);
    if (answer.exit != Ok)
        return fail(answer);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an existing picture as it was.
    QSaveFile file(options.value("output"));
    // The order matters: commit() runs only after a complete write, and without it the temporary
    // file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(answer.body) != answer.body.size() || !file.commit())
        return fail({CannotWrite, 0, {}, QStringLiteral("cannot write %1: %2").arg(options.value("output"), file.errorString())});
    say(stdout, QStringLiteral("%1: %2 bytes from %3").arg(options.value("output")).arg(answer.body.size()).arg(host));
    return Ok;
}

int log(const QCommandLineParser& options, const QString& host)
{
    const std::optional<quint16> port = statusPort(options);
    if (!port)
        return usage(QStringLiteral("--status-port takes a port number"));
    // Without --lines no query is sent, and the number of lines is left to the panel.
    QString path = QStringLiteral("/api/log");
    if (options.isSet("lines")) {
        bool ok = false;
        const int lines = options.value("lines").toInt(&ok);
        if (!ok || lines < 0)
            return usage(QStringLiteral("--lines takes a whole number"));
        // Built from the parsed number and not from the typed text, so only digits can enter the
        // request line.
        path += QStringLiteral("?lines=%1").arg(lines);
    }
    const Answer answer = get(host, *port, path, password(options), kTimeoutMs);
    if (answer.exit != Ok)
        return fail(answer);
    // The panel escapes its lines; whatever answers in its place gets no
    // say over this terminal either.
    for (const QByteArray& line : answer.body.split('\n')) {
        // A body that ends in a newline leaves an empty last piece after the split. Blank lines
        // within the log are dropped as well.
        if (!line.isEmpty())
            say(stdout, PeerLog::printable(line, 4000));
    }
    return Ok;
}

} // namespace PanelOps
