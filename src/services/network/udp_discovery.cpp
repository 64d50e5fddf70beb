/*
 * Receives datagrams on one UDP socket and sends a JSON answer to each one that holds the
 * question. start() binds the socket and connects _onReadyRead, which drains waiting datagrams and
 * starts a separate _answer task for each question. That task awaits the address source and then
 * writes through the same socket, so answers may leave in another order than the questions came.
 * Until start() has succeeded, _socket is null and port() gives 0.
 */
#include "services/network/udp_discovery.h"

#include <stdexcept>

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "common/json.h"
#include "common/log.h"
#include "common/detached_task.h"
#include "services/network/network_utils.h"

namespace {

const QString kQuestion = QStringLiteral("WHO ARE YOU KRO-E");
// Questions answered per read event at most; the rest wait for the next turn
// of the event loop (the socket reports them again).
constexpr int kDatagramsPerEvent = 64;

// Answers go no further than the local network.
void setUnicastTtl(QUdpSocket& socket, int ttl)
{
    // There is no descriptor before the bind, so start() calls this only afterwards; earlier it
    // would do nothing.
    const auto descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return;
#ifdef Q_OS_WIN
    const DWORD value = DWORD(ttl);
    ::setsockopt(SOCKET(descriptor), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&value), sizeof value);
#else
    ::setsockopt(int(descriptor), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
#endif
}

} // namespace

UdpDiscovery::UdpDiscovery(QObject* parent)
    : QObject(parent), _address([]() -> QCoro::Task<QString> { co_return co_await NetworkUtils::primaryIpv4(); })
{
}

UdpDiscovery::~UdpDiscovery() = default;

QCoro::Task<> UdpDiscovery::start(quint16 port)
{
    if (_socket)
        co_return;
    auto socket = std::make_unique<QUdpSocket>();
    // Address reuse on (a restarted player binds at once), no port sharing.
    if (!socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress))
        throw std::runtime_error(QStringLiteral("bind 0.0.0.0:%1: %2").arg(port).arg(socket->errorString()).toStdString());
    setUnicastTtl(*socket, 1);
    QObject::connect(socket.get(), &QUdpSocket::readyRead, this, &UdpDiscovery::_onReadyRead);
    // Stored only once the bind has succeeded, so a failed start leaves _socket null and can be
    // tried again.
    _socket = std::move(socket);
    qCDebug(lcUdp).noquote() << "[UDP] listening 0.0.0.0:" + QString::number(_socket->localPort());
}

quint16 UdpDiscovery::port() const { return _socket ? _socket->localPort() : 0; }

bool UdpDiscovery::isQuestion(const QByteArray& payload)
{
    return QString::fromUtf8(payload).trimmed() == kQuestion;
}

QByteArray UdpDiscovery::answer(const QString& ip)
{
    Json object = Json::object();
    object["ip_address"] = ip.toStdString();
    return QByteArray::fromStdString(object.dump());
}

void UdpDiscovery::_onReadyRead()
{
    // Datagrams that are not questions count towards the limit too, so a burst of them cannot hold
    // up the event loop.
    for (int taken = 0; _socket && taken < kDatagramsPerEvent && _socket->hasPendingDatagrams(); ++taken) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (!datagram.isValid() || !isQuestion(datagram.data()))
            continue;
        DetachedTask::run(_answer(datagram.senderAddress(), quint16(datagram.senderPort())), {lcUdp, "[UDP]"}, "answer");
    }
}

QCoro::Task<> UdpDiscovery::_answer(QHostAddress to, quint16 port)
{
    QPointer<UdpDiscovery> self(this);
    // The copy keeps the callable alive while its task is suspended, even if setAddressSource
    // replaces it or this object is destroyed; self then tells whether a socket is left to answer
    // through.
    const AddressSource source = _address;
    const QString ip = co_await source();
    UdpDiscovery* discovery = self.data();
    if (QUdpSocket* socket = discovery ? discovery->_socket.get() : nullptr)
        socket->writeDatagram(answer(ip), to, port);
}
