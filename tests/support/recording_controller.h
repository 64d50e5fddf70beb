#pragma once
// A controller for the tests: a QWebSocketServer on 127.0.0.1 that accepts
// the player's link and records every text message that arrives.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

#include "services/controller/vede_websocket.h"

class RecordingController : public QObject {
public:
    RecordingController()
    {
        QObject::connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* client = server.nextPendingConnection()) {
                ++connections;
                current = client;
                client->setParent(this);
                QObject::connect(client, &QWebSocket::textMessageReceived, this,
                                 [this](const QString& text) { texts.append(text.toUtf8()); });
                QObject::connect(client, &QWebSocket::disconnected, this, [this] { ++disconnections; });
            }
        });
        listening = server.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return server.serverPort(); }

    // Sends a text message to the connected player.
    void send(const QByteArray& text)
    {
        if (current)
            current->sendTextMessage(QString::fromUtf8(text));
    }

    // What arrived before a marker update sent now over `link`, which is
    // then forgotten with it: the link keeps its order, so once the marker
    // is in, nothing sent earlier is still under way. What the player sent
    // after the marker stays in `texts`.
    QList<QByteArray> sentBefore(VedeWebSocket& link)
    {
        const QByteArray marker = VedeWebSocket::encode(VedeWebSocket::updateMessage("marker", "end"));
        link.sendUpdate(std::string("marker"), std::string("end"));
        if (!QTest::qWaitFor([&] { return texts.contains(marker); }, 10000))
            return {"<marker never arrived>"};
        const qsizetype at = texts.indexOf(marker);
        QList<QByteArray> before = texts.first(at);
        texts.remove(0, at + 1);
        return before;
    }

    QWebSocketServer server{QStringLiteral("controller"), QWebSocketServer::NonSecureMode};
    bool listening = false;
    QPointer<QWebSocket> current;
    QList<QByteArray> texts;
    int connections = 0;
    int disconnections = 0;
};
