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

    // `--help` (`-h`) or `--version` anywhere in `arguments`: the text to
    // print on standard output before anything starts (the usage, or
    // "kro_e_player 0.1.0"); absent otherwise.
    static std::optional<QString> informationText(const QStringList& arguments);

    // The options in `arguments` that the player does not know, in order
    // (the command line as given: the toolkit's own, such as `-platform
    // NAME`, are known).
    static QStringList unknownOptions(const QStringList& arguments);

    // The toolkit's own options in `arguments`, each with its value
    // (`-platform xcb`), in order: what a helper process of the player needs
    // to reach the same display.
    static QStringList toolkitArguments(const QStringList& arguments);
};
