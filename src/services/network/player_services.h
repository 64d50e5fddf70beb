#pragma once
// The player's network services (discovery, the notify listener, the FTP
// upload server) and their one start-up entry point.

#include <QCoroTask>
#include <QObject>
#include <QString>

class PlayerServices : public QObject {
    Q_OBJECT

public:
    static PlayerServices& instance();

    // Starts every service once per process; later calls wait for nothing.
    // The services themselves join here as they are built; today it returns
    // at once.
    QCoro::Task<> start();

    bool started() const { return _started; }

private:
    PlayerServices() = default;
    bool _started = false;
};

// The FTP upload server's state as the start screen shows it.
class PlayerFtp {
public:
    static constexpr int port = 2121;
    // Whether the server listens. False until the server is built.
    static bool running();
};
