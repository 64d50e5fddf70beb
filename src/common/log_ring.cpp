/*
 * Turns each Qt log message into one escaped line, gives it to the log file if there is one, keeps
 * it in a bounded deque, and passes the original message on to the handler installed before.
 * install() hooks handleMessage() in, and the lock is held only while the deque is changed or
 * read.
 */
#include "common/log_ring.h"

#include <atomic>

#include <QDateTime>

#include "common/log_file.h"
#include "common/peer_log.h"

namespace {

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_installed{false};

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "debug";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString line = PeerLog::printable(LogRing::format(type, context.category, message), LogRing::kMaxLineChars);
    if (LogFile* file = LogFile::current())
        file->append(line);
    // Not append(): a second pass through printable() would double the backslashes of the escapes.
    LogRing::instance().appendPrintable(std::move(line));
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// At least one line, because with 0 appendPrintable() would call pop_front() on an empty deque.
LogRing::LogRing(std::size_t maxLines) : _maxLines(maxLines == 0 ? 1 : maxLines) {}

void LogRing::append(const QString& line) { appendPrintable(PeerLog::printable(line, kMaxLineChars)); }

void LogRing::appendPrintable(QString kept)
{
    const std::lock_guard lock(_mutex);
    if (_lines.size() >= _maxLines)
        _lines.pop_front();
    _lines.push_back(std::move(kept));
}

QStringList LogRing::last(std::size_t count) const
{
    const std::lock_guard lock(_mutex);
    const std::size_t n = std::min(count, _lines.size());
    QStringList out;
    out.reserve(qsizetype(n));
    // Clipping n to the size keeps the start inside the deque: of 5 lines, a count of 2 starts at
    // index 3.
    for (auto it = _lines.end() - std::ptrdiff_t(n); it != _lines.end(); ++it)
        out.append(*it);
    return out;
}

std::size_t LogRing::size() const
{
    const std::lock_guard lock(_mutex);
    return _lines.size();
}

LogRing& LogRing::instance()
{
    static LogRing ring;
    return ring;
}

void LogRing::install()
{
    if (g_installed.exchange(true))
        return;
    instance();
    g_previous = qInstallMessageHandler(&handleMessage);
}

QString LogRing::format(QtMsgType type, const char* category, const QString& message)
{
    // The arg() overload with several arguments replaces in one pass, so a "%1" inside the message
    // stays as it is.
    return QStringLiteral("%1 %2 %3: %4")
        .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), QLatin1String(levelName(type)),
             QLatin1String(category ? category : "default"), message);
}
