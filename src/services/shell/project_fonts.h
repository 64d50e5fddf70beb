#pragma once
// The process-wide font registry: the built-in families that ship with the
// player and, for each project that opens, the project's own font files.
//
// Designers name fonts by whatever family name they saw, so every file's
// "name" table is read and each name variant it holds (lower-cased) maps to
// the one canonical name the file was filed under. Styles ask resolveFamily
// for the family a "font-family" or icon-font value means; the painters ask
// drawingFamily, which also knows the name Qt registered the files under
// (Qt names a family after the file's own name table, which need not be the
// canonical name: a file without names is filed as "kro_font_<length>").
// A project font never replaces a built-in family.
//
// Everything runs on the GUI thread; finding, reading and parsing project
// font files happens on a worker.
//
// A project's font files are hostile like any other bytes: a name table can
// point thousands of records at one long string, which costs gigabytes
// where each record is decoded (here, and in the font system that reads
// every record when the file is registered). So one file's name table, and
// what one project registers, are bounded below.

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "common/json.h"

class ProjectFonts {
public:
    // The built-in fonts, in the order they are read: resource path and the
    // family they belong to. Both Tahoma files form one family.
    struct BundledFont {
        const char* asset;
        const char* family;
    };
    static const std::vector<BundledFont>& bundledFonts();

    // ---- bounds ----

    // The name records one file may hold, and the bytes their strings may
    // take together (each record counted, also when records share bytes).
    // Real fonts hold tens of records and some kilobytes of names (license
    // texts included), large multilingual ones some hundreds of records and
    // tens of kilobytes. A file past either bound is not registered at all:
    // the font system reads every record and string of it on the GUI thread
    // when it is registered (4,000 records at one 60 KB string take it 47 s
    // and 240 MB; at these bounds a file costs it 30 ms at most), so leaving
    // names out here alone would not help. It is logged and skipped, and the
    // project's other fonts go on.
    static constexpr quint32 kMaxNameRecords = 4096;
    static constexpr qint64 kMaxNameStringBytes = 256 * 1024;
    // The characters of the names kept from one file (its aliases). Real
    // fonts give a few hundred, large multilingual ones a few thousand.
    // Past this the further names are left out (logged once) and the file
    // is registered with the names kept: those found first, the family name
    // it is filed under among them.
    static constexpr qsizetype kMaxNameCharsPerFile = 8192;
    // The font files one project may have read (the "fonts" folder and the
    // document's list together), and their bytes. Each file gives at most
    // one family, so this bounds the families too. The files past the count
    // are skipped with one line for those of the folder and one for those
    // of the list; a file that would go past the bytes is logged and skipped.
    static constexpr int kMaxProjectFontFiles = 256;
    static constexpr qint64 kMaxProjectFontBytes = 256LL * 1024 * 1024;

    // The canonical names of the built-in families, in table order.
    static QStringList bundledCanonicals();

    // Reads the built-in fonts once per process (later calls do nothing). A
    // font that cannot be read is logged and skipped.
    static void ensureBundled();
    // Registers every pending file with Qt's font database.
    static void finishLoading();
    // Forgets the previous project's fonts before a project loads.
    static void prepareForProjectLoad();
    // The ".ttf"/".otf" files directly in the project folder's "fonts"
    // folder. Files that cannot be read are logged and skipped.
    static QCoro::Task<> loadWorkspace(QString projectFolder);
    // The files the document's "fonts" list names (relative entries against
    // its "_project_path"). Missing entries are skipped, unreadable files
    // logged and skipped.
    static QCoro::Task<> loadProjectFonts(const Json& document);

    // The family a style's font name means: the canonical name of the alias
    // (any letter case, blanks around it ignored), or the trimmed name itself
    // when no alias matches; none for an empty name.
    static std::optional<QString> resolveFamily(const QString& name);
    // What to hand Qt to draw with that name: resolveFamily, turned into the
    // family Qt registered for the canonical name's files when it differs.
    static std::optional<QString> drawingFamily(const QString& name);
    // Whether the name reaches font files: it resolves to a family that has
    // files pending or registered (a built-in one whose asset was read, or
    // one of the project's). A name no alias knows, or a built-in family
    // without its file ("pictonic"), is drawn with whatever the system has.
    static bool providesFamily(const QString& name);

    // What became of each font file of the project being loaded, in the
    // order they were read: filed under a family, or refused and why. A
    // listed entry that names no file is there too. Emptied by
    // prepareForProjectLoad; the project checker reports it.
    struct FileOutcome {
        QString path;        // the file; for a listed entry naming nothing, the entry
        bool listed = false; // named by the document's "fonts" list
        QString family;      // the canonical family it was filed under; empty when refused
        QString refusal;     // why it was not taken; empty when taken
        QStringList names;   // the names its name table gives
    };
    static const std::vector<FileOutcome>& projectFileOutcomes();

    // Internals, open to the tests.
    static void _ingestBytes(const QByteArray& bytes, const std::optional<QString>& hintCanonical = std::nullopt,
                             bool fromBundledAssets = false);

    // What a file's name table gives.
    struct NameTable {
        // As _readFamilyNames gives them.
        QStringList names;
        // The name records in the file, and the bytes of the strings they
        // point at inside it.
        quint32 records = 0;
        qint64 stringBytes = 0;
        // Past kMaxNameRecords or kMaxNameStringBytes: no names were read,
        // and the file is not to be registered.
        bool oversized = false;
        // Names left out past kMaxNameCharsPerFile.
        bool namesDropped = false;
    };
    // Family (1), full (4), PostScript (6) and typographic family (16) names
    // of an OpenType/TrueType file, in the order first found, each once.
    // Every offset and length is checked against the bytes: a truncated or
    // hostile file gives fewer names or none, never a read outside them.
    // Linear in the name table, and bounded as NameTable says.
    static NameTable _readNameTable(const QByteArray& bytes);
    static QStringList _readFamilyNames(const QByteArray& bytes);
    // Big-endian UTF-16 (a trailing odd byte dropped), NULs removed,
    // trimmed; none for fewer than two bytes.
    static std::optional<QString> _decodeUtf16(const QByteArray& bytes);
    static bool _isBundledFamily(const QString& name);
    static void _registerAlias(const QString& alias, const QString& canonical);
    static void _flushAllPending();
    static void _flushFamily(const QString& family);

    // What the project being loaded may still have read (kMaxProjectFontFiles,
    // kMaxProjectFontBytes); reset by prepareForProjectLoad.
    struct Budget {
        int files = kMaxProjectFontFiles;
        qint64 bytes = kMaxProjectFontBytes;
    };
    // One font file as the worker found it: read and parsed, or why not.
    struct ReadFile {
        QString path;
        QByteArray bytes;
        QByteArray hash; // SHA-256 of the bytes
        NameTable table;
        QString error; // empty when read
    };
    // What one worker run gives: the files in order, what they took of the
    // budget, and the files past it.
    struct Reading {
        std::vector<ReadFile> files;
        struct {
            int files = 0;
            qint64 bytes = 0;
        } used;
        int skipped = 0;
        QString firstSkipped;
        // Listed entries that name no file.
        QStringList missing;
    };

    // For the tests: the canonical names waiting to be registered, in order,
    // and the families Qt registered for a canonical name.
    static QStringList pendingFamilies();
    static QStringList registeredQtFamilies(const QString& canonical);
    // How many distinct font files were handed to Qt in this process.
    static int registeredFileCount();

private:
    static void _addBuiltInAliases();
    // Takes in the files a worker found, read and parsed, in order; a file
    // that cannot be read is logged as "<failure> <path>: <error>".
    static void _ingestReading(const Reading& reading, const QString& failure, bool listed);
    // _ingestBytes with the name table read already; `source` names the
    // file in log lines; `hash` is the SHA-256 of the bytes when known.
    // Gives why the file was not taken; empty when it was.
    static QString _ingestParsed(const QByteArray& bytes, const NameTable& table, const QString& source,
                              const std::optional<QString>& hintCanonical, bool fromBundledAssets,
                              const QByteArray& hash = {});

    struct PendingFile {
        QByteArray bytes;
        QByteArray hash; // empty until computed
    };
    struct Pending {
        QString family;
        QList<PendingFile> files;
    };
    static Budget _budget;
    static std::vector<FileOutcome> _fileOutcomes;
    static std::vector<Pending> _pendingBytes;
    static QHash<QString, QString> _aliasToCanonical;
    static QSet<QString> _flushed;
    static bool builtInsLoaded;
    // Canonical name -> the families Qt named its registered files by.
    static QHash<QString, QStringList> _qtFamilies;
    // Content hash -> the families Qt named that file by: the same bytes
    // registered again (the same project reopened) reuse the registration
    // instead of adding another copy of the faces for the rest of the run.
    static QHash<QByteArray, QStringList> _registeredFiles;
};
