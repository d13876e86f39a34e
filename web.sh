#!/usr/bin/env bash
# Builds the instrument for the browser into build/web/ (index.html, garnove.js, .wasm, .data, the
# thread's garnove.worker.js, and garnove-single.* for pages that are not isolated).
# FreeType, libsndfile and libsamplerate come from Debian's source packages, fetched through an
# apt configuration of this script's own (build/web-apt/, never the machine's sources) and built
# with emcc once into build/web-libs/; the working folder's files (font, drum sample, demo kit)
# come from a desktop build in build/web-host/. A second run does only what changed.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
./scripts/deps.sh --web
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} # emscripten's acorn, with a Node.js of its own
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# The libraries, each from its Debian source package; a stamp per library keeps them.
apt=build/web-apt
libs=$root/build/web-libs
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src" "$libs"
aptOptions=(-o Dir::Etc::SourceList="$root/$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$root/$apt/lists" -o Dir::Cache="$root/$apt/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
libraries=(freetype libsndfile libsamplerate)
needed=()
for lib in "${libraries[@]}"; do [ -f "$libs/$lib.done" ] || needed+=("$lib"); done
if [ ${#needed[@]} -gt 0 ]; then
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    >"$apt/sources.list"
  apt-get "${aptOptions[@]}" update -qq
  (cd "$apt/src" && apt-get "${aptOptions[@]}" source -qq --download-only "${needed[@]}")
fi
configureFlags() { # the library's cmake options
  case $1 in
    freetype) echo -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
      -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON ;;
    libsndfile) echo -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
      -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF ;;
    libsamplerate) echo -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF ;;
  esac
}
for lib in "${needed[@]}"; do
  echo "Building $lib for the browser"
  dsc=$(ls "$apt/src/${lib}"_*.dsc | head -1)
  source=$apt/src/$lib
  rm -rf "$source" "$apt/build-$lib"
  dpkg-source --no-check -x "$dsc" "$source" >/dev/null
  # shellcheck disable=SC2046
  emcmake cmake -S "$source" -B "$apt/build-$lib" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$libs" $(configureFlags "$lib") >/dev/null
  cmake --build "$apt/build-$lib" -j"$jobs" >/dev/null
  cmake --install "$apt/build-$lib" >/dev/null
  touch "$libs/$lib.done"
done

# The working folder's files, from the desktop build's generators.
cmake -S . -B build/web-host -DGARNOVE_TESTS=OFF >/dev/null
cmake --build build/web-host -j"$jobs" --target runDir >/dev/null
kit=build/web-kit
mkdir -p "$kit"
for f in fixedsys.ttf drum_sample.wav beat.wav bass.wav chords.wav lead.wav demo.lll; do
  cp -uL "build/web-host/run/$f" "$kit/$f"
done

# The program, twice: with threads for isolated pages (garnove.js, its sound made on a thread of
# its own), without for the others (garnove-single.js); then the page around them.
for threads in ON OFF; do
  dir=build/web-program
  [ "$threads" = OFF ] && dir=build/web-single
  emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGARNOVE_TESTS=OFF -DGARNOVE_WEB_THREADS="$threads" \
    -DGARNOVE_WEB_PREFIX="$libs" -DGARNOVE_WEB_KIT="$root/$kit" >/dev/null
  cmake --build "$dir" -j"$jobs" --target garnove
done
mkdir -p build/web
for f in garnove.js garnove.wasm garnove.data garnove.worker.js; do cp -u "build/web-program/$f" build/web/; done
for f in garnove-single.js garnove-single.wasm; do cp -u "build/web-single/$f" build/web/; done
# Both builds preload the same kit: the page has the one without threads read garnove.data too.
if ! cmp -s build/web-program/garnove.data build/web-single/garnove-single.data; then
  echo "web.sh: the two builds' garnove.data and garnove-single.data differ" >&2
  exit 1
fi
rm -f build/web/garnove-single.data
cp -u web/index.html web/folder.js web/sound.js web/worklet.js web/page.js build/web/
echo "Built build/web/ ($(du -cb build/web/* | tail -1 | cut -f1) bytes). To play, serve it:"
echo "  python3 web/serve.py build/web 8000   # then open http://127.0.0.1:8000/"
