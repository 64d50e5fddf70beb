// project_server: the TCP list side of a project server, for integrators.
// Players keep a connection to port 7889, receive the list of the project
// files in FOLDER with their MD5s, and download the files themselves by
// SFTP from the same host (README.md, "Project servers: project_server").
//
//   project_server FOLDER [--port N] [--listen ADDRESS] [--settle SECONDS]

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include "list_server.h"
#include "project_folder.h"

namespace {

enum Exit { Ok = 0, Usage = 2, CannotListen = 3 };

// Receives what qInfo and qWarning report anywhere in the process and drops the severity, so both
// look alike in the log. It writes to stderr, which leaves stdout to the help text.
void logLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::fputs(qPrintable(QStringLiteral("[project_server] ") + message + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// Returns the exit code, so main can report a problem and leave in one statement. The problem
// passes through the message handler and gets its prefix; the usage line is written directly and
// does not.
int usage(const QString& problem)
{
    qWarning("%s", qPrintable(problem));
    std::fputs("usage: project_server FOLDER [--port N] [--listen ADDRESS] [--settle SECONDS]\n", stderr);
    return Usage;
}

QString endpoint(const QHostAddress& address, quint16 port)
{
    // An IPv6 address contains colons itself, so brackets keep the port apart: ::1 with port 7889
    // gives [::1]:7889.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("project_server"));
    // Installed before the options are read, so that usage problems already come out in the log's
    // format.
    qInstallMessageHandler(logLine);

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Lists the project files (.vede, .ekro, .tpxproj) directly in FOLDER, with their MD5s, to "
                       "the players connected on TCP, and sends the list again whenever it changes."));
    options.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder whose project files are served."));
    options.addOption({QStringLiteral("port"), QStringLiteral("TCP port (default 7889)."), QStringLiteral("N"),
                       QStringLiteral("7889")});
    options.addOption({QStringLiteral("listen"), QStringLiteral("Address to listen on (default 0.0.0.0)."),
                       QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0")});
    options.addOption({QStringLiteral("settle"),
                       QStringLiteral("How long a changed file must stay unchanged before it is hashed and "
                                      "announced (default 1). Raise it for copies over links that pause."),
                       QStringLiteral("SECONDS"), QStringLiteral("1")});
    options.addHelpOption();
    // parse() only records an error, where process() would print it and exit by itself. That keeps
    // the exit code in this function's hands, and it is why --help has to be handled below. An
    // unknown option next to --help is still a usage error, because errors are tested first.
    if (!options.parse(app.arguments()))
        return usage(options.errorText());
    if (options.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(options.helpText()), stdout);
        return Ok;
    }

    const QStringList arguments = options.positionalArguments();
    if (arguments.size() != 1)
        return usage(QStringLiteral("name one FOLDER"));
    bool ok = false;
    const int port = options.value(QStringLiteral("port")).toInt(&ok);
    // The number is checked as an int, before the cast to quint16 further down could wrap it:
    // 65537 would turn into 1. Port 0 is refused because it would let the system pick a port.
    if (!ok || port <= 0 || port > 65535)
        return usage(QStringLiteral("--port takes a port number, 1 to 65535"));
    // QHostAddress reads literal addresses and looks up no names, so a host name leaves it null.
    const QHostAddress address(options.value(QStringLiteral("listen")));
    if (address.isNull())
        return usage(QStringLiteral("--listen takes an IP address, not %1").arg(options.value(QStringLiteral("listen"))));
    const double settleSeconds = options.value(QStringLiteral("settle")).toDouble(&ok);
    if (!ok || settleSeconds < 0.1 || settleSeconds > 3600)
        return usage(QStringLiteral("--settle takes seconds, 0.1 to 3600"));
    const QFileInfo folderInfo(arguments[0]);
    if (!folderInfo.isDir())
        return usage(QStringLiteral("%1 is no folder").arg(arguments[0]));
    // Absolute, so the path does not depend on the working directory, and without "." or ".."
    // parts or a trailing slash.
    const QString folder = QDir::cleanPath(folderInfo.absoluteFilePath());
    if (!QDir(folder).isReadable())
        return usage(QStringLiteral("the folder %1 cannot be read").arg(folder));

    // Declared before the server, which keeps a reference to it: destruction runs in reverse
    // order, so the server goes first. The settle time is handed over in whole milliseconds, 0.25
    // seconds as 250.
    ProjectFolder projects(folder, int(settleSeconds * 1000));
    ListServer server(projects);
    QString error;
    if (!server.listen(address, quint16(port), &error)) {
        qWarning("cannot listen on %s: %s", qPrintable(endpoint(address, quint16(port))), qPrintable(error));
        return CannotListen;
    }
    qInfo("listening on %s, serving %s", qPrintable(endpoint(address, quint16(port))), qPrintable(folder));
    // Scanning starts only once the port is bound, so a port already in use ends the program
    // before any file is hashed. The server connected itself to the folder's signal in its
    // constructor and therefore cannot miss the first list.
    projects.start();
    return app.exec();
}
