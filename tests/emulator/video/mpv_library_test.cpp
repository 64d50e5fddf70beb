// libmpv is not part of the process until a stream needs it: preparing video
// playback at start leaves it unloaded, the first player loads it (off the
// GUI thread when asked ahead), and players work from then on.

#include <QFile>
#include <QFuture>
#include <QTest>

#include "emulator/video/mpv_playback.h"
#include "emulator/video/video_init.h"

namespace {

// Whether any libmpv shared object is mapped into this process.
bool libmpvMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/libmpv.so");
}

} // namespace

class MpvLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void loadsWithTheFirstStreamOnly();
};

void MpvLibraryTest::loadsWithTheFirstStreamOnly()
{
    ensureVideoPlayback();
    QVERIFY(videoPlaybackReady());
    QVERIFY2(!libmpvMapped(), "libmpv is loaded before any stream");

    // Loaded on a worker; the GUI thread goes on meanwhile.
    QFuture<void> loading = MpvPlayer::loadLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(loading.isFinished(), 30000);
    QVERIFY(libmpvMapped());
    // Once per process: later requests are done at once.
    QVERIFY(MpvPlayer::loadLibrary().isFinished());

    const int created = MpvPlayer::created();
    const int released = MpvPlayer::released();
    std::shared_ptr<MpvPlayer> player = MpvPlayer::create();
    QVERIFY(player);
    QCOMPARE(MpvPlayer::created(), created + 1);
    QCOMPARE(player->propertyText(QStringLiteral("vo")), QStringLiteral("libmpv"));
    player->createVideoOutput();
    QVERIFY(player->hasVideoOutput());
    player.reset();
    QCOMPARE(MpvPlayer::released(), released + 1);
}

QTEST_GUILESS_MAIN(MpvLibraryTest)
#include "mpv_library_test.moc"
