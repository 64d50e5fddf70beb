#pragma once
// Real input on a test's own X server (XServer), as a person's mouse and
// keyboard give it: xdotool moves the pointer, clicks and types, and the
// window under test sees ordinary X events.

#include <QPointF>
#include <QString>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace XInput {

// Runs xdotool on the display of DISPLAY; true when it succeeded.
bool xdotool(const QStringList& arguments);

// A real click at a point of the window, in window coordinates.
bool clickAt(QQuickWindow* window, QPointF point);
// A real click in the middle of `item`.
bool clickOn(QQuickItem* item);
// Types `text` into whatever has the keyboard focus, key by key.
bool type(const QString& text, int delayMs = 60);

// The first visible item named `name` in the window (popups included: they
// live on the window's overlay), or null.
QQuickItem* visibleItem(QQuickWindow* window, const QString& name);

} // namespace XInput
