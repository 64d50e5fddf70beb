/*
 * Hashes a file by refilling one buffer until a read returns nothing, then compares the byte count
 * and a fresh stamp with the caller's before giving out a digest.
 */
#include "file_hash.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

namespace FileHash {

namespace {

constexpr qint64 kPieceBytes = 1024 * 1024;

} // namespace

Stamp stampOf(const QFileInfo& info)
{
    return {info.size(), info.lastModified().toMSecsSinceEpoch(), info.metadataChangeTime().toMSecsSinceEpoch()};
}

Result md5Of(const QString& path, const Stamp& expected, const std::atomic_bool& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {{}, file.errorString(), false};
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed))
            return {{}, QStringLiteral("stopped"), false};
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0)
            return {{}, file.errorString(), false};
        if (got == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), got));
        total += got;
    }
    // The new stamp is taken by path, not from the open file, so another file renamed into its
    // place is noticed too. The count catches a read that ended early or ran past the expected
    // size.
    if (total != expected.size || stampOf(QFileInfo(path)) != expected)
        return {{}, QStringLiteral("changed while it was read"), true};
    return {hash.result().toHex(), {}, false};
}

} // namespace FileHash
