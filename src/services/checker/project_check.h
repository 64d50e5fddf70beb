#pragma once
// The project checker: loads a project the way the player does and lists the
// designer's mistakes that would fail silently on the panel (a missing
// picture, a button that shows a page that does not exist, a slider whose
// limits are equal, a controller address that does not parse). The player's
// `--check` and kroe_deploy's push both use this one list.
//
// A check never changes the project: a bundle is unpacked into a temporary
// folder of its own (not the working folder beside it, which a running
// player may be drawing from), and that folder is removed afterwards.

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QSize>
#include <QString>

#include "common/doc_values.h"

namespace ProjectCheck {

enum class Severity {
    Error,   // something will not work on the panel
    Warning, // probably not what the designer meant
};

// Where a finding is. Only what applies is filled in; a finding with no page
// belongs to the project as a whole.
struct Location {
    std::string pageId;    // the page's canonical id
    std::string pageName;  // its "name"
    std::string elementId; // the element's "id" (or its index path, "#3.1", when it has none)
    std::string state;     // a state key
    std::string action;    // an action record: "action1[2]", "action0[0].children[1]"
    std::string file;      // a file, relative to the project folder when inside it
};

struct Finding {
    Severity severity = Severity::Warning;
    // A short stable name of the kind of mistake ("picture-missing"), for
    // scripts and tests.
    std::string code;
    Location location;
    std::string message;
};

struct Options {
    // The panel's screen in pixels, to tell how much of it the bands take.
    std::optional<QSize> screen;
};

// What a check of one project gives.
struct Report {
    QString path;          // the project file as given
    bool loaded = false;   // false: the project cannot be loaded at all
    std::string loadError; // why, when not loaded
    std::vector<Finding> findings;

    int errorCount() const;
    int warningCount() const;
    // 0 no error, 1 errors, 2 the project cannot be loaded.
    int exitCode() const;
};

// The checks over a loaded document (as the loader gave it) that need
// nothing but the document: navigation, elements, the project's settings,
// and which pictures it names that do not exist. Pure and synchronous.
std::vector<Finding> checkDocument(const Json& document, const Options& options = {});

// The checks that read files: pictures that do not decode or are past the
// decode limit, project font files missing or refused, and font families no
// font provides. Uses the process-wide font registry, as the player does.
QCoro::Task<std::vector<Finding>> checkResources(Json document);

// Loads the project at `path` and runs every check. Needs a running event
// loop (QCoreApplication is enough); opens no window and no socket.
QCoro::Task<Report> checkProject(QString path, Options options = {});

// The text of a severity: "error" or "warning".
const char* severityName(Severity severity);

} // namespace ProjectCheck
