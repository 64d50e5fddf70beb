#pragma once
// What one peer of the FTP server may make the player spend, counted across
// all its connections: control connections per address and in all, data
// connections in all, and the pace of password guesses per address. The
// server and its sessions share one of these.
//
// Passwords (LoginBackoff): every PASS is answered after a delay that the
// refusals of the same address have made longer, whether the password is
// right or wrong (a right one is never answered sooner, so hanging up early
// tells nothing); the attempt counts when PASS arrives, so hanging up before
// the answer saves nothing either. An address with too many refusals in a
// row is locked out for a while: every password is refused, the right one
// too.

#include <chrono>
#include <cstddef>
#include <memory>

#include <QHash>
#include <QHostAddress>
#include <QString>

#include "common/login_backoff.h"
#include "common/peer_log.h"

class QObject;

class FtpPeerLimits : public std::enable_shared_from_this<FtpPeerLimits> {
public:
    // A designer's machine needs one or two control connections, a client
    // that uploads in parallel a few more; tests and benchmarks on one host
    // hold dozens.
    static constexpr int kSessionsPerAddress = 48;
    // One descriptor each; with the data connections and the files they
    // feed (at most one each) the server holds at most 256 + 2 x 64 of the
    // 1,024 descriptors a process usually has.
    static constexpr int kSessions = 256;
    // Passive ports, data connections and data connections still closing,
    // of all sessions together.
    static constexpr int kDataConnections = 64;
    // Short enough that a login (which always waits it) costs a client
    // little; the refusals of an address make it grow fast.
    static constexpr std::chrono::milliseconds kLoginDelay{250};
    static constexpr std::chrono::milliseconds kMaxLoginDelay{8000};
    static constexpr int kFailuresBeforeLockout = 10;
    static constexpr std::chrono::milliseconds kLockout = std::chrono::minutes(10);
    // Addresses whose refusals are remembered; past that the one heard from
    // longest ago is forgotten (one that is locked out only when all are).
    static constexpr std::size_t kRememberedAddresses = 1024;

    struct Limits {
        int sessionsPerAddress = kSessionsPerAddress;
        int sessions = kSessions;
        int dataConnections = kDataConnections;
        // The delay before the answer to PASS while an address has no
        // refusals; it doubles with each refusal, up to the most.
        std::chrono::milliseconds loginDelay = kLoginDelay;
        std::chrono::milliseconds maxLoginDelay = kMaxLoginDelay;
        int failuresBeforeLockout = kFailuresBeforeLockout;
        // Also how long refusals are remembered without a new one.
        std::chrono::milliseconds lockout = kLockout;
        std::size_t rememberedAddresses = kRememberedAddresses;
    };

    // A place taken under a limit, given back when this is destroyed.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();
        explicit operator bool() const { return bool(_owner); }
        void reset();

    private:
        friend class FtpPeerLimits;
        enum class Kind { Session, Data };
        std::shared_ptr<FtpPeerLimits> _owner;
        Kind _kind = Kind::Session;
        QString _address;
    };

    // Create with std::make_shared: claims keep the limits alive.
    FtpPeerLimits();
    explicit FtpPeerLimits(Limits limits);
    FtpPeerLimits(const FtpPeerLimits&) = delete;
    FtpPeerLimits& operator=(const FtpPeerLimits&) = delete;

    const Limits& limits() const { return _limits; }

    // The address as the limits count it: an IPv4 address mapped into IPv6
    // is the IPv4 address.
    static QString addressOf(const QHostAddress& address);

    // A control connection from `address`; none past a limit, and then
    // `refusal` says which (for the log).
    Claim claimSession(const QString& address, QString* refusal);
    // A passive port or a data connection; none past the limit.
    Claim claimData();
    // Gives the claim back when `object` is destroyed.
    static void releaseWith(QObject* object, Claim claim);

    struct LoginVerdict {
        bool accepted = false;
        std::chrono::milliseconds delay{0}; // before the answer, either way
    };
    // A PASS from `address`, whose password was right or wrong; counted now.
    LoginVerdict passwordArrived(const QString& address, bool correct);

    // Log lines that peers cause at will, a few per address a minute.
    PeerLog::RateLimit& logLimit() { return _log; }

private:
    void _release(const Claim& claim);

    Limits _limits;
    int _sessions = 0;
    int _data = 0;
    QHash<QString, int> _sessionsOf;
    LoginBackoff _logins;
    PeerLog::RateLimit _log;
};
