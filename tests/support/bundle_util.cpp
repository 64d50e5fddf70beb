/*
 * Builds the zip archives that tests use as project bundles, replacing whatever file was at the
 * target path. One way goes through libzip and controls each entry's name and compression; the
 * other runs the zip program on a folder. Both report a problem as a warning and return false, so
 * the caller has to check the result.
 */
#include "support/bundle_util.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <zip.h>

#include "support/test_util.h"

namespace BundleUtil {

bool writeWithLibzip(const QString& path, const QList<Entry>& entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        qWarning("zip_open failed: %d", error);
        return false;
    }
    for (const Entry& entry : entries) {
        // libzip keeps the buffer until zip_close, so hand it a copy it owns;
        // it never frees a buffer of length zero, so none is made for those.
        void* copy = nullptr;
        if (!entry.data.isEmpty()) {
            copy = std::malloc(std::size_t(entry.data.size()));
            std::memcpy(copy, entry.data.constData(), std::size_t(entry.data.size()));
        }
        // The last argument tells libzip to release the copy with free(), which is why it comes
        // from malloc.
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(entry.data.size()), copy ? 1 : 0);
        const QByteArray name = entry.name.toUtf8();
        // With the overwrite flag, a repeated name replaces the earlier entry, so the last one
        // wins.
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds; after a failure it must be
            // freed here.
            zip_source_free(source);
            qWarning("zip_file_add %s: %s", name.constData(), zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The file is written only now. A failed close leaves the archive open, so it still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        qWarning("zip_close: %s", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

bool writeWithZipTool(const QString& path, const QString& stageDir, const QStringList& extraZipOptions)
{
    // zip would add to an existing archive, and old entries would remain.
    QFile::remove(path);
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"), QStringLiteral("-D")};
    arguments += extraZipOptions;
    // The tool runs inside stageDir, so a relative target would end up there; "." makes entry
    // names relative to that folder.
    arguments << QDir(path).absolutePath() << QStringLiteral(".");
    const auto result = TestUtil::run(QStringLiteral("zip"), arguments, stageDir);
    if (result.exitCode != 0)
        qWarning("zip failed: %s", result.err.constData());
    return result.exitCode == 0;
}

QByteArray minimalProjectJson()
{
    return R"({"pages":[{"id":"main","elements":[]}]})";
}

} // namespace BundleUtil
