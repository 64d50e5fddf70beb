/*
 * Splits standard input into lines as bytes arrive. Each notifier report leads to one read;
 * complete lines are emitted and an unfinished tail waits in _pending for the next report. After
 * an overlong line _discarding skips bytes up to the next newline. End of input or a read error
 * leads to finish.
 */
#include "stdin_reader.h"

#include <cerrno>

#include <QSocketNotifier>
#include <utility>

#include <unistd.h>

StdinReader::StdinReader(QObject* parent) : QObject(parent)
{
    _notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &StdinReader::readAvailable);
}

void StdinReader::readAvailable()
{
    char buffer[65536];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0) {
        // Nothing to read yet or an interrupted call is no failure; the notifier reports again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        finish();
        return;
    }
    if (count == 0) {
        finish();
        return;
    }

    qsizetype start = 0;
    const qsizetype size = static_cast<qsizetype>(count);
    for (qsizetype i = 0; i < size; ++i) {
        if (buffer[i] != '\n')
            continue;
        // The newline that ends an overlong line closes the discarding without emitting the rest.
        if (!_discarding) {
            _pending.append(buffer + start, i - start);
            const QByteArray line = std::exchange(_pending, {});
            emit lineRead(line);
        }
        _discarding = false;
        start = i + 1;
    }
    if (!_discarding) {
        _pending.append(buffer + start, size - start);
        if (_pending.size() > kMaxLineBytes) {
            _pending.clear();
            _discarding = true;
            emit lineTooLong();
        }
    }
}

void StdinReader::finish()
{
    // A notifier on a closed descriptor would report forever.
    _notifier->setEnabled(false);
    // A last line without a newline still counts.
    if (!_discarding && !_pending.isEmpty())
        emit lineRead(std::exchange(_pending, {}));
    _pending.clear();
    emit endOfInput();
}
