#pragma once
// The project named on the command line.

#include <optional>

#include <QString>
#include <QStringList>

class LaunchArgs {
public:
    // The first argument that resolves to a project file, in argument order.
    static std::optional<QString> projectPathFrom(const QStringList& arguments);

    // The absolute, normalised path of an existing project file named by
    // `argument` (which may be quoted); absent for options, other files,
    // folders and names of nothing.
    static std::optional<QString> resolveProjectPath(const QString& argument);
};
