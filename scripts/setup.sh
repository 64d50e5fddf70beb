#!/usr/bin/env bash
# Installs every Debian package the build, the player and the tests need.
# Does nothing when they are all present; otherwise needs root (or sudo).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The build fetches two icon fonts with npm (assets/fonts/bundled_fonts.cmake).
# Machines here come with Node.js and npm; Debian's npm serves where npm is
# missing.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# vsftpd and openssh-server are test peers and speed references that the
# tests and benchmarks start themselves, inside network namespaces of their
# own. Their system services must not start on this machine: no service
# starts during this install, and those two are disabled afterwards when
# this install brought them (a server the machine already ran is left as it
# was).
policy=/usr/sbin/policy-rc.d
made_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  made_policy=1
fi
cleanup() { if [ -n "$made_policy" ]; then $sudo rm -f "$policy"; fi; }
trap cleanup EXIT
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [ -d /run/systemd/system ]; then
  for p in "${missing[@]}"; do
    case "$p" in
      vsftpd) units="vsftpd.service" ;;
      openssh-server) units="ssh.service ssh.socket" ;;
      *) continue ;;
    esac
    for unit in $units; do
      $sudo systemctl disable --now "$unit" >/dev/null 2>&1 || true
    done
  done
fi
