/*
 * Classifies a single event without keeping state: its origin is checked first, then its type, and
 * types not listed, such as a key release or wheel turn, give false.
 */
#include "services/shell/user_input.h"

#include <QMouseEvent>

bool UserInput::isUserInput(const QEvent& event)
{
    if (!event.spontaneous())
        return false;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        return true;
    case QEvent::MouseMove:
        // buttons() holds what is down during the move; button() is always NoButton for a move, so
        // it could not tell a drag from a hover.
        return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    default:
        return false;
    }
}
