#pragma once
// One FTP client of the player's server: its control connection, its data
// connections and its transfers, all driven by socket signals on the event
// loop, so any number of clients are served side by side and a transfer is
// streamed in pieces (a large upload never sits in memory).
//
// Safe where the protocol leaves room: every command but USER, PASS, QUIT,
// FEAT, SYST and AUTH needs a login; passwords are paced and locked out per
// address (FtpPeerLimits); data connections go to, and are taken from, the
// control connection's own peer address only (no FTP bounce), and count
// against the server's limit; lines are bounded; a client that does not read
// its replies is not read from either (and is closed when they pile up past
// a bound); a session without commands and a data connection that never
// comes time out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "services/network/ftp_file_operations.h"
#include "services/network/ftp_peer_limits.h"
#include "services/network/ftp_protocol.h"
#include "services/network/ftp_upload.h"

class QFile;
class QTcpServer;
class QTcpSocket;

class FtpSession : public QObject {
    Q_OBJECT

public:
    // Replies a client has not read yet: above the first, its commands wait
    // until it reads; a reply that would go past the second ends the
    // session.
    static constexpr qint64 kPauseUnsentBytes = 64 * 1024;
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    // Commands carried out in one turn of the event loop before the other
    // clients get theirs.
    static constexpr int kCommandsPerTurn = 64;
    // Data connections of one session that are still closing (their last
    // bytes on the way); past this the oldest is cut off.
    static constexpr int kClosingDataConnections = 2;

    struct Settings {
        QString user = QStringLiteral("root");
        QString password;
        // Counts whole commands only, not bytes.
        std::chrono::milliseconds idleLimit{std::chrono::minutes(5)};
        // From connecting to a successful login.
        std::chrono::milliseconds loginLimit{std::chrono::minutes(1)};
        std::chrono::milliseconds dataConnectLimit{std::chrono::seconds(30)};
        // A connection being closed that cannot send its last bytes (the
        // client does not read) is cut off after this.
        std::chrono::milliseconds closingLimit{std::chrono::seconds(10)};
    };

    // A session of a server: its limits are shared with the other sessions.
    FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings,
               std::shared_ptr<FtpPeerLimits> limits, QObject* parent = nullptr);
    // A session on its own, with limits of its own.
    FtpSession(QTcpSocket* control, NotifyingPhysicalFileOperations files, Settings settings,
               QObject* parent = nullptr);
    ~FtpSession() override;

signals:
    // The control connection is gone; the session deletes itself after.
    void finished();

private:
    enum class Transfer { None, List, NameList, Facts, Retrieve, Store, Append };

    // The command table (ftp_session_commands.cpp): every command the
    // server knows, in the order HELP lists them.
    using Handler = void (FtpSession::*)(const QString& argument);
    enum class Keeps { Nothing, RenameSource, RestartOffset };
    struct CommandEntry {
        const char* verb;
        bool needsLogin;
        // Which state set up by the command before it (RNFR's name, REST's
        // offset) it keeps; every other command forgets that state.
        Keeps keeps;
        Handler handler;
    };
    static std::span<const CommandEntry> _commands();
    static const CommandEntry* _command(const QString& verb);

    void _onControlData();
    bool _takeLine(QByteArrayView* line);
    void _execute(const FtpProtocol::Command& command);
    void _send(int code, const QString& text);
    void _send(int code, const QStringList& lines);
    // Says goodbye: what is queued still goes out, for a while.
    void _hangUp();
    void _close();
    void _logRefused(const QString& what);

    // Command handlers, one per row of the table.
    void _user(const QString& name);
    void _login(const QString& password);
    void _quit(const QString&);
    void _system(const QString&);
    void _features(const QString&);
    void _options(const QString& argument);
    void _noop(const QString&);
    void _type(const QString& argument);
    void _mode(const QString& argument);
    void _structure(const QString& argument);
    void _printDirectory(const QString&);
    void _changeDirectory(const QString& path);
    void _changeToParent(const QString&);
    void _makeDirectory(const QString& path);
    void _removeDirectory(const QString& path);
    void _delete(const QString& path);
    void _renameFrom(const QString& path);
    void _renameTo(const QString& path);
    void _size(const QString& path);
    void _modificationTime(const QString& path);
    void _list(const QString& argument);
    void _nameList(const QString& argument);
    void _facts(const QString& argument);
    void _retrieve(const QString& path);
    void _store(const QString& path);
    void _append(const QString& path);
    void _restartAt(const QString& argument);
    void _allocate(const QString&);
    void _abort(const QString&);
    void _status(const QString& argument);
    void _help(const QString&);
    void _site(const QString& argument);
    void _passiveCommand(const QString&);
    void _extendedPassive(const QString& argument);
    void _port(const QString& argument);
    void _extendedPort(const QString& argument);
    void _authenticate(const QString&);
    void _protection(const QString&);
    void _clearChannel(const QString&);

    void _passive(bool extended);
    void _active(const std::optional<FtpProtocol::HostPort>& target);
    void _startTransfer(Transfer kind, const QString& argument);
    void _startTransferAt(Transfer kind, const QString& argument, qint64 restart);

    // Data connection and streaming.
    void _onPassiveConnection();
    void _beginData();
    void _pumpRetrieve();
    void _drainStore();
    // The kept part of the old file (APPE, REST+STOR) goes to the new one a
    // piece per turn of the event loop; then the transfer starts.
    void _copyKept();
    void _openData();
    // The data connection of an upload has ended: the file is put in place,
    // or thrown away when the connection broke or the client is gone.
    void _endStore(bool broken);
    void _failStore();
    void _finishTransfer(int code, const QString& text);
    void _closeData(QTcpSocket* data, FtpPeerLimits::Claim claim);
    void _dropData();
    QByteArray _listing(Transfer kind, const QString& argument, QString* error) const;

    QTcpSocket* _control;
    NotifyingPhysicalFileOperations _files;
    Settings _settings;
    std::shared_ptr<FtpPeerLimits> _limits;
    QString _peer; // the client's address, as the limits count it
    QTimer _idle;
    QElapsedTimer _lastActivity; // of the last whole command
    QTimer _loginWait;
    QTimer _dataWait;
    FtpProtocol::LineSplitter _lines;
    QByteArray _readPiece; // what each read of the control connection passes through
    bool _closing = false;
    bool _hangingUp = false; // no more commands: the reply to the last is on its way
    bool _busy = false;      // waiting out the delay before the answer to PASS
    bool _moreQueued = false; // a turn of its own for the commands still waiting
    bool _inCommands = false;
    QString _userName;
    bool _loggedIn = false;
    qint64 _restart = 0;
    std::optional<QString> _renameSource;

    QTcpServer* _passiveServer = nullptr;
    QPointer<QTcpSocket> _data;
    // Held by the passive port, then by the data connection taken from it
    // (or by the connection made to the client's own port).
    FtpPeerLimits::Claim _dataClaim;
    std::optional<FtpProtocol::HostPort> _activeTarget;
    std::vector<QPointer<QTcpSocket>> _closingData;

    Transfer _transfer = Transfer::None;
    QString _transferPath; // local path of RETR/STOR
    std::unique_ptr<QFile> _file; // RETR
    std::unique_ptr<FtpUploadFile> _upload; // STOR, APPE
    quint64 _uploadSerial = 0;
    // A second descriptor of an upload's data connection (Linux): after Qt
    // has closed its own, it still tells an orderly end from a reset.
    int _dataWatch = -1;
    QByteArray _outgoing;   // listing text still to send
    QByteArray _piece;      // the buffer uploads pass through
    bool _dataOpen = false; // connected and streaming
};
