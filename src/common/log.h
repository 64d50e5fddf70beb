#pragma once
// One logging category per tag of the player's debug output. Messages carry
// their bracketed tag ("[kro-e] ...") so the lines read the same in any sink.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)   // [kro-e]: shell, loader, fonts, single instance
Q_DECLARE_LOGGING_CATEGORY(lcVideo)   // [kro-e] video playback start-up
