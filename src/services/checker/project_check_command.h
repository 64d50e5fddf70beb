#pragma once
// `kro_e_player --check PROJECT [--json] [--screen WxH]`: checks a project
// as the player would load it, without a window or a network service, and
// writes the findings for people (grouped by page) or as JSON for scripts.

#include <optional>
#include <ostream>

#include <QSize>
#include <QString>
#include <QStringList>

#include "services/checker/project_check.h"

namespace ProjectCheck {

// "1920x1080" (or with "X" or "×"); none for anything else.
std::optional<QSize> parseScreen(const QString& text);

// The findings for people: a summary line, then the project's own findings,
// then each page's, a line each with its severity and location. Text from
// the project is shown in a printable form.
void writeText(const Report& report, std::ostream& out);

// One JSON object: "project", "loaded", "errors", "warnings" and the list
// "findings" (each with "severity", "code", the location's keys that apply
// and "message"); a project that did not load has "error" instead.
void writeJson(const Report& report, std::ostream& out);

// Runs checkProject on the application's event loop until it is done, for
// programs that have nothing else running: call with a QCoreApplication in
// place and its loop not running.
Report runCheck(const QString& path, const Options& options = {});

// Call with a QCoreApplication in place and before its event loop runs.
// `arguments` follow "--check": PROJECT [--json] [--screen WxH]. Returns
// the exit code: 0 no error, 1 errors, 2 the project cannot be loaded (or
// the arguments are wrong).
int runCheckCommand(const QStringList& arguments, std::ostream& out, std::ostream& err);

} // namespace ProjectCheck
