#!/usr/bin/env bash
# Installs the Debian packages that Garnove needs, from the lists in scripts/packages/:
# run-*.txt always, test-*.txt as well with --test, and test-web.txt alone with --web (what the
# browser build needs). One package a line; '#' starts a comment.
# With --test, optional-*.txt are tried too: where the archive lacks them, a warning says so
# and the lanes that use them fall back. Idempotent: does nothing when every package is there.
set -euo pipefail
cd "$(dirname "$0")/packages"

readList() { cat "$@" 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u; }
missingOf() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

lists=(run-*.txt)
optional=()
if [ "${1:-}" = "--test" ]; then
  lists+=(test-*.txt)
  mapfile -t optional < <(readList optional-*.txt)
elif [ "${1:-}" = "--web" ]; then
  lists+=(test-web.txt)
fi
mapfile -t packages < <(readList "${lists[@]}")
mapfile -t missing < <(missingOf "${packages[@]}")
mapfile -t missingOptional < <(missingOf "${optional[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missingOptional[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Another apt or dpkg run (an unattended upgrade, a second checkout's set-up) holds the lock for a
# while: wait for it rather than fail.
lockWait=(-o DPkg::Lock::Timeout=600)
install() { DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lockWait[@]}" install -y -qq --no-install-recommends "$@"; }
$sudo apt-get "${lockWait[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  install "${missing[@]}"
fi
if [ ${#missingOptional[@]} -gt 0 ]; then
  echo "Installing what is to be had of: ${missingOptional[*]}"
  install "${missingOptional[@]}" || echo "WARNING: could not install ${missingOptional[*]}; the lanes that use them fall back" >&2
fi
