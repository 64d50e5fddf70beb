#include "services/network/ftp_peer_limits.h"

#include <algorithm>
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

FtpPeerLimits::Claim::Claim(Claim&& other) noexcept
    : _owner(std::move(other._owner)), _kind(other._kind), _address(std::move(other._address))
{
}

FtpPeerLimits::Claim& FtpPeerLimits::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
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
    if (const std::shared_ptr<FtpPeerLimits> owner = std::exchange(_owner, nullptr))
        owner->_release(*this);
}

FtpPeerLimits::FtpPeerLimits() : FtpPeerLimits(Limits{}) {}

FtpPeerLimits::FtpPeerLimits(Limits limits) : _limits(limits)
{
    _clock.start();
}

QString FtpPeerLimits::addressOf(const QHostAddress& address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip).toString() : address.toString();
}

FtpPeerLimits::Claim FtpPeerLimits::claimSession(const QString& address, QString* refusal)
{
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
    if (it != _sessionsOf.end() && --*it <= 0)
        _sessionsOf.erase(it);
}

FtpPeerLimits::LoginVerdict FtpPeerLimits::passwordArrived(const QString& address, bool correct)
{
    const qint64 now = _clock.elapsed();
    LoginRecord& record = _loginRecord(address, now);
    record.lastSeen = now;
    if (record.lockedUntil >= 0 && now >= record.lockedUntil) {
        record.lockedUntil = -1;
        record.failures = 0;
    }
    if (record.lockedUntil < 0 && record.failures > 0 && now - record.lastFailure >= _limits.lockout.count())
        record.failures = 0;
    if (record.lockedUntil >= 0)
        return {false, _limits.maxLoginDelay};

    const int doublings = std::min(record.failures, 20);
    const std::chrono::milliseconds delay =
        std::min(std::chrono::milliseconds(_limits.loginDelay.count() << doublings), _limits.maxLoginDelay);
    if (correct) {
        _logins.remove(address);
        return {true, delay};
    }
    ++record.failures;
    record.lastFailure = now;
    if (record.failures >= _limits.failuresBeforeLockout) {
        record.lockedUntil = now + _limits.lockout.count();
        qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] %1 locked out for %2 s after %3 refused passwords")
                                        .arg(address)
                                        .arg(double(_limits.lockout.count()) / 1000.0)
                                        .arg(record.failures);
    }
    return {false, delay};
}

FtpPeerLimits::LoginRecord& FtpPeerLimits::_loginRecord(const QString& address, qint64 now)
{
    auto it = _logins.find(address);
    if (it != _logins.end())
        return *it;
    if (std::size_t(_logins.size()) >= std::max<std::size_t>(1, _limits.rememberedAddresses))
        _forgetOneAddress(now);
    return *_logins.insert(address, LoginRecord{});
}

void FtpPeerLimits::_forgetOneAddress(qint64 now)
{
    // A pass over a bounded table, once per new address past the bound.
    // Lockouts are kept while there is anything else to forget, so new
    // addresses cannot push an address out of its lockout.
    auto oldest = _logins.end();
    auto oldestLocked = _logins.end();
    for (auto it = _logins.begin(); it != _logins.end(); ++it) {
        const bool locked = it->lockedUntil >= 0 && now < it->lockedUntil;
        auto& pick = locked ? oldestLocked : oldest;
        if (pick == _logins.end() || it->lastSeen < pick->lastSeen)
            pick = it;
    }
    _logins.erase(oldest != _logins.end() ? oldest : oldestLocked);
}
