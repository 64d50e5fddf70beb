#pragma once
// Media for stream tests: a local clip of ffmpeg's test pattern, and a live
// RTSP camera on 127.0.0.1 (ffmpeg encodes the pattern,
// tests/support/rtsp_camera.py answers the player's RTSP requests). The
// camera stops when its object goes (it ends when its input closes).

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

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
