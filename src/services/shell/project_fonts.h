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
// Everything runs on the GUI thread; only the reading of project font files
// happens on a worker.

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

    // Internals, open to the tests.
    static void _ingestBytes(const QByteArray& bytes, const std::optional<QString>& hintCanonical = std::nullopt,
                             bool fromBundledAssets = false);
    // Family (1), full (4), PostScript (6) and typographic family (16) names
    // of an OpenType/TrueType file, in the order first found, each once.
    // Every offset and length is checked against the bytes: a truncated or
    // hostile file gives fewer names or none, never a read outside them.
    static QStringList _readFamilyNames(const QByteArray& bytes);
    // Big-endian UTF-16 (a trailing odd byte dropped), NULs removed,
    // trimmed; none for fewer than two bytes.
    static std::optional<QString> _decodeUtf16(const QByteArray& bytes);
    static bool _isBundledFamily(const QString& name);
    static void _registerAlias(const QString& alias, const QString& canonical);
    static void _flushAllPending();
    static void _flushFamily(const QString& family);

    // For the tests: the canonical names waiting to be registered, in order,
    // and the families Qt registered for a canonical name.
    static QStringList pendingFamilies();
    static QStringList registeredQtFamilies(const QString& canonical);
    // How many distinct font files were handed to Qt in this process.
    static int registeredFileCount();

private:
    static void _addBuiltInAliases();
    // Reads the files on a worker and ingests them in order; a file that
    // cannot be read is logged as "<failure> <path>: <error>".
    static QCoro::Task<> _ingestFiles(QStringList paths, QString failure);

    struct Pending {
        QString family;
        QList<QByteArray> files;
    };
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
