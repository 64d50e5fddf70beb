/*
 * Judges each password by the history of its address and returns how long the answer should wait;
 * nothing here sleeps, so the waiting is up to the caller. passwordArrived() finds or creates the
 * record, clears expired refusals, then refuses, accepts or counts a failure. No lock is taken, so
 * calls must not overlap.
 */
#include "common/login_backoff.h"

#include <algorithm>

LoginBackoff::LoginBackoff(Limits limits) : _limits(limits)
{
    _clock.start();
}

LoginBackoff::Verdict LoginBackoff::passwordArrived(const QString& address, bool correct)
{
    const qint64 now = _clock.elapsed();
    Record& record = _record(address, now);
    record.lastSeen = now;
    if (record.lockedUntil >= 0 && now >= record.lockedUntil) {
        record.lockedUntil = -1;
        record.failures = 0;
    }
    if (record.lockedUntil < 0 && record.failures > 0 && now - record.lastFailure >= _limits.lockout.count())
        record.failures = 0;
    // Passwords during a lockout are not counted and do not extend it.
    if (record.lockedUntil >= 0)
        return {false, _limits.maxDelay, record.failures, false};

    // Copied because remove() below destroys the record that the reference points to.
    const int refusalsBefore = record.failures;
    // The cap keeps the shift small however many failures are allowed. With the defaults the delay
    // is 250 ms after no refusals, 2000 after three, and 8000 from five on.
    const int doublings = std::min(record.failures, 20);
    const std::chrono::milliseconds delay =
        std::min(std::chrono::milliseconds(_limits.firstDelay.count() << doublings), _limits.maxDelay);
    if (correct) {
        _records.remove(address);
        return {true, delay, refusalsBefore, false};
    }
    ++record.failures;
    record.lastFailure = now;
    bool lockedOutNow = false;
    if (record.failures >= _limits.failuresBeforeLockout) {
        record.lockedUntil = now + _limits.lockout.count();
        lockedOutNow = true;
    }
    return {false, delay, refusalsBefore, lockedOutNow};
}

LoginBackoff::Record& LoginBackoff::_record(const QString& address, qint64 now)
{
    auto it = _records.find(address);
    if (it != _records.end())
        return *it;
    // Room is made before the insertion, so the new record cannot be the one forgotten.
    if (std::size_t(_records.size()) >= std::max<std::size_t>(1, _limits.rememberedAddresses))
        _forgetOneAddress(now);
    return *_records.insert(address, Record{});
}

void LoginBackoff::_forgetOneAddress(qint64 now)
{
    // A pass over a bounded table, once per new address past the bound.
    // Lockouts are kept while there is anything else to forget, so new
    // addresses cannot push an address out of its lockout.
    auto oldest = _records.end();
    auto oldestLocked = _records.end();
    for (auto it = _records.begin(); it != _records.end(); ++it) {
        // A lockout that has run out counts as unlocked, even if its record was not reset yet.
        const bool locked = it->lockedUntil >= 0 && now < it->lockedUntil;
        auto& pick = locked ? oldestLocked : oldest;
        if (pick == _records.end() || it->lastSeen < pick->lastSeen)
            pick = it;
    }
    _records.erase(oldest != _records.end() ? oldest : oldestLocked);
}
