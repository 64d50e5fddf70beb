#include "emulator/video/video_init.h"

#include <clocale>

#include "common/log.h"

namespace {
bool g_videoPlaybackReady = false;
}

void ensureVideoPlayback()
{
    if (g_videoPlaybackReady)
        return;
    // libmpv reads and writes numbers in the C locale and refuses to create a
    // player while LC_NUMERIC is anything else; the toolkit sets the user's
    // locale at start, so put the numeric part back. libmpv itself is loaded
    // by the first stream element (mpv_library.h).
    std::setlocale(LC_NUMERIC, "C");
    qCInfo(lcVideo).noquote() << QStringLiteral("[kro-e] video playback prepared; libmpv loads with the first stream");
    g_videoPlaybackReady = true;
}

bool videoPlaybackReady()
{
    return g_videoPlaybackReady;
}
