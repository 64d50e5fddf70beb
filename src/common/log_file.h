#pragma once
// The debug output written to a file as well, so a panel's history survives
// a restart: $XDG_STATE_HOME/KRO-E/kro-e-player.log (~/.local/state/... when
// the variable is unset), rotated by size: past kMaxFileBytes the file
// becomes kro-e-player.log.1, the older ones move up by one and the oldest
// beyond kFiles goes, so the files never hold more than kFiles x
// kMaxFileBytes.
//
// Lines are handed to a writer thread of its own and never wait for the
// disk: while more than kMaxQueuedBytes wait to be written (a disk that
// stalls, a flood of lines), new lines are dropped and the next line written
// says how many were.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <QString>

class LogFile {
public:
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int kFiles = 5;
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    struct Limits {
        qint64 maxFileBytes = kMaxFileBytes;
        int files = kFiles;
        std::size_t maxQueuedBytes = kMaxQueuedBytes;
    };

    // Opens (appending) `path`, creating its folder; false when it cannot.
    LogFile(const QString& path, Limits limits);
    explicit LogFile(const QString& path) : LogFile(path, Limits{}) {}
    // Writes what is queued, then stops the writer.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return _open; }
    // Queues one line (a line feed is added).
    void append(const QString& line);
    // Waits until everything queued so far is written.
    void flush();

    // The file the player writes.
    static QString defaultPath();
    // The player's log file, fed by LogRing's message handler from now on;
    // false when the file cannot be opened (the player then runs without).
    static bool start(const QString& path = defaultPath());
    // The player's file, null before start().
    static LogFile* current();

private:
    void _run();
    void _write(const std::string& bytes);
    void _rotate();

    QString _path;
    Limits _limits;
    bool _open = false;
    std::FILE* _file = nullptr;
    qint64 _size = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _drained;
    std::string _queue;
    std::uint64_t _dropped = 0;
    std::uint64_t _queuedCount = 0;
    std::uint64_t _writtenCount = 0;
    bool _stopping = false;
    std::thread _writer;
};
