#pragma once
// Keeps the log lines a test wants to read: while a LogCapture lives, every
// message that starts with its prefix is kept (and every message still goes
// on to the handler that was there before). Captures may nest; the newest
// one sees the messages first and passes them on.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    explicit LogCapture(QString prefix = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return _lines; }
    void clear() { _lines.clear(); }
    bool anyStartsWith(const QString& start) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QString _prefix;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
    LogCapture* _outer = nullptr;
};
