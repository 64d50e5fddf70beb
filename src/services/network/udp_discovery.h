#pragma once
// Answers the designer tool's search for players on the local network: a
// datagram "WHO ARE YOU KRO-E" to UDP port 7888 gets one datagram back, to
// the asker's address and port, holding {"ip_address":"<address>"} with the
// address this player announces, chosen afresh for every question.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

class UdpDiscovery : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 7888;
    // The address to announce; the device's primary address unless a test
    // gives another.
    using AddressSource = std::function<QCoro::Task<QString>()>;

    explicit UdpDiscovery(QObject* parent = nullptr);
    ~UdpDiscovery() override;

    // Binds 0.0.0.0 on `port` (once) and starts answering. Throws when the
    // port cannot be bound.
    QCoro::Task<> start(quint16 port = defaultPort);
    bool isListening() const { return _socket != nullptr; }
    // The bound port (0 before start).
    quint16 port() const;

    void setAddressSource(AddressSource source) { _address = std::move(source); }

    // Whether a datagram's payload is the question: UTF-8 (malformed
    // sequences replaced), blanks and line breaks around it ignored, the
    // exact words, letter case counting.
    static bool isQuestion(const QByteArray& payload);
    // The answer's payload: compact JSON, no line break.
    static QByteArray answer(const QString& ip);

private:
    void _onReadyRead();
    QCoro::Task<> _answer(QHostAddress to, quint16 port);

    std::unique_ptr<QUdpSocket> _socket;
    AddressSource _address;
};
