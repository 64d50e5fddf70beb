/*
 * Cuts a socket's byte stream into lines and has each one judged by the protocol parser, passing
 * update requests on as a signal and logging a limited number of the rest. A line split across
 * reads waits in a buffer until its line feed arrives. The connection ends either from this side,
 * after an error or an exceeded bound, or because the peer left. Both ways share one flag, so the
 * end is announced once and later sends do nothing.
 */
#include "player_connection.h"

#include <QTcpSocket>

#include "list_protocol.h"

namespace {

// A peer that sends nothing but garbage would otherwise fill the log.
constexpr int kLoggedIgnoredLines = 10;

} // namespace

PlayerConnection::PlayerConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent), _socket(socket)
{
    // From here on, deleting this object deletes the socket as well.
    _socket->setParent(this);
    // Kept as text because the socket no longer knows its peer after disconnecting, when the log
    // still names it.
    _peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    // Qt's own buffer stays near one line's bound; the rest waits in the
    // system's until this connection has dealt with what it has.
    _socket->setReadBufferSize(kMaxLineBytes);
    // Players stay connected for months; a panel that lost power without a
    // goodbye is found by keep-alive probes instead of staying forever.
    _socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(_socket, &QTcpSocket::readyRead, this, &PlayerConnection::read);
    connect(_socket, &QTcpSocket::disconnected, this, &PlayerConnection::finish);
    connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that hangs up is reported as an error too; leaving that case to the disconnected
        // signal logs it as an ordinary departure.
        if (error != QAbstractSocket::RemoteHostClosedError)
            close(_socket->errorString());
    });
}

void PlayerConnection::send(const QByteArray& line)
{
    if (_finished)
        return;
    if (_socket->bytesToWrite() + line.size() > kMaxUnsentBytes) {
        close(QStringLiteral("it has not read %1 bytes of lists").arg(_socket->bytesToWrite()));
        return;
    }
    _socket->write(line);
}

void PlayerConnection::read()
{
    while (!_finished && _socket->bytesAvailable() > 0) {
        const QByteArray chunk = _socket->read(kMaxLineBytes);
        qsizetype start = 0;
        // The flag is tested again for each line because handling one can end the connection: a
        // request may be answered through send(), which closes when too much is unsent.
        while (!_finished) {
            const qsizetype end = chunk.indexOf('\n', start);
            const qsizetype pieceEnd = end < 0 ? chunk.size() : end;
            // Checked before anything is stored, and for a piece without a line feed too, so the
            // buffer never grows past the limit. With 65,000 bytes waiting, a piece of 600 makes
            // 65,600, over the 65,536 allowed.
            if (_partial.size() + (pieceEnd - start) > kMaxLineBytes) {
                close(QStringLiteral("a line longer than %1 bytes").arg(kMaxLineBytes));
                return;
            }
            if (end < 0) {
                _partial.append(chunk.constData() + start, pieceEnd - start);
                break;
            }
            if (_partial.isEmpty()) {
                handleLine(QByteArrayView(chunk).sliced(start, end - start));
            } else {
                _partial.append(chunk.constData() + start, end - start);
                handleLine(_partial);
                _partial.clear();
            }
            start = end + 1;
        }
    }
}

void PlayerConnection::handleLine(QByteArrayView line)
{
    const ListProtocol::Request request = ListProtocol::parseLine(line);
    if (request.update) {
        emit updateRequested();
        return;
    }
    if (request.why.isEmpty())
        return;
    ++_ignoredLines;
    if (_ignoredLines <= kLoggedIgnoredLines)
        qInfo("%s sent %s, ignored: %s", qPrintable(_peer), qPrintable(request.why),
              qPrintable(ListProtocol::excerpt(line)));
    if (_ignoredLines == kLoggedIgnoredLines)
        qInfo("%s: further ignored lines are not logged", qPrintable(_peer));
}

void PlayerConnection::close(const QString& why)
{
    if (_finished)
        return;
    qWarning("closing the connection of %s: %s", qPrintable(_peer), qPrintable(why));
    // Set before abort(), which can emit disconnected at once and so run finish(); that then
    // returns early, and closed is emitted only below.
    _finished = true;
    _socket->abort();
    emit closed();
}

void PlayerConnection::finish()
{
    if (_finished)
        return;
    _finished = true;
    qInfo("%s left", qPrintable(_peer));
    emit closed();
}
