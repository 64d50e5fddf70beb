#include "widgets/kiosk_window.h"

#include <QCloseEvent>
#include <QQuickWindow>
#include <QScreen>

#include "common/log.h"
#include "services/shell/kiosk_mode.h"

KioskWindowGuard::KioskWindowGuard(QQuickWindow* window)
    : QObject(window)
    , _window(window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    connect(&KioskMode::instance(), &KioskMode::activeChanged, this, &KioskWindowGuard::_follow);
    _follow(KioskMode::instance().isActive());
}

KioskWindowGuard::~KioskWindowGuard()
{
    if (_window)
        _window->removeEventFilter(this);
}

void KioskWindowGuard::_follow(bool active)
{
    if (active)
        _engage();
    else
        _release();
}

void KioskWindowGuard::_engage()
{
    if (_engaged || !_window)
        return;
    _engaged = true;
    _previousFlags = _window->flags();
    _previousGeometry = _window->geometry();
    _previousFullScreen = _window->visibility() == QWindow::FullScreen;
    _window->setFlags(_previousFlags | Qt::FramelessWindowHint);
    coverScreen(_window);
    qCInfo(lcShell).noquote() << "[kro-e] kiosk: window full screen, without frame";
}

void KioskWindowGuard::_release()
{
    if (!_engaged)
        return;
    _engaged = false;
    if (!_window)
        return;
    _window->setFlags(_previousFlags);
    // Back to what it was shown as: full screen stays full screen, another
    // window gets its size back; a window hidden meanwhile stays hidden.
    if (_window->isVisible()) {
        if (_previousFullScreen) {
            coverScreen(_window);
        } else {
            _window->showNormal();
            _window->setGeometry(_previousGeometry);
        }
    }
    qCInfo(lcShell).noquote() << "[kro-e] kiosk: window released";
}

void KioskWindowGuard::coverScreen(QWindow* window)
{
    if (!window)
        return;
    if (const QScreen* screen = window->screen())
        window->setGeometry(screen->geometry());
    window->showFullScreen();
}

bool KioskWindowGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && _engaged && event->type() == QEvent::Close) {
        // Alt+F4 or a window manager's close: the panel stays up.
        event->ignore();
        qCInfo(lcShell).noquote() << "[kro-e] kiosk: request to close the window refused";
        return true;
    }
    return false;
}
