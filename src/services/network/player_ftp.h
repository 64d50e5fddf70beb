#pragma once
// The FTP upload server of the player: TCP 2121 on every IPv4 interface,
// one account ("root", password from the "defaultDevicePassword"
// preference), plain FTP, its root the upload folder. Projects that arrive
// are handed to the project handler once their upload has finished (the
// server knows) and once the folder watcher has seen them settle.

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>


class PlayerFtp {
public:
    static constexpr quint16 port = 2121;
    static constexpr const char* user = "root";
    // The preference holding the password, and its value when unset.
    static constexpr const char* passwordKey = "defaultDevicePassword";
    static constexpr const char* defaultPassword = "musodrin";
    static QString password();

    using ProjectHandler = std::function<void(const QString& path)>;

    // Starts the server once; true while it listens (also when it already
    // did), false when it could not start (logged; a later call tries
    // again). Never throws.
    static QCoro::Task<bool> start(quint16 listenPort = port);
    static bool running();
    // The upload folder once start has resolved it.
    static std::optional<QString> uploadRoot();
    static quint16 listeningPort();

    static void setOnProject(ProjectHandler handler);
    static ProjectHandler onProject();
};
