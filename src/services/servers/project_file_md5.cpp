/*
 * Hashes a file's content with MD5: the coroutine form turns away a missing path on the calling
 * thread and hands the rest to a pool thread, which runs the blocking form.
 */
#include "services/servers/project_file_md5.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

QCoro::Task<std::optional<QString>> ProjectFileMd5::hexOfPath(QString path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return std::nullopt;
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(&ProjectFileMd5::hexOfPathNow, path);
    co_return co_await hashing;
}

std::optional<QString> ProjectFileMd5::hexOfPathNow(const QString& path)
{
    QFile file(path);
    // A directory passes the existence test in hexOfPath() but is turned away here.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    // addData(QIODevice*) reads in chunks of its own.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}
