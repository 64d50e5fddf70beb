#pragma once
// The on-screen keyboard (Qt Virtual Keyboard) for panels without a physical
// keyboard. It is chosen before the application starts, because the toolkit
// loads its input method then: the preference "on_screen_keyboard" says "on",
// "off" or "auto" (the default: on when no physical keyboard is attached).
// An input method that the environment already names (QT_IM_MODULE) is
// left alone.

#include <QString>

namespace OnScreenKeyboard {

inline constexpr const char* settingsKey = "on_screen_keyboard";
inline constexpr const char* inputMethod = "qtvirtualkeyboard";

enum class Choice { Auto, On, Off };

// "on"/"true"/"yes"/"1" and "off"/"false"/"no"/"0" (any letter case, blanks
// around ignored); anything else is Auto.
Choice choiceFrom(const QString& text);
// Whether to use it: On and Off decide; Auto uses it without a physical
// keyboard. Never when the keyboard is not installed.
bool wanted(Choice choice, bool physicalKeyboard, bool installed);
// Whether Qt Virtual Keyboard's input method and its QML module are there.
bool installed();

// Decides from the preference and the machine and, when the keyboard is
// wanted and the environment names no input method, names it. Call before
// the application object exists (the preferences store must know its
// names). Logs the decision.
void prepare();
// Whether the toolkit uses the on-screen keyboard in this run.
bool active();

} // namespace OnScreenKeyboard
