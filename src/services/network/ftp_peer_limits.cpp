/*
 * Caps how many FTP sessions, in total and per address, and data connections are open at once, and
 * passes password results to a login backoff. Each granted slot is a move-only claim that shares
 * ownership of the counters and gives its slot back when reset or destroyed. A claim can also be
 * tied to a QObject, so that the slot lasts as long as that object.
 */
#include "services/network/ftp_peer_limits.h"

#include <utility>

#include <QObject>

#include "common/log.h"

namespace {

// Holds a claim for as long as its parent lives.
class ClaimHolder : public QObject {
public:
    ClaimHolder(QObject* parent, FtpPeerLimits::Claim claim) : QObject(parent), _claim(std::move(claim)) {}

private:
    FtpPeerLimits::Claim _claim;
};

} // namespace

// Moving empties the source's owner, so its destructor releases nothing and the slot is counted
// back once.
FtpPeerLimits::Claim::Claim(Claim&& other) noexcept
    : _owner(std::move(other._owner)), _kind(other._kind), _address(std::move(other._address))
{
}

FtpPeerLimits::Claim& FtpPeerLimits::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        // The slot held so far goes back before its kind and address are overwritten; _release()
        // needs both.
        reset();
        _owner = std::move(other._owner);
        _kind = other._kind;
        _address = std::move(other._address);
    }
    return *this;
}

FtpPeerLimits::Claim::~Claim() { reset(); }

void FtpPeerLimits::Claim::reset()
{
    // Clearing _owner first makes a second reset() a no-op, while the local pointer keeps the
    // counters alive through _release() even if this claim was their last owner.
    if (const std::shared_ptr<FtpPeerLimits> owner = std::exchange(_owner, nullptr))
        owner->_release(*this);
}

FtpPeerLimits::FtpPeerLimits() : FtpPeerLimits(Limits{}) {}

FtpPeerLimits::FtpPeerLimits(Limits limits)
    : _limits(limits),
      _logins(LoginBackoff::Limits{limits.loginDelay, limits.maxLoginDelay, limits.failuresBeforeLockout,
                                   limits.lockout, limits.rememberedAddresses})
{
}

QString FtpPeerLimits::addressOf(const QHostAddress& address)
{
    // An IPv4-mapped IPv6 address yields the same text as the plain IPv4 one, so both count as one
    // client.
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip).toString() : address.toString();
}

FtpPeerLimits::Claim FtpPeerLimits::claimSession(const QString& address, QString* refusal)
{
    // Checked before the map lookup, which would insert an entry for an address being refused.
    if (_sessions >= _limits.sessions) {
        *refusal = QStringLiteral("%1 connections are open, the most the server takes").arg(_sessions);
        return {};
    }
    int& ofAddress = _sessionsOf[address];
    if (ofAddress >= _limits.sessionsPerAddress) {
        *refusal = QStringLiteral("it holds %1 connections, the most one address may").arg(ofAddress);
        return {};
    }
    ++ofAddress;
    ++_sessions;
    Claim claim;
    // Requires this object to be owned by a shared_ptr.
    claim._owner = shared_from_this();
    claim._kind = Claim::Kind::Session;
    claim._address = address;
    return claim;
}

FtpPeerLimits::Claim FtpPeerLimits::claimData()
{
    if (_data >= _limits.dataConnections)
        return {};
    ++_data;
    Claim claim;
    claim._owner = shared_from_this();
    claim._kind = Claim::Kind::Data;
    return claim;
}

void FtpPeerLimits::releaseWith(QObject* object, Claim claim)
{
    if (claim)
        new ClaimHolder(object, std::move(claim));
}

void FtpPeerLimits::_release(const Claim& claim)
{
    if (claim._kind == Claim::Kind::Data) {
        --_data;
        return;
    }
    --_sessions;
    const auto it = _sessionsOf.find(claim._address);
    // With two sessions, the first release leaves 1 and the second erases the entry, so departed
    // addresses don't pile up.
    if (it != _sessionsOf.end() && --*it <= 0)
        _sessionsOf.erase(it);
}

FtpPeerLimits::LoginVerdict FtpPeerLimits::passwordArrived(const QString& address, bool correct)
{
    const LoginBackoff::Verdict verdict = _logins.passwordArrived(address, correct);
    if (verdict.lockedOutNow)
        qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] %1 locked out for %2 s after %3 refused passwords")
                                        .arg(address)
                                        .arg(double(_limits.lockout.count()) / 1000.0)
                                        .arg(verdict.refusalsBefore + 1);
    return {verdict.accepted, verdict.delay};
}
