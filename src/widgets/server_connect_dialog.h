#pragma once
// The server connect dialog's model: a person types a project server's
// address and the SSH login; while they type, a throw-away preview client
// connects to the address and the dialog shows its connection state and the
// server's project list, so a wrong address shows at once. Confirming saves
// the server in the registry, which then keeps its own connection.
//
// Only the address starts a preview, 450 ms after its last change. The
// preview client never reconnects by itself; it is disposed when the address
// changes to another host or is cleared, and when the dialog closes (also
// while a connection attempt still waits).
//
// The view (ServerConnectDialog.qml) makes one per showing, calls open() and
// closes itself on closed().

#include <chrono>
#include <cstdint>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class ProjectServerRegistry;
class ProjectServerTcpClient;
class QTimer;

class ServerConnectDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The status line shows while a preview client exists and the address
    // is not blank.
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // One map per listed project: project, md5.
    Q_PROPERTY(QVariantList projects READ projectsForView NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY addressChanged)

public:
    static constexpr std::chrono::milliseconds previewDelay{450};

    explicit ServerConnectDialogState(QObject* parent = nullptr);
    ~ServerConnectDialogState() override;

    // The registry servers are added to (the player's by default); set
    // before open().
    void setRegistry(ProjectServerRegistry* registry);

    // Shows the dialog: the last address added comes into the field and is
    // previewed at once. Once only.
    Q_INVOKABLE void open();
    // Cancel: closes without a result.
    Q_INVOKABLE void cancel();
    // OK, and the password field's done action.
    Q_INVOKABLE void confirm();

    QString address() const { return _address; }
    void setAddress(const QString& text);
    QString login() const { return _login; }
    void setLogin(const QString& text);
    QString password() const { return _password; }
    void setPassword(const QString& text);

    bool isShown() const { return _shown; }
    bool busy() const { return _busy; }
    bool statusShown() const;
    QString statusText() const;
    QVariantList projectsForView() const;
    bool canConfirm() const { return !_address.trimmed().isEmpty(); }
    // The preview client now, if any.
    ProjectServerTcpClient* preview() const { return _preview.data(); }
    // How many preview clients this dialog has made.
    int previewsMade() const { return _previewsMade; }
    // Whether a preview is pending (the address changed less than 450 ms
    // ago).
    bool previewPending() const;

    // The steps themselves, for whoever wants to wait for them.
    QCoro::Task<> sendUpdateToHost();
    QCoro::Task<> confirmTask();

signals:
    void addressChanged();
    void loginChanged();
    void passwordChanged();
    // The preview or the dialog's state changed: the view rebuilds.
    void changed();
    // The dialog closes: `added` when a server was saved.
    void closed(bool added);

private:
    void _close(bool added);
    void _dropPreview();

    QPointer<ProjectServerRegistry> _registry;
    QString _address;
    QString _login = QStringLiteral("root");
    QString _password;
    QPointer<ProjectServerTcpClient> _preview;
    QTimer* _ipDebounce;
    // Counts previews: only the newest one clears the busy flag.
    std::uint64_t _previewRun = 0;
    int _previewsMade = 0;
    bool _busy = false;
    bool _opened = false;
    bool _shown = false;
    bool _confirming = false;
};
