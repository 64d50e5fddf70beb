#pragma once
// The status service: a small HTTP server on its own TCP port (7890 unless
// the preferences move it or turn it off) that tells a technician at a desk
// what this panel is doing. Every request needs the device password
// ("defaultDevicePassword") by HTTP Basic; the user name is not looked at.
//
//   GET /api/status          the panel's state as JSON (Sources::status)
//   GET /api/screenshot.png  the window as it is drawn now, full resolution
//   GET /api/log?lines=N     the last N lines of the debug output (LogRing)
//
// What one peer can make it spend is bounded like the FTP server: a few
// connections per address and a few dozen in all (FtpPeerLimits), a request
// of at most kMaxRequestBytes (past that: 413 and the connection closes), a
// connection that sends or reads nothing for kIdle is closed, at most
// kScreenshotsAtOnce pictures are being encoded (past that: 503). Wrong
// passwords slow the answers of their address down and lock it out after a
// while (LoginBackoff, the FTP login's rule); a right password from an
// address in good standing is answered at once. Requests on one connection
// are answered in order: a request that arrives while the previous one's
// answer is still waiting closes the connection.
//
// Qt's HTTP server parses the requests; this class answers them itself on
// the socket, so a late answer never depends on the parser's state.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QString>

#include "common/json.h"
#include "common/login_backoff.h"

class QSettings;

class StatusService : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 7890;
    // Preferences: "statusService/enabled" ("false" or "0" turns the
    // service off) and "statusService/port" (1 to 65535; anything else keeps
    // the default).
    static constexpr const char* enabledKey = "statusService/enabled";
    static constexpr const char* portKey = "statusService/port";
    // The port to listen on, none when the service is off.
    static std::optional<quint16> portFromSettings(const QSettings& settings);

    // A technician's script and a browser hold a few connections each.
    static constexpr int kConnectionsPerAddress = 8;
    static constexpr int kConnections = 32;
    // Our requests are a request line and a few headers.
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kIdle{15000};
    static constexpr int kScreenshotsAtOnce = 2;
    static constexpr int kMaxLogLines = 2000;

    struct Limits {
        int connectionsPerAddress = kConnectionsPerAddress;
        int connections = kConnections;
        qint64 maxRequestBytes = kMaxRequestBytes;
        std::chrono::milliseconds idle = kIdle;
        LoginBackoff::Limits login{};
    };

    // Where the answers come from; all run on the event loop.
    struct Sources {
        // The JSON of /api/status.
        std::function<Json()> status;
        // The window as drawn now; a null image when there is none.
        std::function<QImage()> grab;
        // The password a request must carry.
        std::function<QString()> password;
    };

    explicit StatusService(Sources sources, QObject* parent = nullptr);
    StatusService(Sources sources, Limits limits, QObject* parent = nullptr);
    ~StatusService() override;

    // Starts listening; logs "[status] listening ..." or why it could not.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 serverPort() const;

private:
    class Private;
    std::unique_ptr<Private> _d;
};
