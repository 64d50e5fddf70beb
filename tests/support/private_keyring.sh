#!/bin/sh
# Runs a command with a Secret Service of its own: a private D-Bus session
# bus and a gnome-keyring daemon on it, whose keyrings live in a temporary
# folder that goes with it. Its "login" keyring is made with an empty
# password and unlocked, so programs store and read secrets without a prompt,
# and nothing touches the machine's own keyrings.
#   private_keyring.sh COMMAND [ARGUMENT...]
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: private_keyring.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "private_keyring.sh: '$tool' is missing (packages dbus-daemon and gnome-keyring, scripts/packages.txt)" >&2
    exit 125
  fi
done

if [ "${KRO_PRIVATE_KEYRING_INSIDE:-}" != "1" ]; then
  KRO_PRIVATE_KEYRING_DIR="$(mktemp -d)"
  export KRO_PRIVATE_KEYRING_DIR
  KRO_PRIVATE_KEYRING_INSIDE=1 dbus-run-session -- "$0" "$@"
  status=$?
  rm -rf "$KRO_PRIVATE_KEYRING_DIR"
  exit $status
fi

# On the private bus now. The daemon keeps its keyrings under its own data
# folder; the command keeps the environment it was given. The keyring's
# password is empty (one empty line on the daemon's input).
printf '\n' | env XDG_DATA_HOME="$KRO_PRIVATE_KEYRING_DIR/data" XDG_RUNTIME_DIR="$KRO_PRIVATE_KEYRING_DIR" \
  HOME="$KRO_PRIVATE_KEYRING_DIR" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || {
  echo "private_keyring.sh: gnome-keyring-daemon did not start" >&2
  exit 125
}
unset KRO_PRIVATE_KEYRING_INSIDE
exec "$@"
