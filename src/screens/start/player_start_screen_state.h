#pragma once
// The start screen's state: the player's home menu. It lets the user choose a
// project and shows the device's address and whether the FTP upload server
// runs. It never opens a project itself: it closes with the chosen path and
// whoever presented it opens it. The view (PlayerStartScreen.qml, the same
// panel as a full page or as an overlay card) binds to it.

#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "common/awaiters.h"
#include "services/network/network_utils.h"

class PlayerStartScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool overlay READ overlay CONSTANT)
    Q_PROPERTY(bool showClose READ showClose CONSTANT)

    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString projectsText READ projectsText CONSTANT)
    Q_PROPERTY(QString openText READ openText CONSTANT)
    Q_PROPERTY(QString aboutText READ aboutText CONSTANT)
    Q_PROPERTY(QString aboutBody READ aboutBody CONSTANT)
    Q_PROPERTY(QString aboutVersion READ aboutVersion CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(QString exitKioskText READ exitKioskText CONSTANT)
    Q_PROPERTY(QString quitText READ quitText CONSTANT)
    Q_PROPERTY(QStringList fileFilters READ fileFilters CONSTANT)
    // The same for the player's own dialog, which matches any letter case.
    Q_PROPERTY(QStringList filePatterns READ filePatterns CONSTANT)
    // The player's own dialog lists hidden folders too (remembered).
    Q_PROPERTY(bool pickShowsHidden READ pickShowsHidden WRITE setPickShowsHidden NOTIFY pickShowsHiddenChanged)
    // Where the file dialog starts: the folder of the file picked last,
    // else the upload folder.
    Q_PROPERTY(QUrl pickFolder READ pickFolder CONSTANT)

    // Close is offered on the overlay or when the presenter asks for it; the
    // kiosk button too, and only while kiosk mode is on.
    Q_PROPERTY(bool closeButtonShown READ closeButtonShown CONSTANT)
    Q_PROPERTY(bool exitKioskButtonShown READ exitKioskButtonShown NOTIFY kioskChanged)
    // Quit ends the player; kiosk mode never offers it (its way out is the
    // hold and its confirmation).
    Q_PROPERTY(bool quitButtonShown READ quitButtonShown NOTIFY kioskChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)

    // The address block: absent (a spinner) until the look-up answers.
    Q_PROPERTY(bool networkKnown READ networkKnown NOTIFY networkChanged)
    Q_PROPERTY(QString addressLine READ addressLine NOTIFY networkChanged)
    Q_PROPERTY(bool emulatorWarningShown READ emulatorWarningShown NOTIFY networkChanged)
    Q_PROPERTY(QString emulatorWarning READ emulatorWarning CONSTANT)
    Q_PROPERTY(QString ftpLine READ ftpLine NOTIFY networkChanged)
    Q_PROPERTY(bool ftpRunning READ ftpRunning NOTIFY networkChanged)
    Q_PROPERTY(QString networkHint READ networkHint NOTIFY networkChanged)

public:
    PlayerStartScreenState(bool overlay, bool showClose, QObject* parent = nullptr);
    ~PlayerStartScreenState() override;

    bool overlay() const { return _overlay; }
    bool showClose() const { return _showClose; }
    QString headline() const;
    QString hint() const;
    QString projectsText() const;
    QString openText() const;
    QString aboutText() const;
    // The about box's paragraph, markup tags removed.
    QString aboutBody() const;
    // "Version 0.1.0", below the paragraph.
    QString aboutVersion() const;
    QString closeText() const;
    QString exitKioskText() const;
    QString quitText() const;
    QStringList fileFilters() const;
    QStringList filePatterns() const;
    static constexpr const char* pickShowsHiddenKey = "open_show_hidden";
    static bool pickShowsHidden();
    void setPickShowsHidden(bool shown);
    static constexpr const char* pickFolderKey = "last_open_folder";
    static QUrl pickFolder();

    bool closeButtonShown() const { return _showClose || _overlay; }
    bool exitKioskButtonShown() const { return _kiosk && closeButtonShown(); }
    bool quitButtonShown() const { return !_kiosk; }
    bool picking() const { return _picking; }

    bool networkKnown() const { return _network.has_value(); }
    QString addressLine() const;
    bool emulatorWarningShown() const;
    static QString emulatorWarning();
    QString ftpLine() const;
    bool ftpRunning() const { return _ftpRunning; }
    QString networkHint() const;

    // Applies what the look-ups found (also used by tests).
    void setNetworkInfo(const DeviceNetworkInfo& info, bool ftpRunning);
    void setKiosk(bool kiosk);

    // The Open button: true when a file dialog may open now (none is open
    // already); the view then shows the dialog and hands its outcome to
    // finishPick.
    Q_INVOKABLE bool beginPick();
    // The dialog's outcome: the chosen file, or an empty URL when it was
    // cancelled. Closes the screen with the project's path, or tells the
    // view what to show.
    Q_INVOKABLE void finishPick(const QUrl& picked);

    // Closes the screen with `path` (empty: without a result). Only the
    // first close counts; a full page without a close button cannot be
    // closed without a result.
    Q_INVOKABLE void close(const QString& path = {});
    // Quit: the player ends as when its window is closed. Nothing in kiosk
    // mode.
    Q_INVOKABLE void quit();

    // A screen with a close button that closes by itself, without a result,
    // once nobody has touched the panel for `idle` (for a panel left alone
    // after something went wrong: it goes back to what it ran). Not while a
    // dialog of the screen is open (see holdOpen) or a file is being picked.
    void setIdleClose(std::chrono::milliseconds idle);
    // The view's dialogs (projects, about) keep the screen while open.
    Q_INVOKABLE void holdOpen(bool held);
    bool isClosed() const { return _closure->isDone(); }

    // Completes with the result when the screen closes (or is destroyed).
    using Closure = Awaiters::OneShot<std::optional<QString>>;
    std::shared_ptr<Closure> closure() const { return _closure; }

signals:
    void kioskChanged();
    void pickingChanged();
    void pickShowsHiddenChanged();
    void networkChanged();
    // A short notice at the bottom.
    void notice(const QString& text);
    void closed(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _lookUp();
    void _idleEnded();

    bool _overlay;
    bool _showClose;
    bool _kiosk = false;
    bool _picking = false;
    std::optional<DeviceNetworkInfo> _network;
    bool _ftpRunning = false;
    QTimer _idle;
    int _holds = 0;
    std::shared_ptr<Closure> _closure = std::make_shared<Closure>(Awaiters::Resume::FromEventLoop);
};
