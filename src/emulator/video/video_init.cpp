#include "emulator/video/video_init.h"

#include <clocale>

#include <mpv/client.h>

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
    // locale at start, so put the numeric part back.
    std::setlocale(LC_NUMERIC, "C");
    const unsigned long version = mpv_client_api_version();
    qCInfo(lcVideo).noquote() << QStringLiteral("[kro-e] video playback ready (libmpv client API %1.%2)")
                                     .arg(version >> 16)
                                     .arg(version & 0xffff);
    g_videoPlaybackReady = true;
}

bool videoPlaybackReady()
{
    return g_videoPlaybackReady;
}
