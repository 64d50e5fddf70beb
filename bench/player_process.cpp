/*
 * Builds the conditions for starting the player and reads back what it leaves behind: log text,
 * mapped libraries and timings. The environment and the preferences file agree on one home folder,
 * and the logging set up in the environment is what makes the frame-swap test on standard error
 * work. Command-line parsing stops at the first argument it does not know.
 */
#include "player_process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include <QFile>

#include "support/test_util.h"
#include "support/x_server.h"

namespace PlayerProcess {

QProcessEnvironment environment(const XServer& x, const QString& home, const QString& renderer)
{
    QProcessEnvironment environment = x.clientEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    // Inherited choices are cleared first, so any renderer name other than the two below, such as
    // "auto", leaves both variables unset.
    environment.remove("QT_QUICK_BACKEND");
    environment.remove("QSG_RHI_BACKEND");
    if (renderer == "opengl")
        environment.insert("QSG_RHI_BACKEND", "opengl");
    else if (renderer == "software")
        environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    // Turns on the log category whose lines saysFrameSwapped() looks for; without it a wait for a
    // swapped frame would find nothing.
    environment.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true");
    return environment;
}

void writePreferences(const QString& home, const QByteArray& lines)
{
    // The folder matches the XDG_CONFIG_HOME that environment() sets for the same home.
    TestUtil::writeFile(home + "/config/KRO-E/kro-e-player.conf", "[General]\n" + lines);
}

QString privateNetworkScript()
{
    return QStringLiteral(KRO_SOURCE_DIR "/tests/support/private_network.sh");
}

bool enterPrivateNetwork(int argc, char** argv)
{
    // Without this test the process would run the script over and over.
    if (!qEnvironmentVariableIsEmpty("KRO_PRIVATE_NETWORK_OUTSIDE"))
        return true;
    const QByteArray script = privateNetworkScript().toLocal8Bit();
    // The script is its own argument 0, followed by this program's whole argv, so its first
    // parameter is the program to run. The pointers borrow from script, which must live until
    // execv.
    std::vector<char*> arguments{const_cast<char*>(script.constData())};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(script.constData(), arguments.data());
    // Reached only when execv failed, since success replaces the process.
    std::perror("private_network.sh");
    return false;
}

std::optional<RunSettings> readRunSettings(const QStringList& arguments, int defaultRuns)
{
    RunSettings settings;
    settings.runs = defaultRuns;
    for (int i = 1; i < arguments.size(); ++i) {
        bool ok = true;
        if (takeBuildOption(arguments, i, settings.player, settings.other))
            continue;
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            settings.runs = arguments[++i].toInt(&ok);
        else
            return std::nullopt;
        if (!ok || settings.runs < 1)
            return std::nullopt;
    }
    return settings;
}

bool saysFrameSwapped(const QByteArray& text)
{
    // "Frame rendered ..." (software and basic loops), "frame rendered in
    // ..." (threaded loop).
    return text.contains("Frame rendered") || text.contains("frame rendered in");
}

std::set<QByteArray> mappedObjects(long long pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    std::set<QByteArray> objects;
    if (!maps.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // Mappings without a path, such as the heap, have no slash. A library mapped in several
        // segments ends up once in the set.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith(".so") || path.contains(".so."))
            objects.insert(path);
    }
    return objects;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: 10 values at 0.9 give rank 9, index 8; 4 values at 0.5
    // give index 1, the lower middle one.
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(index == 0 ? 0 : index - 1, values.size() - 1)];
}

bool takeBuildOption(const QStringList& arguments, int& i, QString& player, QString& other)
{
    const QString& argument = arguments[i];
    // An option without a value is refused too, so readRunSettings() then rejects the whole
    // command line.
    if ((argument != QLatin1String("--player") && argument != QLatin1String("--vs")) || i + 1 >= arguments.size())
        return false;
    (argument == QLatin1String("--player") ? player : other) = arguments[++i];
    return true;
}

} // namespace PlayerProcess
