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
    _window->setFlags(_previousFlags | Qt::FramelessWindowHint);
    // Full screen is a request to the window manager; an X server without
    // one (a panel started by xinit) leaves the window as it was. Covering
    // the screen by size too works with and without one.
    if (const QScreen* screen = _window->screen())
        _window->setGeometry(screen->geometry());
    _window->showFullScreen();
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
    // Out of full screen, back to the size it had; a window hidden meanwhile
    // stays hidden.
    if (_window->isVisible()) {
        _window->showNormal();
        _window->setGeometry(_previousGeometry);
    }
    qCInfo(lcShell).noquote() << "[kro-e] kiosk: window released";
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
