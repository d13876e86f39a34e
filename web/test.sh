#!/usr/bin/env bash
# The browser lane: builds the page (./web.sh) and the desktop programs it is compared with
# (build/), installs the pinned puppeteer-core from web/package-lock.json (no browser download:
# the test drives Debian's Chromium, and Debian's Firefox ESR over WebDriver BiDi with a
# PulseAudio null sink of its own; scripts/deps.sh --test installs both), and runs
# web/test/browserTest.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
./web.sh
cmake -S . -B build -DGARNOVE_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target webScreenDump garnove-song runDir >/dev/null
if ! command -v npm >/dev/null; then # Debian's Node.js comes without it
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
fi
node web/test/browserTest.mjs build
