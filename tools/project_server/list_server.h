#pragma once
// The TCP side of a project server: every connected player gets the folder's
// project list when it connects, when it asks, and whenever the list changes.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>

class PlayerConnection;
class ProjectFolder;

class ListServer : public QObject {
    Q_OBJECT
public:
    // Beyond this many players new connections are closed at once, before
    // the process runs out of file descriptors.
    static constexpr int kMaxPlayers = 1000;

    explicit ListServer(ProjectFolder& folder, QObject* parent = nullptr);

    // False, with the system's reason in `error`, when the address cannot be
    // bound.
    bool listen(const QHostAddress& address, quint16 port, QString* error);

private:
    void accept();
    void announce();

    ProjectFolder& _folder;
    QTcpServer _server;
    QSet<PlayerConnection*> _players;
    QByteArray _listLine; // the current list, encoded once for everyone
};
