#pragma once
// One FTP client of the player's server: its control connection, its data
// connections and its transfers, all driven by socket signals on the event
// loop, so any number of clients are served side by side and a transfer is
// streamed in pieces (a large upload never sits in memory).
//
// Safe where the protocol leaves room: every command but USER, PASS, QUIT,
// FEAT, SYST and AUTH needs a login; a wrong password is answered after a
// second; data connections go to, and are taken from, the control
// connection's own peer address only (no FTP bounce); lines are bounded, a
// silent session and a data connection that never comes time out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "services/network/ftp_file_operations.h"
#include "services/network/ftp_protocol.h"

class QFile;
class QTcpServer;
class QTcpSocket;

class FtpSession : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString user = QStringLiteral("root");
        QString password;
        std::chrono::milliseconds loginFailureDelay{1000};
        std::chrono::milliseconds idleLimit{std::chrono::minutes(5)};
        std::chrono::milliseconds dataConnectLimit{std::chrono::seconds(30)};
    };

    FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings,
               QObject* parent = nullptr);
    ~FtpSession() override;

signals:
    // The control connection is gone; the session deletes itself after.
    void finished();

private:
    enum class Transfer { None, List, NameList, Facts, Retrieve, Store, Append };

    void _onControlData();
    void _execute(const FtpProtocol::Command& command);
    void _send(int code, const QString& text);
    void _send(int code, const QStringList& lines);
    void _close();

    // Commands that take a path or a data connection.
    void _login(const QString& password);
    void _changeDirectory(const QString& path);
    void _makeDirectory(const QString& path);
    void _removeDirectory(const QString& path);
    void _delete(const QString& path);
    void _renameFrom(const QString& path);
    void _renameTo(const QString& path);
    void _size(const QString& path);
    void _modificationTime(const QString& path);
    void _passive(bool extended);
    void _active(const std::optional<FtpProtocol::HostPort>& target);
    void _startTransfer(Transfer kind, const QString& argument);
    void _startTransferAt(Transfer kind, const QString& argument, qint64 restart);
    void _abort();
    void _status(const QString& argument);

    // Data connection and streaming.
    void _onPassiveConnection();
    void _dataReady();
    void _beginData();
    void _pumpRetrieve();
    void _drainStore();
    void _finishTransfer(int code, const QString& text);
    void _dropData();
    QByteArray _listing(Transfer kind, const QString& argument, QString* error) const;

    QTcpSocket* _control;
    NotifyingPhysicalFileOperations _files;
    Settings _settings;
    QTimer _idle;
    QElapsedTimer _lastActivity;
    QTimer _dataWait;
    QByteArray _lineBuffer;
    bool _closing = false;
    bool _busy = false; // waiting out a failed login
    QString _userName;
    bool _loggedIn = false;
    qint64 _restart = 0;
    std::optional<QString> _renameSource;

    QTcpServer* _passiveServer = nullptr;
    QPointer<QTcpSocket> _data;
    std::optional<FtpProtocol::HostPort> _activeTarget;

    Transfer _transfer = Transfer::None;
    QString _transferPath; // local path of RETR/STOR
    std::unique_ptr<QFile> _file;
    QByteArray _outgoing;   // listing text still to send
    QByteArray _piece;      // the buffer uploads pass through
    bool _dataOpen = false; // connected and streaming
};
