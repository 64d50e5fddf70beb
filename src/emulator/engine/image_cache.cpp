#include "emulator/engine/image_cache.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "common/log.h"
#include "common/peer_log.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/scene/texture_layout.h"
#include "platform/machine_memory.h"

namespace {

// What a worker hands back: the picture, or the reason there is none.
struct Decoded {
    QImage image;
    QString error;
};

// Runs on a worker thread: touches nothing but the file and its own reader.
// The reader pulls from the file only what the decoder needs, so a large
// file that is not a picture costs no more memory than its first bytes.
Decoded decodeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(EmulatorImageCache::kDecodeLimitMiB);
    QImage image;
    // read() gives the first frame of an animated picture, at its natural size.
    if (!reader.read(&image) || image.isNull()) {
        const QString reason = reader.errorString();
        return {{}, reason.isEmpty() ? QStringLiteral("not a picture") : reason};
    }
    return {std::move(image), {}};
}

// The shared cache's capacity for this machine, said once in the log.
std::int64_t sharedCapacity()
{
    const std::uint64_t physical = MachineMemory::physicalBytes();
    const QString preference =
        QSettings().value(QLatin1String(EmulatorImageCache::kCapacityPreferenceKey)).toString();
    const std::int64_t capacity = EmulatorImageCache::capacityFor(physical, preference);
    qCInfo(lcCanvas).noquote() << QStringLiteral("[Canvas] picture cache: %1 MiB (%2, %3 MiB of memory)")
                                      .arg(capacity >> 20)
                                      .arg(preference.isEmpty() ? QStringLiteral("an eighth of the memory")
                                                                : QStringLiteral("preference %1=%2")
                                                                      .arg(QLatin1String(EmulatorImageCache::kCapacityPreferenceKey),
                                                                           PeerLog::printable(preference, 20)))
                                      .arg(physical >> 20);
    return capacity;
}

std::optional<std::string> folderOf(const QString& projectFolder)
{
    return projectFolder.isEmpty() ? std::nullopt : std::optional<std::string>(projectFolder.toStdString());
}

std::optional<QString> toQString(const std::optional<std::string>& path)
{
    return path ? std::optional<QString>(QString::fromStdString(*path)) : std::nullopt;
}

} // namespace

EmulatorImageCache& EmulatorImageCache::instance()
{
    static EmulatorImageCache shared(sharedCapacity());
    return shared;
}

std::int64_t EmulatorImageCache::capacityFor(std::uint64_t physicalBytes, const QString& preference)
{
    constexpr std::int64_t kMiB = 1024 * 1024;
    const auto physical = std::int64_t(std::min<std::uint64_t>(physicalBytes, std::uint64_t(1) << 50));
    bool ok = false;
    const qint64 preferredMiB = preference.trimmed().toLongLong(&ok);
    if (ok) {
        const std::int64_t most = physical > 0 ? std::max(physical / 2, kCapacityBytes) : kMaxSharedCapacityBytes;
        return std::clamp<std::int64_t>(std::clamp<qint64>(preferredMiB, 0, std::int64_t(1) << 40) * kMiB,
                                        kMinPreferredCapacityMiB * kMiB, most);
    }
    return std::clamp<std::int64_t>(physical / kPhysicalMemoryShare, kCapacityBytes, kMaxSharedCapacityBytes);
}

EmulatorImageCache::EmulatorImageCache(std::int64_t capacityBytes, QThreadPool* decodePool)
    : _capacity(capacityBytes), _decodePool(decodePool ? decodePool : QThreadPool::globalInstance())
{
}

EmulatorImageCache::~EmulatorImageCache() = default;

QCoro::Task<std::optional<QImage>> EmulatorImageCache::imageForPath(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        co_return std::nullopt;
    const QDateTime modified = info.lastModified();

    const auto found = _entries.constFind(path);
    if (found != _entries.constEnd()) {
        if (found->entry.modified == modified) {
            QImage image = found->entry.image;
            _touch(path);
            co_return image;
        }
        _evict(path);
    }

    const std::weak_ptr<int> alive = _alive;
    QFuture<Decoded> decoding = QtConcurrent::run(_decodePool, &decodeFile, path);
    Decoded decoded = co_await decoding;
    if (decoded.image.isNull())
        throw EmulatorImageError(QStringLiteral("Cannot decode the picture %1: %2").arg(path, decoded.error).toStdString());
    // A cache that went away meanwhile stores nothing; the caller still gets
    // its picture.
    if (!alive.expired())
        _put(path, Entry{decoded.image, modified, decoded.image.width(), decoded.image.height()});
    co_return std::move(decoded.image);
}

std::optional<QImage> EmulatorImageCache::imageForPathSync(const QString& path)
{
    const auto found = _entries.constFind(path);
    if (found == _entries.constEnd())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || info.lastModified() != found->entry.modified)
        return std::nullopt;
    QImage image = found->entry.image;
    _touch(path);
    return image;
}

std::optional<QSize> EmulatorImageCache::sizeForPath(const QString& path) const
{
    const auto found = _entries.constFind(path);
    if (found == _entries.constEnd())
        return std::nullopt;
    return QSize(found->entry.width, found->entry.height);
}

QCoro::Task<> EmulatorImageCache::_preloadOne(QString path)
{
    // The lookup's task keeps its picture until the task is destroyed; this
    // one ends right after the lookup, so a preload of many large pictures
    // holds no more of them than the cache itself does.
    QCoro::Task<std::optional<QImage>> lookup = imageForPath(std::move(path));
    co_await std::move(lookup);
}

QCoro::Task<> EmulatorImageCache::preload(QStringList paths)
{
    paths.removeDuplicates();
    // Tasks start running when called, so every lookup has handed its file to
    // the worker pool before the first one is awaited.
    std::vector<QCoro::Task<>> lookups;
    lookups.reserve(std::size_t(paths.size()));
    for (const QString& path : std::as_const(paths))
        lookups.push_back(_preloadOne(path));

    std::exception_ptr firstFailure;
    for (auto& lookup : lookups) {
        try {
            co_await std::move(lookup);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

QStringList EmulatorImageCache::pathsOnPage(const Json& page, const QString& projectFolder)
{
    QStringList paths;
    const auto add = [&paths](const std::optional<QString>& path) {
        if (path)
            paths.push_back(*path);
    };

    if (const auto background = DocValues::memberText(page, "background_image"))
        add(toQString(TextureLayout::resolvePathText(*background, folderOf(projectFolder))));

    const Json* elements = DocValues::member(page, "elements");
    if (!elements || !elements->is_array())
        return paths;
    for (const Json& element : *elements) {
        const Json* states = DocValues::member(element, "states");
        if (!states || !states->is_object())
            continue;
        // Every state, not only the shown one: a state change on the page then
        // finds its picture already decoded.
        for (const auto& [key, state] : states->items()) {
            (void)key;
            if (!state.is_object())
                continue;
            // The same rules the picture and icon views resolve by, so the
            // paths preloaded here are the keys they look up.
            add(toQString(TextureLayout::resolvePath(DocValues::member(state, "image"), folderOf(projectFolder))));
            add(toQString(IconSymbol::imagePath(state, folderOf(projectFolder))));
        }
    }
    return paths;
}

void EmulatorImageCache::prefetch(QStringList paths)
{
    paths.removeDuplicates();
    const int generation = ++_prefetchGeneration;
    if (paths.isEmpty())
        return;
    if (!_prefetchPool) {
        _prefetchPool = std::make_unique<QThreadPool>();
        _prefetchPool->setMaxThreadCount(1);
        _prefetchPool->setThreadPriority(QThread::IdlePriority);
    }
    // Ends by itself: each step checks that no newer prefetch (or clear)
    // came, and that the cache is still there.
    auto run = _prefetch(std::move(paths), generation);
}

QCoro::Task<> EmulatorImageCache::_prefetch(QStringList paths, int generation)
{
    const std::weak_ptr<int> alive = _alive;
    const auto current = [this, &alive, generation] { return !alive.expired() && _prefetchGeneration == generation; };
    _prefetchRunning = true;
    std::int64_t stored = 0;
    for (const QString& path : std::as_const(paths)) {
        if (stored >= _capacity / 2)
            break;
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        const auto found = _entries.constFind(path);
        if (found != _entries.constEnd() && found->entry.modified == modified)
            continue;
        QFuture<Decoded> decoding = QtConcurrent::run(_prefetchPool.get(), &decodeFile, path);
        Decoded decoded = co_await decoding;
        if (!current())
            co_return;
        if (decoded.image.isNull())
            continue;
        // A lookup may have stored it meanwhile: that one stays.
        const auto again = _entries.constFind(path);
        if (again != _entries.constEnd() && again->entry.modified == modified)
            continue;
        Entry entry{std::move(decoded.image), modified, 0, 0};
        entry.width = entry.image.width();
        entry.height = entry.image.height();
        stored += _cost(entry);
        _put(path, std::move(entry));
    }
    _prefetchRunning = false;
}

void EmulatorImageCache::clear()
{
    // A prefetch for the old project stops at its next picture.
    ++_prefetchGeneration;
    _prefetchRunning = false;
    const QStringList paths = _entries.keys();
    for (const QString& path : paths)
        _evict(path);
}

QStringList EmulatorImageCache::storedPaths() const
{
    return QStringList(_order.begin(), _order.end());
}

std::int64_t EmulatorImageCache::_cost(const Entry& entry)
{
    return std::int64_t(entry.width) * std::int64_t(entry.height) * 4;
}

void EmulatorImageCache::_put(const QString& path, Entry entry)
{
    // Two lookups that both missed decode twice; the later result replaces
    // the earlier one so the byte total stays the sum of what is stored.
    _evict(path);
    const std::int64_t cost = _cost(entry);
    // A picture larger than the whole capacity empties the cache and is still
    // stored; the total then exceeds the capacity until the next store.
    while (_byteTotal + cost > _capacity && !_order.empty()) {
        const QString oldest = _order.front();
        _evict(oldest);
    }
    const auto at = _order.insert(_order.end(), path);
    _entries.insert(path, Slot{std::move(entry), at});
    _byteTotal += cost;
}

void EmulatorImageCache::_touch(const QString& path)
{
    const auto found = _entries.find(path);
    if (found == _entries.end())
        return;
    _order.splice(_order.end(), _order, found->order);
}

void EmulatorImageCache::_evict(const QString& path)
{
    const auto found = _entries.find(path);
    if (found == _entries.end())
        return;
    _byteTotal -= _cost(found->entry);
    _order.erase(found->order);
    // Drops the cache's share of the picture only; holders keep theirs.
    _entries.erase(found);
}
