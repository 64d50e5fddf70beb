/*
 * Routes Qt's log messages to the live capture through g_current, because a Qt message handler is
 * a plain function with no object attached. The constructor saves the handler and capture it
 * replaces, and the destructor puts both back.
 */
#include "support/log_capture.h"

#include <algorithm>

namespace {
LogCapture* g_current = nullptr;
} // namespace

LogCapture::LogCapture(QString prefix) : _prefix(std::move(prefix))
{
    _outer = g_current;
    g_current = this;
    _previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    g_current = _outer;
}

bool LogCapture::anyStartsWith(const QString& start) const
{
    return std::any_of(_lines.cbegin(), _lines.cend(), [&](const QString& line) { return line.startsWith(start); });
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* capture = g_current;
    if (!capture)
        return;
    // The default empty prefix matches every message.
    if (message.startsWith(capture->_prefix))
        capture->_lines.append(message);
    if (capture->_previous)
        capture->_previous(type, context, message);
}
