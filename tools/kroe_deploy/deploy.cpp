/*
 * Finds players on the network and uploads a project file to one. broadcastAddresses lists
 * addresses that discover can query by UDP, and discover collects answers until its time is up.
 * push talks FTP to a given host: login, binary mode, data connection, upload, confirmation and
 * finally a notice on a separate port. Each control command waits for its reply before the next is
 * sent, which keeps replies matched to commands. The functions block on socket waits instead of
 * using an event loop, and push reports failures as an Outcome with a text for the user.
 */
#include "deploy.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>

#include "common/json.h"

namespace Deploy {

namespace {

constexpr qint64 kChunk = 256 * 1024;

// One FTP reply (multi-line replies read to their last line): its code and
// its text; code 0 when none came in time.
struct Reply {
    int code = 0;
    QString text;
};

// Returns the code with the first line of the reply. For "220-Welcome" followed by "220 Ready" the
// first line sets the code, its '-' keeps the loop going, and the second line ends it; the text
// returned is "220-Welcome".
Reply readReply(QTcpSocket& control, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QString first;
    QString code;
    while (!deadline.hasExpired()) {
        while (control.canReadLine()) {
            const QString line = QString::fromUtf8(control.readLine()).trimmed();
            if (first.isEmpty()) {
                first = line;
                code = line.left(3);
            }
            // The last line of a reply is "<code> text".
            if (line.size() >= 3 && line.left(3) == code && (line.size() == 3 || line[3] == QLatin1Char(' ')))
                return {code.toInt(), first};
        }
        // A closed connection ends the wait only when its buffer is empty, so a reply sent just
        // before closing is still read.
        if (control.state() != QAbstractSocket::ConnectedState && !control.bytesAvailable())
            break;
        // At least 1 ms, since the remaining time can round down to 0 after the check above.
        control.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return {};
}

// Reads exactly one reply. STOR has a second one after the transfer, which push reads itself.
Reply command(QTcpSocket& control, const QString& line, int timeoutMs)
{
    control.write((line + QStringLiteral("\r\n")).toUtf8());
    control.waitForBytesWritten(timeoutMs);
    return readReply(control, timeoutMs);
}

// "Entering Extended Passive Mode (|||port|)"
std::optional<quint16> extendedPassivePort(const QString& text)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(R"(\(\|\|\|(\d+)\|\))")).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A number too large for int converts to 0 and is refused by the range check, as is 70000.
    const int port = match.captured(1).toInt();
    return port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

} // namespace

// An empty name selects all interfaces. Those that are down are skipped, and so are IPv6 entries,
// as IPv6 has no broadcast.
std::vector<QHostAddress> broadcastAddresses(const QString& interfaceName)
{
    std::vector<QHostAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interfaceName.isEmpty() && interface.name() != interfaceName
            && interface.humanReadableName() != interfaceName)
            continue;
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull())
                addresses.push_back(entry.broadcast());
        }
    }
    return addresses;
}

// Waits the full time even after an answer, because the number of players is unknown. The result
// is empty when the socket cannot be bound.
std::vector<Answer> discover(const std::vector<QHostAddress>& targets, quint16 port, int timeoutMs)
{
    std::vector<Answer> answers;
    QUdpSocket socket;
    // Port 0 lets the system pick a free port, to which the answers come back.
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return answers;
    for (const QHostAddress& target : targets)
        socket.writeDatagram("WHO ARE YOU KRO-E", target, port);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            continue;
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            Json parsed;
            try {
                parsed = JsonDecode::decode(datagram.data(), {8, 4096, "an answer"});
            } catch (const JsonDecode::Error&) {
                continue;
            }
            const auto ip = parsed.is_object() ? parsed.find("ip_address") : parsed.end();
            if (!parsed.is_object() || ip == parsed.end() || !ip->is_string())
                continue;
            Answer answer{QString::fromStdString(ip->get<std::string>()), datagram.senderAddress()};
            // A player reached through several targets may answer more than once. The sender is
            // compared as well, so two devices announcing the same address both stay in the list.
            const bool seen = std::any_of(answers.begin(), answers.end(), [&](const Answer& a) {
                return a.announced == answer.announced && a.from == answer.from;
            });
            if (!seen)
                answers.push_back(answer);
        }
    }
    return answers;
}

// With 5 of 20 million bytes and a width of 20 the fraction is 0.25, which gives 5 marks, 15 dots,
// 25% and 5.0/20.0 MB. A total of 0 shows a full bar, and the clamp keeps the number of dots from
// going negative.
QString progressBar(qint64 sent, qint64 total, int width)
{
    const double fraction = total > 0 ? std::clamp(double(sent) / double(total), 0.0, 1.0) : 1.0;
    const int filled = int(fraction * width + 0.5);
    return QStringLiteral("[%1%2] %3%  %4/%5 MB")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
        .arg(int(fraction * 100 + 0.5), 3)
        .arg(double(sent) / 1e6, 0, 'f', 1)
        .arg(double(total) / 1e6, 0, 'f', 1);
}

PushResult push(const QString& path, const PushOptions& options,
                const std::function<void(qint64, qint64)>& progress)
{
    // Opened before any connection, so an unreadable path fails without contacting the player.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Outcome::FileUnreadable, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    const QString name = QFileInfo(path).fileName();
    const QString server = QStringLiteral("%1:%2").arg(options.host).arg(options.ftpPort);

    QTcpSocket control;
    control.connectToHost(options.host, options.ftpPort);
    if (!control.waitForConnected(options.timeoutMs))
        return {Outcome::NoServer, QStringLiteral("no FTP server answers at %1 (%2); is the player running there?")
                                       .arg(server, control.errorString())};
    if (readReply(control, options.timeoutMs).code != 220)
        return {Outcome::NoServer, QStringLiteral("%1 did not greet as an FTP server").arg(server)};
    const Reply user = command(control, QStringLiteral("USER ") + options.user, options.timeoutMs);
    // 331 asks for a password. A server that accepts the user at once answers 230, and that reply
    // then counts as the login result.
    const Reply pass = user.code == 331 ? command(control, QStringLiteral("PASS ") + options.password, options.timeoutMs)
                                        : user;
    if (pass.code != 230)
        return {Outcome::LoginRefused,
                QStringLiteral("the player at %1 refused the login of \"%2\" (wrong password?): %3")
                    .arg(server, options.user, pass.text)};
    // Binary type; in FTP's default text type line ends may be converted, which would damage the
    // file.
    command(control, QStringLiteral("TYPE I"), options.timeoutMs);
    const Reply passive = command(control, QStringLiteral("EPSV"), options.timeoutMs);
    const std::optional<quint16> dataPort = passive.code == 229 ? extendedPassivePort(passive.text) : std::nullopt;
    if (!dataPort)
        return {Outcome::TransferFailed, QStringLiteral("the server offered no data connection: %1").arg(passive.text)};
    QTcpSocket data;
    // The EPSV reply names just a port, so the data connection goes to the address the control
    // connection reached.
    data.connectToHost(control.peerAddress(), *dataPort);
    if (!data.waitForConnected(options.timeoutMs))
        return {Outcome::TransferFailed, QStringLiteral("cannot open the data connection: %1").arg(data.errorString())};
    // Sent after the data connection is open, and with the bare file name, so local directories do
    // not reach the server.
    const Reply store = command(control, QStringLiteral("STOR ") + name, options.timeoutMs);
    if (store.code != 150 && store.code != 125)
        return {Outcome::TransferFailed, QStringLiteral("the upload was refused: %1").arg(store.text)};

    const qint64 total = file.size();
    qint64 sent = 0;
    if (progress)
        progress(0, total);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kChunk);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return {Outcome::FileUnreadable, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        data.write(piece);
        // Draining each piece before reading the next keeps about one chunk in memory and makes
        // the progress count bytes already handed to the system.
        while (data.bytesToWrite() > 0) {
            if (!data.waitForBytesWritten(options.timeoutMs))
                return {Outcome::TransferFailed, QStringLiteral("the upload stopped: %1").arg(data.errorString())};
        }
        sent += piece.size();
        if (progress)
            progress(sent, total);
    }
    // Closing the data connection marks the end of the file for the server, so it must come before
    // the wait for 226.
    data.disconnectFromHost();
    if (data.state() != QAbstractSocket::UnconnectedState)
        data.waitForDisconnected(options.timeoutMs);
    const Reply done = readReply(control, options.timeoutMs);
    if (done.code != 226)
        return {Outcome::TransferFailed, QStringLiteral("the upload did not complete: %1").arg(done.text)};
    // The upload is already confirmed, so this reply is ignored and its wait is short.
    command(control, QStringLiteral("QUIT"), 2000);

    QTcpSocket notice;
    notice.connectToHost(options.host, options.noticePort);
    // From here on the file is on the player; NoticeFailed means that only the announcement is
    // missing.
    if (!notice.waitForConnected(options.timeoutMs))
        return {Outcome::NoticeFailed,
                QStringLiteral("uploaded, but the notice port %1:%2 is closed (%3); the player opens it once the upload "
                               "has settled")
                    .arg(options.host)
                    .arg(options.noticePort)
                    .arg(notice.errorString())};
    notice.write(QStringLiteral("new project downloaded: %1\r\n").arg(name).toUtf8());
    notice.waitForBytesWritten(options.timeoutMs);
    notice.disconnectFromHost();
    if (notice.state() != QAbstractSocket::UnconnectedState)
        notice.waitForDisconnected(2000);
    return {Outcome::Done, QStringLiteral("%1 delivered to %2").arg(name, options.host)};
}

} // namespace Deploy
