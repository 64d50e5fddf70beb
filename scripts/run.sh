#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it with the given
# arguments: a project file and options, or nothing, in which case the player
# boots as a panel does (splash, then the last project or the start screen).
# Without a display it runs under a virtual X server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
player="$build/src/kro_e_player"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the player under a virtual X server (Xvfb)." >&2
  echo "run: nothing will be visible on screen; stop it with Ctrl+C." >&2
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$player" "$@"
fi
exec "$player" "$@"
