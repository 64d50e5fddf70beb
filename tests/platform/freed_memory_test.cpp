// A large block freed gives its memory back to the system, also after the
// first one freed (which is what makes glibc, left to itself, serve the
// next ones from the heap, where a small block behind one keeps it
// resident after it is freed).

#include <cstdlib>
#include <cstring>
#include <vector>

#include <QTest>

#include "platform/freed_memory.h"
#include "support/test_util.h"

class FreedMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void aFreedFullWindowSurfaceLeavesNothingResident();
};

void FreedMemoryTest::aFreedFullWindowSurfaceLeavesNothingResident()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer has an allocator of its own");
#endif
    QVERIFY(FreedMemory::returnLargeBlocks());
    // A 1920 x 1080 surface of 32-bit pixels, as a page background is.
    constexpr std::size_t kSurface = 1920 * 1080 * 4;
    std::vector<void*> small;
    for (int round = 0; round < 4; ++round) {
        const qint64 before = TestUtil::residentBytes();
        void* surface = std::malloc(kSurface);
        QVERIFY(surface);
        std::memset(surface, round + 1, kSurface);
        // What the next frame allocates after it.
        small.push_back(std::malloc(64));
        std::free(surface);
        const qint64 kept = TestUtil::residentBytes() - before;
        QVERIFY2(kept < qint64(kSurface / 4),
                 qPrintable(QStringLiteral("round %1: %2 KiB still resident").arg(round).arg(kept / 1024)));
    }
    for (void* block : small)
        std::free(block);
}

QTEST_GUILESS_MAIN(FreedMemoryTest)
#include "freed_memory_test.moc"
