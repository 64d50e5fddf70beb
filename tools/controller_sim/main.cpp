// controller_sim: a stand-in for the automation controller, for trying a
// project without the real one. See README.md, "Controller simulator".

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include "console.h"
#include "controller_server.h"
#include "line_command.h"
#include "stdin_reader.h"

namespace {

// Prints one JSON record per line, in the order the identifiers were first seen.
void printList(const ValueStore& store)
{
    if (store.linkIds().empty()) {
        Console::out(QStringLiteral("(no values stored)"));
        return;
    }
    for (const std::string& linkId : store.linkIds())
        if (const Json* record = store.find(linkId))
            Console::out(QString::fromStdString(record->dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// Runs one typed line against the server. Errors go to standard error, which keeps them apart from
// lists and log lines on standard output.
void runLine(ControllerServer& server, const QByteArray& bytes)
{
    // Invalid UTF-8 becomes U+FFFD, so every stored text is valid.
    const std::string line = QString::fromUtf8(bytes).toStdString();
    const LineCommand command = parseLineCommand(line);
    switch (command.kind) {
    case LineCommand::Kind::Empty:
        return;
    case LineCommand::Kind::Error:
        Console::err(QStringLiteral("error: ") + QString::fromStdString(command.error)
                     + QStringLiteral(" (type help for the grammar)"));
        return;
    case LineCommand::Kind::List:
        printList(server.store());
        return;
    case LineCommand::Kind::Help:
        // The help text ends with a newline and Console::out adds its own, so the text is trimmed
        // to avoid an empty line.
        Console::out(QString::fromUtf8(lineCommandHelp()).trimmed());
        return;
    case LineCommand::Kind::Quit:
        // Ends the event loop once control returns to it; further lines that arrived in the same
        // read are still run.
        QCoreApplication::quit();
        return;
    case LineCommand::Kind::Set: {
        Json fields = Json::object();
        for (const auto& [key, value] : command.fields)
            DocValues::setMember(fields, key, value);
        // A refusal leaves the store as it was and sends nothing to the players, which is what the
        // message tells the user.
        if (!server.setFromUser(command.linkId, fields))
            Console::err(QStringLiteral("error: the memory for values is full; nothing was changed"));
        return;
    }
    }
}

} // namespace

// Checks the options, starts listening, connects standard input to runLine and then lives in the
// event loop. It returns 2 for an invalid port or address, 1 when listening fails, and otherwise
// the result of the loop.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("controller_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates the automation controller for the player (protocol vede_api_v1).\n\n")
        + QString::fromUtf8(lineCommandHelp()));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default 8765)."),
                                        QStringLiteral("N"), QStringLiteral("8765"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption noEchoOption(QStringLiteral("no-echo"),
                                          QStringLiteral("Do not send a player's updates back to it."));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Print every received (<-) and sent (->) message."));
    const QCommandLineOption eofOption(QStringLiteral("exit-on-eof"),
                                       QStringLiteral("Stop when standard input ends."));
    parser.addOptions({portOption, listenOption, noEchoOption, logOption, eofOption});
    // Ends the program itself for --help and for unknown options, so the code below sees parsed
    // options.
    parser.process(app);

    ControllerServer::Options options;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464. Port 0
    // passes and lets the system choose a free port.
    if (!portOk || port > 65535) {
        Console::err(QStringLiteral("controller_sim: invalid port: ") + parser.value(portOption));
        return 2;
    }
    options.port = static_cast<quint16>(port);
    // Takes numeric IPv4 or IPv6 addresses; host names are not looked up.
    if (!options.address.setAddress(parser.value(listenOption))) {
        Console::err(QStringLiteral("controller_sim: invalid address: ") + parser.value(listenOption));
        return 2;
    }
    options.echo = !parser.isSet(noEchoOption);
    options.log = parser.isSet(logOption);
    const bool exitOnEof = parser.isSet(eofOption);

    ControllerServer server(options);
    if (!server.listen()) {
        Console::err(QStringLiteral("controller_sim: cannot listen: ") + server.errorString());
        return 1;
    }

    // Declared after the server, so it is destroyed first and cannot deliver a line to a server
    // that is gone.
    StdinReader input;
    QObject::connect(&input, &StdinReader::lineRead, &server,
                     [&server](const QByteArray& line) { runLine(server, line); });
    QObject::connect(&input, &StdinReader::lineTooLong, &server, [] {
        Console::err(QStringLiteral("error: the line is too long; it was dropped"));
    });
    // Without --exit-on-eof the simulator keeps serving players after its input has ended.
    QObject::connect(&input, &StdinReader::endOfInput, &server, [exitOnEof] {
        if (exitOnEof)
            QCoreApplication::quit();
    });

    // Printed only after listen() succeeded, so a program waiting for this line can connect at
    // once, and it shows the port really in use.
    Console::out(QStringLiteral("controller_sim listening on ") + server.url());
    return QCoreApplication::exec();
}
