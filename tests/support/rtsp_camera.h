#pragma once
// Media for stream tests: a local clip of ffmpeg's test pattern, a clip of
// pure colour bars, and a live RTSP camera on 127.0.0.1 (ffmpeg encodes the
// pattern, tests/support/rtsp_camera.py answers the player's RTSP requests).
// The camera stops when its object goes (it ends when its input closes).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include "support/test_util.h"

// Writes `seconds` of the test pattern (320 x 240, 25 frames a second,
// MPEG-4 in Matroska) to `path`.
inline bool makeTestClip(const QString& path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-t"), QString::number(seconds),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Writes `seconds` of three upright bars side by side, pure red, green and
// blue (192 x 144, each bar 64 wide), as an SD camera sends its picture:
// H.264 whose colours are marked as BT.601 (SMPTE 170M). A renderer that
// maps those colours onto another colour space instead of showing them as
// they are turns the red orange and the green yellowish.
inline bool makeColourBarsClip(const QString& path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=0xFF0000:s=64x144:r=25[r];color=c=0x00FF00:s=64x144:r=25[g];"
                                 "color=c=0x0000FF:s=64x144:r=25[b];[r][g][b]hstack=inputs=3"),
                  QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-color_primaries"),
                  QStringLiteral("smpte170m"), QStringLiteral("-color_trc"), QStringLiteral("smpte170m"),
                  QStringLiteral("-colorspace"), QStringLiteral("smpte170m"), QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Where the colour bars clip, shown over all of `box` of `frame`, is off:
// for each bar whose middle (half way up) strays from the bar's colour by
// more than `tolerance` in a channel, "expected #ff0000, got #f83000"; empty
// when all three are right.
inline QString colourBarsMismatch(const QImage& frame, QRect box, int tolerance)
{
    const QColor bars[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    QStringList wrong;
    for (int bar = 0; bar < 3; ++bar) {
        const QPoint middle(box.x() + box.width() * (2 * bar + 1) / 6, box.y() + box.height() / 2);
        const QColor seen = frame.pixelColor(middle);
        if (!TestUtil::coloursNear(seen, bars[bar], tolerance))
            wrong << QStringLiteral("expected %1, got %2").arg(bars[bar].name(), seen.name());
    }
    return wrong.join(QStringLiteral("; "));
}

struct RtspCamera {
    QProcess process;
    int port = 0;
    QString url;

    // Starts the camera and waits until it takes players; false when it
    // could not start.
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(KRO_SOURCE_DIR "/tests/support/rtsp_camera.py"), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--path"), QStringLiteral("/cam")});
        if (!process.waitForStarted(5000))
            return false;
        // "listening PORT" once the camera takes players.
        QByteArray line;
        for (int i = 0; i < 400 && !line.endsWith('\n'); ++i) {
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(25);
            line += process.readAll();
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 2 || words[0] != "listening")
            return false;
        port = words[1].toInt();
        url = QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(port);
        return port > 0;
    }

    ~RtspCamera()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};
