#pragma once
// Real input on a test's own X server (XServer), as a person's mouse and
// keyboard give it: xdotool moves the pointer, clicks and types, and the
// window under test sees ordinary X events.

#include <functional>

#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;
class XServer;

namespace XInput {

// For a test program whose application shows on an X server of its own:
// checks that `tools` are installed, starts `server` and points this
// process at it (DISPLAY, the X platform, the software renderer). Call it
// before the application object exists. False, with the reason on standard
// error, when that failed.
// `dpi`: see XServer::start.
bool showOnOwnServer(XServer& server, const QStringList& tools, QSize size = QSize(1280, 800), int dpi = 0);

// Runs xdotool on the display of DISPLAY; true when it succeeded.
bool xdotool(const QStringList& arguments);

// A real click at a point of the window, in window coordinates.
bool clickAt(QQuickWindow* window, QPointF point);
// A real click in the middle of `item`, once the window has drawn it where
// it is now.
bool clickOn(QQuickItem* item);
// A press held in the middle of `item` (placed as for clickOn), and its
// release wherever the pointer is then.
bool pressOn(QQuickItem* item);
bool release();
// Types `text` into whatever has the keyboard focus, key by key.
bool type(const QString& text, int delayMs = 60);

// The first visible item of the window that `matches` (popups included:
// they live on the window's overlay), or null.
QQuickItem* findVisible(QQuickWindow* window, const std::function<bool(QQuickItem*)>& matches);
// The first visible item named `name`, or null.
QQuickItem* visibleItem(QQuickWindow* window, const QString& name);
// Whether a popup (a dialog, a menu) named `name` is open.
bool popupOpen(QQuickWindow* window, const QString& name);

} // namespace XInput
