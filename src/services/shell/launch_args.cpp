/*
 * Reads the command line in separate passes: one finds the project to open, one gives the text for
 * help or version, one picks out what belongs to the toolkit and one collects options nobody
 * knows. The passes share two constant tables and keep no state, so they may run in any order. A
 * relative project path depends on the working directory at the time of the call. Except for the
 * help and version check, arguments are trimmed and unquoted before they are compared.
 */
#include "services/shell/launch_args.h"

#include <algorithm>
#include <iterator>

#include <QDir>
#include <QFileInfo>

#include "common/player_version.h"
#include "services/project/project_loader.h"

namespace {

// The player's options, as `--help` lists them.
struct Option {
    const char* name;
    const char* value; // the value's name in the usage, or null
    const char* help;
};
// An entry here is both listed in the usage and accepted by unknownOptions. A non-null value also
// makes unknownOptions pass over the argument that follows.
constexpr Option kOptions[] = {
    {"--fullscreen", nullptr, "show the window full screen"},
    {"--kiosk", nullptr, "kiosk mode: full screen, closing refused, a 20 s hold leaves"},
    {"--dump-project", "PATH", "load PATH, print its project document as JSON and exit"},
    {"--check", "PROJECT", "check PROJECT without a window and exit ([--json] [--screen WxH])"},
    {"--help", nullptr, "print this help and exit (also -h)"},
    {"--version", nullptr, "print the version and exit"},
};
// The toolkit's own options (Qt's GUI application and Qt Quick Controls'
// `-style`): they are read from the command line as it was given, before
// the toolkit starts, so these are not unknown. Those with a value take the
// next argument.
struct ToolkitOption {
    const char* name;
    bool value;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"-platform", true}, {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-geometry", true}, {"-qwindowtitle", true}, {"-title", true},
    {"-qwindowicon", true}, {"-icon", true}, {"-session", true}, {"-display", true},
    {"-name", true}, {"-style", true}, {"-reverse", false}, {"-nograb", false},
    {"-dograb", false}, {"-sync", false},
};

// The argument as LaunchArgs reads it: trimmed, outer quotes removed.
QString unquoted(const QString& argument)
{
    // Trimming comes first so that blanks outside the quotes cannot hide them; blanks inside stay.
    // The size check keeps a lone quote from counting as both ends.
    QString text = argument.trimmed();
    // Shells and file managers on Windows hand over quoted paths; the text
    // between the quotes is taken as it is.
    if (text.size() > 1 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString usage()
{
    QString text = QStringLiteral(
        "Usage: kro_e_player [OPTION]... [PROJECT]\n"
        "Plays a KRO-E touch-panel project (.vede, .ekro or .tpxproj) full-window;\n"
        "without PROJECT, the last project opened or the start screen.\n\nOptions:\n");
    for (const Option& option : kOptions) {
        const QString left = option.value ? QStringLiteral("%1 %2").arg(QLatin1String(option.name), QLatin1String(option.value))
                                          : QLatin1String(option.name);
        // The negative width pads on the right to 20 characters: "--dump-project PATH" has 19 and
        // gets one blank. A longer entry is not cut but pushes its help text out of the column.
        text += QStringLiteral("  %1  %2\n").arg(left, -20).arg(QLatin1String(option.help));
    }
    text += QStringLiteral("\nThe toolkit's own options (-platform NAME, -style NAME, ...) work as in any Qt program.\n");
    return text;
}

} // namespace

std::optional<QString> LaunchArgs::projectPathFrom(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // The first argument that resolves wins; those that do not, such as options, are passed
        // over.
        if (auto path = resolveProjectPath(argument))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> LaunchArgs::resolveProjectPath(const QString& argument)
{
    const QString text = unquoted(argument);
    // A leading dash always means an option, so a project file named "-a.vede" has to be given as
    // "./-a.vede".
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(text)));
    const QFileInfo info(path);
    // A folder or a missing file gives none, even when its name looks like a project.
    if (!info.isFile() || !ProjectLoader::isPlayerProjectFile(path))
        return std::nullopt;
    return path;
}

std::optional<QString> LaunchArgs::informationText(const QStringList& arguments)
{
    // Help is tested first, so it wins when both are given.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        return usage();
    if (arguments.contains(QStringLiteral("--version")))
        return QStringLiteral("kro_e_player %1\n").arg(QLatin1String(PlayerVersion::text()));
    return std::nullopt;
}

QStringList LaunchArgs::toolkitArguments(const QStringList& arguments)
{
    QStringList toolkit;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString text = unquoted(arguments[i]);
        const auto option = std::find_if(std::begin(kToolkitOptions), std::end(kToolkitOptions),
                                         [&text](const ToolkitOption& known) { return text == QLatin1String(known.name); });
        if (option == std::end(kToolkitOptions))
            continue;
        toolkit.append(text);
        // The value is copied as given and stepped over, so a value that looks like an option is
        // not read as one. An option at the very end goes alone.
        if (option->value && i + 1 < arguments.size())
            toolkit.append(arguments[++i]);
    }
    return toolkit;
}

QStringList LaunchArgs::unknownOptions(const QStringList& arguments)
{
    QStringList unknown;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString text = unquoted(arguments[i]);
        if (!text.startsWith(QLatin1Char('-')))
            continue;
        // "-h" appears in the table only within a help text, so it needs its own exception. The
        // debugger option carries its value after the equals sign, so no argument is skipped.
        if (text == QLatin1String("-h") || text.startsWith(QLatin1String("-qmljsdebugger=")))
            continue;
        const auto toolkit = std::find_if(std::begin(kToolkitOptions), std::end(kToolkitOptions),
                                          [&text](const ToolkitOption& option) { return text == QLatin1String(option.name); });
        if (toolkit != std::end(kToolkitOptions)) {
            // True adds one: for "-platform offscreen" at 0 and 1, the loop goes on at 2.
            i += toolkit->value;
            continue;
        }
        const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&text](const Option& option) { return text == QLatin1String(option.name); });
        // Reported as it was typed, quotes included.
        if (known == std::end(kOptions))
            unknown.append(arguments[i]);
        else if (known->value)
            ++i;
    }
    return unknown;
}
