#pragma once
// The last lines of the player's debug output, kept in memory so the status
// service can hand them out: at most kMaxLines lines of at most
// kMaxLineChars characters each (about 2,000 × 1,000 characters), every
// control character written as an escape (PeerLog::printable), so a line
// read over the network is one line however it came in. Messages come from
// any thread; the ring takes a lock of its own for the moment of a copy.
//
// LogRing::install() puts the ring (and the log file, LogFile) behind the
// process's message handler; the handler that was there before (standard
// error) still gets every message.

#include <cstddef>
#include <deque>
#include <mutex>

#include <QString>
#include <QStringList>

class LogRing {
public:
    static constexpr std::size_t kMaxLines = 2000;
    static constexpr qsizetype kMaxLineChars = 1000;

    explicit LogRing(std::size_t maxLines = kMaxLines);

    void append(const QString& line);
    // A line already in its printable form (PeerLog::printable).
    void appendPrintable(QString line);
    // The newest `count` lines, oldest first.
    QStringList last(std::size_t count) const;
    std::size_t size() const;

    // The player's ring, fed by the message handler.
    static LogRing& instance();
    // Sends every message also to instance(), and to the log file when one
    // is given (LogFile::start). Once per process; the tests that read the
    // ring call it too.
    static void install();
    // The text a message is kept as: "time level category: message".
    static QString format(QtMsgType type, const char* category, const QString& message);

private:
    mutable std::mutex _mutex;
    std::size_t _maxLines;
    std::deque<QString> _lines;
};
