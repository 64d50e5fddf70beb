#pragma once
// The player's version: the project version of the build (CMakeLists.txt),
// shown by `--version`, the About box and the packages.

namespace PlayerVersion {

// "0.1.0"
const char* text();

} // namespace PlayerVersion
