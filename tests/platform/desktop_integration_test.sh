#!/usr/bin/env bash
# The desktop integration as a freedesktop.org desktop sees it: the build is
# installed into a private prefix (cmake --install), the MIME and desktop
# databases are built there, and xdg-mime, in a private home, must give each
# project file our type and each type the player's desktop entry.
#   desktop_integration_test.sh BUILD_DIR [CMAKE]
set -euo pipefail

build=$1
cmake=${2:-cmake}
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in "$cmake" xdg-mime mimetype update-mime-database update-desktop-database desktop-file-validate identify zip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# A desktop of our own: nothing of the machine's user, no session's desktop
# (xdg-mime then uses the freedesktop.org files themselves).
export HOME=$tmp/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CONFIG_DIRS=$tmp/etc/xdg
export XDG_DATA_DIRS=$prefix/share:/usr/share
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_MENU_PREFIX KDE_FULL_SESSION \
  KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# What a package's install triggers (or the user, see README.md) run.
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"

entry=$prefix/share/applications/kro-e-player.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx "Exec=$prefix/bin/kro_e_player %f" "$entry" || fail "Exec does not name the installed player: $(grep '^Exec=' "$entry")"
[ -x "$prefix/bin/kro_e_player" ] || fail "no player at $prefix/bin/kro_e_player"
# The installed player starts (and asks for the file its --dump-project
# wants) with the libraries of the prefix, none from the build folder.
status=0
usage=$(env -u LD_LIBRARY_PATH "$prefix/bin/kro_e_player" --dump-project 2>&1) || status=$?
[ "$status" -eq 2 ] && [[ $usage == *"usage: kro_e_player --dump-project PATH"* ]] \
  || fail "the installed player does not start (exit $status): $usage"
libs=$(find "$prefix" -name 'libkro_*.so')
[ -n "$libs" ] || fail "no player libraries under $prefix"
for lib in $libs; do
  ldd "$lib" | grep -q "$build" && fail "$lib loads a library from the build folder: $(ldd "$lib" | grep "$build")"
done
ldd "$prefix/bin/kro_e_player" | grep -q "$build" \
  && fail "the installed player loads a library from the build folder: $(ldd "$prefix/bin/kro_e_player" | grep "$build")"
grep -qx 'Icon=kro-e-player' "$entry" || fail "no Icon=kro-e-player in $entry"

for size in 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/kro-e-player.png
  [ -f "$icon" ] || fail "no icon $icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done

# Sample files: bundles are ZIP archives (which a desktop would otherwise
# call application/zip), the project file is JSON; letter case of the
# extension does not matter.
samples=$tmp/samples
mkdir -p "$samples"
echo '{"pages":[]}' > "$samples/project.json"
(cd "$samples" && zip -q show.vede project.json && cp show.vede Show.EKRO && cp project.json panel.tpxproj)

filetype() {
  local got
  got=$(xdg-mime query filetype "$1")
  [ "$got" = "$2" ] || fail "xdg-mime query filetype $(basename "$1"): $got, expected $2"
}
filetype "$samples/show.vede" application/x-kro-e-vede
filetype "$samples/Show.EKRO" application/x-kro-e-ekro
filetype "$samples/panel.tpxproj" application/x-kro-e-tpxproj
filetype "$samples/project.json" application/json

types="application/x-kro-e-vede application/x-kro-e-ekro application/x-kro-e-tpxproj"
default_is() {
  local type got
  for type in $types; do
    got=$(xdg-mime query default "$type")
    [ "$got" = "$1" ] || fail "xdg-mime query default $type: '$got', expected '$1' ($2)"
  done
}
# The player is the only program for the types: it is their default.
default_is kro-e-player.desktop "after the install"

# Another program of the user's that claims the bundles comes first...
mkdir -p "$XDG_DATA_HOME/applications"
cat > "$XDG_DATA_HOME/applications/other-viewer.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Other Viewer
Exec=true %f
MimeType=application/x-kro-e-vede;application/x-kro-e-ekro;application/x-kro-e-tpxproj;
ENTRY
update-desktop-database "$XDG_DATA_HOME/applications"
default_is other-viewer.desktop "another program claims the types"
# ...until the user makes the player their default, as README.md says.
xdg-mime default kro-e-player.desktop $types
default_is kro-e-player.desktop "after xdg-mime default"

# A prefix with reserved characters gets a quoted Exec that still validates.
# The first install is removed before it: it is no longer needed.
rm -rf "$prefix"
spaced="$tmp/kro e player"
"$cmake" --install "$build" --prefix "$spaced" >/dev/null
grep -qx "Exec=\"$spaced/bin/kro_e_player\" %f" "$spaced/share/applications/kro-e-player.desktop" \
  || fail "Exec is not quoted for '$spaced': $(grep '^Exec=' "$spaced/share/applications/kro-e-player.desktop")"
desktop-file-validate "$spaced/share/applications/kro-e-player.desktop" || fail "quoted Exec does not validate"

echo "desktop integration: ok"
