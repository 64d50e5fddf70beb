#pragma once
// The pace of password guesses per peer address, for every listener that
// takes a password (the FTP login, the status service's HTTP login).
//
// Each password is judged when it arrives, right or wrong, so hanging up
// before the answer saves nothing. The answer waits a delay that the
// refusals of the same address have made longer (it doubles with each, up to
// the most). An address with too many refusals in a row is locked out for a
// while: every password is refused, the right one too. Refusals are
// forgotten after the lockout time without a new one, and at most a bounded
// number of addresses is remembered (the one heard from longest ago goes
// first; one that is locked out only when all are).

#include <chrono>
#include <cstddef>

#include <QElapsedTimer>
#include <QHash>
#include <QString>

class LoginBackoff {
public:
    struct Limits {
        // The delay before the answer while an address has no refusals.
        std::chrono::milliseconds firstDelay{250};
        std::chrono::milliseconds maxDelay{8000};
        int failuresBeforeLockout = 10;
        // Also how long refusals are remembered without a new one.
        std::chrono::milliseconds lockout = std::chrono::minutes(10);
        std::size_t rememberedAddresses = 1024;
    };

    struct Verdict {
        bool accepted = false;
        // Before the answer, either way.
        std::chrono::milliseconds delay{0};
        // Refusals of the address before this password (0 for an address
        // in good standing).
        int refusalsBefore = 0;
        // This refusal started a lockout (worth one log line).
        bool lockedOutNow = false;
    };

    LoginBackoff() : LoginBackoff(Limits{}) {}
    explicit LoginBackoff(Limits limits);

    const Limits& limits() const { return _limits; }

    // A password from `address`, right or wrong; counted now.
    Verdict passwordArrived(const QString& address, bool correct);

private:
    struct Record {
        int failures = 0;
        qint64 lastSeen = 0;    // ms on _clock
        qint64 lastFailure = 0; // ms on _clock
        qint64 lockedUntil = -1;
    };
    Record& _record(const QString& address, qint64 now);
    void _forgetOneAddress(qint64 now);

    Limits _limits;
    QHash<QString, Record> _records;
    QElapsedTimer _clock;
};
