#pragma once
// What the benchmarks that start the player program share: its environment
// (a home folder of its own, the renderer asked for, the render loop's log
// on), the moment a frame has been swapped as that log says it, the shared
// objects a process maps, and percentiles.

#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XServer;

namespace PlayerProcess {

// The renderers a benchmark runs the player with: "auto" (the player's
// own choice), "opengl" (QSG_RHI_BACKEND=opengl), "software".
QProcessEnvironment environment(const XServer& x, const QString& home, const QString& renderer);

// Writes the player's preferences file under `home` ("key=value" lines of
// the [General] group).
void writePreferences(const QString& home, const QByteArray& lines);

// tests/support/private_network.sh: the player binds its fixed ports in a
// network of its own.
QString privateNetworkScript();

// Moves the whole benchmark into a network of its own (it runs itself
// again under privateNetworkScript()), so that the players it starts bind
// their fixed ports there and two benchmarks can run side by side. Returns
// at once when already inside; otherwise only when that failed (false).
bool enterPrivateNetwork(int argc, char** argv);

// Whether `text` (the player's standard error) holds a render loop's line
// written after a frame was swapped.
bool saysFrameSwapped(const QByteArray& text);

// The shared objects process `pid` maps, by path.
std::set<QByteArray> mappedObjects(long long pid);

// `--player PATH` (the build measured) and `--vs PATH` (the build it is
// compared with) at `arguments[i]`: true when it was one of them, with `i`
// moved past its value.
bool takeBuildOption(const QStringList& arguments, int& i, QString& player, QString& other);

// What a benchmark that only compares builds is told: the build measured,
// the one it is compared with (empty when none) and how many runs.
struct RunSettings {
    QString player = QStringLiteral(KRO_PLAYER_EXE);
    QString other;
    int runs = 1;
};

// `--player PATH`, `--vs PATH` and `--runs N` (N at least 1) from
// `arguments` (the program's, its name first); nothing when anything else
// is given.
std::optional<RunSettings> readRunSettings(const QStringList& arguments, int defaultRuns);

// The value at `share` (0.5: median, 0.9: p90) of `values` (not empty).
double percentile(std::vector<double> values, double share);

} // namespace PlayerProcess
