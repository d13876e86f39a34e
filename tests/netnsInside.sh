#!/bin/sh
# The inside of tests/netns.sh: brings up the namespace's loopback for Link's discovery, then
# runs the command.
set -eu
ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo
exec "$@"
