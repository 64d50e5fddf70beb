#!/usr/bin/env bash
# Installs the built packages on a fresh Debian 12 root, made here with
# debootstrap from the Debian archive, and checks them there: apt finds
# every dependency; the player answers --version (the packages' version)
# and --help without a display, loads the demo with --check (when this
# player has the option; --dump-project otherwise) and plays it offscreen;
# every program finds its libraries; dpkg -L lists what each package should
# hold; the kiosk's Recommends resolve; systemd-analyze finds nothing wrong
# with the two units; both packages purge. Not part of the test command:
# it downloads some 150 MB and needs root.
#   scripts/verify_packages.sh [PACKAGES_DIR]   (default: build-package/packages,
#                                                made by scripts/package.sh)
# KRO_DEBIAN_MIRROR names the archive (default http://deb.debian.org/debian);
# KRO_VERIFY_KEEP=1 keeps the root (its path is printed).
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages="$(cd "${1:-$root_dir/build-package/packages}" && pwd)"
mirror="${KRO_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
[ "$(id -u)" -eq 0 ] || fail "run it as root (debootstrap and chroot need it)"
player_deb="$(ls "$packages"/kro-e-player_*.deb 2>/dev/null | head -1)"
tools_deb="$(ls "$packages"/kro-e-tools_*.deb 2>/dev/null | head -1)"
[ -n "$player_deb" ] && [ -n "$tools_deb" ] || fail "no kro-e-player and kro-e-tools packages in $packages (scripts/package.sh makes them)"
version="$(dpkg-deb -f "$player_deb" Version)"
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

target="$(mktemp -d /var/tmp/kro-e-verify.XXXXXX)"
chmod 755 "$target"   # apt downloads as the user _apt
cleanup() {
  for mount in dev/pts dev proc sys; do
    mountpoint -q "$target/$mount" && umount -l "$target/$mount"
  done
  if [ "${KRO_VERIFY_KEEP:-0}" = 1 ]; then echo "kept: $target"; else rm -rf "$target"; fi
}
trap cleanup EXIT

step "a fresh Debian 12 root from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.debootstrap.log" 2>&1 \
  || { tail -20 "$target.debootstrap.log"; fail "debootstrap could not make the root (is $mirror reachable?)"; }
rm -f "$target.debootstrap.log"
mount -t proc proc "$target/proc"
mount -t sysfs sys "$target/sys"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

step "apt-get install the packages (without Recommends)"
mkdir -p "$target/tmp/debs"
cp "$player_deb" "$tools_deb" "$target/tmp/debs/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/debs/$(basename "$player_deb")" "/tmp/debs/$(basename "$tools_deb")" >"$target/tmp/install.log" 2>&1 \
  || { tail -30 "$target/tmp/install.log"; fail "the packages do not install"; }

step "the player without a display"
got="$(in_root kro_e_player --version)" || fail "--version failed"
[ "$got" = "kro_e_player $version" ] || fail "--version says '$got', the package is $version"
echo "$got"
help="$(in_root kro_e_player --help)" || fail "--help failed"
cp "$target/usr/share/kro-e-player/examples/demo.vede" "$target/tmp/demo.vede"
if grep -q -- '--check' <<<"$help"; then
  in_root timeout 120 kro_e_player --check /tmp/demo.vede || fail "--check on the demo failed"
  echo "--check on the demo: exit 0"
else
  echo "skipped: this player has no --check; loading the demo with --dump-project instead"
  in_root env QT_QPA_PLATFORM=offscreen timeout 120 kro_e_player --dump-project /tmp/demo.vede >"$target/tmp/demo.json" 2>/dev/null \
    || fail "--dump-project on the demo failed"
  grep -q '"global_width"' "$target/tmp/demo.json" || fail "--dump-project printed no project document"
  echo "--dump-project on the demo: exit 0, $(wc -c <"$target/tmp/demo.json") bytes of JSON"
fi

step "the player plays the demo (offscreen, in a network namespace of its own)"
# The QML modules and plugins it loads are not seen by dpkg-shlibdeps: this
# is where a missing Depends shows. Its fixed ports stay off the host's.
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  chroot "$target" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software kro_e_player /tmp/demo.vede >"$target/tmp/player.log" 2>&1 &
player=$!
for _ in $(seq 60); do
  grep -q '\[kro-e\] project opened: /tmp/demo.vede' "$target/tmp/player.log" && break
  kill -0 "$player" 2>/dev/null || break
  sleep 1
done
kill "$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
grep -q '\[kro-e\] project opened: /tmp/demo.vede' "$target/tmp/player.log" \
  || { tail -30 "$target/tmp/player.log"; fail "the installed player did not open the demo"; }
grep -i 'module .* is not installed\|plugin.*could not be loaded' "$target/tmp/player.log" \
  && fail "the player misses a module or a plugin"
grep '\[kro-e\] project opened' "$target/tmp/player.log"

step "every program finds its libraries"
for program in /usr/bin/kro_e_player /usr/bin/kroe_deploy /usr/bin/project_server /usr/bin/controller_sim \
               /usr/lib/kro-e-player/*.so; do
  missing="$(in_root sh -c "ldd '$program' 2>&1 | grep 'not found' || true")"
  [ -z "$missing" ] || fail "$program: $missing"
done
in_root project_server --help >/dev/null || fail "project_server --help failed"

step "dpkg -L"
listed() { # PACKAGE PATH
  in_root dpkg -L "$1" | grep -qx "$2" || fail "dpkg -L $1 does not list $2"
  [ -e "$target$2" ] || fail "$2 is listed but missing"
}
for path in /usr/bin/kro_e_player /usr/lib/kro-e-player/libkro_shell.so /lib/systemd/system/kro-e-kiosk.service \
            /etc/systemd/system/kro-e-kiosk.service.d/user.conf /lib/udev/rules.d/70-kro-e-backlight.rules \
            /usr/share/applications/kro-e-player.desktop /usr/share/mime/packages/kro-e-player.xml \
            /usr/share/icons/hicolor/48x48/apps/kro-e-player.png /usr/share/man/man1/kro_e_player.1.gz \
            /usr/share/doc/kro-e-player/copyright /usr/share/kro-e-player/examples/demo.vede; do
  listed kro-e-player "$path"
done
for path in /usr/bin/kroe_deploy /usr/bin/project_server /usr/bin/controller_sim \
            /lib/systemd/system/kro-e-project-server.service /etc/default/kro-e-project-server; do
  listed kro-e-tools "$path"
done
in_root dpkg -L kro-e-player | grep -q controller_sim && fail "kro-e-player holds controller_sim"
in_root dpkg-query -W -f='${Conffiles}\n' kro-e-player kro-e-tools
echo "kro-e-player: $(in_root dpkg -L kro-e-player | wc -l) paths, kro-e-tools: $(in_root dpkg -L kro-e-tools | wc -l) paths"

step "the kiosk's Recommends (cage, Xwayland, Qt's Wayland platform) can be installed"
in_root apt-get install -s -qq cage xwayland qt6-wayland >/dev/null || fail "the kiosk's Recommends do not resolve"

step "systemd reads both units (with systemd and cage in the root)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd cage man-db >/dev/null \
  || fail "systemd and cage do not install"
for unit in kro-e-kiosk.service kro-e-project-server.service; do
  out="$(in_root systemd-analyze verify "/lib/systemd/system/$unit" 2>&1)" || fail "$unit: $out"
  [ -z "$out" ] || fail "$unit: $out"
  echo "$unit: no complaint"
done

step "remove and purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kro-e-tools kro-e-player >/dev/null \
  || fail "the packages do not purge"
[ ! -e "$target/usr/bin/kro_e_player" ] && [ ! -e "$target/etc/default/kro-e-project-server" ] \
  || fail "files left after purge"
echo "ok: kro-e-player and kro-e-tools $version install, run and purge on Debian 12"
