/*
 * Copies lines into an in-memory queue and lets one writer thread move them to disk, so append()
 * does no file work itself. The thread swaps the whole queue out under _mutex, writes it unlocked,
 * then raises _writtenCount, which flush() compares with _queuedCount. Once the thread runs, _file
 * and _size are its alone and need no lock; the destructor closes _file only after join(). start()
 * creates the process-wide instance and publishes it through g_current.
 */
#include "common/log_file.h"

#include <atomic>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::atomic<LogFile*> g_current{nullptr};
std::unique_ptr<LogFile> g_owned;

QString numbered(const QString& path, int n) { return n == 0 ? path : path + QLatin1Char('.') + QString::number(n); }

} // namespace

LogFile::LogFile(const QString& path, Limits limits) : _path(path), _limits(limits)
{
    if (_limits.files < 1)
        _limits.files = 1;
    QDir().mkpath(QFileInfo(path).absolutePath());
    _file = std::fopen(QFile::encodeName(path).constData(), "ab");
    _open = _file != nullptr;
    if (!_open)
        return;
    // The file is opened for appending, so what an earlier run left in it counts towards the size
    // limit.
    _size = QFileInfo(path).size();
    _writer = std::thread([this] { _run(); });
}

LogFile::~LogFile()
{
    if (g_current.load() == this)
        g_current.store(nullptr);
    if (!_open)
        return;
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _writer.join();
    std::fclose(_file);
}

void LogFile::append(const QString& line)
{
    if (!_open)
        return;
    const QByteArray bytes = line.toUtf8();
    {
        const std::lock_guard lock(_mutex);
        // The 1 is the line feed. A dropped line does not raise _queuedCount, so flush() never
        // waits for it.
        if (_queue.size() + std::size_t(bytes.size()) + 1 > _limits.maxQueuedBytes) {
            ++_dropped;
            return;
        }
        if (_dropped > 0) {
            _queue += "(" + std::to_string(_dropped) + " log lines dropped: the log file fell behind)\n";
            _dropped = 0;
        }
        _queue.append(bytes.constData(), std::size_t(bytes.size()));
        _queue += '\n';
        ++_queuedCount;
    }
    _wake.notify_one();
}

void LogFile::flush()
{
    if (!_open)
        return;
    std::unique_lock lock(_mutex);
    // Lines that other threads queue after this point do not prolong the wait.
    const std::uint64_t target = _queuedCount;
    _wake.notify_one();
    _drained.wait(lock, [&] { return _writtenCount >= target; });
}

void LogFile::_run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_queue.empty(); });
        if (_queue.empty() && _stopping)
            return;
        std::string batch;
        batch.swap(_queue);
        // Read under the same lock as the swap, so it covers this batch and nothing later. Read
        // after the write, it would include lines still queued and flush() would return too early.
        const std::uint64_t count = _queuedCount;
        lock.unlock();
        _write(batch);
        lock.lock();
        _writtenCount = count;
        _drained.notify_all();
    }
}

void LogFile::_write(const std::string& bytes)
{
    // Whole lines stay in one file: a line that would take the file past
    // its limit starts the next one.
    std::size_t at = 0;
    while (at < bytes.size() && _file) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        // With the default limit of 2097152 bytes, a 60-byte line at size 2097100 would reach
        // 2097160 and so rotates first. An empty file is not rotated: a line longer than the limit
        // goes into it whole.
        if (_size > 0 && _size + qint64(end - at) > _limits.maxFileBytes)
            _rotate();
        // When the file could not be reopened the bytes are discarded, but _run() still advances
        // _writtenCount, so flush() returns.
        if (!_file)
            return;
        _size += qint64(std::fwrite(bytes.data() + at, 1, end - at, _file));
        at = end;
    }
    if (_file)
        std::fflush(_file);
}

void LogFile::_rotate()
{
    std::fclose(_file);
    _file = nullptr;
    QFile::remove(numbered(_path, _limits.files - 1));
    // Goes from the oldest down because QFile::rename does not overwrite: with 5 files, .4 is
    // removed, then .3 becomes .4, and so on until the current file becomes .1. With 1 file, the
    // line above removes the current file and nothing is renamed.
    for (int n = _limits.files - 2; n >= 0; --n)
        QFile::rename(numbered(_path, n), numbered(_path, n + 1));
    _file = std::fopen(QFile::encodeName(_path).constData(), "ab");
    _size = 0;
}

QString LogFile::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory specification has relative paths ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/KRO-E/kro-e-player.log");
}

bool LogFile::start(const QString& path)
{
    if (g_current.load())
        return true;
    auto file = std::make_unique<LogFile>(path);
    if (!file->isOpen())
        return false;
    g_owned = std::move(file);
    g_current.store(g_owned.get());
    return true;
}

LogFile* LogFile::current() { return g_current.load(); }
