#pragma once
// Where the passwords of saved project servers are kept, one per server
// host: the platform's protected credential storage (the Secret Service on
// Linux, the Credential Manager on Windows) when it answers without a
// prompt, else a file of the player's own in its config folder that only
// its user may read or write (created with mode 0600, replaced whole, never
// the preferences file). Only when neither takes a password is it kept in
// memory for this run, and the log says it will not survive a restart.
// The log says once where passwords are kept; never a password.

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QString>

class ServerPasswordStore {
public:
    // The service name the protected entries are filed under.
    static constexpr const char* service = "KRO-E player project servers";
    // The file's name in the player's config folder.
    static constexpr const char* fileName = "server_passwords.json";
    // The longest the protected storage is waited for, per question: a
    // service that does not answer in time counts as missing for the rest of
    // the run, so the start never waits on it more than once.
    static constexpr std::chrono::milliseconds keyringTimeLimit{3000};
    // A larger password file is not read (it is not one of ours).
    static constexpr qint64 fileMaxBytes = 1 << 20;

    // The password kept for `host`, or none.
    static QCoro::Task<std::optional<QString>> read(QString host);
    // Keeps `password` for `host`. True when it survives a restart (in the
    // protected storage or the file); false when it is kept for this run only.
    static QCoro::Task<bool> write(QString host, QString password);
    // Forgets the password of `host`, wherever it is kept.
    static QCoro::Task<> remove(QString host);

    // The full name of the password file.
    static QString filePath();
};
