#pragma once
// Where the passwords of saved project servers are kept: the platform's
// protected credential storage (the Secret Service on Linux, the Credential
// Manager on Windows), one entry per server host. Never a file in clear:
// where the machine has no protected storage, a password is kept in memory
// for this run only, and the log says that it will not survive a restart.

#include <optional>

#include <QCoroTask>
#include <QString>

class ServerPasswordStore {
public:
    // The service name the entries are filed under.
    static constexpr const char* service = "KRO-E player project servers";

    // The password kept for `host`, or none.
    static QCoro::Task<std::optional<QString>> read(QString host);
    // Keeps `password` for `host`. False when the protected storage did not
    // take it: it is then kept for this run only.
    static QCoro::Task<bool> write(QString host, QString password);
    // Forgets the password of `host`.
    static QCoro::Task<> remove(QString host);
};
