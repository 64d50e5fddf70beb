// kroe_deploy: finds KRO-E players on the local network and delivers a
// project to one, as the designer tool does.
//
//   kroe_deploy discover [--interface NAME] [--host HOST] [--timeout S]
//   kroe_deploy push PROJECT --to HOST [--password P] [--user U] [--port N] [--force]
//
// A push checks the project first, as `kro_e_player --check` does, and
// refuses one with errors unless --force is given; warnings are shown and
// the push goes on.
//
//   kroe_deploy status [--host HOST | --interface NAME] [--json]
//   kroe_deploy screenshot HOST -o FILE.png
//   kroe_deploy log HOST [--lines N]
//
// The password may also come from the environment (KROE_DEPLOY_PASSWORD), so
// that it stays out of the shell history and the process list.

#include <cstdio>
#include <sstream>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include "deploy.h"
#include "panel_ops.h"
#include "services/checker/project_check_command.h"
#include "services/network/player_ftp.h"
#include "services/project/project_loader.h"

namespace {

// Process exit status of the tool. The enum is unscoped so that the functions below can return an
// enumerator as an int, while Deploy::Outcome is scoped and may reuse names such as NoServer. The
// commands of PanelOps return codes of their own, which main() passes on unchanged, so compare
// both sets before adding or renumbering a value.
enum Exit {
    Ok = 0,
    Failed = 1,
    Usage = 2,
    NoServer = 3,
    LoginRefused = 4,
    TransferFailed = 5,
    NoticeFailed = 6,
    CheckFailed = 7,
};

// Flushes after each line, so that a program reading through a pipe gets the line at once and
// output on the two streams keeps its order.
void say(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

// Returns the exit status as well, so that a caller can report and leave in one statement. The
// text goes to standard error, which leaves standard output to results.
int usage(const QString& problem)
{
    say(stderr, QStringLiteral("kroe_deploy: %1\n"
                               "usage: kroe_deploy discover [--interface NAME] [--host HOST] [--timeout SECONDS]\n"
                               "       kroe_deploy push PROJECT --to HOST [--password P] [--user U] [--force]")
                    .arg(problem));
    return Usage;
}

// Fills a list of IPv4 targets, either from --host or from the broadcast addresses, and asks them
// all in one call. With --host given, --interface is not looked at.
int discover(const QCommandLineParser& options)
{
    bool ok = true;
    const double seconds = options.isSet("timeout") ? options.value("timeout").toDouble(&ok) : 2.0;
    if (!ok || seconds <= 0 || seconds > 60)
        return usage(QStringLiteral("--timeout takes seconds, from above 0 to 60"));
    std::vector<QHostAddress> targets;
    if (options.isSet("host")) {
        // A blocking lookup, so no event loop has to run. A name with several IPv4 addresses adds
        // each of them as a target.
        const QHostInfo found = QHostInfo::fromName(options.value("host"));
        for (const QHostAddress& address : found.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                targets.push_back(address);
        }
        // Reached when the lookup fails and also when the name has only IPv6 addresses.
        if (targets.empty())
            return usage(QStringLiteral("cannot resolve %1").arg(options.value("host")));
    } else {
        targets = Deploy::broadcastAddresses(options.value("interface"));
        if (targets.empty())
            return usage(options.isSet("interface")
                             ? QStringLiteral("the interface %1 has no IPv4 broadcast address").arg(options.value("interface"))
                             : QStringLiteral("no interface with an IPv4 broadcast address is up; try --host"));
    }
    // The port must equal kDiscoveryPort in panel_ops.cpp, which the status command uses for the
    // same question. Seconds become whole milliseconds: 0.25 gives 250.
    const std::vector<Deploy::Answer> answers = Deploy::discover(targets, 7888, int(seconds * 1000));
    // Silence is no mistake in the command line, so it ends with Failed and not with Usage.
    if (answers.empty()) {
        say(stderr, QStringLiteral("no player answered within %1 s").arg(seconds));
        return Failed;
    }
    for (const Deploy::Answer& answer : answers)
        say(stdout, QStringLiteral("%1\t(answered from %2)").arg(answer.announced, answer.from.toString()));
    return Ok;
}

// Runs from the cheapest test to the costliest: options and file name, then the project check,
// then the upload. Every refusal before Deploy::push() leaves the player untouched.
int push(const QCommandLineParser& options, const QString& project)
{
    if (!options.isSet("to"))
        return usage(QStringLiteral("push needs --to HOST"));
    if (!QFileInfo(project).isFile())
        return usage(QStringLiteral("%1 is no file").arg(project));
    if (!ProjectLoader::isPlayerProjectFile(project))
        return usage(QStringLiteral("%1 is no project file (.vede, .ekro or .tpxproj)").arg(project));
    Deploy::PushOptions push;
    push.host = options.value("to");
    push.user = options.value("user");
    bool portOk = false;
    // The option has a default of "2121", so its value can be read without isSet(). It is parsed
    // as an int and tested before it is narrowed: 70000 put straight into a quint16 would become
    // 4464.
    const int ftpPort = options.value("port").toInt(&portOk);
    if (!portOk || ftpPort <= 0 || ftpPort > 65535)
        return usage(QStringLiteral("--port takes a port number"));
    push.ftpPort = quint16(ftpPort);
    // The same checks as the player's --check, before anything is sent.
    const ProjectCheck::Report report = ProjectCheck::runCheck(project);
    // Findings are shown even when the push goes on, which is how warnings reach the user. A
    // project that loads without findings prints nothing here.
    if (!report.loaded || !report.findings.empty()) {
        std::ostringstream text;
        ProjectCheck::writeText(report, text);
        say(stderr, QString::fromStdString(text.str()).trimmed());
    }
    // The exit code of the report decides, not the presence of findings. --force overrides a
    // project that does not load as well as one with errors.
    if (report.exitCode() != 0 && !options.isSet("force")) {
        say(stderr, QStringLiteral("kroe_deploy: %1 not pushed: %2 (--force pushes it anyway)")
                        .arg(QFileInfo(project).fileName(),
                             report.loaded ? QStringLiteral("the check found errors") : QStringLiteral("it does not load")));
        return CheckFailed;
    }
    // The option goes before the environment, and the environment before the built-in default. A
    // variable that is set but empty still counts as set and gives an empty password. password()
    // in panel_ops.cpp keeps the same order.
    push.password = options.isSet("password")                         ? options.value("password")
                    : qEnvironmentVariableIsSet("KROE_DEPLOY_PASSWORD") ? qEnvironmentVariable("KROE_DEPLOY_PASSWORD")
                                                                        : QString::fromLatin1(PlayerFtp::defaultPassword);
    const QString name = QFileInfo(project).fileName();
    // The carriage return makes each call overwrite the previous bar, and the newline follows only
    // once all bytes are sent. The bar goes to standard error, so standard output holds just the
    // final message.
    const Deploy::PushResult result = Deploy::push(project, push, [&name](qint64 sent, qint64 total) {
        std::fprintf(stderr, "\r%s  %s", qPrintable(name), qPrintable(Deploy::progressBar(sent, total)));
        if (sent >= total)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    });
    // Without a default label, a compiler can warn when an Outcome is added but not mapped to an
    // exit status here.
    switch (result.outcome) {
    case Deploy::Outcome::Done:
        say(stdout, result.message);
        return Ok;
    case Deploy::Outcome::NoServer:
        say(stderr, QStringLiteral("kroe_deploy: ") + result.message);
        return NoServer;
    case Deploy::Outcome::LoginRefused:
        say(stderr, QStringLiteral("kroe_deploy: ") + result.message);
        return LoginRefused;
    // Both mean that the file did not get across, so they share one exit status; the message tells
    // them apart.
    case Deploy::Outcome::TransferFailed:
    case Deploy::Outcome::FileUnreadable:
        say(stderr, QStringLiteral("kroe_deploy: ") + result.message);
        return TransferFailed;
    // The notice comes after the upload, so at this point the file has been delivered but the
    // player was not told to open it.
    case Deploy::Outcome::NoticeFailed:
        say(stderr, QStringLiteral("kroe_deploy: ") + result.message);
        return NoticeFailed;
    }
    // None of the named outcomes gets here; it gives the function a return value on every path.
    return Failed;
}

} // namespace

// One parser serves all five commands, so an option that a command does not read is accepted and
// has no effect. The command and the exact number of positional arguments then choose the
// function.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addPositionalArgument("command", "discover, push, status, screenshot or log");
    options.addOption({"interface", "Ask on this network interface only.", "name"});
    options.addOption({"host", "Ask this host directly instead of broadcasting.", "host"});
    options.addOption({"timeout", "Seconds to wait for answers (default 2).", "seconds"});
    options.addOption({"to", "The player to push to.", "host"});
    // No default value here, because the fallback must first look at the environment, which push()
    // does.
    options.addOption({"password", "The player's FTP password (default: the player's default).", "password"});
    options.addOption({"user", "The player's FTP user.", "user", "root"});
    options.addOption({"port", "The player's FTP port (default 2121).", "port", "2121"});
    options.addOption({"force", "Push a project even when its check finds errors."});
    options.addOption({"json", "status: all answers as one JSON list."});
    options.addOption({{"o", "output"}, "screenshot: the PNG file to write.", "file"});
    options.addOption({"lines", "log: how many of the last lines (default 200).", "count"});
    options.addOption({"status-port", "The players' status port (default 7890).", "port"});
    options.addHelpOption();
    // parse() only reports errors, whereas process() would print and exit by itself. This way a
    // bad option ends with the Usage status, and --help has to be handled by hand below.
    if (!options.parse(app.arguments()))
        return usage(options.errorText());
    if (options.isSet("help")) {
        say(stdout, options.helpText());
        return Ok;
    }
    const QStringList arguments = options.positionalArguments();
    // value(0) gives an empty string when no command was typed, where operator[] would be out of
    // range. The size test in the branches below makes arguments[1] valid.
    if (arguments.value(0) == QLatin1String("discover") && arguments.size() == 1)
        return discover(options);
    if (arguments.value(0) == QLatin1String("push") && arguments.size() == 2)
        return push(options, arguments[1]);
    if (arguments.value(0) == QLatin1String("status") && arguments.size() == 1)
        return PanelOps::status(options);
    if (arguments.value(0) == QLatin1String("screenshot") && arguments.size() == 2)
        return PanelOps::screenshot(options, arguments[1]);
    if (arguments.value(0) == QLatin1String("log") && arguments.size() == 2)
        return PanelOps::log(options, arguments[1]);
    // Also the end for a known command with the wrong number of arguments, such as push without a
    // project.
    return usage(QStringLiteral("say discover, push PROJECT, status, screenshot HOST or log HOST"));
}
