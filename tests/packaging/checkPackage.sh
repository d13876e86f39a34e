#!/usr/bin/env bash
# Checks of the Debian package as a user meets it. One check per call:
#   checkPackage.sh deb HAS_SONG_TOOL  build the .deb with CPack from this build tree, unpack it
#                                      with dpkg -x, check its control fields and its files
#   checkPackage.sh lintian            lintian reports no error
#   checkPackage.sh desktop            desktop-file-validate accepts the installed entry
#   checkPackage.sh man                the manual pages render without a warning
#   checkPackage.sh folder             the launcher's working-folder rules, with a stand-in program
#   checkPackage.sh run                the unpacked launcher under Xvfb: folder, assets, Escape, kept
#                                      files; once more on sdl12-compat
#   checkPackage.sh jack               garnove-jack's own package: its depends, files, entry, lintian
# Environment (set by extra.cmake): GARNOVE_BINARY_DIR, GARNOVE_SOURCE_DIR, GARNOVE_RUN_DIR,
# GARNOVE_VERSION, GARNOVE_ICON_SIZES, PKG_WORK (the package and its unpacked root live there),
# GARNOVE_SDL12_COMPAT_DIR (sdl12-compat's folder, for a run on it).
set -uo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$PKG_WORK
root=$work/root
arch=$(dpkg --print-architecture)
deb=$work/garnove_${GARNOVE_VERSION}_${arch}.deb
jackDeb=$work/garnove-jack_${GARNOVE_VERSION}_${arch}.deb
assetDir=usr/share/garnove

needPackage() {
    [ -f "$deb" ] && [ -d "$root" ] || die "no unpacked package in $work: the deb check has to run first"
}

checkDeb() {
    local hasSongTool=$1
    rm -rf "$work"
    mkdir -p "$work/cpack"
    if ! cpack --config "$GARNOVE_BINARY_DIR/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        die "cpack failed"
    fi
    local built=$work/cpack/${deb##*/}
    [ -f "$built" ] || die "cpack did not write ${deb##*/}: $(ls "$work/cpack")"
    mv "$built" "$deb"
    mv "$work/cpack/${jackDeb##*/}" "$jackDeb" || die "cpack did not write ${jackDeb##*/}"
    dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"

    # Control fields.
    local field expected
    while read -r field expected; do
        local value
        value=$(dpkg-deb -f "$deb" "$field")
        [ "$value" = "$expected" ] || fail "$field is '$value', expected '$expected'"
    done <<EOF
Package garnove
Version $GARNOVE_VERSION
Architecture $arch
Section sound
Priority optional
EOF
    dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
        fail "Maintainer is not 'Name <address>': $(dpkg-deb -f "$deb" Maintainer)"
    local description
    description=$(dpkg-deb -f "$deb" Description)
    [ -n "$(printf '%s\n' "$description" | head -n 1)" ] || fail "the Description has no short description"
    [ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "the Description has no long description"

    # Depends: fonts-terminus, and the package of every library the program links.
    local depends program=$root/usr/lib/garnove/garnove
    depends=$(dpkg-deb -f "$deb" Depends)
    dependsOn() { printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//; s/:.*//' | grep -qx "$1"; }
    dependsOn fonts-terminus || fail "Depends lacks fonts-terminus: $depends"
    [ -x "$program" ] || die "the program is not installed as usr/lib/garnove/garnove"
    local lib path owner
    for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib && $2 == "=>" { print $3 }')
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null)
        owner=${owner%%:*}
        [ -n "$owner" ] || { fail "no Debian package owns $lib ($path)"; continue; }
        dependsOn "$owner" || fail "Depends lacks $owner, which provides $lib: $depends"
    done
    # SDL 1.2 as either library: the classic one or sdl12-compat's shim in its place.
    printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//' |
        grep -qx 'libsdl1.2debian (>= 1.2.15) | libsdl1.2-compat-shim' ||
        fail "Depends does not take sdl12-compat's shim for SDL 1.2: $depends"

    # Files.
    local f
    for f in usr/bin/garnove usr/lib/garnove/garnove; do
        [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is missing or not executable"
    done
    head -n 1 "$root/usr/bin/garnove" | grep -qx '#!/bin/sh' || fail "usr/bin/garnove is not a shell launcher"
    for f in $assetDir/drum_sample.wav $assetDir/demo.lll usr/share/man/man1/garnove.1.gz \
        usr/share/applications/garnove.desktop usr/share/doc/garnove/copyright \
        usr/share/doc/garnove/changelog.gz; do
        [ -f "$root/$f" ] || fail "$f is missing"
    done
    local size
    for size in $GARNOVE_ICON_SIZES; do
        f=usr/share/icons/hicolor/${size}x${size}/apps/garnove.png
        cmp -s "$root/$f" "$GARNOVE_BINARY_DIR/icons/${size}x${size}/garnove.png" || fail "$f is missing or not the drawn icon"
    done
    # The font is a relative link that reaches the Terminus font once fonts-terminus is installed.
    local link
    link=$(readlink "$root/$assetDir/fixedsys.ttf") || fail "$assetDir/fixedsys.ttf is not a link"
    case "$link" in
        /*) fail "the font link is absolute: $link" ;;
    esac
    [ "$(realpath -m "/$assetDir/$link")" = /usr/share/fonts/truetype/terminus/TerminusTTF-4.46.0.ttf ] ||
        fail "the font link points at $link"
    # Every WAV and song of the working folder, and no other file, is installed.
    local kitWavs=0 name
    for f in "$GARNOVE_RUN_DIR"/*.wav "$GARNOVE_RUN_DIR"/*.lll; do
        [ -f "$f" ] || continue
        cmp -s "$f" "$root/$assetDir/${f##*/}" || fail "$assetDir/${f##*/} is missing or differs from the built one"
    done
    for f in "$root/$assetDir"/*; do
        name=${f##*/}
        case "$name" in
            fixedsys.ttf) ;;
            drum_sample.wav) ;;
            *.wav) kitWavs=$((kitWavs + 1)) ;;
            *.lll) ;;
            *) fail "unexpected asset $name" ;;
        esac
    done
    [ "$kitWavs" -ge 1 ] || fail "the demo kit's WAV files are not installed"
    # Manual pages as written, the song tool's only with the tool.
    cmp -s <(zcat "$root/usr/share/man/man1/garnove.1.gz") "$GARNOVE_SOURCE_DIR/docs/man/garnove.1" ||
        fail "the installed garnove.1 differs from docs/man/garnove.1"
    if [ "$hasSongTool" = 1 ]; then
        [ -x "$root/usr/bin/garnove-song" ] || fail "usr/bin/garnove-song is missing"
        cmp -s <(zcat "$root/usr/share/man/man1/garnove-song.1.gz") "$GARNOVE_SOURCE_DIR/docs/man/garnove-song.1" ||
            fail "the installed garnove-song.1 is missing or differs from docs/man/garnove-song.1"
    else
        [ ! -e "$root/usr/bin/garnove-song" ] && [ ! -e "$root/usr/share/man/man1/garnove-song.1.gz" ] ||
            fail "garnove-song or its page is installed, but the tree does not build it"
    fi
    # The changelog's latest entry is this version.
    local logVersion
    zcat "$root/usr/share/doc/garnove/changelog.gz" >"$work/changelog"
    logVersion=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
    [ "$logVersion" = "$GARNOVE_VERSION" ] || fail "the changelog's latest entry is '$logVersion', the package $GARNOVE_VERSION"
    finish
}

checkLintian() {
    needPackage
    local out
    out=$(lintian --no-tag-display-limit --fail-on error "$deb" 2>&1)
    local rc=$?
    printf '%s\n' "$out"
    [ $rc -eq 0 ] || fail "lintian exit status $rc"
    printf '%s\n' "$out" | grep -q '^E:' && fail "lintian reports errors"
    finish
}

checkDesktop() {
    needPackage
    local entry=$root/usr/share/applications/garnove.desktop out
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$exec" ] || fail "Exec=$exec is not an installed command"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null || fail "no hicolor icon named $icon"
    finish
}

checkMan() {
    local page err
    for page in "$GARNOVE_SOURCE_DIR"/docs/man/*.1; do
        err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$err" ] || fail "man -l ${page##*/}: $err"
        err=$(groff -man -ww -z "$page" 2>&1)
        [ -z "$err" ] || fail "groff -ww ${page##*/}: $err"
        lexgrog "$page" >/dev/null 2>&1 || fail "${page##*/} has no NAME line that whatis can read"
    done
    finish
}

# The launcher's rules, with a stand-in for the program that reports its folder, arguments and
# status, so every case runs in a moment and without a display.
checkFolder() {
    needPackage
    local t=$work/folder
    rm -rf "$t"
    mkdir -p "$t/usr/bin" "$t/usr/lib/garnove" "$t/usr/share/garnove" "$t/home" "$t/links"
    cp "$root/usr/bin/garnove" "$t/usr/bin/"
    cp "$root/$assetDir/drum_sample.wav" "$root/$assetDir/demo.lll" "$t/usr/share/garnove/"
    cat >"$t/usr/lib/garnove/garnove" <<'EOF'
#!/bin/sh
pwd
printf '%s\n' "$@"
exit 7
EOF
    chmod +x "$t/usr/lib/garnove/garnove"
    ln -s ../usr/bin/garnove "$t/links/garnove"
    : >"$t/aFile"

    # name | environment | expected status | expected first line of output, or of the error
    local cases="
default folder|HOME=$t/home|7|$t/home/.local/share/garnove
XDG_DATA_HOME|HOME=$t/home XDG_DATA_HOME=$t/xdg|7|$t/xdg/garnove
relative XDG_DATA_HOME ignored|HOME=$t/home XDG_DATA_HOME=rel|7|$t/home/.local/share/garnove
empty XDG_DATA_HOME ignored|HOME=$t/home XDG_DATA_HOME=|7|$t/home/.local/share/garnove
no HOME|XDG_DATA_HOME=|1|garnove: HOME is not set to an absolute path
folder cannot be made|HOME=$t/home XDG_DATA_HOME=$t/aFile/x|1|garnove: cannot create the working folder $t/aFile/x/garnove"
    local name envs status expected out err rc
    while IFS='|' read -r name envs status expected; do
        [ -n "$name" ] || continue
        # shellcheck disable=SC2086
        out=$(env -i PATH="$PATH" $envs "$t/usr/bin/garnove" one "two words" 2>"$t/err")
        rc=$?
        err=$(cat "$t/err")
        [ "$rc" = "$status" ] || fail "$name: status $rc, expected $status ($err)"
        if [ "$status" = 7 ]; then
            [ "$(printf '%s\n' "$out" | head -n 1)" = "$expected" ] || fail "$name: ran in '$(printf '%s\n' "$out" | head -n 1)', expected $expected"
            [ "$(printf '%s\n' "$out" | sed -n 2,3p)" = "$(printf 'one\ntwo words')" ] || fail "$name: arguments not passed on: $out"
            cmp -s "$t/usr/share/garnove/drum_sample.wav" "$expected/drum_sample.wav" || fail "$name: drum_sample.wav not copied"
            [ -z "$err" ] || fail "$name: unexpected error output: $err"
        else
            [ "$err" = "$expected" ] || fail "$name: error '$err', expected '$expected'"
        fi
    done <<<"$cases"

    # Started through a link to the launcher, it still finds the program and the assets.
    out=$(env -i PATH="$PATH" HOME="$t/home2" "$t/links/garnove" 2>&1)
    [ "$(printf '%s\n' "$out" | head -n 1)" = "$t/home2/.local/share/garnove" ] || fail "through a link: $out"

    # A file that exists is never replaced, not even a dangling link; a missing one comes back.
    local d=$t/home/.local/share/garnove
    printf 'mine' >"$d/demo.lll"
    rm "$d/drum_sample.wav"
    ln -s nowhere "$d/drum_sample.wav"
    env -i PATH="$PATH" HOME="$t/home" "$t/usr/bin/garnove" >/dev/null 2>&1
    [ "$(cat "$d/demo.lll")" = mine ] || fail "a changed demo.lll was replaced"
    [ "$(readlink "$d/drum_sample.wav")" = nowhere ] || fail "a link the user made was replaced"
    rm "$d/drum_sample.wav"
    env -i PATH="$PATH" HOME="$t/home" "$t/usr/bin/garnove" >/dev/null 2>&1
    cmp -s "$d/drum_sample.wav" "$t/usr/share/garnove/drum_sample.wav" || fail "a deleted drum_sample.wav did not come back"

    # An installed asset that cannot be read ends the start with one line naming it.
    ln -s /nonexistent/font.ttf "$t/usr/share/garnove/fixedsys.ttf"
    out=$(env -i PATH="$PATH" HOME="$t/home3" "$t/usr/bin/garnove" 2>&1)
    rc=$?
    [ $rc = 1 ] && [ "$out" = "garnove: cannot copy fixedsys.ttf into $t/home3/.local/share/garnove" ] ||
        fail "unreadable asset: status $rc, output '$out'"
    compgen -G "$t/home3/.local/share/garnove/*.part.*" >/dev/null && fail "a partial copy was left behind"
    finish
}

# The real program from the unpacked package, in a real X server, as a user starts it.
source "$GARNOVE_SOURCE_DIR/scripts/privateXServer.sh"
xserverPid=
programPid=
cleanupRun() {
    [ -n "$programPid" ] && kill "$programPid" 2>/dev/null
    [ -n "$xserverPid" ] && kill "$xserverPid" 2>/dev/null
    wait 2>/dev/null
}

# Starts the launcher with the given environment, waits for the window, checks the folder the
# program runs in and its assets, sends Escape and expects status 0.
runOnce() {
    local label=$1 dir=$2
    shift 2
    env -u XDG_DATA_HOME -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$@" "$root/usr/bin/garnove" \
        >"$work/run/$label.out" 2>"$work/run/$label.err" &
    programPid=$!
    local wid=''
    for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --name '^G A R N O V E$' 2>/dev/null | head -n 1)
        [ -n "$wid" ] || ! kill -0 "$programPid" 2>/dev/null && break
        sleep 0.1
    done
    if [ -z "$wid" ]; then
        fail "$label: no window titled 'G A R N O V E' (output: $(cat "$work/run/$label.out" "$work/run/$label.err"))"
        kill "$programPid" 2>/dev/null
        wait "$programPid" 2>/dev/null
        programPid=
        return
    fi
    [ "$(readlink "/proc/$programPid/cwd")" = "$(realpath -m "$dir")" ] ||
        fail "$label: the program runs in $(readlink "/proc/$programPid/cwd"), not in $dir"
    xdotool search --class '^garnove$' >/dev/null 2>&1 || fail "$label: no window of class garnove (StartupWMClass)"
    local sdl
    sdl=$(grep -o '/[^ ]*/libSDL-1\.2\.so[^ ]*' "/proc/$programPid/maps" | sort -u)
    case "$label" in
        sdl12-compat) [ "$(dirname "$sdl")" = "$(realpath "$GARNOVE_SDL12_COMPAT_DIR")" ] || fail "$label: runs on $sdl" ;;
        *) case "$sdl" in *sdl12-compat*) fail "$label: runs on $sdl" ;; esac ;;
    esac
    local f
    for f in "$root/$assetDir"/*; do
        [ -e "$dir/${f##*/}" ] || fail "$label: ${f##*/} is not in the working folder"
    done
    # Escape, sent again should a busy machine lose the first one before the window has focus.
    for _ in 1 2 3; do
        sleep 0.5
        xdotool windowfocus "$wid" key Escape 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$programPid" 2>/dev/null || break 2
            sleep 0.1
        done
    done
    if kill -0 "$programPid" 2>/dev/null; then
        fail "$label: Escape did not end the program"
        kill "$programPid"
    fi
    wait "$programPid"
    local rc=$?
    programPid=
    [ $rc -eq 0 ] || fail "$label: exit status $rc after Escape, expected 0 (output: $(cat "$work/run/$label.out" "$work/run/$label.err"))"
}

checkRun() {
    needPackage
    local t=$work/run
    rm -rf "$t"
    mkdir -p "$t/home"
    # The package depends on fonts-terminus; the host's fonts stand in for it in the unpacked root.
    [ -e "$root/usr/share/fonts" ] || ln -s /usr/share/fonts "$root/usr/share/fonts"
    trap cleanupRun EXIT
    startPrivateXServer "$t" 16 || die "no X server of this test's own"
    local dir=$t/home/.local/share/garnove

    runOnce first "$dir" HOME="$t/home"
    local f
    for f in "$root/$assetDir"/*; do
        cmp -s "$f" "$dir/${f##*/}" || fail "first run: ${f##*/} in the working folder differs from the installed one"
    done

    # The user changes the drum sample and the demo song, deletes a kit loop, adds a song.
    local kit=''
    for f in "$root/$assetDir"/*.wav; do
        [ "${f##*/}" = drum_sample.wav ] || { kit=${f##*/}; break; }
    done
    [ -n "$kit" ] || die "the package has no demo kit loop"
    cp "$dir/$kit" "$dir/drum_sample.wav"
    printf 'mine' | dd of="$dir/demo.lll" conv=notrunc status=none
    rm "$dir/$kit"
    head -c 45260 /dev/urandom >"$dir/own.lll"
    local before
    before=$(cd "$dir" && md5sum drum_sample.wav demo.lll own.lll)
    runOnce second "$dir" HOME="$t/home"
    [ "$(cd "$dir" && md5sum drum_sample.wav demo.lll own.lll)" = "$before" ] ||
        fail "second run: a file the user changed or made was not kept"
    cmp -s "$root/$assetDir/$kit" "$dir/$kit" || fail "second run: the deleted $kit did not come back"

    runOnce xdg "$t/xdg/garnove" HOME="$t/home" XDG_DATA_HOME="$t/xdg"
    # On sdl12-compat, loaded as a user would load it in place of the classic library. (Were
    # this the AddressSanitizer build, its leak check at exit could not name the blocks of the
    # libraries sdl12-compat unloads before it; it is left to the runs above.)
    runOnce sdl12-compat "$dir" HOME="$t/home" LD_LIBRARY_PATH="$GARNOVE_SDL12_COMPAT_DIR" ASAN_OPTIONS=detect_leaks=0
    finish
}

# garnove-jack is a package of its own: the plain instrument never needs libjack, and the JACK
# one takes jackd2's library or PipeWire's.
checkJack() {
    needPackage
    [ -f "$jackDeb" ] || die "no ${jackDeb##*/} in $work"
    local depends jackRoot=$work/jackRoot path out
    depends=$(dpkg-deb -f "$jackDeb" Depends)
    [[ $depends == *"libjack-jackd2-0 (>= 1.9.10) | libjack0"* ]] || fail "garnove-jack's Depends lacks the JACK alternative: $depends"
    [[ $depends == *"garnove (= $GARNOVE_VERSION)"* ]] || fail "garnove-jack does not depend on its garnove: $depends"
    [[ $(dpkg-deb -f "$deb" Depends) == *libjack* ]] && fail "garnove depends on libjack"
    rm -rf "$jackRoot"
    dpkg-deb -x "$jackDeb" "$jackRoot" || die "dpkg-deb -x failed"
    for path in usr/bin/garnove-jack usr/lib/garnove/garnove-jack usr/share/man/man1/garnove-jack.1.gz \
        usr/share/applications/garnove-jack.desktop usr/share/doc/garnove-jack/copyright; do
        [ -e "$jackRoot/$path" ] || fail "garnove-jack's package lacks $path"
    done
    ldd "$root/usr/lib/garnove/garnove" | grep -q libjack && fail "the plain program links libjack"
    out=$(desktop-file-validate "$jackRoot/usr/share/applications/garnove-jack.desktop" 2>&1) || fail "desktop-file-validate: $out"
    out=$(lintian --tag-display-limit 0 --fail-on error "$jackDeb" 2>&1) || fail "lintian: $out"
    printf '%s\n' "$out" | grep -q '^E:' && fail "lintian reports errors: $out"
    finish
}

case "${1:-}" in
    deb) checkDeb "${2:-0}" ;;
    jack) checkJack ;;
    lintian) checkLintian ;;
    desktop) checkDesktop ;;
    man) checkMan ;;
    folder) checkFolder ;;
    run) checkRun ;;
    *) die "usage: checkPackage.sh deb|lintian|desktop|man|folder|run|jack" ;;
esac
