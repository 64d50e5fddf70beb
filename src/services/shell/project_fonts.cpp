/*
 * Loads the player's built-in fonts and those of the open project, and maps the names a document
 * uses to families Qt can draw. Project files are read and parsed on a worker, queued by family in
 * _pendingBytes, and given to QFontDatabase only when finishLoading flushes the queue. A load runs
 * prepareForProjectLoad first, then the two project loads one after the other, then finishLoading.
 * The shared state is static and has no lock, so the worker functions use only their arguments and
 * return a Reading for the caller to ingest. Built-in families outlive a change of project.
 */
#include "services/shell/project_fonts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include "common/doc_values.h"
#include "common/log.h"
#include "common/peer_log.h"

// Files waiting to be registered, one entry for each family; _flushFamily takes the entry out.
std::vector<ProjectFonts::Pending> ProjectFonts::_pendingBytes;
// Keys are trimmed, lower-case names; values are canonical families in their own spelling. A later
// insert replaces an earlier one for the same key.
QHash<QString, QString> ProjectFonts::_aliasToCanonical;
// Families with at least one file that Qt accepted. A family whose files were all refused stays
// out, so providesFamily denies it.
QSet<QString> ProjectFonts::_flushed;
bool ProjectFonts::builtInsLoaded = false;
// What is left of the project's allowance of files and bytes: reset by prepareForProjectLoad,
// reduced by _ingestReading.
ProjectFonts::Budget ProjectFonts::_budget;
std::vector<ProjectFonts::FileOutcome> ProjectFonts::_fileOutcomes;
// The names Qt itself reported for the files of each flushed family. They can differ from the
// canonical name, which is why drawingFamily looks here.
QHash<QString, QStringList> ProjectFonts::_qtFamilies;
// Keyed by the SHA-256 of the contents and kept across projects, because the fonts stay registered
// with Qt as well. A project opened again finds its files here and does not register them twice.
QHash<QByteArray, QStringList> ProjectFonts::_registeredFiles;

namespace {

// Far above any real font (large CJK families are some tens of MiB); a
// project file this big is not read into memory.
constexpr qint64 kMaxFontFileBytes = 64 * 1024 * 1024;

struct BuiltInAlias {
    const char* alias;
    const char* family;
};

// Targets must be canonical families, not other aliases: resolveFamily looks a name up once and
// does not follow a chain.
constexpr std::array<BuiltInAlias, 12> kBuiltInAliases{{
    {"font awesome", "FontAwesome"},
    {"fontawesome 5", "FontAwesome"},
    {"fontawesome5", "FontAwesome"},
    {"fontawesome regular", "FontAwesome"},
    {"fa", "FontAwesome"},
    {"pictonic icons", "pictonic"},
    {"themify icons", "themify"},
    {"dripicons", "dripicons-v2"},
    {"crestron", "Crestron AV"},
    {"crestronav", "Crestron AV"},
    {"tahoma bold", "Tahoma"},
    {"tahomabd", "Tahoma"},
}};

// Storing and looking up must fold names alike, so that " FA " and "fa" meet in one key.
QString aliasKey(const QString& name) { return name.trimmed().toLower(); }

// Big-endian readers; the callers have checked the bounds.
quint16 u16(const QByteArray& bytes, qint64 at)
{
    // Read as unsigned: where plain char is signed, a byte from 0x80 up would become negative and
    // spoil the combined value. The bytes 0x01 0x02 give 0x0102, that is 258.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    return quint16((data[at] << 8) | data[at + 1]);
}

quint32 u32(const QByteArray& bytes, qint64 at)
{
    // The high half is widened before the shift, since a 16-bit value would be promoted to a
    // signed int and 0x8000 shifted by 16 does not fit there.
    return (quint32(u16(bytes, at)) << 16) | u16(bytes, at + 2);
}

QString joinedPath(const QString& folder, const QString& rest)
{
    const QString native = QDir::toNativeSeparators(rest);
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + native;
    return folder + QDir::separator() + native;
}

// A font file's path or a file's short description as it goes into a log line.
QString logged(const QString& source) { return PeerLog::printable(source); }

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Reads and parses one file of the project, at most `budgetBytes` of it.
ProjectFonts::ReadFile readFontFile(const QString& path, qint64 budgetBytes)
{
    ProjectFonts::ReadFile file{path, {}, {}, {}, {}};
    // A device or a pipe named in a project ("/dev/zero") would never end.
    if (!QFileInfo(path).isFile()) {
        file.error = QStringLiteral("not a regular file");
        return file;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        file.error = in.errorString();
        return file;
    }
    // One byte more than allowed is asked for, so that a longer file shows itself by its size
    // without being read whole. With 10 MiB left, a file of 12 MiB yields 10 MiB and one byte, and
    // the check against the budget refuses it.
    file.bytes = in.read(std::min(kMaxFontFileBytes, budgetBytes) + 1);
    if (in.error() != QFileDevice::NoError)
        file.error = in.errorString();
    else if (file.bytes.size() > kMaxFontFileBytes)
        file.error = QStringLiteral("larger than %1 MiB").arg(kMaxFontFileBytes / (1024 * 1024));
    else if (file.bytes.size() > budgetBytes)
        file.error = QStringLiteral("past the project's %1 MiB of fonts")
                         .arg(ProjectFonts::kMaxProjectFontBytes / (1024 * 1024));
    else if (file.bytes.isEmpty())
        file.error = QStringLiteral("empty file");
    if (!file.error.isEmpty()) {
        // readFontFiles charges the budget by the size of `bytes`, so a refused file costs one of
        // the files but no bytes.
        file.bytes.clear();
        return file;
    }
    file.table = ProjectFonts::_readNameTable(file.bytes);
    // _ingestParsed refuses an oversized table before a hash is needed. For the others, hashing
    // here keeps that work on the worker.
    if (!file.table.oversized)
        file.hash = sha256(file.bytes);
    return file;
}

// Reads the files in order while the project's budget lasts; `nextPath`
// gives the next path, or none at the end. The files past the budget are
// only counted.
template <typename NextPath>
ProjectFonts::Reading readFontFiles(NextPath nextPath, ProjectFonts::Budget budget)
{
    ProjectFonts::Reading reading;
    while (const std::optional<QString> path = nextPath()) {
        // Past the budget the loop still asks for paths to the end: the rest has to be counted,
        // and readListedFonts collects its missing entries while it is being asked.
        if (reading.used.files >= budget.files || reading.used.bytes >= budget.bytes) {
            if (reading.skipped++ == 0)
                reading.firstSkipped = *path;
            continue;
        }
        // With 50 MiB allowed and 45 used, the next file may have 5. One of 6 is refused and
        // charged nothing, so a later one of 4 still fits.
        ProjectFonts::ReadFile file = readFontFile(*path, budget.bytes - reading.used.bytes);
        ++reading.used.files;
        reading.used.bytes += file.bytes.size();
        reading.files.push_back(std::move(file));
    }
    return reading;
}

bool isFontFileName(const QFileInfo& entry)
{
    // Only the last suffix counts and the contents are not looked at: "a.b.TTF" passes.
    const QString suffix = entry.suffix().toLower();
    return suffix == QLatin1String("ttf") || suffix == QLatin1String("otf");
}

// The ".ttf"/".otf" files directly in the folder, in the listing order of
// the file system, read.
ProjectFonts::Reading readWorkspaceFonts(const QString& fontsFolder, ProjectFonts::Budget budget)
{
    if (!QFileInfo(fontsFolder).isDir())
        return {};
    // One entry at a time: a folder of a million files is never listed whole.
    QDirIterator entries(fontsFolder, QDir::Files | QDir::Hidden | QDir::System);
    return readFontFiles(
        [&]() -> std::optional<QString> {
            while (entries.hasNext()) {
                entries.next();
                const QFileInfo entry = entries.fileInfo();
                // The System filter also lists such things as pipes and dangling links; isFile
                // drops them again, and the name check follows.
                if (entry.isFile() && isFontFileName(entry))
                    return QDir::toNativeSeparators(entry.filePath());
            }
            return std::nullopt;
        },
        budget);
}

// The files the document lists, found as loadProjectFonts says, read.
ProjectFonts::Reading readListedFonts(const QString& projectFolder, const QStringList& listed,
                                      ProjectFonts::Budget budget)
{
    // Position in `listed`, kept between calls of the lambda, so each call goes on after the entry
    // that gave the last path.
    qsizetype next = 0;
    QStringList missing;
    ProjectFonts::Reading reading = readFontFiles(
        [&]() -> std::optional<QString> {
            while (next < listed.size()) {
                const QString& entry = listed[next++];
                QString path;
                // Three cases, with the project in "/p": "fonts/a.ttf" becomes "/p/fonts/a.ttf";
                // "/old/fonts/a.ttf", when it does not exist, is looked for by its last part as
                // "/p/a.ttf"; an absolute path that exists is used as it is. An entry with a colon
                // is never taken as relative, so a drive letter is recognised on every platform.
                // Without a project folder the entry is used unchanged.
                if (!projectFolder.isEmpty() && !entry.contains(QLatin1Char(':')) && !QDir::isAbsolutePath(entry)) {
                    path = joinedPath(projectFolder, entry);
                } else if (!projectFolder.isEmpty() && !QFileInfo::exists(entry)) {
                    const QString native = QDir::toNativeSeparators(entry);
                    path = joinedPath(projectFolder, native.section(QDir::separator(), -1));
                } else {
                    path = entry;
                }
                // A path with a null character in it counts as missing whatever the disk says. The
                // missing list keeps the entry as the document wrote it, not the path tried.
                if (!path.contains(QChar(0)) && QFileInfo::exists(path))
                    return path;
                missing.append(entry);
            }
            return std::nullopt;
        },
        budget);
    // Moved only now, because the lambda appends to `missing` until readFontFiles has returned.
    reading.missing = std::move(missing);
    return reading;
}

} // namespace

const std::vector<ProjectFonts::BundledFont>& ProjectFonts::bundledFonts()
{
    static const std::vector<BundledFont> fonts{
        {"assets/fonts/TAHOMA.TTF", "Tahoma"},
        {"assets/fonts/TAHOMABD.TTF", "Tahoma"},
        {"assets/fonts/CRESTRON AV.TTF", "Crestron AV"},
        {"assets/fonts/fontawesome.ttf", "FontAwesome"},
        {"assets/fonts/pictonic.ttf", "pictonic"},
        {"assets/fonts/themify.ttf", "themify"},
        {"assets/fonts/dripicons-v2.ttf", "dripicons-v2"},
    };
    return fonts;
}

QStringList ProjectFonts::bundledCanonicals()
{
    return {QStringLiteral("Tahoma"),  QStringLiteral("Crestron AV"), QStringLiteral("FontAwesome"),
            QStringLiteral("pictonic"), QStringLiteral("themify"),    QStringLiteral("dripicons-v2")};
}

void ProjectFonts::ensureBundled()
{
    if (builtInsLoaded)
        return;
    // Set before the loop, so the built-in fonts are tried once in a run; one that fails is logged
    // and not tried again.
    builtInsLoaded = true;
    for (const BundledFont& font : bundledFonts()) {
        const QString asset = QString::fromLatin1(font.asset);
        // The build puts the files it found among the resources; the
        // missing ones fail here like any unreadable font.
        QFile file(QStringLiteral(":/") + asset);
        QByteArray bytes;
        QString error;
        if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else if ((bytes = file.readAll()).isEmpty())
            error = QStringLiteral("empty file");
        if (!error.isEmpty()) {
            qCWarning(lcShell).noquote() << QStringLiteral("[kro-e] bundled font %1: %2").arg(asset, error);
            continue;
        }
        // The family is given as a hint rather than taken from the file, so both Tahoma files end
        // in one "Tahoma" entry. The names in each file still become aliases of it.
        _ingestBytes(bytes, QString::fromLatin1(font.family), true);
    }
}

void ProjectFonts::finishLoading() { _flushAllPending(); }

void ProjectFonts::prepareForProjectLoad()
{
    // Built-in families that are still queued stay, since ensureBundled loads them only once.
    std::erase_if(_pendingBytes, [](const Pending& pending) { return !_isBundledFamily(pending.family); });
    for (auto it = _flushed.begin(); it != _flushed.end();) {
        if (_isBundledFamily(*it)) {
            ++it;
        } else {
            // Must come before the erase, which invalidates the iterator that still supplies the
            // name.
            _qtFamilies.remove(*it);
            it = _flushed.erase(it);
        }
    }
    for (auto it = _aliasToCanonical.begin(); it != _aliasToCanonical.end();) {
        // Judged by the target, not the alias: names that a built-in file brought along are kept,
        // those leading to a family of the previous project go.
        if (_isBundledFamily(it.value()))
            ++it;
        else
            it = _aliasToCanonical.erase(it);
    }
    _addBuiltInAliases();
    _budget = Budget{};
    _fileOutcomes.clear();
    ensureBundled();
}

QCoro::Task<> ProjectFonts::loadWorkspace(QString projectFolder)
{
    if (projectFolder.isEmpty())
        co_return;
    // The worker gets a copy of the remaining budget, and _ingestReading subtracts what was used
    // only after the await. Two loads running at once would each count on the same remainder, so
    // one has to finish before the next starts.
    QFuture<Reading> reading =
        QtConcurrent::run(&readWorkspaceFonts, joinedPath(projectFolder, QStringLiteral("fonts")), _budget);
    const Reading read = co_await reading;
    _ingestReading(read, QStringLiteral("[kro-e] font load failed"), false);
}

QCoro::Task<> ProjectFonts::loadProjectFonts(const Json& document)
{
    // `document` is a reference, so everything needed from it is copied out before the co_await;
    // the caller's document need not outlive the suspension.
    const QString projectFolder = QString::fromStdString(DocValues::textOr(document, "_project_path", ""));
    const Json* list = DocValues::member(document, "fonts");
    if (!list || !list->is_array())
        co_return;
    QStringList listed;
    for (const Json& item : *list) {
        QString entry = QString::fromStdString(DocValues::trimmed(DocValues::asText(item)));
        if (!entry.isEmpty())
            listed.append(std::move(entry));
    }
    if (listed.isEmpty())
        co_return;
    // Where the files are, whether they exist and what they hold is asked
    // of the disk on a worker.
    QFuture<Reading> reading = QtConcurrent::run(&readListedFonts, projectFolder, listed, _budget);
    const Reading read = co_await reading;
    _ingestReading(read, QStringLiteral("[kro-e] project font"), true);
}

void ProjectFonts::_ingestReading(const Reading& reading, const QString& failure, bool listed)
{
    // Subtracted before the files are ingested and whether or not they are accepted: the allowance
    // covers what was read, not what was registered.
    _budget.files -= reading.used.files;
    _budget.bytes -= reading.used.bytes;
    for (const ReadFile& file : reading.files) {
        if (!file.error.isEmpty()) {
            qCWarning(lcShell).noquote() << QStringLiteral("%1 %2: %3").arg(failure, logged(file.path), file.error);
            _fileOutcomes.push_back({file.path, listed, {}, file.error, {}});
            continue;
        }
        // An empty refusal means that the file is queued. Whether Qt accepts it is decided later
        // in _flushFamily, which logs a failure but leaves these outcomes as they are.
        const QString refusal = _ingestParsed(file.bytes, file.table, file.path, std::nullopt, false, file.hash);
        // Filed as _ingestParsed files it: under its first name.
        const QString family = !refusal.isEmpty()            ? QString()
                               : file.table.names.isEmpty() ? QStringLiteral("kro_font_%1").arg(file.bytes.size())
                                                            : file.table.names.first();
        _fileOutcomes.push_back({file.path, listed, family, refusal, file.table.names});
    }
    for (const QString& entry : reading.missing)
        _fileOutcomes.push_back({entry, listed, {}, QStringLiteral("no such file"), {}});
    // All skipped files share one outcome and one log line, under the first one's path. With five
    // skipped, the text names that one and says 4 more.
    if (reading.skipped > 0) {
        const QString refusal = QStringLiteral("past the project's %1 files or %2 MiB of fonts (%3 more files skipped)")
                                    .arg(kMaxProjectFontFiles)
                                    .arg(kMaxProjectFontBytes / (1024 * 1024))
                                    .arg(reading.skipped - 1);
        qCWarning(lcShell).noquote()
            << QStringLiteral("[kro-e] project fonts past %1 files or %2 MiB: %3 and %4 more skipped")
                   .arg(kMaxProjectFontFiles)
                   .arg(kMaxProjectFontBytes / (1024 * 1024))
                   .arg(logged(reading.firstSkipped))
                   .arg(reading.skipped - 1);
        _fileOutcomes.push_back({reading.firstSkipped, listed, {}, refusal, {}});
    }
}

const std::vector<ProjectFonts::FileOutcome>& ProjectFonts::projectFileOutcomes() { return _fileOutcomes; }

bool ProjectFonts::providesFamily(const QString& name)
{
    const auto found = _aliasToCanonical.constFind(aliasKey(name));
    if (found == _aliasToCanonical.constEnd())
        return false;
    const QString& family = found.value();
    // A queued family counts as provided too, so the answer does not have to wait for
    // finishLoading. An alias alone is not enough, as it remains when Qt refused the files.
    return _flushed.contains(family)
           || std::any_of(_pendingBytes.begin(), _pendingBytes.end(),
                          [&](const Pending& pending) { return pending.family == family && !pending.files.isEmpty(); });
}

std::optional<QString> ProjectFonts::resolveFamily(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // "  FA " gives "FontAwesome". An unknown name comes back trimmed but in its own letter case,
    // so that a font installed on the system can still match; only a blank name gives none.
    const auto found = _aliasToCanonical.constFind(trimmed.toLower());
    if (found != _aliasToCanonical.constEnd())
        return found.value();
    return trimmed;
}

std::optional<QString> ProjectFonts::drawingFamily(const QString& name)
{
    const std::optional<QString> canonical = resolveFamily(name);
    if (!canonical)
        return std::nullopt;
    // A file may be filed under a name Qt does not use for it. If "Foo-Bold" is the canonical name
    // and Qt reported only "Foo", then "Foo" is returned. When Qt knows the canonical name in any
    // letter case, or nothing was registered for it, the canonical name stands.
    const auto found = _qtFamilies.constFind(*canonical);
    if (found == _qtFamilies.constEnd() || found->isEmpty() || found->contains(*canonical, Qt::CaseInsensitive))
        return canonical;
    return found->first();
}

void ProjectFonts::_ingestBytes(const QByteArray& bytes, const std::optional<QString>& hintCanonical,
                                bool fromBundledAssets)
{
    (void)_ingestParsed(bytes, _readNameTable(bytes), QStringLiteral("a file of %1 bytes").arg(bytes.size()), hintCanonical,
                  fromBundledAssets);
}

QString ProjectFonts::_ingestParsed(const QByteArray& bytes, const NameTable& table, const QString& source,
                                 const std::optional<QString>& hintCanonical, bool fromBundledAssets,
                                 const QByteArray& hash)
{
    // Decided before anything is queued or aliased, so a refused file leaves no trace in the
    // shared state. The returned text becomes the refusal in the file's outcome.
    if (table.oversized) {
        qCWarning(lcShell).noquote()
            << QStringLiteral("[kro-e] project font %1: its name table has %2 records and %3 bytes of names "
                              "(at most %4 and %5): not registered")
                   .arg(logged(source))
                   .arg(table.records)
                   .arg(table.stringBytes)
                   .arg(kMaxNameRecords)
                   .arg(kMaxNameStringBytes);
        return QStringLiteral("its name table has %1 records and %2 bytes of names (at most %3 and %4)")
            .arg(table.records)
            .arg(table.stringBytes)
            .arg(kMaxNameRecords)
            .arg(kMaxNameStringBytes);
    }
    if (table.namesDropped)
        qCWarning(lcShell).noquote() << QStringLiteral("[kro-e] project font %1: names past %2 characters left out")
                                            .arg(logged(source))
                                            .arg(kMaxNameCharsPerFile);

    // The first name kept from the table becomes the family, unless a hint was given. A file
    // without usable names is called by its size: 48120 bytes give "kro_font_48120".
    const QStringList& names = table.names;
    QString canonical;
    if (hintCanonical)
        canonical = *hintCanonical;
    else if (!names.isEmpty())
        canonical = names.first();
    else
        canonical = QStringLiteral("kro_font_%1").arg(bytes.size());

    if (!fromBundledAssets) {
        // Every name is checked, not just the canonical one, since each would become an alias and
        // could redirect a built-in family to the project's file.
        bool bundled = _isBundledFamily(canonical);
        for (const QString& name : names)
            bundled = bundled || _isBundledFamily(name);
        if (bundled) {
            qCDebug(lcShell).noquote() << "[kro-e] project font" << logged(canonical)
                                       << "ignored: a built-in family has that name";
            return QStringLiteral("it calls itself by a built-in family's name");
        }
    }

    // Files with the same canonical name share an entry, so that the styles of one family are
    // registered together.
    auto pending = std::find_if(_pendingBytes.begin(), _pendingBytes.end(),
                                [&](const Pending& entry) { return entry.family == canonical; });
    if (pending == _pendingBytes.end()) {
        _pendingBytes.push_back({canonical, {}});
        pending = std::prev(_pendingBytes.end());
    }
    // An empty hash is allowed and means that _flushFamily has to compute it, as for the built-in
    // fonts.
    pending->files.append(PendingFile{bytes, hash});

    _registerAlias(canonical, canonical);
    for (const QString& name : names)
        _registerAlias(name, canonical);
    return {};
}

QStringList ProjectFonts::_readFamilyNames(const QByteArray& bytes) { return _readNameTable(bytes).names; }

ProjectFonts::NameTable ProjectFonts::_readNameTable(const QByteArray& bytes)
{
    // Returned empty for a file too short or without a usable name table. That is not a refusal:
    // the file is then filed by its size, and Qt decides about it at the flush.
    NameTable table;
    const qint64 size = bytes.size();
    if (size < 12)
        return table;

    const quint16 numTables = u16(bytes, 4);
    std::optional<qint64> tableOffset;
    qint64 tableLength = 0;
    for (quint32 i = 0; i < numTables; ++i) {
        // The directory starts after a 12-byte header and has 16 bytes a record, so record 2
        // starts at 44. A file that ends before its declared count just stops the search.
        const qint64 record = 12 + 16 * qint64(i);
        if (record + 16 > size)
            break;
        if (bytes.mid(record, 4) == "name") {
            // Kept in 64 bits, so that adding two 32-bit values from the file cannot wrap round
            // and slip past the size check.
            tableOffset = u32(bytes, record + 8);
            tableLength = u32(bytes, record + 12);
            break;
        }
    }
    if (!tableOffset || *tableOffset + tableLength > size)
        return table;
    // The count and the storage offset themselves must lie in the file, even
    // when the directory gives the table a length shorter than its header.
    if (*tableOffset + 6 > size)
        return table;

    const quint16 count = u16(bytes, *tableOffset + 2);
    // Name records follow the table's 6-byte header, 12 bytes each, and their text offsets count
    // from `storage`. For a table at 28, record 1 starts at 28 + 6 + 12 = 46.
    const qint64 storage = *tableOffset + u16(bytes, *tableOffset + 4);
    struct Record {
        quint16 platformId, nameId, length;
        qint64 start;
    };
    const auto recordAt = [&](quint32 j) -> std::optional<Record> {
        const qint64 r = *tableOffset + 6 + 12 * qint64(j);
        // Only the record itself is checked here; its text may still lie outside the file, so both
        // loops test that on their own.
        if (r + 12 > size)
            return std::nullopt;
        return Record{u16(bytes, r), u16(bytes, r + 6), u16(bytes, r + 8), storage + u16(bytes, r + 10)};
    };

    // First what the table asks of whoever reads it, without reading it.
    for (quint32 j = 0; j < count; ++j) {
        const std::optional<Record> record = recordAt(j);
        if (!record)
            break;
        // Counts the records really present, not the declared `count`. The second loop runs to
        // this number, which is why it can dereference recordAt without a check.
        ++table.records;
        // Records may point at the same text, so this sum can exceed the file's size; it measures
        // the decoding work, not the storage.
        if (record->start + record->length <= size)
            table.stringBytes += record->length;
    }
    if (table.records > kMaxNameRecords || table.stringBytes > kMaxNameStringBytes) {
        table.oversized = true;
        return table;
    }

    QSet<QString> seen;
    qsizetype keptChars = 0;
    for (quint32 j = 0; j < table.records; ++j) {
        const Record record = *recordAt(j);
        if (record.nameId != 1 && record.nameId != 4 && record.nameId != 6 && record.nameId != 16)
            continue;
        if (record.start + record.length > size)
            continue;
        // No copy is made: `raw` points into `bytes`, which lives through the call, and the
        // decoded text is a string of its own.
        const QByteArray raw = QByteArray::fromRawData(bytes.constData() + record.start, record.length);
        QString text;
        // Windows names are UTF-16, so an odd length cannot be right and the record is skipped.
        // Macintosh names are read as Latin-1; other platforms are ignored.
        if (record.platformId == 3 && record.length % 2 == 0) {
            text = _decodeUtf16(raw).value_or(QString());
        } else if (record.platformId == 1) {
            text = QString::fromLatin1(raw).trimmed();
        } else {
            continue;
        }
        if (text.isEmpty() || seen.contains(text))
            continue;
        // A name that does not fit is left out, but the loop goes on, since a shorter one later
        // may still fit.
        if (keptChars + text.size() > kMaxNameCharsPerFile) {
            table.namesDropped = true;
            continue;
        }
        keptChars += text.size();
        seen.insert(text);
        table.names.append(text);
    }
    return table;
}

std::optional<QString> ProjectFonts::_decodeUtf16(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QString text;
    text.reserve(bytes.size() / 2);
    // Goes two bytes at a time, high byte first, and leaves out zero units: 00 46 00 41 becomes
    // "FA". Surrogate pairs stay whole because both halves are appended in turn.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = char16_t((data[i] << 8) | data[i + 1]);
        if (unit != 0)
            text.append(QChar(unit));
    }
    return text.trimmed();
}

bool ProjectFonts::_isBundledFamily(const QString& name)
{
    // Compares with the canonical families only, not with their aliases: "Dripicons-V2" is built
    // in, "dripicons" is not. A blank name never matches.
    const QString key = aliasKey(name);
    if (key.isEmpty())
        return false;
    for (const QString& canonical : bundledCanonicals()) {
        if (canonical.toLower() == key)
            return true;
    }
    return false;
}

void ProjectFonts::_registerAlias(const QString& alias, const QString& canonical)
{
    const QString key = aliasKey(alias);
    // A blank name is not stored. An existing key is overwritten, so of two project fonts sharing
    // a name the later one gets it.
    if (!key.isEmpty())
        _aliasToCanonical.insert(key, canonical);
}

void ProjectFonts::_addBuiltInAliases()
{
    for (const BuiltInAlias& alias : kBuiltInAliases)
        _aliasToCanonical.insert(aliasKey(QString::fromLatin1(alias.alias)), QString::fromLatin1(alias.family));
    for (const QString& family : bundledCanonicals())
        _aliasToCanonical.insert(family.toLower(), family);
}

void ProjectFonts::_flushAllPending()
{
    // The names are copied first because _flushFamily erases entries from _pendingBytes, which
    // would upset a loop over the vector itself.
    QStringList families;
    for (const Pending& pending : _pendingBytes)
        families.append(pending.family);
    for (const QString& family : families)
        _flushFamily(family);
    // A project font whose names collide with a built-in alias never takes
    // that alias over.
    _addBuiltInAliases();
}

void ProjectFonts::_flushFamily(const QString& family)
{
    if (_flushed.contains(family))
        return;
    const auto pending = std::find_if(_pendingBytes.begin(), _pendingBytes.end(),
                                      [&](const Pending& entry) { return entry.family == family; });
    if (pending == _pendingBytes.end())
        return;
    // The files are taken out before the entry is erased. From here on the family is no longer
    // pending, even if Qt refuses every file.
    const QList<PendingFile> files = std::move(pending->files);
    _pendingBytes.erase(pending);
    if (files.isEmpty())
        return;

    QStringList qtFamilies;
    bool registered = false;
    for (const PendingFile& file : files) {
        const QByteArray& bytes = file.bytes;
        // Project files come hashed from the worker that read them.
        const QByteArray hash = file.hash.isEmpty() ? sha256(bytes) : file.hash;
        // Identical contents are registered with Qt once, even under two families or in two
        // projects; the names reported the first time are reused. Refused files are not
        // remembered, so a later load tries them again.
        auto known = _registeredFiles.constFind(hash);
        if (known == _registeredFiles.constEnd()) {
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            const QStringList named = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (named.isEmpty()) {
                // A font accepted without any family name cannot be asked for, so it is taken out
                // of Qt again and treated as refused.
                if (id >= 0)
                    QFontDatabase::removeApplicationFont(id);
                qCWarning(lcShell).noquote()
                    << QStringLiteral("[kro-e] FontLoader(%1): the font system did not accept a file of %2 bytes")
                           .arg(logged(family))
                           .arg(bytes.size());
                continue;
            }
            known = _registeredFiles.insert(hash, named);
        }
        registered = true;
        for (const QString& name : *known) {
            // Regular and bold files often report the same family. Each name is kept once, in the
            // order found, because drawingFamily may take the first.
            if (!qtFamilies.contains(name))
                qtFamilies.append(name);
        }
    }
    // One accepted file is enough for the family to count as flushed; with none, it gets no entry
    // in either table.
    if (!registered)
        return;
    _flushed.insert(family);
    _qtFamilies.insert(family, qtFamilies);
}

QStringList ProjectFonts::pendingFamilies()
{
    QStringList families;
    for (const Pending& pending : _pendingBytes)
        families.append(pending.family);
    return families;
}

// Takes the canonical name, not an alias, and gives an empty list for a family that has not been
// flushed.
QStringList ProjectFonts::registeredQtFamilies(const QString& canonical) { return _qtFamilies.value(canonical); }

int ProjectFonts::registeredFileCount() { return int(_registeredFiles.size()); }
