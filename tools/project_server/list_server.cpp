#include "list_server.h"

#include <QTcpSocket>
#include <QTimer>

#include "list_protocol.h"
#include "player_connection.h"
#include "project_folder.h"

ListServer::ListServer(ProjectFolder& folder, QObject* parent)
    : QObject(parent), _folder(folder)
{
    connect(&_folder, &ProjectFolder::changed, this, &ListServer::announce);
    connect(&_server, &QTcpServer::newConnection, this, &ListServer::accept);
    // Qt stops accepting after an error such as a full descriptor table;
    // players that leave meanwhile make room again.
    connect(&_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        qWarning("cannot accept a connection: %s; trying again in a second", qPrintable(_server.errorString()));
        QTimer::singleShot(1000, this, [this] { _server.resumeAccepting(); });
    });
}

bool ListServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (_server.listen(address, port))
        return true;
    *error = _server.errorString();
    return false;
}

void ListServer::accept()
{
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        if (_players.size() >= kMaxPlayers) {
            qWarning("%s turned away: %d players are connected", qPrintable(socket->peerAddress().toString()),
                     kMaxPlayers);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* player = new PlayerConnection(socket, this);
        _players.insert(player);
        qInfo("%s connected", qPrintable(player->peer()));
        connect(player, &PlayerConnection::closed, this, [this, player] {
            _players.remove(player);
            player->deleteLater();
        });
        // Before the first list is ready, the announcement of it answers.
        connect(player, &PlayerConnection::updateRequested, this, [this, player] {
            if (_folder.ready())
                player->send(_listLine);
        });
        if (_folder.ready())
            player->send(_listLine);
    }
}

void ListServer::announce()
{
    _listLine = ListProtocol::encode(_folder.projects());
    qInfo("list of %zu projects sent to %lld players", _folder.projects().size(), qlonglong(_players.size()));
    // A player whose connection ends while it is sent to leaves the set
    // then; the copy keeps this walk valid.
    const QSet<PlayerConnection*> players = _players;
    for (PlayerConnection* player : players)
        player->send(_listLine);
}
