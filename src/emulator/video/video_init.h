#pragma once
// One-time start of video playback for stream elements.

// Prepares the process for libmpv once; later calls do nothing.
void ensureVideoPlayback();

// Whether ensureVideoPlayback has run in this process.
bool videoPlaybackReady();
