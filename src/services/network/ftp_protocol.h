#pragma once
// The pure part of the FTP server: command lines, replies and the texts of
// listings and addresses, with no socket or file in sight (RFC 959, RFC 2428
// for EPSV/EPRT, RFC 3659 for SIZE, MDTM and MLSD).

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace FtpProtocol {

// Longest command line taken, line end included; a longer one ends the
// session.
constexpr qsizetype maxLineBytes = 4096;

struct Command {
    QString verb;     // upper-case ("STOR")
    QString argument; // as sent, without the line end; may hold blanks
};

// One command line (CR LF or LF already cut off). None for an empty line or
// one holding a NUL.
std::optional<Command> parse(QByteArrayView line);

// Cuts what a client sends into command lines, in one pass: every byte is
// looked at once for its line end, and the lines taken are dropped from the
// front once per append, never once per line. A line is handed on only
// whole, so a character whose bytes a read boundary cut apart decodes as
// one.
class LineSplitter {
public:
    enum class Next {
        Line,     // `line` holds the next line, without CR LF or LF
        NeedMore, // no whole line left: append what comes next
        TooLong,  // a line (or what there is of one) is past the bound
    };

    explicit LineSplitter(qsizetype maxBytes = maxLineBytes);

    // Adds bytes that were read. Meant for when next() said NeedMore (then
    // only the start of one line is moved).
    void append(const char* data, qsizetype size);
    // The line stays valid until the next append.
    Next next(QByteArrayView* line);
    bool isEmpty() const { return _start == _buffer.size(); }

private:
    QByteArray _buffer;
    qsizetype _start = 0;   // where the next line begins
    qsizetype _scanned = 0; // bytes from here on have not been looked at
    qsizetype _maxLineBytes;
};

// A reply: one line "<code> <text>", or, for several lines, the RFC 959
// multi-line form ("<code>-first", middle lines indented by a blank so none
// can be taken for the end, "<code> last").
QByteArray reply(int code, const QString& text);
QByteArray reply(int code, const QStringList& lines);

// "<path>" with every quote doubled, as PWD and MKD return it.
QString quotedPath(const QString& path);

// PORT "h1,h2,h3,h4,p1,p2" and EPRT "|1|address|port|" (IPv4 and IPv6).
struct HostPort {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<HostPort> parsePort(const QString& argument);
std::optional<HostPort> parseEprt(const QString& argument);
// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" text (without the code).
QString passiveText(const QHostAddress& address, quint16 port);
// "229" text: "Entering Extended Passive Mode (|||port|)".
QString extendedPassiveText(quint16 port);

// File facts for listings.
struct Entry {
    QString name;
    bool directory = false;
    qint64 size = 0;
    QDateTime modified; // in any time zone; written in UTC
};
// "YYYYMMDDHHMMSS" in UTC (MDTM, MLSD).
QString timeValue(const QDateTime& time);
// A LIST line in the usual "ls -l" form, English month names, UTC; times
// more than half a year from `now` show the year instead of the time.
QString listLine(const Entry& entry, const QDateTime& now);
// An MLSD line: "type=file;size=12;modify=20261216083000; name".
QString factsLine(const Entry& entry);

} // namespace FtpProtocol
