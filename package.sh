#!/usr/bin/env bash
# Builds the Debian packages build/garnove_<version>_<arch>.deb (amd64 here) and
# build/garnove-jack_<version>_<arch>.deb, the instrument on a JACK server. It builds in a
# folder of its own, build/package/, with Debian's hardening flags (dpkg-buildflags), so that
# nothing saved in build/run/ gets into the package; the assets there are generated afresh
# each time. Install the package with
#   sudo apt install ./build/garnove_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

out=build/package
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGARNOVE_TESTS=OFF -DGARNOVE_BENCH=OFF >/dev/null
[ -d "$out/run" ] && find "$out/run" -maxdepth 1 -type f \( -name '*.wav' -o -name '*.lll' \) -delete
rm -f "$out"/garnove_*.deb "$out"/garnove-jack_*.deb
cmake --build "$out" -j"$(nproc)"
(cd "$out" && cpack -G DEB >cpack.log) || { cat "$out/cpack.log"; exit 1; }

for deb in $(cd "$out" && ls garnove_*.deb garnove-jack_*.deb); do
  mv "$out/$deb" "build/$deb"
  echo "build/$deb"
done
