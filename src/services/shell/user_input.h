#pragma once
// A person's touch, click, drag or key press, seen once: as it comes in from
// the window system to a window. Qt Quick hands it on to items and popups as
// a delivery of its own, which is not spontaneous. A key press is first
// offered as a shortcut override; one a shortcut then takes (Escape closing
// a dialog) never arrives as a key press. A move with no button or contact
// down is a hover. Watched application-wide, it tells whether someone is at
// the panel.

class QEvent;

namespace UserInput {

bool isUserInput(const QEvent& event);

} // namespace UserInput
