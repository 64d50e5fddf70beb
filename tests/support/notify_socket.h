#pragma once
// A service manager's notification socket of the test's own: a Unix
// datagram socket in a temporary folder, for NOTIFY_SOCKET, as systemd
// makes its own. It keeps every message the process under test sends
// ("READY=1", "WATCHDOG=1"), one datagram each.

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

class NotifySocket {
public:
    NotifySocket()
    {
        _path = QFile::encodeName(_dir.filePath(QStringLiteral("notify")));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!_dir.isValid() || static_cast<size_t>(_path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, _path.constData(), static_cast<size_t>(_path.size()));
        _fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (_fd >= 0 && ::bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isValid() const { return _fd >= 0; }
    // The value for NOTIFY_SOCKET.
    QByteArray path() const { return _path; }

    // Every message so far, oldest first (what waits on the socket is
    // taken in first).
    const QList<QByteArray>& messages()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(_fd, buffer, sizeof(buffer), 0);
            if (got < 0)
                break;
            _messages.append(QByteArray(buffer, static_cast<qsizetype>(got)));
        }
        return _messages;
    }
    qsizetype count(const QByteArray& message) { return messages().count(message); }

private:
    QTemporaryDir _dir;
    QByteArray _path;
    int _fd = -1;
    QList<QByteArray> _messages;
};
