// The picture cache against real picture files in a temporary folder: hits,
// misses and staleness by modification time, the least-recently-used bound,
// pictures that outlive their entry, parallel preloads and broken files.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "emulator/engine/image_cache.h"
#include "support/task_util.h"
#include "support/test_util.h"

// Exercises EmulatorImageCache with image files written into a temporary folder, and judges it by
// what it returns and by what storedPaths and byteTotal report afterwards. QtTest calls init
// before each test function and each data row, so _dir is always a fresh folder and no file
// carries over. Tests that care about timing hand the cache the pool of a DecodeGate, look at the
// unfinished task, open the gate and then await the result. Expected totals are width times height
// times 4 bytes. The path collection and the capacity rule are static functions and are tested
// without a cache object.
class ImageCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void lookupDecodesOnceAndAnswersSynchronouslyAfterwards();
    void changedModificationTimeMakesTheEntryStale();
    void leastRecentlyUsedGoesFirst();
    void pictureLargerThanCapacityIsStoredAlone();
    void lookupsThatBothMissStoreOneEntry();
    // QtTest pairs the two slots by name: it runs the _data slot once to build a table, then the
    // slot without the suffix once for each row.
    void badFiles_data();
    void badFiles();
    void preloadStoresEveryDistinctPath();
    void preloadFailsAfterTheOthersAreStored();
    void pathsOnPageNamesEveryStatePicture();
    void sharedCapacityFollowsTheMachine_data();
    void sharedCapacityFollowsTheMachine();
    void prefetchFillsHalfTheCapacityAtMost();
    void aNewerPrefetchOrAClearStopsAnOlderOne();

private:
    QString picture(const QString& name, QSize size, QColor colour, const char* format = "PNG");

    // Held by pointer so that init can swap in a new folder; destroying the old QTemporaryDir
    // deletes its files.
    std::unique_ptr<QTemporaryDir> _dir;
};

#ifndef Q_MOC_RUN

namespace {

using Lookup = QCoro::Task<std::optional<QImage>>;

// Three 32 x 32 pictures fit, the fourth evicts.
constexpr std::int64_t kSmallCost = 32 * 32 * 4;

// Holds a cache's decoding back until the test opens it: the pool's only
// thread waits for the gate, so every decode handed to the pool queues behind
// it. A lookup that has not finished while the gate is closed has certainly
// not waited for its decode.
class DecodeGate {
public:
    DecodeGate()
    {
        // The limit has to be set before the first start, or a second thread could run decodes
        // past the blocked one.
        _pool.setMaxThreadCount(1);
        // The semaphore begins with no permits, so this task occupies the single thread until
        // open() releases one.
        _pool.start([this] { _opened.acquire(); });
    }
    // A test that fails with the gate closed must not leave the pool waiting.
    ~DecodeGate()
    {
        open();
        // Waiting has to follow open(), since the blocked task would otherwise never end. It also
        // keeps the semaphore alive for as long as the task, which holds a bare this pointer, can
        // still touch it.
        _pool.waitForDone();
    }
    // The queued task points at this very object, so a copy would have a gate that its task does
    // not wait for.
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;

    QThreadPool* pool() { return &_pool; }
    // May be called repeatedly: a test opens the gate itself and the destructor calls this again.
    // One permit is enough because a single task acquires one.
    void open()
    {
        if (!_open) {
            _open = true;
            _opened.release();
        }
    }

private:
    // Declared before the pool and therefore destroyed after it, so the semaphore outlasts the
    // thread that waits on it.
    QSemaphore _opened;
    QThreadPool _pool;
    bool _open = false;
};

// Sets a file's modification time outright instead of waiting for the clock to move. The checks in
// here return from this helper alone; QtTest still records the failure, but the calling test
// carries on.
void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // setFileTime needs an open file, and ReadWrite opens it without truncating, so the picture
    // inside stays as it was.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QDateTime modifiedOf(const QString& path)
{
    // A new QFileInfo on each call reads the time from the disk; one kept from earlier could
    // answer with its cached value.
    return QFileInfo(path).lastModified();
}

// Computes the CRC-32 that PNG chunks carry, bit by bit in the reflected form: the register starts
// with all bits set and is inverted at the end.
std::uint32_t crc32Of(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // The cast stops a negative char from being sign-extended, which would flip the upper 24
        // bits of the register as well.
        crc ^= std::uint8_t(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in exactly when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes, highest first, as PNG stores its numbers; the array has to reach
// at least to at + 4. For 100000, which is 0x000186A0, the shifts 24, 16, 8 and 0 write 00 01 86
// A0.
void putBigEndian(QByteArray& bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// A well-formed PNG whose header claims `width` x `height` pixels (with a
// correct checksum, so only the size can stop the decoder).
QByteArray pngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A real 1 x 1 picture supplies all chunks in valid form, so that just the header has to be
    // altered afterwards.
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
    // Signature (8), chunk length (4), "IHDR" (4), then width and height.
    putBigEndian(bytes, 16, width);
    putBigEndian(bytes, 20, height);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and
    // follows them at 12 + 17 = 29. It has to be computed after both sizes are written, or it
    // would belong to the old header.
    putBigEndian(bytes, 29, crc32Of(bytes.mid(12, 17)));
    return bytes;
}

// Encodes into memory, unlike picture(), so that the table rows can cut the bytes short or store
// them under a misleading name.
QByteArray encoded(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    // Each channel wraps at 256 to stay a valid colour value: x = 39 gives a red of 273 % 256 =
    // 17.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

void ImageCacheTest::init()
{
    // Assigning the new folder destroys the one from the previous run, and its files with it.
    _dir = std::make_unique<QTemporaryDir>();
    // A failed check in init makes QtTest skip the test function, so no test runs without a usable
    // folder.
    QVERIFY(_dir->isValid());
}

// Writes a picture of one colour and returns its full path, which is also the key the tests use in
// the cache. A second call with the same name overwrites the file, which the staleness test relies
// on.
QString ImageCacheTest::picture(const QString& name, QSize size, QColor colour, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size and a format has uninitialised pixels, so the fill is what makes
    // the content predictable.
    image.fill(colour);
    const QString path = _dir->filePath(name);
    // The name may contain folders, as in "images/a.png", and save does not create them.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, format))
        qFatal("cannot write the picture %s", qPrintable(path));
    return path;
}

void ImageCacheTest::lookupDecodesOnceAndAnswersSynchronouslyAfterwards()
{
    // Declared before the cache so that the gate and its pool are destroyed after it, also when a
    // check returns early.
    DecodeGate gate;
    EmulatorImageCache cache(EmulatorImageCache::kCapacityBytes, gate.pool());
    const QString path = picture("images/a.png", {20, 10}, Qt::red);

    // The synchronous lookup never decodes: it stores nothing either.
    QVERIFY(!cache.imageForPathSync(path));
    QVERIFY(!cache.sizeForPath(path));
    QVERIFY(cache.storedPaths().isEmpty());

    // A miss waits for the worker; the GUI thread is not blocked by the decode.
    Lookup miss = cache.imageForPath(path);
    // With the gate closed no decode can have run, so a task that were ready here would have
    // answered without the picture.
    QVERIFY(!miss.isReady());
    QVERIFY(!cache.sizeForPath(path));
    gate.open();
    const std::optional<QImage> decoded = TaskUtil::await(std::move(miss));
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), QSize(20, 10));
    QCOMPARE(decoded->pixelColor(3, 3), QColor(Qt::red));
    QCOMPARE(cache.sizeForPath(path), QSize(20, 10));
    // 20 x 10 pixels at 4 bytes each make 800 bytes; the size of the compressed file plays no
    // part.
    QCOMPARE(cache.byteTotal(), 20 * 10 * 4);

    // A hit answers without waiting, with the very same pixels.
    Lookup hit = cache.imageForPath(path);
    QVERIFY(hit.isReady());
    const std::optional<QImage> again = TaskUtil::await(std::move(hit));
    // QImage shares its buffer between copies and constBits does not detach, so equal pointers
    // prove that the hit returned the stored picture and not a second decode.
    QVERIFY(again && again->constBits() == decoded->constBits());

    const std::optional<QImage> sync = cache.imageForPathSync(path);
    QVERIFY(sync && sync->constBits() == decoded->constBits());
    QCOMPARE(cache.storedPaths(), QStringList{path});

    // The path is the key exactly as given: another spelling is another entry.
    const QString otherSpelling = _dir->path() + "/images/./a.png";
    QVERIFY(!cache.imageForPathSync(otherSpelling));
}

void ImageCacheTest::changedModificationTimeMakesTheEntryStale()
{
    EmulatorImageCache cache;
    const QString path = picture("bg.png", {8, 8}, Qt::red);
    QVERIFY(TaskUtil::await(cache.imageForPath(path)));
    const QDateTime first = modifiedOf(path);

    // A project upload replaces the file with a different picture.
    picture("bg.png", {16, 8}, Qt::blue);
    // Two writes in quick succession can end up with the same timestamp on a coarse clock. Moving
    // the time ten seconds ahead makes the difference certain.
    setModified(path, first.addSecs(10));

    QVERIFY(!cache.imageForPathSync(path));
    // The stale entry still answers for its size, and stays stored until the
    // next asynchronous lookup replaces it.
    QCOMPARE(cache.sizeForPath(path), QSize(8, 8));
    // Still the 256 bytes of the old picture: the refused synchronous lookup neither removed the
    // entry nor loaded the new file.
    QCOMPARE(cache.byteTotal(), 8 * 8 * 4);

    const std::optional<QImage> fresh = TaskUtil::await(cache.imageForPath(path));
    QVERIFY(fresh);
    QCOMPARE(fresh->size(), QSize(16, 8));
    QCOMPARE(fresh->pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(cache.sizeForPath(path), QSize(16, 8));
    // 512 bytes and not 256 + 512 = 768, so the new picture took the place of the old one in the
    // total.
    QCOMPARE(cache.byteTotal(), 16 * 8 * 4);
    QVERIFY(cache.imageForPathSync(path));

    // An older time is a change too: equality is what counts, not order.
    setModified(path, first.addSecs(-3600));
    QVERIFY(!cache.imageForPathSync(path));
}

void ImageCacheTest::leastRecentlyUsedGoesFirst()
{
    // The capacity is 3 x 4096 = 12288 bytes, exactly three pictures, so reaching the limit is
    // still allowed and a fourth picture exceeds it.
    EmulatorImageCache cache(3 * kSmallCost);
    const QString a = picture("a.png", {32, 32}, Qt::red);
    const QString b = picture("b.png", {32, 32}, Qt::green);
    const QString c = picture("c.png", {32, 32}, Qt::blue);
    const QString d = picture("d.png", {32, 32}, Qt::yellow);
    const QString e = picture("e.png", {32, 32}, Qt::cyan);

    QVERIFY(TaskUtil::await(cache.imageForPath(a)));
    // This copy is kept past the eviction of b further down, to show that its pixels do not depend
    // on the cache.
    const std::optional<QImage> heldB = TaskUtil::await(cache.imageForPath(b));
    QVERIFY(TaskUtil::await(cache.imageForPath(c)));
    // storedPaths lists the entry next in line for eviction first and the most recently used one
    // last.
    QCOMPARE(cache.storedPaths(), (QStringList{a, b, c}));
    QCOMPARE(cache.byteTotal(), 3 * kSmallCost);

    // An asynchronous hit touches a, so b is now the oldest.
    QVERIFY(TaskUtil::await(cache.imageForPath(a)));
    QVERIFY(TaskUtil::await(cache.imageForPath(d)));
    // The hit on a turned the order a, b, c into b, c, a; storing d then pushed out b from the
    // front.
    QCOMPARE(cache.storedPaths(), (QStringList{c, a, d}));
    QVERIFY(!cache.sizeForPath(b));

    // A synchronous hit touches as well.
    QVERIFY(cache.imageForPathSync(c));
    QVERIFY(TaskUtil::await(cache.imageForPath(e)));
    // The synchronous hit turned c, a, d into a, d, c, so e evicts a. Without the touch c would
    // have gone instead.
    QCOMPARE(cache.storedPaths(), (QStringList{d, c, e}));
    QCOMPARE(cache.byteTotal(), 3 * kSmallCost);

    // The evicted picture is still whole in the hands of whoever holds it.
    QVERIFY(heldB && !heldB->isNull());
    QCOMPARE(heldB->pixelColor(31, 31), QColor(Qt::green));

    cache.clear();
    QVERIFY(cache.storedPaths().isEmpty());
    QCOMPARE(cache.byteTotal(), 0);
    // The file is unchanged on disk, so the miss comes from the emptied store and not from a stale
    // time.
    QVERIFY(!cache.imageForPathSync(c));
}

void ImageCacheTest::pictureLargerThanCapacityIsStoredAlone()
{
    EmulatorImageCache cache(3 * kSmallCost);
    const QString a = picture("a.png", {32, 32}, Qt::red);
    const QString b = picture("b.png", {32, 32}, Qt::green);
    const QString big = picture("big.png", {64, 64}, Qt::blue);

    QVERIFY(TaskUtil::await(cache.imageForPath(a)));
    QVERIFY(TaskUtil::await(cache.imageForPath(b)));
    QVERIFY(TaskUtil::await(cache.imageForPath(big)));
    // The large picture costs 16384 bytes against a capacity of 12288. No eviction can make it
    // fit, so both others go and it stays over the limit.
    QCOMPARE(cache.storedPaths(), QStringList{big});
    QCOMPARE(cache.byteTotal(), 64 * 64 * 4);
    QVERIFY(cache.byteTotal() > cache.capacity());
    QVERIFY(cache.imageForPathSync(big));

    // The next store brings the total back under the capacity.
    QVERIFY(TaskUtil::await(cache.imageForPath(a)));
    // Together they would need 16384 + 4096 = 20480 bytes, so the large picture is evicted
    // although it was the most recent entry.
    QCOMPARE(cache.storedPaths(), QStringList{a});
    QCOMPARE(cache.byteTotal(), kSmallCost);
}

void ImageCacheTest::lookupsThatBothMissStoreOneEntry()
{
    EmulatorImageCache cache;
    const QString path = picture("a.png", {32, 32}, Qt::red);
    // Both lookups are started before either is awaited. If the later result were added to the
    // earlier one, the total would read 8192 bytes instead of 4096.
    Lookup first = cache.imageForPath(path);
    Lookup second = cache.imageForPath(path);
    QVERIFY(TaskUtil::await(std::move(first)));
    QVERIFY(TaskUtil::await(std::move(second)));
    QCOMPARE(cache.storedPaths(), QStringList{path});
    QCOMPARE(cache.byteTotal(), kSmallCost);
}

// NoPicture is an empty result without an exception, Failure is a thrown EmulatorImageError, and
// Picture is a decoded image.
enum class Outcome { NoPicture, Failure, Picture };
// Registers the enum as a metatype, which addColumn and QFETCH use to carry it through the table.
Q_DECLARE_METATYPE(Outcome)

void ImageCacheTest::badFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QSize>("size");

    const QByteArray png = encoded({40, 30}, "PNG");
    const QByteArray jpeg = encoded({40, 30}, "JPEG");
    // An empty name tells badFiles to create nothing and to look up a path that does not exist.
    QTest::newRow("missing file") << QString() << QByteArray() << Outcome::NoPicture << QSize();
    QTest::newRow("folder") << QStringLiteral("folder.png") << QByteArray() << Outcome::NoPicture << QSize();
    // An empty file exists, so it counts as a failure, unlike a missing file, which gives an empty
    // result.
    QTest::newRow("zero bytes") << QStringLiteral("empty.png") << QByteArray("") << Outcome::Failure << QSize();
    QTest::newRow("text") << QStringLiteral("notes.png") << QByteArray("just some words\n") << Outcome::Failure << QSize();
    QTest::newRow("truncated PNG") << QStringLiteral("cut.png") << png.left(png.size() / 2) << Outcome::Failure << QSize();
    // 33 bytes are the 8 byte signature and the complete header chunk of 4 + 4 + 13 + 4 bytes: the
    // size is known but no pixel data follows.
    QTest::newRow("PNG header only") << QStringLiteral("head.png") << png.left(33) << Outcome::Failure << QSize();
    // libjpeg fills the missing rows of a cut-off JPEG and reports a warning
    // only, so what is there is still drawn.
    const QByteArray photo = encoded({400, 300}, "JPEG");
    QTest::newRow("truncated JPEG") << QStringLiteral("cut.jpg") << photo.left(photo.size() * 3 / 4) << Outcome::Picture
                                    << QSize(400, 300);
    QTest::newRow("JPEG header only") << QStringLiteral("head.jpg") << jpeg.left(20) << Outcome::Failure << QSize();
    // At 4 bytes a pixel the claimed size would need 40,000,000,000 bytes.
    QTest::newRow("PNG claiming 100000 x 100000") << QStringLiteral("huge.png") << pngClaiming(100000, 100000)
                                                  << Outcome::Failure << QSize();
    // The smaller claim still amounts to 6000 x 6000 x 4 = 144,000,000 bytes, while the file
    // carries the data of a single pixel.
    QTest::newRow("PNG claiming 6000 x 6000") << QStringLiteral("large.png") << pngClaiming(6000, 6000)
                                              << Outcome::Failure << QSize();
    // The content decides the format, not the name.
    QTest::newRow("PNG named .jpg") << QStringLiteral("named.jpg") << png << Outcome::Picture << QSize(40, 30);
    QTest::newRow("JPEG") << QStringLiteral("photo.jpg") << jpeg << Outcome::Picture << QSize(40, 30);
}

void ImageCacheTest::badFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(Outcome, outcome);
    QFETCH(QSize, size);

    QString path = _dir->filePath(name.isEmpty() ? QStringLiteral("nothing.png") : name);
    // Creates a folder at the path of the picture itself, so the path exists but is not a file.
    if (name == "folder.png")
        QVERIFY(QDir().mkpath(path));
    else if (!name.isEmpty())
        TestUtil::writeFile(path, content);

    EmulatorImageCache cache;
    std::optional<QImage> image;
    // The flag and the optional together tell the three outcomes apart; with neither set, the
    // lookup ended normally without a picture. An exception of another type is not caught and
    // fails the test.
    bool failed = false;
    try {
        image = TaskUtil::await(cache.imageForPath(path));
    } catch (const EmulatorImageError& error) {
        failed = true;
        QVERIFY(QString::fromStdString(error.what()).contains(path));
    }
    QCOMPARE(failed, outcome == Outcome::Failure);
    QCOMPARE(image.has_value(), outcome == Outcome::Picture);
    if (outcome == Outcome::Picture) {
        QCOMPARE(image->size(), size);
        QCOMPARE(cache.storedPaths(), QStringList{path});
    } else {
        // Neither a missing nor a broken file leaves an entry behind, so nothing is counted for
        // them.
        QVERIFY(cache.storedPaths().isEmpty());
        QCOMPARE(cache.byteTotal(), 0);
        QVERIFY(!cache.imageForPathSync(path));
    }
}

void ImageCacheTest::preloadStoresEveryDistinctPath()
{
    DecodeGate gate;
    EmulatorImageCache cache(EmulatorImageCache::kCapacityBytes, gate.pool());
    QStringList paths;
    // Hues 0, 30 and so on up to 330 give twelve different colours, so a picture stored under the
    // wrong path is noticed below.
    for (int i = 0; i < 12; ++i)
        paths << picture(QStringLiteral("p%1.png").arg(i), {24, 16}, QColor::fromHsv(i * 30, 255, 255));
    QStringList request = paths;
    // Of these 15 paths, two are repeats and one has no file. The missing file must not make the
    // preload throw, as a broken one does.
    request << paths.first() << paths.last() << _dir->filePath("missing.png");

    QCoro::Task<> preload = cache.preload(request);
    QVERIFY(!preload.isReady());
    QVERIFY(cache.storedPaths().isEmpty());
    gate.open();
    TaskUtil::await(std::move(preload));

    // Twelve pictures of 1536 bytes make 18432; counting the two repeats again would give 21504.
    QCOMPARE(cache.byteTotal(), 12 * 24 * 16 * 4);
    QStringList stored = cache.storedPaths();
    // Both lists are sorted because the test does not fix the order in which the preload stores
    // its pictures.
    stored.sort();
    QStringList expected = paths;
    expected.sort();
    QCOMPARE(stored, expected);
    for (int i = 0; i < paths.size(); ++i) {
        const std::optional<QImage> image = cache.imageForPathSync(paths[i]);
        QVERIFY(image);
        QCOMPARE(image->pixel(5, 5), QColor::fromHsv(i * 30, 255, 255).rgb());
    }
}

void ImageCacheTest::preloadFailsAfterTheOthersAreStored()
{
    EmulatorImageCache cache;
    const QString broken = _dir->filePath("broken.png");
    TestUtil::writeFile(broken, "not a picture");
    const QString a = picture("a.png", {10, 10}, Qt::red);
    const QString b = picture("b.png", {10, 10}, Qt::green);

    // The broken file stands first in the list, so the two good pictures are stored only if the
    // preload carries on after a failure and throws at the end.
    QVERIFY_THROWS_EXCEPTION(EmulatorImageError, TaskUtil::await(cache.preload({broken, a, b})));
    QVERIFY(cache.imageForPathSync(a));
    QVERIFY(cache.imageForPathSync(b));
    QCOMPARE(cache.byteTotal(), 2 * 10 * 10 * 4);
}

void ImageCacheTest::pathsOnPageNamesEveryStatePicture()
{
    const QString folder = _dir->path();
    const QString bg = picture("images/bg.png", {4, 4}, Qt::black);
    picture("images/a.png", {4, 4}, Qt::red);
    picture("images/b.png", {4, 4}, Qt::green);
    picture("icons/home.png", {4, 4}, Qt::blue);
    // A second folder outside the project shows that an absolute path is taken as it stands and
    // not joined to the project folder.
    QTemporaryDir elsewhere;
    const QString absolute = elsewhere.filePath("abs.png");
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(absolute));

    // Entries that are not objects sit among the valid ones and must be skipped. The page also
    // holds an icon with blanks around it, a path with a backslash, an icon that names no file,
    // and a name with a NUL byte whose explicit length of 17 keeps the part behind the NUL.
    Json page = {
        {"background_image", "images/bg.png"},
        {"elements",
         Json::array({
             "not an element",
             {{"states",
               {{"0", {{"image", "images/a.png"}, {"icon", "  icons/home.png "}}},
                {"1", {{"image", "images\\b.png"}, {"icon", "e8b6"}}},
                {"2", "not a state"},
                {"3", {{"image", absolute.toStdString()}}}}},
              {"children", Json::array({{{"states", {{"0", {{"image", "images/bg.png"}}}}}}})}},
             {{"states",
               {{"0", {{"image", "images/missing.png"}, {"icon", "icons/home.png"}}},
                // A NUL byte would cut the name to an existing file.
                {"1", {{"image", std::string("images/a.png\0.txt", 17)}}}}}},
             {{"states", "not a map"}},
         })},
    };
    // Within a state the image comes before the icon. Repeats are kept, as the second home.png
    // shows, so bg.png appearing once means that the child element, which names it too, is not
    // walked.
    QCOMPARE(EmulatorImageCache::pathsOnPage(page, folder),
             (QStringList{folder + "/images/bg.png", folder + "/images/a.png", folder + "/icons/home.png",
                          folder + "/images/b.png", absolute, folder + "/icons/home.png"}));
    for (const QString& path : EmulatorImageCache::pathsOnPage(page, folder))
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));

    // A background that is missing is skipped; a page without elements has
    // only its background.
    DocValues::setMember(page, "background_image", "images/none.png");
    QCOMPARE(EmulatorImageCache::pathsOnPage(page, folder).first(), folder + "/images/a.png");
    const Json bare = {{"background_image", bg.toStdString()}, {"elements", "none"}};
    QCOMPARE(EmulatorImageCache::pathsOnPage(bare, folder), QStringList{bg});
    QVERIFY(EmulatorImageCache::pathsOnPage(Json::array(), folder).isEmpty());
}

void ImageCacheTest::sharedCapacityFollowsTheMachine_data()
{
    constexpr std::int64_t MiB = 1024 * 1024;
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<QString>("preference");
    QTest::addColumn<qint64>("capacity");
    // A physical size of 0 stands for unknown and gives the same 48 MiB that small machines get.
    QTest::newRow("unknown machine") << qint64(0) << "" << qint64(48 * MiB);
    // An eighth would be 32 MiB, so the lower bound of 48 MiB takes over.
    QTest::newRow("small machine keeps 48 MiB") << qint64(256 * MiB) << "" << qint64(48 * MiB);
    QTest::newRow("2 GiB: an eighth") << qint64(2048 * MiB) << "" << qint64(256 * MiB);
    QTest::newRow("4 GiB: an eighth") << qint64(4096 * MiB) << "" << qint64(512 * MiB);
    // An eighth would be 2048 MiB, which the upper bound cuts to 1024 MiB.
    QTest::newRow("16 GiB: at most 1 GiB") << qint64(16384 * MiB) << "" << qint64(1024 * MiB);
    // A preference counts in MiB and replaces the eighth, which would be 512 here; it may also go
    // below 48.
    QTest::newRow("preference") << qint64(4096 * MiB) << "100" << qint64(100 * MiB);
    QTest::newRow("preference with blanks") << qint64(4096 * MiB) << " 200 " << qint64(200 * MiB);
    QTest::newRow("preference above half the memory") << qint64(4096 * MiB) << "3000" << qint64(2048 * MiB);
    QTest::newRow("preference below 16 MiB") << qint64(4096 * MiB) << "4" << qint64(16 * MiB);
    QTest::newRow("negative preference") << qint64(4096 * MiB) << "-5" << qint64(16 * MiB);
    // Multiplied by 1024 * 1024 this number no longer fits 64 bits, yet the result has to be the
    // usual cap at half the memory.
    QTest::newRow("huge preference") << qint64(4096 * MiB) << "99999999999999999" << qint64(2048 * MiB);
    QTest::newRow("preference that is no number") << qint64(4096 * MiB) << "lots" << qint64(512 * MiB);
    // With no memory size to halve, the preference is capped at 1024 MiB.
    QTest::newRow("preference, unknown machine") << qint64(0) << "2000" << qint64(1024 * MiB);
    // Half of 64 MiB would be 32, but the cap on a preference does not drop below 48 MiB.
    QTest::newRow("preference, tiny machine") << qint64(64 * MiB) << "100" << qint64(48 * MiB);
}

void ImageCacheTest::sharedCapacityFollowsTheMachine()
{
    QFETCH(qint64, physical);
    QFETCH(QString, preference);
    QFETCH(qint64, capacity);
    QCOMPARE(EmulatorImageCache::capacityFor(std::uint64_t(physical), preference), capacity);
}

void ImageCacheTest::prefetchFillsHalfTheCapacityAtMost()
{
    // Room for four pictures: the two of the page on screen, and two more.
    EmulatorImageCache cache(4 * kSmallCost);
    const QString shownA = picture("shown_a.png", {32, 32}, Qt::red);
    const QString shownB = picture("shown_b.png", {32, 32}, Qt::green);
    // Two pictures of 4096 bytes fill half of the 16384 byte capacity before the prefetch begins.
    TaskUtil::await(cache.preload({shownA, shownB}));

    QFile broken(_dir->filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
    // Closing flushes the text to disk, so that the prefetch meets a broken file and not an empty
    // one.
    broken.close();
    // The order matters: the paths to be passed over come first, so next_1 and next_2 are stored
    // only if the prefetch goes on after each of them.
    const QStringList next = {shownA, _dir->filePath("missing.png"), broken.fileName(),
                              picture("next_1.png", {32, 32}, Qt::blue), picture("next_2.png", {32, 32}, Qt::cyan),
                              picture("next_3.png", {32, 32}, Qt::magenta), picture("next_4.png", {32, 32}, Qt::yellow)};
    cache.prefetch(next);
    QVERIFY(cache.prefetching());
    // prefetch returns no task to await, so this runs the event loop until the flag drops or the
    // time limit is reached.
    QTRY_VERIFY(!cache.prefetching());
    // Stored, missing and broken files are passed over; it stops at half the
    // capacity, and the page on screen keeps its pictures.
    QStringList stored = cache.storedPaths();
    stored.sort();
    // next_1 and next_2 use 8192 bytes, half the capacity. Storing next_3 as well would have
    // evicted a picture of the page on screen.
    QCOMPARE(stored, (QStringList{next[3], next[4], shownA, shownB}));
    const std::optional<QImage> ahead = cache.imageForPathSync(next[3]);
    QVERIFY(ahead);
    QCOMPARE(ahead->pixelColor(1, 1), QColor(Qt::blue));
}

void ImageCacheTest::aNewerPrefetchOrAClearStopsAnOlderOne()
{
    EmulatorImageCache cache;
    const QStringList older = {picture("old_1.png", {32, 32}, Qt::red), picture("old_2.png", {32, 32}, Qt::green)};
    const QString newer = picture("new.png", {32, 32}, Qt::blue);
    cache.prefetch(older);
    // Called before the event loop runs again, so the first prefetch is replaced while it is still
    // under way.
    cache.prefetch({newer});
    QTRY_VERIFY(!cache.prefetching());
    QCOMPARE(cache.storedPaths(), QStringList{newer});

    // A project being opened empties the cache: a prefetch for the old one
    // stores nothing afterwards.
    cache.prefetch(older);
    cache.clear();
    // Checked without running the event loop in between: clear itself has to end the prefetch, not
    // some later step.
    QVERIFY(!cache.prefetching());
    // Waiting for another prefetch keeps the event loop running, so a late store from the
    // cancelled one would show up in the list below.
    cache.prefetch({newer});
    QTRY_VERIFY(!cache.prefetching());
    QCOMPARE(cache.storedPaths(), QStringList{newer});
}

#endif // Q_MOC_RUN

// A QCoreApplication is enough because QImage works without a window system. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ImageCacheTest)
#include "image_cache_test.moc"
