#pragma once
// Line output on standard output and standard error, flushed at once so that a
// program reading the simulator through a pipe sees each line as it happens.

#include <cstdio>

#include <QByteArray>
#include <QString>

namespace Console {

inline void out(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

inline void err(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace Console
