#pragma once
// Reads standard input line by line without blocking the event loop: a
// QSocketNotifier on descriptor 0 reports when bytes are there, and each
// report reads what is available.

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

class StdinReader : public QObject {
    Q_OBJECT
public:
    // A line longer than this is dropped (reported as lineTooLong) so that
    // endless input without a newline cannot fill the memory.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    explicit StdinReader(QObject* parent = nullptr);

signals:
    void lineRead(const QByteArray& line);
    void lineTooLong();
    void endOfInput();

private:
    void readAvailable();
    void finish();

    QSocketNotifier* _notifier = nullptr;
    QByteArray _pending;
    bool _discarding = false;
};
