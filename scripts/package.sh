#!/usr/bin/env bash
# Builds the Debian packages: kro-e-player and kro-e-tools, and their
# debug information as kro-e-player-dbgsym and kro-e-tools-dbgsym (.ddeb).
#   scripts/package.sh [BUILD_DIR]      (default: build-package/)
# The packages land in BUILD_DIR/packages/; see packaging/packaging.cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="${1:-$root/build-package}"
cd "$root"
# Debian's build flags, hardening included (fortify, stack protector,
# read-only relocations bound at start). CMake reads them on the first
# configure of BUILD_DIR.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRO_BUILD_TESTS=OFF -DKRO_BUILD_BENCH=OFF
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log" \
  || { cat "$build/cpack.log"; exit 1; }
rm -rf "$build/packages/_CPack_Packages"
ls -l "$build/packages"
