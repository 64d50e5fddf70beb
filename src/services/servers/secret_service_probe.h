#pragma once
// Whether the platform's protected storage can take and give a password
// right now without asking anyone: on Linux a Secret Service that owns its
// bus name and whose default collection exists and is unlocked. A locked
// keyring, or none, would make the first use put up an unlock prompt over
// the player (or wait on one that nobody sees on a kiosk), so it counts as
// unusable. Only properties are read: nothing here can prompt.

#include <chrono>

#include <QCoroTask>
#include <QString>

namespace SecretServiceProbe {

struct Answer {
    bool usable = false;
    // Why not, in words for the log (empty when usable).
    QString reason;
    // The bus or the service let a question pass the limit.
    bool silent = false;
};

// Answers within about `limit` (each bus call is bounded by it).
QCoro::Task<Answer> check(std::chrono::milliseconds limit);

} // namespace SecretServiceProbe
