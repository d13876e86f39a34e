#!/bin/sh
# Runs a command in a network namespace of its own, with only the loopback, up and with multicast
# routed to it: the Link peers a test starts (garnove-jack is always in a session) find each
# other there and never reach the machine's network. Without a namespace the command does not
# run at all.
set -eu
inside="$(dirname "$0")/netnsInside.sh"
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net "$inside" "$@"
fi
exec unshare --user --map-root-user --net "$inside" "$@"
