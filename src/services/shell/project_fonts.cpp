#include "services/shell/project_fonts.h"

#include <array>
#include <cstdint>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include "common/doc_values.h"
#include "common/log.h"

std::vector<ProjectFonts::Pending> ProjectFonts::_pendingBytes;
QHash<QString, QString> ProjectFonts::_aliasToCanonical;
QSet<QString> ProjectFonts::_flushed;
bool ProjectFonts::builtInsLoaded = false;
QHash<QString, QStringList> ProjectFonts::_qtFamilies;
QHash<QByteArray, QStringList> ProjectFonts::_registeredFiles;

namespace {

// Far above any real font (large CJK families are some tens of MiB); a
// project file this big is not read into memory.
constexpr qint64 kMaxFontFileBytes = 64 * 1024 * 1024;

struct BuiltInAlias {
    const char* alias;
    const char* family;
};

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

QString aliasKey(const QString& name) { return name.trimmed().toLower(); }

// Big-endian readers; the callers have checked the bounds.
quint16 u16(const QByteArray& bytes, qint64 at)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    return quint16((data[at] << 8) | data[at + 1]);
}

quint32 u32(const QByteArray& bytes, qint64 at)
{
    return (quint32(u16(bytes, at)) << 16) | u16(bytes, at + 2);
}

QString joinedPath(const QString& folder, const QString& rest)
{
    const QString native = QDir::toNativeSeparators(rest);
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + native;
    return folder + QDir::separator() + native;
}

struct FontFile {
    QString path;
    QByteArray bytes;
    QString error; // empty when read
};

FontFile readFontFile(const QString& path)
{
    FontFile file{path, {}, {}};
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
    file.bytes = in.read(kMaxFontFileBytes + 1);
    if (in.error() != QFileDevice::NoError)
        file.error = in.errorString();
    else if (file.bytes.size() > kMaxFontFileBytes)
        file.error = QStringLiteral("larger than %1 MiB").arg(kMaxFontFileBytes / (1024 * 1024));
    else if (file.bytes.isEmpty())
        file.error = QStringLiteral("empty file");
    if (!file.error.isEmpty())
        file.bytes.clear();
    return file;
}

std::vector<FontFile> readFontFiles(const QStringList& paths)
{
    std::vector<FontFile> files;
    files.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        files.push_back(readFontFile(path));
    return files;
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
        _ingestBytes(bytes, QString::fromLatin1(font.family), true);
    }
}

void ProjectFonts::finishLoading() { _flushAllPending(); }

void ProjectFonts::prepareForProjectLoad()
{
    std::erase_if(_pendingBytes, [](const Pending& pending) { return !_isBundledFamily(pending.family); });
    for (auto it = _flushed.begin(); it != _flushed.end();) {
        if (_isBundledFamily(*it)) {
            ++it;
        } else {
            _qtFamilies.remove(*it);
            it = _flushed.erase(it);
        }
    }
    for (auto it = _aliasToCanonical.begin(); it != _aliasToCanonical.end();) {
        if (_isBundledFamily(it.value()))
            ++it;
        else
            it = _aliasToCanonical.erase(it);
    }
    _addBuiltInAliases();
    ensureBundled();
}

QCoro::Task<> ProjectFonts::loadWorkspace(QString projectFolder)
{
    if (projectFolder.isEmpty())
        co_return;
    const QDir fonts(joinedPath(projectFolder, QStringLiteral("fonts")));
    if (!fonts.exists())
        co_return;
    QStringList paths;
    // Listing order of the file system, files only, not recursive.
    const QFileInfoList entries = fonts.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString suffix = entry.suffix().toLower();
        if (entry.isFile() && (suffix == QLatin1String("ttf") || suffix == QLatin1String("otf")))
            paths.append(QDir::toNativeSeparators(entry.filePath()));
    }
    co_await _ingestFiles(paths, QStringLiteral("[kro-e] font load failed"));
}

QCoro::Task<> ProjectFonts::loadProjectFonts(const Json& document)
{
    const QString projectFolder = QString::fromStdString(DocValues::textOr(document, "_project_path", ""));
    const Json* list = DocValues::member(document, "fonts");
    if (!list || !list->is_array())
        co_return;
    QStringList paths;
    for (const Json& item : *list) {
        const QString entry = QString::fromStdString(DocValues::trimmed(DocValues::asText(item)));
        if (entry.isEmpty())
            continue;
        QString path;
        if (!projectFolder.isEmpty() && !entry.contains(QLatin1Char(':')) && !QDir::isAbsolutePath(entry)) {
            path = joinedPath(projectFolder, entry);
        } else if (!projectFolder.isEmpty() && !QFileInfo::exists(entry)) {
            const QString native = QDir::toNativeSeparators(entry);
            path = joinedPath(projectFolder, native.section(QDir::separator(), -1));
        } else {
            path = entry;
        }
        if (path.contains(QChar(0)) || !QFileInfo::exists(path))
            continue;
        paths.append(path);
    }
    co_await _ingestFiles(paths, QStringLiteral("[kro-e] project font"));
}

QCoro::Task<> ProjectFonts::_ingestFiles(QStringList paths, QString failure)
{
    if (paths.isEmpty())
        co_return;
    QFuture<std::vector<FontFile>> reading = QtConcurrent::run(&readFontFiles, paths);
    const std::vector<FontFile> files = co_await reading;
    for (const FontFile& file : files) {
        if (!file.error.isEmpty()) {
            qCWarning(lcShell).noquote() << QStringLiteral("%1 %2: %3").arg(failure, file.path, file.error);
            continue;
        }
        _ingestBytes(file.bytes);
    }
}

std::optional<QString> ProjectFonts::resolveFamily(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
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
    const auto found = _qtFamilies.constFind(*canonical);
    if (found == _qtFamilies.constEnd() || found->isEmpty() || found->contains(*canonical, Qt::CaseInsensitive))
        return canonical;
    return found->first();
}

void ProjectFonts::_ingestBytes(const QByteArray& bytes, const std::optional<QString>& hintCanonical,
                                bool fromBundledAssets)
{
    const QStringList names = _readFamilyNames(bytes);
    QString canonical;
    if (hintCanonical)
        canonical = *hintCanonical;
    else if (!names.isEmpty())
        canonical = names.first();
    else
        canonical = QStringLiteral("kro_font_%1").arg(bytes.size());

    if (!fromBundledAssets) {
        bool bundled = _isBundledFamily(canonical);
        for (const QString& name : names)
            bundled = bundled || _isBundledFamily(name);
        if (bundled) {
            qCDebug(lcShell).noquote() << "[kro-e] project font" << canonical
                                       << "ignored: a built-in family has that name";
            return;
        }
    }

    auto pending = std::find_if(_pendingBytes.begin(), _pendingBytes.end(),
                                [&](const Pending& entry) { return entry.family == canonical; });
    if (pending == _pendingBytes.end()) {
        _pendingBytes.push_back({canonical, {}});
        pending = std::prev(_pendingBytes.end());
    }
    pending->files.append(bytes);

    _registerAlias(canonical, canonical);
    for (const QString& name : names)
        _registerAlias(name, canonical);
}

QStringList ProjectFonts::_readFamilyNames(const QByteArray& bytes)
{
    QStringList names;
    const qint64 size = bytes.size();
    if (size < 12)
        return names;

    const quint16 numTables = u16(bytes, 4);
    std::optional<qint64> tableOffset;
    qint64 tableLength = 0;
    for (quint32 i = 0; i < numTables; ++i) {
        const qint64 record = 12 + 16 * qint64(i);
        if (record + 16 > size)
            break;
        if (bytes.mid(record, 4) == "name") {
            tableOffset = u32(bytes, record + 8);
            tableLength = u32(bytes, record + 12);
            break;
        }
    }
    if (!tableOffset || *tableOffset + tableLength > size)
        return names;
    // The count and the storage offset themselves must lie in the file, even
    // when the directory gives the table a length shorter than its header.
    if (*tableOffset + 6 > size)
        return names;

    const quint16 count = u16(bytes, *tableOffset + 2);
    const quint16 storageOffset = u16(bytes, *tableOffset + 4);
    for (quint32 j = 0; j < count; ++j) {
        const qint64 r = *tableOffset + 6 + 12 * qint64(j);
        if (r + 12 > size)
            break;
        const quint16 platformId = u16(bytes, r);
        const quint16 nameId = u16(bytes, r + 6);
        const quint16 length = u16(bytes, r + 8);
        const quint16 offset = u16(bytes, r + 10);
        if (nameId != 1 && nameId != 4 && nameId != 6 && nameId != 16)
            continue;
        const qint64 start = *tableOffset + storageOffset + offset;
        if (start + length > size)
            continue;
        const QByteArray raw = bytes.mid(start, length);
        QString text;
        if (platformId == 3 && length % 2 == 0) {
            text = _decodeUtf16(raw).value_or(QString());
        } else if (platformId == 1) {
            text = QString::fromLatin1(raw).trimmed();
        } else {
            continue;
        }
        if (!text.isEmpty() && !names.contains(text))
            names.append(text);
    }
    return names;
}

std::optional<QString> ProjectFonts::_decodeUtf16(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = char16_t((data[i] << 8) | data[i + 1]);
        if (unit != 0)
            text.append(QChar(unit));
    }
    return text.trimmed();
}

bool ProjectFonts::_isBundledFamily(const QString& name)
{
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
    const QList<QByteArray> files = std::move(pending->files);
    _pendingBytes.erase(pending);
    if (files.isEmpty())
        return;

    QStringList qtFamilies;
    bool registered = false;
    for (const QByteArray& bytes : files) {
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        auto known = _registeredFiles.constFind(hash);
        if (known == _registeredFiles.constEnd()) {
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            const QStringList named = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (named.isEmpty()) {
                if (id >= 0)
                    QFontDatabase::removeApplicationFont(id);
                qCWarning(lcShell).noquote()
                    << QStringLiteral("[kro-e] FontLoader(%1): the font system did not accept a file of %2 bytes")
                           .arg(family)
                           .arg(bytes.size());
                continue;
            }
            known = _registeredFiles.insert(hash, named);
        }
        registered = true;
        for (const QString& name : *known) {
            if (!qtFamilies.contains(name))
                qtFamilies.append(name);
        }
    }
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

QStringList ProjectFonts::registeredQtFamilies(const QString& canonical) { return _qtFamilies.value(canonical); }

int ProjectFonts::registeredFileCount() { return int(_registeredFiles.size()); }
