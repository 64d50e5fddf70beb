#pragma once
// A stand-in for the automation controller: a WebSocket server that speaks
// the player's protocol "vede_api_v1", remembers every link-identifier value
// it sees, echoes a player's updates back as feedback, answers page-state
// requests from its memory and sends the values a user types to every player.

#include <string>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "common/doc_values.h"
#include "value_store.h"

class QWebSocket;
class QWebSocketServer;

class ControllerServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 8765;
        bool echo = true;
        bool log = false;
    };

    // Inbound messages above this size close the connection.
    static constexpr qint64 kMaxMessageBytes = 16LL * 1024 * 1024;
    // A player that does not read its messages is dropped before its
    // unsent messages fill the memory.
    static constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;

    explicit ControllerServer(Options options, QObject* parent = nullptr);
    ~ControllerServer() override;

    // Starts listening; false (with errorString()) when the address is taken.
    bool listen();
    QString errorString() const;
    QString url() const;

    // Stores `fields` for `linkId` and sends them to every connected player.
    // Returns false when the memory bounds refuse the value.
    bool setFromUser(const std::string& linkId, const Json& fields);

    const ValueStore& store() const { return _store; }

private:
    void onNewConnection();
    void onText(QWebSocket* client, const QString& text);
    void handleUpdate(QWebSocket* client, const Json& message);
    void handleRequest(QWebSocket* client, const Json& message);
    void send(QWebSocket* client, const Json& updates);
    void logLine(const char* prefix, const QString& text) const;

    Options _options;
    QWebSocketServer* _server = nullptr;
    QList<QWebSocket*> _clients;
    ValueStore _store;
};
