#pragma once
// The MD5 of a project file, computed on a worker thread so that a large
// file never holds up drawing. The file is read in chunks: the same result
// as hashing it whole, in bounded memory.

#include <optional>

#include <QCoroTask>
#include <QString>

class ProjectFileMd5 {
public:
    // 32 lower-case hexadecimal digits of the whole content; none when the
    // path is empty, no file exists there or it cannot be read.
    static QCoro::Task<std::optional<QString>> hexOfPath(QString path);

    // The same, on the calling thread.
    static std::optional<QString> hexOfPathNow(const QString& path);
};
