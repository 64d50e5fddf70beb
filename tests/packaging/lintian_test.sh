#!/bin/sh
# Packs the build folder as scripts/package.sh does (CPack, DEB) and has
# lintian check the packages: no error and no warning may remain (the notes
# that do are listed in packaging/packaging.cmake). Then the packages'
# contents: each program in its package, the unit and its user's file, the
# desktop entry naming the installed player.
#   lintian_test.sh BUILD_DIR
set -eu
build="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack lintian dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack failed"; }
player="$(ls "$out"/kro-e-player_*.deb)"
tools="$(ls "$out"/kro-e-tools_*.deb)"
ls "$out"/kro-e-player-dbgsym_*.ddeb "$out"/kro-e-tools-dbgsym_*.ddeb >/dev/null || fail "no -dbgsym packages"

# Lintian exits 0 on warnings; its output must be empty (it warns about
# running as root, which is how the tests run here).
lintian --fail-on error,warning "$player" "$tools" >"$out/lintian.txt" 2>&1 || true
sed -i '/running with root privileges is not recommended/d' "$out/lintian.txt"
if [ -s "$out/lintian.txt" ]; then cat "$out/lintian.txt"; fail "lintian has something to say"; fi

dpkg-deb --fsys-tarfile "$player" | tar -t >"$out/player.list"
dpkg-deb --fsys-tarfile "$tools" | tar -t >"$out/tools.list"
list() { case "$1" in "$player") echo "$out/player.list" ;; *) echo "$out/tools.list" ;; esac; }
has() { # PACKAGE PATH
  grep -qx "\.$2" "$(list "$1")" || fail "$(basename "$1") holds no $2"
}
lacks() {
  grep -qx "\.$2" "$(list "$1")" && fail "$(basename "$1") holds $2"
  return 0
}
for path in /usr/bin/kro_e_player /usr/lib/kro-e-player/libkro_common.so /lib/systemd/system/kro-e-kiosk.service \
            /etc/systemd/system/kro-e-kiosk.service.d/user.conf /lib/udev/rules.d/70-kro-e-backlight.rules \
            /usr/share/applications/kro-e-player.desktop /usr/share/mime/packages/kro-e-player.xml \
            /usr/share/icons/hicolor/256x256/apps/kro-e-player.png /usr/share/kro-e-player/examples/demo.vede \
            /usr/share/doc/kro-e-player/copyright /usr/share/doc/kro-e-player/changelog.gz /usr/share/man/man1/kro_e_player.1.gz; do
  has "$player" "$path"
done
for path in /usr/bin/controller_sim /usr/bin/kroe_deploy /usr/bin/project_server; do
  has "$tools" "$path"
  lacks "$player" "$path"
done
has "$tools" /lib/systemd/system/kro-e-project-server.service
has "$tools" /etc/default/kro-e-project-server
dpkg-deb -x "$player" "$out/root"
dpkg-deb -e "$player" "$out/control"
grep -qx 'Exec=/usr/bin/kro_e_player %f' "$out/root/usr/share/applications/kro-e-player.desktop" \
  || fail "the desktop entry does not name /usr/bin/kro_e_player"
grep -qx /etc/systemd/system/kro-e-kiosk.service.d/user.conf "$out/control/conffiles" \
  || fail "the kiosk's user file is no conffile"
dpkg-deb -f "$tools" Depends | grep -q "kro-e-player (= $(dpkg-deb -f "$player" Version))" \
  || fail "kro-e-tools does not depend on its kro-e-player"
file "$out/root/usr/bin/kro_e_player" "$out/root/usr/lib/kro-e-player/libkro_shell.so" | grep "not stripped" \
  && fail "unstripped programs"
echo "ok: $(basename "$player") $(stat -c %s "$player") bytes, $(basename "$tools") $(stat -c %s "$tools") bytes"
