#pragma once
// Log lines about what peers and files send. Their text goes into the log
// only in a printable form (a NUL, an escape sequence or a line feed of a
// peer cannot forge or garble lines), cut to a length, and lines a peer can
// cause at will are rate-limited per peer, so a flood writes a few lines and
// a count instead of megabytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringView>

namespace PeerLog {

// The text with every control character (C0, DEL, C1) and every character
// that reorders or hides text (bidirectional controls, line and paragraph
// separators) written as \xNN or \u{NNNN}, and a backslash as two; longer
// than `maxChars` it is cut there and "…(N more)" says how much was left.
QString printable(QStringView text, qsizetype maxChars = 200);
QString printable(const QByteArray& utf8, qsizetype maxChars = 200);

// Allows a few lines per key (a peer address) in each window of time.
// Remembers at most `maxKeys` keys; past that, the keys not seen for the
// longest time are forgotten first (a flood from many addresses then shares
// the limit of the newest ones, and the memory stays bounded).
class RateLimit {
public:
    explicit RateLimit(int linesPerWindow = 5, std::chrono::milliseconds window = std::chrono::minutes(1),
                       std::size_t maxKeys = 256);

    struct Decision {
        // Write the line.
        bool write = false;
        // Lines of this key held back since its last written line; worth a
        // mention in the line written now ("… and 1234 more").
        std::uint64_t suppressed = 0;
    };
    Decision allow(const QString& key);

    // The suffix for a written line: "" or " (N similar lines suppressed)".
    static QString suppressedNote(std::uint64_t suppressed);

private:
    struct Entry {
        qint64 windowStart = 0;
        qint64 lastSeen = 0;
        int written = 0;
        std::uint64_t suppressed = 0;
    };
    void _forgetOldest();

    int _linesPerWindow;
    qint64 _windowMs;
    std::size_t _maxKeys;
    QElapsedTimer _clock;
    QHash<QString, Entry> _entries;
};

} // namespace PeerLog
