/*
 * Accepts WebSocket players and routes their JSON messages. A text message goes from onText to
 * handleUpdate or handleRequest, and both answer through send, which wraps a list of records in
 * the protocol envelope. Updates are merged into _store, from which later page-state requests are
 * answered; values typed by a user enter the same store and then go to each client in _clients.
 * The code holds no locks, so it has to be used from this object's own thread. A socket leaves
 * _clients through its disconnected signal.
 */
#include "controller_server.h"

#include <exception>
#include <unordered_set>

#include <QLoggingCategory>
#include <QWebSocket>
#include <QWebSocketServer>

#include "console.h"
#include "common/json.h"

Q_LOGGING_CATEGORY(lcSim, "kro-e.controller_sim")

namespace {

constexpr const char* kProtocol = "vede_api_v1";
// Log lines show at most this many characters of a message.
constexpr qsizetype kMaxLogChars = 4000;

// Writes the value on one line. Bytes that are not valid UTF-8 become replacement characters,
// where the default handler would throw.
std::string dumpCompact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The link identifier of an update record: "link_id", or "LinkID" when
// "link_id" is absent, as text and trimmed.
std::string recordLinkId(const Json& record)
{
    const Json* id = DocValues::member(record, "link_id");
    if (!id)
        id = DocValues::member(record, "LinkID");
    // A "link_id" that is present but null or structured gives an empty text; "LinkID" is not
    // tried in that case.
    if (!id || id->is_structured() || id->is_null())
        return {};
    return DocValues::trimmed(DocValues::asText(*id));
}

// The value of an update record: "Value", or "value" when "Value" is absent.
// Only texts, numbers and truth values are values.
const Json* recordValue(const Json& record)
{
    const Json* value = DocValues::member(record, "Value");
    if (!value)
        value = DocValues::member(record, "value");
    if (!value || value->is_structured() || value->is_null() || value->is_binary())
        return nullptr;
    return value;
}

} // namespace

ControllerServer::ControllerServer(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options))
{
    _server = new QWebSocketServer(QStringLiteral("controller_sim"), QWebSocketServer::NonSecureMode, this);
    connect(_server, &QWebSocketServer::newConnection, this, &ControllerServer::onNewConnection);
}

// Disconnects each socket from this object before aborting it, because abort() can emit
// disconnected, and that handler removes entries from _clients, the list this loop is walking. The
// sockets are children of this object and are deleted by the QObject base.
ControllerServer::~ControllerServer()
{
    for (QWebSocket* client : std::as_const(_clients)) {
        client->disconnect(this);
        client->abort();
    }
}

bool ControllerServer::listen()
{
    return _server->listen(_options.address, _options.port);
}

QString ControllerServer::errorString() const
{
    return _server->errorString();
}

// Puts an IPv6 host in brackets so that its colons stay apart from the port. The port is read from
// the server, so after listen() it is the real one even when port 0 let the system choose.
QString ControllerServer::url() const
{
    QString host = _server->serverAddress().toString();
    if (_server->serverAddress().protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("ws://%1:%2").arg(host).arg(_server->serverPort());
}

void ControllerServer::onNewConnection()
{
    while (QWebSocket* client = _server->nextPendingConnection()) {
        client->setParent(this);
        // The frame limit stops one huge frame, and the message limit stops a message split over
        // many frames.
        client->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxMessageBytes));
        client->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxMessageBytes));
        _clients.append(client);
        // Taken as text now, because a socket no longer reports its peer once it has disconnected
        // and the handler below still prints it.
        const QString peer = client->peerAddress().toString() + QLatin1Char(':')
                             + QString::number(client->peerPort());
        if (_options.log)
            Console::out(QStringLiteral("player connected from ") + peer);
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& text) { onText(client, text); });
        connect(client, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            logLine("<- ", QStringLiteral("(binary message, %1 bytes)").arg(data.size()));
            qCInfo(lcSim, "[controller_sim] Ignored a binary message");
        });
        connect(client, &QWebSocket::disconnected, this, [this, client, peer] {
            _clients.removeOne(client);
            // Deletion is deferred because this handler can run inside send(), while abort() is
            // still using the socket.
            client->deleteLater();
            if (_options.log)
                Console::out(QStringLiteral("player disconnected: ") + peer);
        });
    }
}

void ControllerServer::onText(QWebSocket* client, const QString& text)
{
    logLine("<- ", text);
    Json message;
    // Stays empty when decoding succeeds; both kinds of failure share the log line below.
    std::string problem;
    try {
        message = JsonDecode::decode(text.toUtf8());
    } catch (const JsonDecode::Error& error) {
        problem = error.what();
    }
    if (problem.empty() && !message.is_object())
        problem = "its top level is not an object";
    if (!problem.empty()) {
        qCInfo(lcSim, "[controller_sim] Ignored a message that is not a JSON object: %s", problem.c_str());
        return;
    }
    // A message without a protocol reads as an empty text here and is ignored too.
    if (DocValues::textOr(message, "protocol", "") != kProtocol) {
        qCInfo(lcSim, "[controller_sim] Ignored a message of another protocol");
        return;
    }
    const std::string action = DocValues::textOr(message, "action", "");
    if (action == "update")
        handleUpdate(client, message);
    else if (action == "request_page_states")
        handleRequest(client, message);
    else
        qCInfo(lcSim, "[controller_sim] Ignored a message with the action \"%s\"", action.c_str());
}

void ControllerServer::handleUpdate(QWebSocket* client, const Json& message)
{
    // The player sends each value twice, flat and in the list; the list wins.
    std::vector<const Json*> records;
    // An array, even an empty one, rules out the flat form. The message itself is the record when
    // "updates" is absent or null, and a value of another type leaves nothing to store. The
    // pointers refer into the message, which outlives them.
    const Json* list = DocValues::member(message, "updates");
    if (list && list->is_array()) {
        for (const Json& record : *list)
            if (record.is_object())
                records.push_back(&record);
    } else if (!list || list->is_null()) {
        records.push_back(&message);
    }

    Json echo = Json::array();
    for (const Json* record : records) {
        const std::string linkId = recordLinkId(*record);
        const Json* value = recordValue(*record);
        if (linkId.empty() || !value)
            continue;
        const std::string text = DocValues::asText(*value);
        Json fields = Json::object();
        DocValues::setMember(fields, "Value", text);
        if (!_store.merge(linkId, fields))
            qCWarning(lcSim, "[controller_sim] Memory full; the value of %s is not stored", linkId.c_str());
        // The echo uses the keys "LinkID" and "Value" whichever spelling came in. It also includes
        // a value the store has just refused, and it goes to the sender alone.
        Json entry = Json::object();
        DocValues::setMember(entry, "LinkID", linkId);
        DocValues::setMember(entry, "Value", text);
        echo.push_back(std::move(entry));
    }
    if (_options.echo && !echo.empty())
        send(client, echo);
}

// Answers with the whole stored records, in the order asked. Unknown identifiers are left out and
// repeated ones are answered once: with only 12 stored, a request for 12, 7 and 12 gives one
// record. Nothing is sent when no identifier is known.
void ControllerServer::handleRequest(QWebSocket* client, const Json& message)
{
    const Json* ids = DocValues::member(message, "link_ids");
    if (!ids || !ids->is_array())
        return;
    Json answer = Json::array();
    std::unordered_set<std::string> answered;
    for (const Json& id : *ids) {
        if (id.is_structured() || id.is_null())
            continue;
        const std::string linkId = DocValues::trimmed(DocValues::asText(id));
        if (linkId.empty() || answered.count(linkId))
            continue;
        if (const Json* record = _store.find(linkId)) {
            answered.insert(linkId);
            answer.push_back(*record);
        }
    }
    if (!answer.empty())
        send(client, answer);
}

// Stores first and sends only on success. Players get just the keys given here, not the merged
// record: after "12=5", the line "12 text=Hi" sends LinkID and text, while the store keeps Value
// as well.
bool ControllerServer::setFromUser(const std::string& linkId, const Json& fields)
{
    if (!_store.merge(linkId, fields))
        return false;
    Json record = Json::object();
    DocValues::setMember(record, "LinkID", linkId);
    for (const auto& [key, value] : fields.items())
        DocValues::setMember(record, key, value);
    Json updates = Json::array();
    updates.push_back(std::move(record));
    // send() may drop a client, so walk a copy of the list.
    const QList<QWebSocket*> clients = _clients;
    for (QWebSocket* client : clients)
        send(client, updates);
    return true;
}

void ControllerServer::send(QWebSocket* client, const Json& updates)
{
    Json message = Json::object();
    DocValues::setMember(message, "protocol", kProtocol);
    DocValues::setMember(message, "updates", updates);
    const QString text = QString::fromStdString(dumpCompact(message));
    // Measured before the new message is queued. After abort() the disconnected handler takes the
    // client out of _clients.
    if (client->bytesToWrite() > kMaxUnsentBytes) {
        qCWarning(lcSim, "[controller_sim] A player does not read its messages; closing the connection");
        client->abort();
        return;
    }
    logLine("-> ", text);
    client->sendTextMessage(text);
}

void ControllerServer::logLine(const char* prefix, const QString& text) const
{
    if (!_options.log)
        return;
    // Cut before escaping, so the limit counts characters of the message: a text of 5000 prints
    // its first 4000 and then the full length. Escaped line ends keep each message on one output
    // line.
    QString line = text.left(kMaxLogChars);
    line.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    if (text.size() > kMaxLogChars)
        line += QStringLiteral("... (%1 characters)").arg(text.size());
    Console::out(QLatin1String(prefix) + line);
}
