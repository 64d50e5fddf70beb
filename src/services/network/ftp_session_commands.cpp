// The commands of an FTP session: one table from verb to handler, and the
// handlers that need no data connection.

#include "services/network/ftp_session.h"

#include <array>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include "common/log.h"
#include "common/peer_log.h"

using FtpProtocol::Command;

namespace {

// A verb as the log shows it. Verbs have at most four letters; a longer word
// may be text typed at the wrong moment, even a password, and is not shown.
QString shownVerb(const QString& verb)
{
    // A word of up to four characters is shown in quotes, so RETR appears as "RETR". A longer one
    // is replaced by its length, so PASSWORD1 is logged as a word of 9 characters. Both log lines
    // in _execute() go through here.
    if (verb.size() > 4)
        return QStringLiteral("a word of %1 characters").arg(verb.size());
    return QLatin1Char('"') + PeerLog::printable(verb) + QLatin1Char('"');
}

} // namespace

// The table is built on the first call and lives until the program ends, so the span returned here
// and the entry pointers kept by _command() stay valid. The array size has to follow the number of
// rows: one row too many does not compile, while one too few leaves an empty row with a null
// handler at the end. A new verb needs only its row here to be dispatched and to show up in HELP.
std::span<const FtpSession::CommandEntry> FtpSession::_commands()
{
    // HELP lists them in this order. USER, PASS, QUIT, SYST, FEAT and AUTH
    // are open to all; RNTO keeps the name RNFR chose, and the transfers
    // keep the offset REST set (as REST itself does).
    static const std::array<CommandEntry, 43> table{{
        {"USER", false, Keeps::Nothing, &FtpSession::_user},
        {"PASS", false, Keeps::Nothing, &FtpSession::_login},
        {"QUIT", false, Keeps::Nothing, &FtpSession::_quit},
        {"SYST", false, Keeps::Nothing, &FtpSession::_system},
        {"FEAT", false, Keeps::Nothing, &FtpSession::_features},
        {"OPTS", true, Keeps::Nothing, &FtpSession::_options},
        {"NOOP", true, Keeps::Nothing, &FtpSession::_noop},
        {"TYPE", true, Keeps::Nothing, &FtpSession::_type},
        {"MODE", true, Keeps::Nothing, &FtpSession::_mode},
        {"STRU", true, Keeps::Nothing, &FtpSession::_structure},
        {"PWD", true, Keeps::Nothing, &FtpSession::_printDirectory},
        {"XPWD", true, Keeps::Nothing, &FtpSession::_printDirectory},
        {"CWD", true, Keeps::Nothing, &FtpSession::_changeDirectory},
        {"CDUP", true, Keeps::Nothing, &FtpSession::_changeToParent},
        {"MKD", true, Keeps::Nothing, &FtpSession::_makeDirectory},
        {"XMKD", true, Keeps::Nothing, &FtpSession::_makeDirectory},
        {"RMD", true, Keeps::Nothing, &FtpSession::_removeDirectory},
        {"XRMD", true, Keeps::Nothing, &FtpSession::_removeDirectory},
        {"DELE", true, Keeps::Nothing, &FtpSession::_delete},
        {"RNFR", true, Keeps::Nothing, &FtpSession::_renameFrom},
        {"RNTO", true, Keeps::RenameSource, &FtpSession::_renameTo},
        {"SIZE", true, Keeps::Nothing, &FtpSession::_size},
        {"MDTM", true, Keeps::Nothing, &FtpSession::_modificationTime},
        {"LIST", true, Keeps::Nothing, &FtpSession::_list},
        {"NLST", true, Keeps::Nothing, &FtpSession::_nameList},
        {"MLSD", true, Keeps::Nothing, &FtpSession::_facts},
        {"RETR", true, Keeps::RestartOffset, &FtpSession::_retrieve},
        {"STOR", true, Keeps::RestartOffset, &FtpSession::_store},
        {"REST", true, Keeps::RestartOffset, &FtpSession::_restartAt},
        {"ALLO", true, Keeps::Nothing, &FtpSession::_allocate},
        {"ABOR", true, Keeps::Nothing, &FtpSession::_abort},
        {"STAT", true, Keeps::Nothing, &FtpSession::_status},
        {"HELP", true, Keeps::Nothing, &FtpSession::_help},
        {"SITE", true, Keeps::Nothing, &FtpSession::_site},
        {"PASV", true, Keeps::Nothing, &FtpSession::_passiveCommand},
        {"EPSV", true, Keeps::Nothing, &FtpSession::_extendedPassive},
        {"PORT", true, Keeps::Nothing, &FtpSession::_port},
        {"EPRT", true, Keeps::Nothing, &FtpSession::_extendedPort},
        {"APPE", true, Keeps::RestartOffset, &FtpSession::_append},
        {"AUTH", false, Keeps::Nothing, &FtpSession::_authenticate},
        {"PBSZ", true, Keeps::Nothing, &FtpSession::_protection},
        {"PROT", true, Keeps::Nothing, &FtpSession::_protection},
        {"CCC", true, Keeps::Nothing, &FtpSession::_clearChannel},
    }};
    return table;
}

const FtpSession::CommandEntry* FtpSession::_command(const QString& verb)
{
    // Built once, on the first lookup. The match is exact, so the verb has to arrive in upper
    // case, as the table spells it.
    static const QHash<QString, const CommandEntry*> byVerb = [] {
        QHash<QString, const CommandEntry*> index;
        // The loop variable must stay a reference: the index stores the address of each entry, and
        // the address of a copy would dangle after its round of the loop.
        for (const CommandEntry& entry : _commands())
            index.insert(QString::fromLatin1(entry.verb), &entry);
        return index;
    }();
    return byVerb.value(verb, nullptr);
}

// The order of the steps matters: the login check comes first, then state left by earlier commands
// is forgotten, and only then is the verb refused as unknown or handed to its handler. A handler
// can therefore rely on _renameSource and _restart holding something only if its row keeps them.
void FtpSession::_execute(const Command& command)
{
    const CommandEntry* entry = _command(command.verb);
    // Before login an unknown verb gets the same 530 as a known one that needs a login; the 502
    // further down is seen only by a client that is logged in.
    if (!_loggedIn && (!entry || entry->needsLogin)) {
        _logRefused(QStringLiteral("command %1 before login").arg(shownVerb(command.verb)));
        _send(530, QStringLiteral("Please log in with USER and PASS"));
        return;
    }
    // An unknown verb keeps nothing either, so even a mistyped command between RNFR and RNTO drops
    // the name. With PASV, REST 100, RETR the handler still finds 100 in _restart; with REST 100,
    // PASV, RETR the row of PASV has already set it back to 0.
    const Keeps keeps = entry ? entry->keeps : Keeps::Nothing;
    if (keeps != Keeps::RenameSource)
        _renameSource.reset();
    if (keeps != Keeps::RestartOffset)
        _restart = 0;
    if (!entry) {
        _logRefused(QStringLiteral("unknown command %1").arg(shownVerb(command.verb)));
        _send(502, QStringLiteral("Command not implemented"));
        return;
    }
    (this->*entry->handler)(command.argument);
}

void FtpSession::_user(const QString& name)
{
    // Any name is accepted here and compared only when PASS arrives, so the reply does not tell
    // whether the user exists. The name is trimmed; the password is later compared exactly as it
    // came.
    _userName = name.trimmed();
    // A new USER ends the login at once: until the next accepted PASS, only the rows that need no
    // login are carried out.
    _loggedIn = false;
    _send(331, QStringLiteral("Password required for %1").arg(_userName));
}

void FtpSession::_login(const QString& password)
{
    // Without a name there is nothing to check, so this returns before the limits count an
    // attempt. A wrong password leaves _userName in place, and the client may send PASS again
    // without repeating USER.
    if (_userName.isEmpty()) {
        _send(503, QStringLiteral("Login with USER first"));
        return;
    }
    // Counted now, answered later: hanging up before the answer saves the
    // client nothing, and a right password waits as long as a wrong one.
    const bool correct = _userName == _settings.user && password == _settings.password;
    const FtpPeerLimits::LoginVerdict verdict = _limits->passwordArrived(_peer, correct);
    // From here on only the verdict counts, not the comparison above: the limits are told whether
    // the password was right, but they decide whether it is accepted.
    if (!verdict.accepted) {
        // The key holds the peer address, so repeated refusals from one address share one
        // allowance and do not crowd out the log lines of others. The password is not part of the
        // message.
        const PeerLog::RateLimit::Decision log = _limits->logLimit().allow(QStringLiteral("login ") + _peer);
        if (log.write)
            qCDebug(lcFtp).noquote() << QStringLiteral("[FTP] login refused for user %1 from %2%3")
                                            .arg(PeerLog::printable(_userName, 64), _peer,
                                                 PeerLog::RateLimit::suppressedNote(log.suppressed));
    }
    // The next lines wait until the answer is sent.
    _busy = true;
    // With the session as context object, the timer's call is dropped if the session is destroyed
    // during the delay. While _busy is set no other command may run: a USER slipping in between
    // would be logged in on the strength of a password checked against the earlier name.
    QTimer::singleShot(verdict.delay, this, [this, accepted = verdict.accepted] {
        _busy = false;
        if (accepted) {
            _loggedIn = true;
            // The login deadline ends only with an accepted password; a refused one leaves the
            // timer running, so repeated attempts do not extend it.
            _loginWait.stop();
            _send(230, QStringLiteral("Logged in"));
        } else {
            _send(530, QStringLiteral("Login incorrect"));
        }
        // Lines that arrived during the delay are already buffered and raise no new signal of
        // their own. Without this call they would lie there until the client sent something more.
        _onControlData();
    });
}

void FtpSession::_quit(const QString&)
{
    // The reply has to be queued before _hangUp(), which lets only what is already queued go out.
    _send(221, QStringLiteral("Goodbye"));
    _hangUp();
}

void FtpSession::_system(const QString&) { _send(215, QStringLiteral("UNIX Type: L8")); }

void FtpSession::_features(const QString&)
{
    // MLST is not among the commands, so it is not offered here either; a
    // client that asks for MLSD still gets it.
    _send(211, {QStringLiteral("Features:"), QStringLiteral("EPRT"), QStringLiteral("EPSV"), QStringLiteral("MDTM"),
                QStringLiteral("PASV"), QStringLiteral("REST STREAM"), QStringLiteral("SIZE"), QStringLiteral("UTF8"),
                QStringLiteral("End")});
}

void FtpSession::_options(const QString& argument)
{
    // Nothing is stored here: UTF-8 is not switched by this command, and the MLST reply names the
    // same three facts whatever selection follows the word.
    const QString option = argument.trimmed().toUpper();
    if (option == QLatin1String("UTF8 ON") || option == QLatin1String("UTF8"))
        _send(200, QStringLiteral("UTF8 set to on"));
    else if (option.startsWith(QLatin1String("MLST")))
        _send(200, QStringLiteral("MLST OPTS type;size;modify;"));
    else
        _send(501, QStringLiteral("Option not understood"));
}

void FtpSession::_noop(const QString&) { _send(200, QStringLiteral("NOOP ok")); }

void FtpSession::_type(const QString& argument)
{
    const QString type = argument.trimmed().toUpper();
    if (type == QLatin1String("I") || type == QLatin1String("A") || type == QLatin1String("L 8")
        || type == QLatin1String("A N"))
        _send(200, QStringLiteral("Type set to %1").arg(type));
    else
        _send(504, QStringLiteral("Type not supported"));
}

void FtpSession::_mode(const QString& argument)
{
    // Stream is the mode a session starts in by the protocol, so accepting S changes nothing and
    // needs no field.
    if (argument.trimmed().toUpper() == QLatin1String("S"))
        _send(200, QStringLiteral("Mode set to S"));
    else
        _send(504, QStringLiteral("Only stream mode"));
}

void FtpSession::_structure(const QString& argument)
{
    if (argument.trimmed().toUpper() == QLatin1String("F"))
        _send(200, QStringLiteral("Structure set to F"));
    else
        _send(504, QStringLiteral("Only file structure"));
}

void FtpSession::_printDirectory(const QString&)
{
    _send(257, FtpProtocol::quotedPath(_files.currentDirectory()) + QStringLiteral(" is the current directory"));
}

void FtpSession::_changeDirectory(const QString& path)
{
    // CWD without an argument goes to the root of the client's tree. The reply asks for the
    // current directory again instead of echoing the argument, so the client sees where a relative
    // path or ".." has led.
    if (_files.changeDirectory(path.isEmpty() ? QStringLiteral("/") : path))
        _send(250, QStringLiteral("Directory changed to %1").arg(_files.currentDirectory()));
    else
        _send(550, QStringLiteral("No such directory"));
}

void FtpSession::_changeToParent(const QString&) { _changeDirectory(QStringLiteral("..")); }

void FtpSession::_makeDirectory(const QString& path)
{
    // The path is resolved in two steps because both results are needed: the local one for the
    // disk, the virtual one for the 257 reply, which must not show the server's own path.
    const std::optional<QString> virtualPath = _files.virtualPath(path);
    const std::optional<QString> local = virtualPath ? _files.localPathOf(*virtualPath) : std::nullopt;
    // The missing path is tested first because the later parts dereference it, and mkpath() comes
    // last because it changes the disk. mkpath() also reports success for a directory that is
    // already there, so the exists() test is what turns a repeated MKD into a 550. Missing parents
    // are created too: MKD a/b/c works without a or a/b.
    if (!local || path.trimmed().isEmpty() || QFileInfo::exists(*local) || !QDir().mkpath(*local)) {
        _send(550, QStringLiteral("Cannot create the directory"));
        return;
    }
    _send(257, FtpProtocol::quotedPath(*virtualPath) + QStringLiteral(" created"));
}

void FtpSession::_removeDirectory(const QString& path)
{
    const std::optional<QString> virtualPath = _files.virtualPath(path);
    const std::optional<QString> local = virtualPath ? _files.localPathOf(*virtualPath) : std::nullopt;
    // The root is recognised by its virtual path. isDir() follows links, so a link to a directory
    // would pass it; the isSymLink() test refuses that case. rmdir() removes only an empty
    // directory, so one with content gets the 550 and keeps its files.
    if (!local || *virtualPath == QLatin1String("/") || !QFileInfo(*local).isDir() || QFileInfo(*local).isSymLink()
        || !QDir().rmdir(*local)) {
        _send(550, QStringLiteral("Cannot remove the directory"));
        return;
    }
    _send(250, QStringLiteral("Directory removed"));
}

void FtpSession::_delete(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // Directories are left to RMD. As isDir() follows links, a link to a directory is refused here
    // as well, while for a link to a file remove() takes away the link and not the file behind it.
    if (!local || QFileInfo(*local).isDir() || !QFile::remove(*local)) {
        _send(550, QStringLiteral("Cannot delete the file"));
        return;
    }
    _send(250, QStringLiteral("File deleted"));
}

void FtpSession::_renameFrom(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // The root itself cannot be renamed. A failed RNFR leaves no source behind, because _execute()
    // has already cleared the one from any earlier RNFR.
    if (!local || !QFileInfo::exists(*local) || *local == _files.root()) {
        _send(550, QStringLiteral("No such file or directory"));
        return;
    }
    // Kept as the resolved local path, so RNTO has only its own target left to resolve.
    _renameSource = *local;
    _send(350, QStringLiteral("Ready for RNTO"));
}

void FtpSession::_renameTo(const QString& path)
{
    if (!_renameSource) {
        _send(503, QStringLiteral("RNFR required first"));
        return;
    }
    // The source is taken out before anything can fail, so it serves a single RNTO: after a
    // refused target the client has to begin again with RNFR.
    const QString source = *std::exchange(_renameSource, std::nullopt);
    const std::optional<QString> target = _files.localPath(path);
    if (!target || *target == _files.root()) {
        _send(550, QStringLiteral("Cannot rename to that name"));
        return;
    }
    // Replaces an existing file of that name, as most servers do.
    if (QFileInfo(*target).isFile() && QFileInfo(source).isFile())
        QFile::remove(*target);
    if (!QDir().rename(source, *target)) {
        _send(550, QStringLiteral("Rename failed"));
        return;
    }
    _send(250, QStringLiteral("Renamed"));
}

void FtpSession::_size(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    // The info object is built before the path is known to be good, so value_or() stands in for a
    // missing one; the test below then refuses on the path itself, whatever info says.
    const QFileInfo info(local.value_or(QString()));
    if (!local || !info.isFile()) {
        _send(550, QStringLiteral("Not a plain file"));
        return;
    }
    // The size on disk in bytes, whatever TYPE was set: a file of 1536 bytes gives 213 1536.
    _send(213, QString::number(info.size()));
}

void FtpSession::_modificationTime(const QString& path)
{
    const std::optional<QString> local = _files.localPath(path);
    const QFileInfo info(local.value_or(QString()));
    // Unlike SIZE this asks only for existence, so a directory gets its time too.
    if (!local || !info.exists()) {
        _send(550, QStringLiteral("No such file or directory"));
        return;
    }
    _send(213, FtpProtocol::timeValue(info.lastModified()));
}

// This and the next five handlers differ only in the kind they pass on. They send no reply
// themselves and pass the argument unchanged; what follows is up to _startTransfer().
void FtpSession::_list(const QString& argument) { _startTransfer(Transfer::List, argument); }

void FtpSession::_nameList(const QString& argument) { _startTransfer(Transfer::NameList, argument); }

void FtpSession::_facts(const QString& argument) { _startTransfer(Transfer::Facts, argument); }

void FtpSession::_retrieve(const QString& path) { _startTransfer(Transfer::Retrieve, path); }

void FtpSession::_store(const QString& path) { _startTransfer(Transfer::Store, path); }

void FtpSession::_append(const QString& path) { _startTransfer(Transfer::Append, path); }

void FtpSession::_restartAt(const QString& argument)
{
    bool ok = false;
    // The whole argument has to be a number: an empty one, 12abc or a value too large for 64 bits
    // clears ok and gets 501. REST keeps the offset in its row, so a refused value leaves an
    // earlier one standing.
    const qint64 offset = argument.trimmed().toLongLong(&ok);
    if (!ok || offset < 0) {
        _send(501, QStringLiteral("REST needs a byte offset"));
        return;
    }
    // Only remembered here. No file is named yet, so the offset cannot be compared with a size at
    // this point.
    _restart = offset;
    _send(350, QStringLiteral("Restarting at %1; send STOR or RETR").arg(offset));
}

void FtpSession::_allocate(const QString&) { _send(202, QStringLiteral("No storage allocation necessary")); }

void FtpSession::_help(const QString&)
{
    QStringList lines{QStringLiteral("The following commands are recognized:")};
    const std::span<const CommandEntry> commands = _commands();
    // Eight verbs to a line: the 43 rows give five full lines and a last one of three, where i is
    // 40. The min() is needed because subspan() must not be asked for more entries than are left.
    for (std::size_t i = 0; i < commands.size(); i += 8) {
        QStringList verbs;
        for (const CommandEntry& entry : commands.subspan(i, std::min<std::size_t>(8, commands.size() - i)))
            verbs.append(QString::fromLatin1(entry.verb));
        lines.append(verbs.join(QLatin1Char(' ')));
    }
    lines.append(QStringLiteral("Help OK"));
    _send(214, lines);
}

void FtpSession::_site(const QString& argument)
{
    if (argument.trimmed().toUpper() == QLatin1String("HELP"))
        _send(214, QStringLiteral("No SITE commands are offered"));
    else
        _send(504, QStringLiteral("SITE command not implemented"));
}

void FtpSession::_passiveCommand(const QString&) { _passive(false); }

void FtpSession::_extendedPassive(const QString& argument)
{
    // EPSV ALL is an announcement and not a request for a port, so it is answered without calling
    // _passive().
    if (argument.trimmed().toUpper() == QLatin1String("ALL"))
        _send(200, QStringLiteral("EPSV ALL ok"));
    else
        _passive(true);
}

// A malformed argument arrives at _active() as an empty optional; it is not answered here, so
// _active() has to check before using the target. EPRT takes the same route with its own parser.
void FtpSession::_port(const QString& argument) { _active(FtpProtocol::parsePort(argument)); }

void FtpSession::_extendedPort(const QString& argument) { _active(FtpProtocol::parseEprt(argument)); }

void FtpSession::_authenticate(const QString&)
{
    // Plain FTP only: the refusal makes TLS-first clients go on without.
    _send(504, QStringLiteral("TLS is not offered by this server"));
}

// Answers both PBSZ and PROT. As AUTH is refused every time, there can be no security exchange
// before them.
void FtpSession::_protection(const QString&) { _send(503, QStringLiteral("No security exchange took place")); }

void FtpSession::_clearChannel(const QString&) { _send(533, QStringLiteral("The control connection is not protected")); }

void FtpSession::_abort(const QString&)
{
    // Even without a transfer the data side is dropped, since an earlier PASV or PORT may have
    // prepared a connection that no command has used yet.
    if (_transfer == Transfer::None) {
        _dropData();
        _send(225, QStringLiteral("No transfer to abort"));
        return;
    }
    // The data side is dropped before the client hears of it. Two replies follow, in this order:
    // 426 ends the interrupted transfer, and 226 answers ABOR itself. With only one, the client
    // would take the reply to its next command for the missing one.
    _dropData();
    _send(426, QStringLiteral("Transfer aborted"));
    _send(226, QStringLiteral("Abort successful"));
}

void FtpSession::_status(const QString& argument)
{
    // With an argument STAT lists like LIST, but over the control connection, so it needs no PASV
    // or PORT first.
    if (!argument.trimmed().isEmpty()) {
        QString error;
        const QByteArray listing = _listing(Transfer::List, argument, &error);
        // Failure is read from the error text and not from an empty listing: an empty directory is
        // a valid result and gives just the first and last line.
        if (!error.isEmpty()) {
            _send(550, error);
            return;
        }
        QStringList lines{QStringLiteral("Status of %1:").arg(argument.trimmed())};
        // The listing is cut at its line ends because _send() takes single lines. Skipping empty
        // parts keeps the line end after the last entry from adding a blank line to the reply.
        for (const QString& line : QString::fromUtf8(listing).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines.append(line);
        lines.append(QStringLiteral("End of status"));
        _send(213, lines);
        return;
    }
    // Without an argument only the state of the session is reported; nothing in it is changed.
    _send(211, {QStringLiteral("KRO-E player FTP server status:"),
                QStringLiteral("Logged in as %1").arg(_userName),
                _transfer == Transfer::None ? QStringLiteral("No transfer running") : QStringLiteral("A transfer is running"),
                QStringLiteral("End of status")});
}
