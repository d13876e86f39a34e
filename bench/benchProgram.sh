# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with the scripts that source this
# Sourced by the benchmarks that run the real program, with `program` and `runFolder` set: a
# work folder holding the kit, a private Xvfb, and both cleaned up on exit (the program too).
# startBenchProgram DISK_AUDIO_FILE starts the program there with SDL's disk audio driver paced
# at real time (one 186 ms buffer at a time) and focuses its window.
work=$(mktemp -d)
xserver=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$runFolder"/*.wav "$runFolder"/*.lll "$runFolder"/fixedsys.ttf "$work"/

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/privateXServer.sh"
startPrivateXServer "$work" 16 || { xserver=$xserverPid; exit 1; }
xserver=$xserverPid

startBenchProgram() {
  (cd "$work" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$1" SDL_DISKAUDIODELAY=186 "$program" \
    >"$work/out.log" 2>&1) &
  pid=$!
  window=$(timeout 20 xdotool search --sync --name "G A R N O V E" | head -n1)
  xdotool windowfocus "$window"
}
