#!/usr/bin/env bash
# Installs the Debian packages that Garnove needs, from the lists in scripts/packages/:
# run-*.txt always, test-*.txt as well with --test. One package a line; '#' starts a comment.
# Idempotent: does nothing when every package is already there.
set -euo pipefail
cd "$(dirname "$0")/packages"

lists=(run-*.txt)
[ "${1:-}" = "--test" ] && lists+=(test-*.txt)
mapfile -t packages < <(cat "${lists[@]}" 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
