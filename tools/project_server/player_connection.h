#pragma once
// One player's connection: splits what it sends into lines, tells the
// server when it asks for the list, and bounds what it can make the server
// hold — a line without end, or lists it never reads.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

class QTcpSocket;

class PlayerConnection : public QObject {
    Q_OBJECT
public:
    // A longer line closes the connection: the player's own lines are a few
    // dozen bytes.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    // Unsent bytes above this close the connection: a player that stopped
    // reading would otherwise collect every list sent to it.
    static constexpr qint64 kMaxUnsentBytes = 16LL * 1024 * 1024;

    // Takes over `socket`.
    PlayerConnection(QTcpSocket* socket, QObject* parent);

    const QString& peer() const { return _peer; }
    void send(const QByteArray& line);

signals:
    void updateRequested();
    // Once, when the connection has ended for whatever reason.
    void closed();

private:
    void read();
    void handleLine(QByteArrayView line);
    void close(const QString& why);
    void finish();

    QTcpSocket* _socket;
    QString _peer;
    QByteArray _partial; // a line's start, waiting for its end
    int _ignoredLines = 0;
    bool _finished = false;
};
