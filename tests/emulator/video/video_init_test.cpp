// Video playback is prepared once per process, and libmpv accepts players
// afterwards even though the toolkit set the user's locale.

#include <clocale>
#include <cstring>

#include <QTest>

#include <mpv/client.h>

#include "emulator/video/video_init.h"

class VideoInitTest : public QObject {
    Q_OBJECT

private slots:
    void preparesOnceAndPlayersStart();
};

void VideoInitTest::preparesOnceAndPlayersStart()
{
    // The application object has set LC_NUMERIC from the environment.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    QVERIFY(!videoPlaybackReady());
    ensureVideoPlayback();
    QVERIFY(videoPlaybackReady());
    QCOMPARE(std::setlocale(LC_NUMERIC, nullptr), "C");

    mpv_handle* player = mpv_create();
    QVERIFY(player);
    QCOMPARE(mpv_set_option_string(player, "vo", "null"), 0);
    QCOMPARE(mpv_initialize(player), 0);
    mpv_terminate_destroy(player);

    // A second call leaves everything as it is.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    ensureVideoPlayback();
    QCOMPARE(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
}

QTEST_GUILESS_MAIN(VideoInitTest)
#include "video_init_test.moc"
