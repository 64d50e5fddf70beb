#!/bin/sh
# Runs a command in a network namespace of its own, whose only interface is
# a loopback that is up: a test there can bind the player's fixed ports
# (UDP 7888, TCP 7889, FTP 2121, the single instance's 47891) while parallel
# tests, or a player on the same machine, hold the same ports, and it can
# reach nothing outside.
#   private_network.sh COMMAND [ARGUMENT...]
# The command runs with KRO_PRIVATE_NETWORK_OUTSIDE set to the namespace it
# was started from (as /proc/self/ns/net names it). Root gets a plain
# network namespace (unshare -n); anyone else, or a root without the right
# capability, gets one inside a user namespace that maps them to root
# (unshare -rn). Where the machine allows neither, it fails at once with the
# reason and exit code 125, and never runs the command outside.
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: private_network.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi
for tool in unshare ip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "private_network.sh: '$tool' is missing (packages util-linux and iproute2, scripts/packages.txt)" >&2
    exit 125
  fi
done

KRO_PRIVATE_NETWORK_OUTSIDE="$(readlink /proc/self/ns/net)"
export KRO_PRIVATE_NETWORK_OUTSIDE

# Inside the new namespace: bring the loopback up, then become the command.
inside='ip link set lo up || { echo "private_network.sh: cannot bring the loopback up" >&2; exit 125; }; exec "$@"'

# Try each way on a command that does nothing first, so that a failure of
# the command itself is never taken for a missing namespace.
for flags in -n -rn; do
  if reason="$(unshare "$flags" -- true 2>&1)"; then
    exec unshare "$flags" -- sh -c "$inside" private_network.sh "$@"
  fi
  reasons="${reasons:+$reasons; }unshare $flags: ${reason:-failed}"
done
echo "private_network.sh: this machine gives no private network namespace ($reasons)." >&2
echo "private_network.sh: tests that bind the player's fixed ports need one: run them as root, or allow" >&2
echo "private_network.sh: unprivileged user namespaces (sysctl user.max_user_namespaces > 0; on Debian also" >&2
echo "private_network.sh: kernel.unprivileged_userns_clone=1)." >&2
exit 125
