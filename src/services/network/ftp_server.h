#pragma once
// The FTP server's listener: takes each control connection within the
// limits of FtpPeerLimits and gives it a session; a connection past a limit
// is told so and closed at once, and the log says so a few times a minute.

#include <functional>
#include <memory>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include "services/network/ftp_file_operations.h"
#include "services/network/ftp_peer_limits.h"
#include "services/network/ftp_session.h"

class FtpServer : public QObject {
    Q_OBJECT

public:
    // The settings of each new session, asked for when it connects (so a
    // changed password counts from the next login on).
    using SettingsSource = std::function<FtpSession::Settings()>;

    FtpServer(NotifyingPhysicalFileOperations files, SettingsSource settings, FtpPeerLimits::Limits limits = {},
              QObject* parent = nullptr);
    ~FtpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return _listener.errorString(); }
    quint16 serverPort() const { return _listener.serverPort(); }

private:
    void _accept();
    void _refuse(QTcpSocket* socket, const QString& address, const QString& why);

    NotifyingPhysicalFileOperations _files;
    SettingsSource _settings;
    std::shared_ptr<FtpPeerLimits> _limits;
    QTcpServer _listener;
    QTimer _acceptAgain;
};
