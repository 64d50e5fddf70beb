#pragma once
// The one store of decoded pictures of the open project: page backgrounds,
// element images, icon pictures and slider textures. Each picture file is
// decoded once and kept while the file is unchanged on disk; all decoded
// pictures together are bounded by their pixel cost, and the least recently
// used ones go first.
//
// Pictures are handed out as QImage values. QImage is implicitly shared, so
// the cache and every view that draws a picture hold shares of the same
// pixels: evicting or clearing drops the cache's share only, and a picture a
// view still holds stays valid until the view lets it go.
//
// Everything here runs on the GUI thread. Only the reading and decoding of a
// file runs on a worker thread (QtConcurrent, on the cache's decode pool);
// its result is stored back on the GUI thread when the asynchronous lookup
// resumes.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "common/doc_values.h"

// A picture file that exists but cannot be read or decoded. what() names the
// file and the decoder's reason.
class EmulatorImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QThreadPool;

class EmulatorImageCache {
public:
    // 48 MiB of decoded pixels, counted as width x height x 4 bytes: the
    // capacity of a cache made without one, and the least the shared cache
    // gets.
    static constexpr std::int64_t kCapacityBytes = 0x3000000;
    // The shared cache's capacity is this share of the machine's physical
    // memory (an eighth), between kCapacityBytes and kMaxSharedCapacityBytes.
    static constexpr int kPhysicalMemoryShare = 8;
    static constexpr std::int64_t kMaxSharedCapacityBytes = std::int64_t(1) << 30;
    // The preference that chooses it instead, in whole MiB: at least
    // kMinPreferredCapacityMiB, at most half the physical memory (or
    // kMaxSharedCapacityBytes where the machine does not say).
    static constexpr const char* kCapacityPreferenceKey = "picture_cache_mib";
    static constexpr int kMinPreferredCapacityMiB = 16;

    // The largest decode the reader may allocate, in MiB. A picture whose
    // header claims more (a hostile or broken file saying 100000 x 100000)
    // fails before any pixel memory is taken. 128 MiB still admits pictures
    // of about 5,800 x 5,800, well beyond any panel's design size.
    static constexpr int kDecodeLimitMiB = 128;

    // The shared cache, created on first use and kept until the process ends,
    // with the capacity sharedCapacity() gives for this machine and the
    // preferences store.
    static EmulatorImageCache& instance();

    // The shared cache's capacity on a machine with `physicalBytes` of memory
    // (0: unknown) and the preference text `preference` (empty: not set; a
    // text that is no whole number is ignored).
    static std::int64_t capacityFor(std::uint64_t physicalBytes, const QString& preference);

    // A cache of its own with the given capacity; the player uses instance(),
    // tests use small capacities. Files are decoded on `decodePool`, which
    // must outlive every lookup that misses; without one, on Qt's global
    // pool. A pool of its own lets the caller bound or hold back decoding.
    explicit EmulatorImageCache(std::int64_t capacityBytes = kCapacityBytes, QThreadPool* decodePool = nullptr);
    ~EmulatorImageCache();
    EmulatorImageCache(const EmulatorImageCache&) = delete;
    EmulatorImageCache& operator=(const EmulatorImageCache&) = delete;

    // The picture at `path` (the text exactly as given; no normalisation).
    // Completes with nothing when no file is there (a folder is not a file).
    // A stored entry whose file still has the same modification time answers
    // at once; otherwise the file is decoded on a worker thread (first frame,
    // natural size) and stored. Throws EmulatorImageError when the file cannot
    // be read or decoded; nothing is stored then.
    QCoro::Task<std::optional<QImage>> imageForPath(QString path);

    // The stored picture when the file exists and its modification time is
    // the one the entry was decoded from; nothing otherwise. Never decodes
    // and never evicts, so a view can show a cached picture in its first frame.
    std::optional<QImage> imageForPathSync(const QString& path);

    // The stored entry's size, even when the entry is stale; nothing when
    // there is no entry. Touches neither the entry nor the file.
    std::optional<QSize> sizeForPath(const QString& path) const;

    // Looks up every distinct path at once (decoding in parallel) and
    // completes when all have completed. When any of them failed, throws the
    // first failure after all have finished; the others are stored anyway.
    QCoro::Task<> preload(QStringList paths);

    // The picture files a page draws, in drawing order: its background image,
    // then for every top-level element map and every state map of it (all
    // states, not only the shown one) the state's image and its icon picture.
    // Only existing files are named; a path may occur more than once.
    // Children of elements and pages inside scrolling viewports are not visited.
    static QStringList pathsOnPage(const Json& page, const QString& projectFolder);

    // Decodes `paths` ahead, for pages the user may show next: one picture at
    // a time on a worker of idle priority, so a page being shown and the
    // event loop come first. A later call replaces one still under way (it
    // stops before its next picture); clear() stops it too. Pictures already
    // stored and unchanged are skipped. It stops once the pictures it stored
    // reach half the capacity, so the pictures of the page on screen (looked
    // up just before) stay. Failures are skipped: the page switch that needs
    // the picture reports them.
    void prefetch(QStringList paths);
    // Whether a prefetch is under way.
    bool prefetching() const { return _prefetchRunning; }

    // Evicts every entry; the byte total goes back to 0.
    void clear();

    // Introspection for diagnostics and tests.
    std::int64_t capacity() const { return _capacity; }
    std::int64_t byteTotal() const { return _byteTotal; }
    // The stored paths, least recently used first.
    QStringList storedPaths() const;

private:
    struct Entry {
        QImage image;
        QDateTime modified;
        int width = 0;
        int height = 0;
    };
    struct Slot {
        Entry entry;
        std::list<QString>::iterator order;
    };

    static std::int64_t _cost(const Entry& entry);
    QCoro::Task<> _preloadOne(QString path);
    QCoro::Task<> _prefetch(QStringList paths, int generation);
    void _put(const QString& path, Entry entry);
    void _touch(const QString& path);
    void _evict(const QString& path);

    std::int64_t _capacity;
    QThreadPool* _decodePool;
    std::int64_t _byteTotal = 0;
    QHash<QString, Slot> _entries;
    // Least recently used first; holds exactly the keys of _entries, each once.
    std::list<QString> _order;
    // One worker of idle priority for prefetches, made with the first one.
    std::unique_ptr<QThreadPool> _prefetchPool;
    int _prefetchGeneration = 0;
    bool _prefetchRunning = false;
    // Lookups that resume after the cache is gone find this expired.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
