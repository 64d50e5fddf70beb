#include "common/player_version.h"

// src/CMakeLists.txt defines it for this file alone, so a new version
// rebuilds one file.
#ifndef KRO_PLAYER_VERSION
#error "KRO_PLAYER_VERSION is defined by src/CMakeLists.txt"
#endif

const char* PlayerVersion::text()
{
    return KRO_PLAYER_VERSION;
}
