#pragma once
// Kiosk mode on the player's window: while KioskMode is on, the window covers
// the screen without a frame and refuses to close. Alt+F4 and the window
// manager's close button only ask the window to close; that request is
// refused. The player binds no closing meaning to keys (Ctrl+Q, Ctrl+W,
// Escape). The one way out is the hold area and its confirmation; when
// KioskMode turns off, the guard gives the window its frame back and leaves
// full screen, and from then on the window closes as any other.
//
// The shell installs one guard on its window for the whole run; the guard
// follows KioskMode, so turning kiosk mode on again locks the window again.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

class QQuickWindow;

class KioskWindowGuard : public QObject {
    Q_OBJECT

public:
    // Parented to `window`, so it lives as long as the window.
    explicit KioskWindowGuard(QQuickWindow* window);
    ~KioskWindowGuard() override;

    // The window is locked now.
    bool engaged() const { return _engaged; }

    // Full screen on the window's screen. Full screen is a request to the
    // window manager; an X server without one (a panel started by xinit)
    // leaves the window as it was, so the window also takes the screen's
    // geometry (origin and size, portrait screens too) itself.
    static void coverScreen(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _follow(bool active);
    void _engage();
    void _release();

    // Held as a plain QWindow: the window sends events to the guard while it
    // is being destroyed, when it is no Qt Quick window any more.
    QPointer<QWindow> _window;
    bool _engaged = false;
    // What the window was before it was locked, given back on release.
    Qt::WindowFlags _previousFlags;
    QRect _previousGeometry;
    // A window that was full screen before stays full screen after.
    bool _previousFullScreen = false;
};
