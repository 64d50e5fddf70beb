#pragma once
// A project server's list side for the tests, in the test's own process: a
// TCP server on port 7889 of 127.0.0.1 (in the test's own network) that
// sends its list to every player that connects or asks with "update", and
// again to all of them whenever the list changes. It counts the connections,
// so a test sees how many times a player connected.

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "services/servers/project_server_protocol.h"

class ListPeer : public QObject {
public:
    ListPeer()
    {
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                _players.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().contains("update"))
                        socket->write(message());
                });
                socket->write(message());
            }
        });
    }

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 7889)
    {
        return _server.listen(address, port);
    }

    void setProjects(const QList<ServerProjectInfo>& projects)
    {
        _projects = projects;
        for (const QPointer<QTcpSocket>& player : _players) {
            if (player && player->state() == QAbstractSocket::ConnectedState)
                player->write(message());
        }
    }

    const QList<ServerProjectInfo>& projects() const { return _projects; }

    // Ends every connection (the players see the server close).
    void dropPlayers()
    {
        for (const QPointer<QTcpSocket>& player : _players) {
            if (player)
                player->abort();
        }
        _players.clear();
    }

    int connections = 0;

private:
    QByteArray message() const
    {
        QJsonArray list;
        for (const ServerProjectInfo& info : _projects)
            list.append(QJsonObject{{"project", info.project}, {"md5", info.md5}});
        return QJsonDocument(QJsonObject{{"type", "projects"}, {"projects", list}}).toJson(QJsonDocument::Compact) + "\n";
    }

    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _players;
    QList<ServerProjectInfo> _projects;
};
