#pragma once
// The diagnostic mode `kro_e_player --dump-project PATH`: loads a project the
// way the player does and prints the settled document, so a designer can
// check a project without the window.

#include <ostream>

#include <QString>

// Call with a QCoreApplication in place and before its event loop runs;
// returns the process exit code (0 when the project loaded, 1 otherwise).
// Writes the document as pretty JSON to `out`, and one line
// "progress <fraction>" per progress report and the failure text to `err`.
int runProjectDump(const QString& path, std::ostream& out, std::ostream& err);
