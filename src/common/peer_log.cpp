/*
 * Makes text fit to stand on one log line and limits how many lines a key may cause. printable()
 * escapes and shortens the text; its byte overload first decodes a bounded prefix. RateLimit keeps
 * a window of time for each key: allow() decides whether a line is written and hands back how many
 * were held back before it, which suppressedNote() puts into words.
 */
#include "common/peer_log.h"

#include <algorithm>
#include <utility>

namespace PeerLog {

namespace {

// Besides control characters, this covers the line and paragraph separators and the invisible
// direction marks, which could split a line or reorder how it is displayed.
bool needsEscape(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void appendEscaped(QString& out, char32_t c)
{
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString printable(QStringView text, qsizetype maxChars)
{
    QString out;
    const qsizetype limit = std::max<qsizetype>(0, maxChars);
    out.reserve(std::min(text.size(), limit) + 16);
    qsizetype shown = 0;
    qsizetype i = 0;
    while (i < text.size() && shown < limit) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        qsizetype width = 1;
        // A surrogate pair counts as one character, so the limit cannot cut it in half.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            width = 2;
        }
        // Doubled so that a backslash typed in the text cannot be mistaken for the start of an
        // escape.
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (needsEscape(c))
            appendEscaped(out, c);
        else if (unit.isSurrogate() && width == 1)
            // A lone surrogate (from a broken UTF-16 text): shown by its value.
            appendEscaped(out, c);
        else
            out += text.mid(i, width);
        i += width;
        ++shown;
    }
    // The limit counts characters of the input, so escapes can make the result longer than
    // maxChars. The rest is counted in UTF-16 units.
    if (i < text.size())
        out += QStringLiteral("…(%1 more)").arg(text.size() - i);
    return out;
}

QString printable(const QByteArray& utf8, qsizetype maxChars)
{
    // Only the part that can be shown is decoded (four bytes a character at
    // most, and a little more for the escapes' sake).
    const qsizetype take = std::min<qsizetype>(utf8.size(), std::max<qsizetype>(0, maxChars) * 4 + 4);
    // With maxChars 1000 at most 4004 bytes are decoded, however long the input is.
    QString decoded = QString::fromUtf8(utf8.constData(), take);
    QString out = printable(decoded, maxChars);
    if (take < utf8.size() && !out.endsWith(QLatin1String(" more)")))
        out += QStringLiteral("…(%1 more bytes)").arg(utf8.size() - take);
    return out;
}

RateLimit::RateLimit(int linesPerWindow, std::chrono::milliseconds window, std::size_t maxKeys)
    : _linesPerWindow(std::max(1, linesPerWindow)), _windowMs(std::max<qint64>(1, window.count())),
      _maxKeys(std::max<std::size_t>(1, maxKeys))
{
    _clock.start();
}

RateLimit::Decision RateLimit::allow(const QString& key)
{
    const qint64 now = _clock.elapsed();
    if (!_entries.contains(key)) {
        if (std::size_t(_entries.size()) >= _maxKeys)
            _forgetOldest();
        _entries.insert(key, Entry{now, now, 0, 0});
    }
    Entry& entry = _entries[key];
    // Set for refused calls too, so a key that keeps flooding stays recent and is not the first
    // forgotten.
    entry.lastSeen = now;
    // A new window leaves suppressed alone: with 3 lines per window, five calls write three and
    // count two, and the first call of the next window reports those 2.
    if (now - entry.windowStart >= _windowMs) {
        entry.windowStart = now;
        entry.written = 0;
    }
    if (entry.written >= _linesPerWindow) {
        ++entry.suppressed;
        return {};
    }
    ++entry.written;
    // The exchange resets the count, so held-back lines are reported once.
    return {true, std::exchange(entry.suppressed, 0)};
}

QString RateLimit::suppressedNote(std::uint64_t suppressed)
{
    return suppressed ? QStringLiteral(" (%1 similar lines suppressed)").arg(suppressed) : QString();
}

void RateLimit::_forgetOldest()
{
    // A pass over at most _maxKeys entries, once per new key past the
    // bound; the bound keeps it small.
    if (_entries.isEmpty())
        return;
    QString oldest;
    qint64 oldestSeen = 0;
    bool first = true;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        if (first || it->lastSeen < oldestSeen) {
            first = false;
            oldest = it.key();
            oldestSeen = it->lastSeen;
        }
    _entries.remove(oldest);
}

} // namespace PeerLog
