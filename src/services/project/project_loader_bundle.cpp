#include "services/project/project_loader_bundle.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <zip.h>

namespace {

struct ZipArchive {
    zip_t* handle = nullptr;
    ~ZipArchive()
    {
        if (handle)
            zip_discard(handle);
    }
};

struct ZipEntryFile {
    zip_file_t* handle = nullptr;
    ~ZipEntryFile()
    {
        if (handle)
            zip_fclose(handle);
    }
};

struct BundleEntry {
    zip_uint64_t index;
    QString name;
    QString target;     // empty: the entry would leave the working folder
    qint64 declared;    // its size once unpacked, as the archive states it
};

bool isAbsoluteEntryName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return true;
    // "C:/..." and "C:..." name a drive on Windows, whatever the host.
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

// Where a bundle entry lands inside the working folder; empty when it would
// land outside it (absolute names, ".." parts) or on the folder itself.
QString entryTarget(const QString& workspace, QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || isAbsoluteEntryName(name))
        return {};
    const QString root = QDir::cleanPath(workspace) + QLatin1Char('/');
    const QString target = QDir::cleanPath(root + name);
    if (!target.startsWith(root) || target.size() <= root.size())
        return {};
    return target;
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

std::string bytesText(qint64 bytes)
{
    return std::to_string(bytes) + " bytes";
}

qint64 freeBytesOnDisk(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// The file entries of the archive with their targets and declared sizes.
std::vector<BundleEntry> listEntries(zip_t* archive, const QString& workspace)
{
    std::vector<BundleEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw ProjectLoadError("The bundle entry " + name.toStdString() + " does not state its size ("
                                   + zip_strerror(archive) + ")");
        const qint64 declared = stat.size > zip_uint64_t(std::numeric_limits<qint64>::max())
                                    ? std::numeric_limits<qint64>::max()
                                    : qint64(stat.size);
        entries.push_back({zip_uint64_t(i), name, entryTarget(workspace, name), declared});
    }
    return entries;
}

// Fails the load before anything is written when the declared sizes break a
// bound: "project.json" its own, each entry and all of them together the
// unpacked total. The free space is checked by the caller.
qint64 checkDeclaredSizes(const std::vector<BundleEntry>& entries, const QString& workspace, qint64 maxUnpacked)
{
    const QString projectFile = QDir::cleanPath(workspace + QStringLiteral("/project.json"));
    qint64 total = 0;
    for (const BundleEntry& entry : entries) {
        if (entry.target.isEmpty())
            continue;
        if (entry.target == projectFile && entry.declared > ProjectLoader::kMaxProjectJsonBytes)
            throw ProjectLoadError("The project file is too large (" + std::to_string(entry.declared)
                                   + " bytes; at most " + std::to_string(ProjectLoader::kMaxProjectJsonBytes)
                                   + " are read)");
        if (entry.declared > maxUnpacked - total)
            throw ProjectLoadError("The bundle unpacks to more than " + bytesText(maxUnpacked)
                                   + (entry.declared > maxUnpacked
                                          ? " (the entry " + entry.name.toStdString() + " alone holds "
                                                + bytesText(entry.declared) + ")"
                                          : " (" + bytesText(total + entry.declared) + " up to the entry "
                                                + entry.name.toStdString() + ")"));
        total += entry.declared;
    }
    return total;
}

} // namespace

void ProjectBundle::extract(const Extraction& job)
{
    ZipArchive archive;
    int errorCode = 0;
    // Without ZIP_CHECKCONS: zip tools disagree with themselves on details
    // such as a timestamp bit between an entry's two headers, and unzip
    // accepts such archives. Damaged data is still caught by the CRC of each
    // entry as it is read, and sizes by the checks below.
    archive.handle = zip_open(QFile::encodeName(job.bundle).constData(), ZIP_RDONLY, &errorCode);
    if (!archive.handle)
        throw ProjectLoadError("The bundle is not a valid ZIP archive (" + zipErrorText(errorCode).toStdString()
                               + "): " + job.bundle.toStdString());
    job.report(0.12);

    const std::vector<BundleEntry> entries = listEntries(archive.handle, job.workspace);
    const qint64 total = checkDeclaredSizes(entries, job.workspace, job.limits.maxUnpackedBytes);
    const auto freeBytesAt = job.limits.freeBytesAt ? job.limits.freeBytesAt : freeBytesOnDisk;
    qint64 available = freeBytesAt(job.workspace);
    if (available >= 0 && total > available - job.limits.freeSpaceMarginBytes && ProjectWorkspace::removalsPending()) {
        // The old working folder may still be going; its space counts.
        ProjectWorkspace::waitForRemovals();
        available = freeBytesAt(job.workspace);
    }
    if (available >= 0 && total > available - job.limits.freeSpaceMarginBytes)
        throw ProjectFileSystemError("The bundle unpacks to " + bytesText(total) + ", but the disk has "
                                         + bytesText(available) + " free and keeps "
                                         + bytesText(job.limits.freeSpaceMarginBytes) + " of them free",
                                     job.workspace);
    job.report(0.15);

    std::vector<char> buffer(1 << 18);
    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        const BundleEntry& entry = entries[i];
        if (entry.target.isEmpty()) {
            job.warn(QStringLiteral("[kro-e] bundle entry outside the working folder skipped: ") + entry.name);
        } else {
            ZipEntryFile source;
            source.handle = zip_fopen_index(archive.handle, entry.index, 0);
            if (!source.handle)
                throw ProjectLoadError("Cannot read the bundle entry " + entry.name.toStdString() + " ("
                                       + zip_strerror(archive.handle) + ")");
            QFile out(entry.target);
            const bool held = job.claim->whileHeld(job.generation, [&] {
                const QString folder = QFileInfo(entry.target).absolutePath();
                if (!QDir().mkpath(folder))
                    throw ProjectFileSystemError("Cannot create a folder for a bundle entry", folder);
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                    throw ProjectFileSystemError("Cannot write a bundle entry (" + out.errorString().toStdString()
                                                     + ")",
                                                 entry.target);
            });
            if (!held)
                throw ProjectLoadSuperseded();
            qint64 written = 0;
            for (;;) {
                // One byte more than the entry may still hold, so that an
                // entry growing past its declared size is caught at once.
                const qint64 room = entry.declared - written + 1;
                const zip_int64_t got = zip_fread(source.handle, buffer.data(),
                                                  zip_uint64_t(std::min<qint64>(qint64(buffer.size()), room)));
                if (got < 0)
                    throw ProjectLoadError("The bundle entry " + entry.name.toStdString() + " is damaged ("
                                           + zip_file_strerror(source.handle) + ")");
                if (got == 0)
                    break;
                if (got > entry.declared - written)
                    throw ProjectLoadError("The bundle entry " + entry.name.toStdString()
                                           + " is damaged (it holds more than the " + bytesText(entry.declared)
                                           + " it declares)");
                if (out.write(buffer.data(), got) != got)
                    throw ProjectFileSystemError("Cannot write a bundle entry (" + out.errorString().toStdString()
                                                     + ")",
                                                 entry.target);
                written += got;
                if (job.claim->lost(job.generation))
                    throw ProjectLoadSuperseded();
            }
        }
        job.report(0.15 + 0.65 * double(i + 1) / double(n));
    }
}
