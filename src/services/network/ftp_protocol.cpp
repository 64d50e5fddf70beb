/*
 * Turns the raw bytes of a control connection into commands, and builds the texts that go back:
 * replies, address texts and listing lines. A session appends what it read to its LineSplitter,
 * calls next until that asks for more, and hands each line to parse. Only the splitter keeps state
 * between calls; the rest are plain functions of their arguments. Malformed input comes back as an
 * empty optional, for the caller to answer. Among the text builders only reply adds the line end.
 */
#include "services/network/ftp_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QTimeZone>

namespace FtpProtocol {

std::optional<Command> parse(QByteArrayView line)
{
    if (std::find(line.begin(), line.end(), '\0') != line.end())
        return std::nullopt;
    const QString text = QString::fromUtf8(line);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    Command command;
    command.verb = (space < 0 ? text : text.left(space)).trimmed().toUpper();
    // Only the first blank separates: "RETR a b.txt" gives the argument "a b.txt", and further
    // blanks stay because they may belong to a file name.
    command.argument = space < 0 ? QString() : text.mid(space + 1);
    // A line that starts with a blank also ends here, since nothing stands before that blank.
    if (command.verb.isEmpty())
        return std::nullopt;
    return command;
}

LineSplitter::LineSplitter(qsizetype maxBytes) : _maxLineBytes(maxBytes) {}

void LineSplitter::append(const char* data, qsizetype size)
{
    if (_start > 0) {
        _buffer.remove(0, _start);
        // Both offsets move by the bytes removed, so the scan goes on at the same byte. The
        // removal also ends the life of views handed out earlier.
        _scanned -= _start;
        _start = 0;
    }
    _buffer.append(data, size);
}

LineSplitter::Next LineSplitter::next(QByteArrayView* line)
{
    const char* begin = _buffer.constData();
    const void* found = _scanned < _buffer.size()
                            ? std::memchr(begin + _scanned, '\n', std::size_t(_buffer.size() - _scanned))
                            : nullptr;
    if (!found) {
        // The next call searches only bytes appended after this point. Without a line end, 4,096
        // waiting bytes still fit the default bound and 4,097 do not.
        _scanned = _buffer.size();
        return _buffer.size() - _start > _maxLineBytes ? Next::TooLong : Next::NeedMore;
    }
    const qsizetype end = static_cast<const char*>(found) - begin;
    qsizetype length = end - _start;
    // The length check keeps an empty line from looking at the byte before its own start.
    if (length > 0 && begin[end - 1] == '\r')
        --length;
    *line = QByteArrayView(begin + _start, length);
    // The line counts as taken even when the result is TooLong.
    _start = end + 1;
    _scanned = _start;
    // The bound counts the line end as CR LF, however it came.
    return length + 2 > _maxLineBytes ? Next::TooLong : Next::Line;
}

QByteArray reply(int code, const QString& text)
{
    return reply(code, QStringList{text});
}

QByteArray reply(int code, const QStringList& lines)
{
    // A text never carries a line break of its own: a file name with one
    // could otherwise end the reply early and forge the next.
    QStringList clean;
    // Each line is taken by value, so the caller's list keeps its original text.
    for (QString line : lines) {
        for (QChar& c : line) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
                c = QLatin1Char(' ');
        }
        clean.append(line);
    }
    const QString number = QString::number(code);
    QString out;
    if (clean.size() <= 1) {
        out = number + QLatin1Char(' ') + (clean.isEmpty() ? QString() : clean.first()) + QLatin1String("\r\n");
    } else {
        out = number + QLatin1Char('-') + clean.first() + QLatin1String("\r\n");
        for (qsizetype i = 1; i + 1 < clean.size(); ++i)
            out += QLatin1Char(' ') + clean[i] + QLatin1String("\r\n");
        out += number + QLatin1Char(' ') + clean.last() + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

QString quotedPath(const QString& path)
{
    QString doubled = path;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

std::optional<HostPort> parsePort(const QString& argument)
{
    const QStringList parts = argument.trimmed().split(QLatin1Char(','));
    if (parts.size() != 6)
        return std::nullopt;
    std::array<int, 6> numbers{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        numbers[std::size_t(i)] = parts[i].trimmed().toInt(&ok);
        // With every number within 0 to 255 the port below is at most 255 * 256 + 255 = 65535 and
        // fits quint16; "4,1" gives 1025.
        if (!ok || numbers[std::size_t(i)] < 0 || numbers[std::size_t(i)] > 255)
            return std::nullopt;
    }
    HostPort target;
    target.address = QHostAddress(QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]));
    target.port = quint16(numbers[4] * 256 + numbers[5]);
    if (target.address.isNull() || target.port == 0)
        return std::nullopt;
    return target;
}

std::optional<HostPort> parseEprt(const QString& argument)
{
    const QString text = argument.trimmed();
    // This also rules out an empty text, on which front() must not be called.
    if (text.size() < 7)
        return std::nullopt;
    const QChar delimiter = text.front();
    const QStringList parts = text.split(delimiter);
    // "", protocol, address, port, ""
    if (parts.size() != 5 || !parts[0].isEmpty() || !parts[4].isEmpty())
        return std::nullopt;
    HostPort target;
    target.address = QHostAddress(parts[2]);
    bool ok = false;
    const int port = parts[3].toInt(&ok);
    const QAbstractSocket::NetworkLayerProtocol wanted =
        parts[1] == QLatin1String("1") ? QAbstractSocket::IPv4Protocol
        : parts[1] == QLatin1String("2") ? QAbstractSocket::IPv6Protocol
                                         : QAbstractSocket::UnknownNetworkLayerProtocol;
    if (!ok || port <= 0 || port > 65535 || target.address.protocol() != wanted)
        return std::nullopt;
    target.port = quint16(port);
    return target;
}

QString passiveText(const QHostAddress& address, quint16 port)
{
    bool ok = false;
    // Callers pass an IPv4 address; one without an IPv4 form would be written as 0,0,0,0.
    const quint32 ip = address.toIPv4Address(&ok);
    return QStringLiteral("Entering Passive Mode (%1,%2,%3,%4,%5,%6)")
        .arg((ip >> 24) & 0xff)
        .arg((ip >> 16) & 0xff)
        .arg((ip >> 8) & 0xff)
        .arg(ip & 0xff)
        .arg(port >> 8)
        .arg(port & 0xff);
}

QString extendedPassiveText(quint16 port)
{
    return QStringLiteral("Entering Extended Passive Mode (|||%1|)").arg(port);
}

QString timeValue(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString listLine(const Entry& entry, const QDateTime& now)
{
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = entry.modified.toUTC();
    const QDate date = utc.date();
    // An invalid date has month 0; the clamp keeps the index inside the table.
    const QString month = QString::fromLatin1(months[std::size_t(std::clamp(date.month(), 1, 12) - 1)]);
    const qint64 age = utc.secsTo(now.toUTC());
    // Age is in seconds and negative for a time ahead of now. Up to a day ahead still counts as
    // recent, so a slightly fast clock does not turn the time into a year.
    const bool recent = age > -86400 && age < 183 * 86400;
    const QString when = recent ? utc.time().toString(QStringLiteral("HH:mm")) : QStringLiteral(" %1").arg(date.year());
    // The name goes in last, so a "%1" inside a file name is not taken for a placeholder by a
    // later arg().
    return QStringLiteral("%1 1 owner group %2 %3 %4 %5 %6")
        .arg(entry.directory ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--"))
        .arg(entry.size, 13)
        .arg(month)
        .arg(date.day(), 2)
        .arg(when, 5)
        .arg(entry.name);
}

QString factsLine(const Entry& entry)
{
    QString facts = entry.directory ? QStringLiteral("type=dir;") : QStringLiteral("type=file;size=%1;").arg(entry.size);
    // Both values go in with one arg() call, which does not look for placeholders inside the name.
    // The blank after the last semicolon separates the facts from the name.
    facts += QStringLiteral("modify=%1; %2").arg(timeValue(entry.modified), entry.name);
    return facts;
}

} // namespace FtpProtocol
