/*
 * Backs the start screen with translated texts, the device's address and FTP status, and carries a
 * file pick through to the close. The constructor starts a network look-up whose answer arrives
 * through setNetworkInfo. A pick runs from beginPick to finishPick, which hands a usable path to
 * close; the result leaves through the closure and the closed signal. The idle timer ends in the
 * same close without a path, and an interval of 0 means setIdleClose never armed it.
 */
#include "screens/start/player_start_screen_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QPointer>
#include <QRegularExpression>

#include "common/detached_task.h"
#include "common/log.h"
#include "common/player_version.h"
#include "services/network/local_projects.h"
#include "services/network/player_ftp.h"
#include "services/shell/i18n.h"
#include "services/shell/pick_project_file.h"
#include "services/shell/user_input.h"

namespace {

QString translated(const char* key)
{
    return I18n::tr(QString::fromLatin1(key));
}

} // namespace

PlayerStartScreenState::PlayerStartScreenState(bool overlay, bool showClose, QObject* parent)
    : QObject(parent)
    , _overlay(overlay)
    , _showClose(showClose)
{
    _idle.setSingleShot(true);
    connect(&_idle, &QTimer::timeout, this, &PlayerStartScreenState::_idleEnded);
    _lookUp();
}

PlayerStartScreenState::~PlayerStartScreenState()
{
    // A screen that goes without closing (its route removed under it)
    // closes without a result.
    _closure->finish(std::nullopt);
}

void PlayerStartScreenState::_lookUp()
{
    // The guard is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object, which is gone once _lookUp returns.
    auto lookUp = [](QPointer<PlayerStartScreenState> self) -> QCoro::Task<> {
        QCoro::Task<DeviceNetworkInfo> asking = NetworkUtils::deviceNetworkInfo();
        const DeviceNetworkInfo info = co_await std::move(asking);
        // Applied only while the screen is still shown.
        if (PlayerStartScreenState* screen = self.data(); screen && !screen->isClosed())
            screen->setNetworkInfo(info, PlayerFtp::running());
    };
    DetachedTask::run(lookUp(QPointer<PlayerStartScreenState>(this)), {lcShell, "[kro-e]"}, "start screen address look-up");
}

QString PlayerStartScreenState::headline() const { return translated("player.headline"); }
QString PlayerStartScreenState::hint() const { return translated("player.hint"); }
QString PlayerStartScreenState::projectsText() const { return translated("player.btn_projects"); }
QString PlayerStartScreenState::openText() const { return translated("player.btn_open"); }
QString PlayerStartScreenState::aboutText() const { return translated("action.about"); }
QString PlayerStartScreenState::closeText() const { return translated("player.btn_close"); }
QString PlayerStartScreenState::exitKioskText() const { return translated("player.btn_exit_kiosk"); }
QString PlayerStartScreenState::quitText() const { return translated("player.btn_quit"); }

void PlayerStartScreenState::quit()
{
    if (_kiosk)
        return;
    qCInfo(lcShell).noquote() << "[kro-e] quit from the start screen";
    // After the press has been handled, as a closed window would.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}
QStringList PlayerStartScreenState::fileFilters() const { return PickProjectFile::nameFilters(); }
QStringList PlayerStartScreenState::filePatterns() const { return PickProjectFile::patterns(); }

bool PlayerStartScreenState::pickShowsHidden()
{
    return QSettings().value(QLatin1String(pickShowsHiddenKey)).toString() == QLatin1String("true");
}

void PlayerStartScreenState::setPickShowsHidden(bool shown)
{
    if (shown == pickShowsHidden())
        return;
    QSettings().setValue(QLatin1String(pickShowsHiddenKey), shown ? QStringLiteral("true") : QStringLiteral("false"));
    emit pickShowsHiddenChanged();
}

QUrl PlayerStartScreenState::pickFolder()
{
    // Both candidates are checked on disk, because a remembered folder may have been deleted
    // since; the home folder is the last resort.
    const QString last = QSettings().value(QLatin1String(pickFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last);
    const QString uploads = LocalProjects::folder();
    if (!uploads.isEmpty() && QFileInfo(uploads).isDir())
        return QUrl::fromLocalFile(uploads);
    return QUrl::fromLocalFile(QDir::homePath());
}

QString PlayerStartScreenState::aboutBody() const
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return translated("player.about.body").replace(tag, QString());
}

QString PlayerStartScreenState::aboutVersion() const
{
    return I18n::tr(QStringLiteral("player.about.version"), {{QStringLiteral("version"), QLatin1String(PlayerVersion::text())}});
}

QString PlayerStartScreenState::addressLine() const
{
    if (!_network)
        return {};
    // The look-up may answer without an address; the ellipsis then takes its place, while an empty
    // line means no answer yet.
    const QString ip = _network->primaryIp.isEmpty() ? QStringLiteral("…") : _network->primaryIp;
    return I18n::tr(QStringLiteral("player.device_ip"), {{QStringLiteral("ip"), ip}});
}

bool PlayerStartScreenState::emulatorWarningShown() const
{
    return _network && _network->lanIps.isEmpty() && _network->isEmulator;
}

QString PlayerStartScreenState::emulatorWarning()
{
    return QStringLiteral("Адрес 10.0.2.x — только внутри эмулятора,\nс ПК в вашей сети он недоступен.");
}

QString PlayerStartScreenState::ftpLine() const
{
    if (!_network)
        return {};
    if (_ftpRunning)
        return QStringLiteral("FTP: ") + _network->primaryIp + QLatin1Char(':') + QString::number(PlayerFtp::port);
    return QStringLiteral("FTP: не запущен");
}

QString PlayerStartScreenState::networkHint() const
{
    return _network && _network->hint ? *_network->hint : QString();
}

void PlayerStartScreenState::setNetworkInfo(const DeviceNetworkInfo& info, bool ftpRunning)
{
    // Both values change before the one signal, since the address and FTP properties share it.
    _network = info;
    _ftpRunning = ftpRunning;
    emit networkChanged();
}

void PlayerStartScreenState::setKiosk(bool kiosk)
{
    if (_kiosk == kiosk)
        return;
    _kiosk = kiosk;
    emit kioskChanged();
}

bool PlayerStartScreenState::beginPick()
{
    // A true here needs a finishPick, even for a cancelled dialog: until then further picks are
    // refused and the idle timer cannot close the screen.
    if (_picking || isClosed())
        return false;
    _picking = true;
    emit pickingChanged();
    return true;
}

void PlayerStartScreenState::finishPick(const QUrl& picked)
{
    if (!_picking)
        return;
    const PickProjectResult result =
        PickProjectFile::fromDialog(picked.isEmpty() ? std::nullopt : std::optional<QUrl>(picked));
    _picking = false;
    emit pickingChanged();
    // A path closes the screen; a cancel leaves it open silently; any other outcome leaves it open
    // and shows its message, if it has one.
    if (result.path()) {
        // Picking /data/demo/a.x stores /data/demo, where pickFolder starts next time if it still
        // exists.
        QSettings().setValue(QLatin1String(pickFolderKey), QFileInfo(*result.path()).absolutePath());
        close(*result.path());
    }
    else if (!result.isCancelled() && result.message())
        emit notice(*result.message());
}

void PlayerStartScreenState::close(const QString& path)
{
    if (isClosed())
        return;
    if (path.isEmpty() && !closeButtonShown())
        return;
    _idle.stop();
    if (QCoreApplication* application = QCoreApplication::instance(); application && _idle.interval() > 0)
        application->removeEventFilter(this);
    // The closure completes before the signal, so a slot that calls close again finds the screen
    // closed and changes nothing.
    _closure->finish(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    emit closed(path);
}

void PlayerStartScreenState::setIdleClose(std::chrono::milliseconds idle)
{
    // The close button is required because the timer closes without a path, which close refuses on
    // a page that has none. Once armed, a second call changes nothing, not even the duration.
    if (!closeButtonShown() || isClosed() || idle.count() <= 0 || _idle.interval() > 0)
        return;
    _idle.setInterval(idle);
    // Every window's input, the screen's dialogs included.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    _idle.start();
}

void PlayerStartScreenState::holdOpen(bool held)
{
    // Holds are counted: with two dialogs open, closing one leaves 1 and the screen stays. A
    // surplus release stops at 0, so it cannot cancel the next hold.
    _holds = std::max(0, _holds + (held ? 1 : -1));
    // Opening or closing a dialog starts the full period afresh, so the screen does not vanish
    // right after a dialog closes.
    if (_idle.interval() > 0 && !isClosed())
        _idle.start();
}

bool PlayerStartScreenState::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    // Input only prolongs a running countdown; it never starts one.
    if (_idle.isActive() && UserInput::isUserInput(*event))
        _idle.start();
    return false;
}

void PlayerStartScreenState::_idleEnded()
{
    if (isClosed())
        return;
    if (_holds > 0 || _picking) {
        // The timer is single-shot and finishPick does not start it, so without this a pick that
        // outlasts the period and is then cancelled would leave no countdown running.
        _idle.start();
        return;
    }
    qCInfo(lcShell).noquote() << "[kro-e] nobody at the panel: the start screen closes by itself";
    close();
}
