#!/bin/bash
# The Link lane, inside the network namespace tests/netns.sh makes: a jackd of its own (dummy
# backend), LinkHut (Link's own peer, driven through its standard input) and garnove-jack under
# an Xvfb of its own with key presses through XTest. LinkHut's status line says the session's
# tempo, so every check reads it there:
# - a session joined takes the session's tempo: LinkHut at 115 before garnove-jack starts, then
#   garnove-jack's tempo-up key makes the session 116 (not 121);
# - LinkHut's tempo keys move garnove-jack: LinkHut up to 119, then garnove-jack's tempo-down
#   key makes the session 118;
# - a song loaded among peers (the demo, at 120) keeps the session's tempo, and the tempo-up
#   key then goes one up from it;
# - the drum channel's hits against LinkHut's clicks, both recorded from their ports with
#   jack_rec: every onset within 1 ms (median and worst printed), recorded again when the server
#   ran late meanwhile; then across a peer's tempo change, the time from it to the first
#   measure at the new tempo printed;
# - start and stop both ways: garnove-jack's space starts and stops the session; LinkHut's start
#   starts garnove-jack's sequencer on LinkHut's first bar, its stop stops it;
# - the session at 20 and 999 bpm (set by the lane's own peer), garnove-jack following;
# - LinkHut joining garnove-jack's session moves none of garnove-jack's beats;
# - the window title counts the peers: 1 with LinkHut, 0 once it has quit;
# - then JACK transport: garnove-jack's bars, beats and ticks as timebase master, and the
#   transport's play and stop followed.
# - MIDI among peers: midi_clock_out at 133.7 bpm from a peer, every tick on the session's
#   timeline; a MIDI clock at midi_in leading the session's tempo, fractional as it comes;
# Usage: linkLane.sh GARNOVE_JACK RUN_DIR LINK_PEER MIDI_CLOCK_SOURCE (the tests' own peer and
# MIDI clock, tests/link/linkPeer.cpp and midiClockSource.cpp)
set -euo pipefail
program=$(realpath "$1")
[ -x "$program" ] || { echo "FAIL: no program at $1" >&2; exit 1; }
runDir=$2
linkPeer=$(realpath "$3")
midiClockSource=$(realpath "$4")
work=$(mktemp -d)
pids=()
# LinkHut quits on `q` only; whatever is left after a moment is killed, so the lane never waits
# on a child that hangs.
cleanup() {
  { printf q >&7; } 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT
fail() {
  echo "FAIL: $*" >&2
  echo "LinkHut's last lines:" >&2
  tr '\r' '\n' <"$work/hut.out" | tail -3 >&2
  echo "garnove-jack said:" >&2
  cat "$work/garnove.out" >&2 2>/dev/null || true
  echo "jackd's last lines:" >&2
  tail -5 "$work/jackd.log" >&2 2>/dev/null || true
  exit 1
}

# Every external command runs bounded: one that does not end in its time (a JACK client that
# stands still in its signal handler or its close on a loaded machine) is killed, and the lane
# says which it was instead of standing still until its own time runs out.
bounded() { # seconds, then the command
  local seconds=$1
  shift
  timeout -k 2 "$seconds" "$@"
}
# Records `seconds` of the given ports into `file`, bounded.
record() { # file, seconds, then the ports
  local file=$1 seconds=$2
  shift 2
  bounded $((seconds + 20)) jack_rec -f "$file" -d "$seconds" -b 16 "$@" >"$work/rec.log" 2>&1
}

# The session's tempo set by a Link peer of the lane's own.
setTempo() { bounded 30 "$linkPeer" "$1" || fail "the lane's own Link peer could not set $1 bpm"; }

# Every client reaches the lane's own server only, and none starts one of its own.
export JACK_DEFAULT_SERVER="garnoveLink$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
# A loaded machine takes its time to start a server.
for _ in $(seq 200); do bounded 5 jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
bounded 5 jack_lsp >/dev/null 2>&1 || fail "jackd did not start"

mkfifo "$work/hut.in"
exec 7<>"$work/hut.in"
LinkHut <"$work/hut.in" >"$work/hut.out" 2>&1 &
pids+=($!)
hut() { printf '%s' "$1" >&7; sleep 0.2; }

# The tempo in LinkHut's last status line.
hutTempo() { tr '\r' '\n' <"$work/hut.out" | awk -F'|' 'NF >= 7 { t = $5 } END { gsub(/ /, "", t); print t }'; }
# Waits up to 10 s for LinkHut to show `want` bpm (to 0.01, as it prints it).
expectTempo() {
  local want=$1 what=$2
  for _ in $(seq 100); do
    [ "$(hutTempo)" = "$want" ] && { echo "ok: $what (LinkHut shows $want bpm)"; return; }
    sleep 0.1
  done
  fail "$what: LinkHut shows $(hutTempo) bpm, not $want"
}

hut a # Link on
for _ in 1 2 3 4 5; do hut w; done
expectTempo 115.00 "LinkHut alone at 115"

source "$(dirname "$0")/../../scripts/privateXServer.sh"
# Another run's server may answer at the display this one got: a few tries, each ended if it
# is not the lane's own.
for attempt in 1 2 3 4 5; do
  if startPrivateXServer "$work" 16; then
    pids+=("$xserverPid")
    break
  fi
  kill "$xserverPid" 2>/dev/null || true
  wait "$xserverPid" 2>/dev/null || true
  [ "$attempt" = 5 ] && fail "no X server of the lane's own"
  sleep 1
done
(cd "$runDir" && exec "$program") >"$work/garnove.out" 2>&1 &
pids+=($!)
title() { bounded 5 xdotool search --name "G A R N O V E" getwindowname 2>/dev/null | head -1; }
expectTitle() {
  for _ in $(seq 200); do
    case "$(title)" in *"$1") echo "ok: title \"$(title)\""; return ;; esac
    sleep 0.1
  done
  fail "the title is \"$(title)\", not ending in \"$1\""
}
expectTitle "- Link 1 peer"
window=$(bounded 5 xdotool search --name "G A R N O V E" | head -1)
[ -n "$window" ] || fail "no window of garnove-jack's"
key() { bounded 10 xdotool windowfocus --sync "$window" key "$1" || fail "xdotool could not press $1"; sleep 0.3; }

key equal
expectTempo 116.00 "garnove-jack took the session's 115 and its tempo-up key made it 116"
for _ in 1 2 3; do hut e; done
expectTempo 119.00 "LinkHut up to 119"
key minus
expectTempo 118.00 "garnove-jack followed LinkHut to 119 and its tempo-down key made it 118"
sleep 2
expectTempo 118.00 "the session stayed at 118"

# The drum channel against LinkHut's click: performance mode plays a hit on every beat, LinkHut
# plays a click on every beat; both recorded together from their ports.
key m
hut ' '
sleep 1
hutPort=$(bounded 5 jack_lsp | grep -i '^LinkHut' | head -1)
[ -n "$hutPort" ] || fail "LinkHut has no JACK port"
# A cycle the server ran late (an xrun on a loaded machine) drops frames from the recording
# itself, so a recording made across one says nothing about the timing: it is made again.
xruns() { grep -c XRun "$work/jackd.log" || true; }
# GARNOVE_LINK_ONSET_SECONDS makes the recording longer (./bench.sh: two minutes), with tempo
# changes from both sides in it: LinkHut one up at a quarter, garnove-jack one down at half,
# LinkHut one down at three quarters.
onsetSeconds=${GARNOVE_LINK_ONSET_SECONDS:-8}
for attempt in 1 2 3 4 5; do
  before=$(xruns)
  record "$work/both.wav" "$onsetSeconds" "$hutPort" garnove:out_left &
  recorder=$!
  if [ "$onsetSeconds" -gt 8 ]; then
    quarter=$((onsetSeconds / 4))
    sleep "$quarter"
    hut e
    sleep "$quarter"
    key minus
    sleep "$quarter"
    hut w
  fi
  wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"
  [ "$(xruns)" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five recordings"
  echo "the server ran late during recording $attempt: recording again"
  sleep 3 # LinkHut's own clock filter settles again too
done
"$(dirname "$0")/onsets.py" "$work/both.wav" 1 || fail "a drum hit more than 1 ms from LinkHut's click"

# A peer's tempo change is followed at once: the lane's own peer moves the session between 118
# and 96 bpm while LinkHut's clicks and the drum hits are recorded, and the time from the change
# to the first measure at the new tempo is printed; then the session goes back to its tempo.
back=$(hutTempo)
for attempt in 1 2 3 4 5; do
  before=$(xruns)
  target=96
  [ "$(hutTempo)" = 96.00 ] && target=118
  record "$work/tempo.wav" 8 "$hutPort" garnove:out_left &
  recorder=$!
  sleep 1
  setTempo "$target"
  wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"
  expectTempo "$target.00" "the lane's peer set $target"
  [ "$(xruns)" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five tempo changes"
  echo "the server ran late during tempo change $attempt: changing again"
done
"$(dirname "$0")/onsets.py" --tempo "$work/tempo.wav" 1 || fail "garnove-jack did not follow the peer's tempo"
setTempo "$back"
expectTempo "$back" "the lane's peer set the session back to $back"

# A peer joining garnove-jack's session moves none of its beats: garnove-jack alone (LinkHut's
# Link off) at a tempo of its own, its drum hits recorded across LinkHut's joining, every hit
# on one grid; LinkHut takes garnove-jack's tempo. (Still in performance mode, the drum channel
# alone on every beat.)
alone=$(awk -v t="$(hutTempo)" 'BEGIN { printf "%.2f", t + 1 }')
hut a
expectTitle "- Link 0 peers"
key equal # alone: one bpm up, its own session's tempo
for attempt in 1 2 3 4 5; do
  before=$(xruns)
  record "$work/join.wav" 6 garnove:out_left &
  recorder=$!
  sleep 2
  hut a
  wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"
  expectTitle "- Link 1 peer"
  expectTempo "$alone" "LinkHut joined garnove-jack's session at its tempo"
  [ "$(xruns)" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five joins"
  echo "the server ran late during join $attempt: LinkHut leaves and joins again"
  hut a
  expectTitle "- Link 0 peers"
  sleep 2
done
"$(dirname "$0")/onsets.py" --grid "$work/join.wav" 1 || fail "a peer's joining moved garnove-jack's beat"

# A song loaded among peers (the demo, saved at 120) keeps the session's tempo, and so do its
# loops: the tempo-up key then makes the session one more than it was.
before=$(hutTempo)
key l
bounded 10 xdotool windowfocus --sync "$window" type --delay 120 demo || fail "xdotool could not type"

key Return
sleep 1
# The demo's tracks play in performance mode where the drum channel alone left gaps: it loaded.
record "$work/demo.wav" 2 garnove:out_left || fail "jack_rec: $(cat "$work/rec.log")"
python3 - "$work/demo.wav" <<'PY' || fail "the demo did not load: its tracks are not heard"
import struct, sys, wave
w = wave.open(sys.argv[1])
s = struct.unpack("<%dh" % (w.getnframes() * w.getnchannels()), w.readframes(w.getnframes()))
windows = [s[i:i + 441] for i in range(0, len(s) - 441, 441)]
silent = sum(1 for x in windows if max(map(abs, x)) < 100) / len(windows)
print(f"after the load, {silent:.0%} of 10 ms windows silent: the demo plays")
sys.exit(0 if silent < 0.2 else 1)
PY
expectTempo "$before" "the demo loaded among peers left the session's tempo"
key equal
expectTempo "$(awk -v t="$before" 'BEGIN { printf "%.2f", t + 1 }')" "after the load the tempo-up key went one up from the session's tempo"

# Start and stop both ways, through Link's start/stop sync (on in LinkHut with s). LinkHut's
# status line says whether the session plays.
hutPlays() { tr '\r' '\n' <"$work/hut.out" | awk -F'|' 'NF >= 7 { t = $4 } END { print (t ~ /playing/) ? "playing" : "stopped" }'; }
expectPlays() {
  for _ in $(seq 100); do
    [ "$(hutPlays)" = "$1" ] && { echo "ok: $2 (LinkHut shows the session $1)"; return; }
    sleep 0.1
  done
  fail "$2: LinkHut shows the session $(hutPlays)"
}
hut ' ' # LinkHut stops its own play of the clicks above
hut s
key m # garnove-jack to sequencer mode, stopped at step 0
expectPlays stopped "the session is stopped"
key space
expectPlays playing "garnove-jack's space started the session"
key space
expectPlays stopped "garnove-jack's space stopped the session"
# LinkHut's start starts garnove-jack's sequencer on LinkHut's first bar: the demo's step 0
# begins with LinkHut's first click, and nothing is heard from garnove-jack before it.
# (A start recorded across an xrun is stopped and made again, as the recording above.)
for attempt in 1 2 3 4 5; do
  before=$(xruns)
  record "$work/start.wav" 5 "$hutPort" garnove:out_left &
  recorder=$!
  sleep 1
  hut ' '
  wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"
  expectPlays playing "LinkHut's start started the session"
  [ "$(xruns)" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five starts"
  echo "the server ran late during start $attempt: stopping and starting again"
  hut ' '
  expectPlays stopped "LinkHut's stop stopped the session"
  sleep 3
done
"$(dirname "$0")/onsets.py" --start "$work/start.wav" 1 || fail "garnove-jack's sequencer did not start on LinkHut's bar"
hut ' '
expectPlays stopped "LinkHut's stop stopped the session"
sleep 0.5
record "$work/stopped.wav" 1 garnove:out_left || fail "jack_rec: $(cat "$work/rec.log")"
python3 - "$work/stopped.wav" <<'PY' || fail "garnove-jack's sequencer still plays after LinkHut's stop"
import struct, sys, wave
w = wave.open(sys.argv[1])
s = struct.unpack("<%dh" % (w.getnframes() * w.getnchannels()), w.readframes(w.getnframes()))
print(f"after LinkHut's stop, garnove-jack's loudest sample is {max(map(abs, s))}")
sys.exit(0 if max(map(abs, s)) == 0 else 1)
PY

# The tempos at Link's ends, set by the lane's own peer (LinkHut's keys go one bpm a key): 20
# and 999 bpm, garnove-jack following (its tempo keys then go one from there), and back to 120.
setTempo 20
expectTempo 20.00 "the lane's peer set 20"
key equal
expectTempo 21.00 "garnove-jack followed to 20 and its tempo-up key made it 21"
setTempo 999
expectTempo 999.00 "the lane's peer set 999"
key minus
expectTempo 998.00 "garnove-jack followed to 999 and its tempo-down key made it 998"

# MIDI among peers (in performance mode, where the clock runs). midi_clock_out at 133.7 bpm, the
# tempo a peer sets, recorded with jack_midi_dump: every tick within 1.5 frames of one straight
# line of ticks 60 / 133.7 / 24 s apart, none missing. Then a MIDI clock at midi_in at 140.25 bpm
# leads the session's tempo, fractional as it comes; once it has left, the session's tempo leads
# again (the peer's 120 below).
key m
setTempo 133.7
expectTempo 133.70 "the lane's peer set 133.7"
# (Recorded again when the server ran late while the dump was connected: the dump's own cycles
# were not all run then. Its start and its end, when it is stopped, may themselves make the
# server late, so the count is taken once it is connected and before it is stopped.)
for attempt in 1 2 3 4 5; do
  bounded 30 jack_midi_dump -a clockDump >"$work/clock.txt" 2>/dev/null &
  dumper=$!
  for _ in $(seq 50); do
    bounded 5 jack_connect garnove:midi_clock_out clockDump:input 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.2
  before=$(xruns)
  sleep 5
  after=$(xruns)
  bounded 5 jack_disconnect garnove:midi_clock_out clockDump:input 2>/dev/null || true
  kill "$dumper" 2>/dev/null || true
  wait "$dumper" || true
  [ "$after" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five clock recordings"
  echo "the server ran late during clock recording $attempt: recording again"
done
python3 - "$work/clock.txt" 133.7 <<'PY' || fail "garnove-jack's MIDI clock does not tick on the session's 133.7 bpm"
import re, sys
tick = re.compile(r"^\s*(\d+):\s+f8\b")
frames = [int(m.group(1)) for m in map(tick.match, open(sys.argv[1])) if m]
if len(frames) < 100:
    sys.exit(f"{len(frames)} clocks recorded")
step = 44100 * 60 / float(sys.argv[2]) / 24
index = [round((f - frames[0]) / step) for f in frames]
if index != list(range(len(frames))):
    sys.exit("a clock missing or doubled")
n, mi, mf = len(frames), sum(index) / len(index), sum(frames) / len(frames)
slope = sum((i - mi) * (f - mf) for i, f in zip(index, frames)) / sum((i - mi) ** 2 for i in index)
worst = max((f - (mf + slope * (i - mi)) for i, f in zip(index, frames)), key=abs)
print(f"MIDI clock out among peers at {sys.argv[2]} bpm: {n} clocks, {slope:.3f} frames apart "
      f"({step:.3f} at the nominal rate), worst {worst:+.2f} frames off their line")
# Within a frame and a half: the session's timeline, mapped afresh from the host clock every
# cycle, moves a tick by a fraction of a frame beside the rounding to a whole one.
sys.exit(0 if abs(worst) <= 1.5 and abs(slope / step - 1) < 1e-3 else 1)
PY
bounded 20 "$midiClockSource" 140.25 4 || fail "the lane's MIDI clock could not play into garnove-jack"
expectTempo 140.25 "a MIDI clock at 140.25 bpm led the session"
key m
setTempo 120
expectTempo 120.00 "the lane's peer set 120"

hut q
expectTitle "- Link 0 peers"

# JACK transport, with no Link peer left: garnove-jack is the timebase master and publishes the
# session's bars, beats and ticks (1920 a beat) at the session's tempo; the transport's play
# starts its sequencer (still in sequencer mode, stopped) from the step at the transport's
# position, and its stop stops it.
# A jack_transport that did not end in its time is asked again: locate, play and stop can be
# repeated.
transport() {
  for _ in 1 2 3; do
    echo "$1" | bounded 10 jack_transport >/dev/null 2>&1 && return
    echo "jack_transport did not finish \"$1\": asking again"
  done
  fail "jack_transport could not $1 in three tries"
}
transport "locate 0"
transport play
sleep 0.5
# (Read again when the server ran late meanwhile: garnove-jack's cycles were not all run.)
for attempt in 1 2 3 4 5; do
  before=$(xruns)
  # (Its own words go elsewhere: the line it writes as it is ended would cut a position in two.)
  bounded 2 jack_showtime >"$work/showtime.out" 2>/dev/null || true
  [ "$(xruns)" = "$before" ] && break
  [ "$attempt" = 5 ] && fail "the server ran late in every one of five readings of the transport"
  echo "the server ran late while the transport was read: reading again"
done
python3 - "$work/showtime.out" 120 <<'PY' || fail "garnove-jack does not publish the session's bars and beats"
import re, sys
# Whole positions only: the last line may be cut off where jack_showtime was ended.
position = re.compile(r"frame_time = (\d+).*BBT:\s*(-?\d+)\|(\d+)\|(\d+)")
lines = [l for l in open(sys.argv[1]) if position.search(l)]
if len(lines) < 100:
    sys.exit(f"{len(lines)} positions with bar, beat and tick")
def at(line):
    frames, bar, beat, tick = map(int, position.search(line).groups())
    if not (1 <= beat <= 4 and 0 <= tick < 1920):
        sys.exit(f"not a beat of 4/4 in 1920 ticks: {line.strip()}")
    return frames, (bar - 1) * 4 + beat - 1 + tick / 1920
(t0, b0), (t1, b1) = at(lines[0]), at(lines[-1])
bpm = (b1 - b0) / ((t1 - t0) / 44100) * 60
print(f"JACK transport: {len(lines)} positions with bar, beat and tick, {bpm:.2f} bpm between the first and last")
if abs(bpm - float(sys.argv[2])) >= 1:
    print("first and last:", lines[0].strip(), "|", lines[-1].strip())
    sys.exit(1)
PY
record "$work/rolling.wav" 1 garnove:out_left || fail "jack_rec: $(cat "$work/rec.log")"
transport stop
sleep 0.5
record "$work/halted.wav" 1 garnove:out_left || fail "jack_rec: $(cat "$work/rec.log")"
python3 - "$work/rolling.wav" "$work/halted.wav" <<'PY' || fail "garnove-jack did not follow the JACK transport's play and stop"
import struct, sys, wave
def loudest(path):
    w = wave.open(path)
    return max(map(abs, struct.unpack("<%dh" % (w.getnframes() * w.getnchannels()), w.readframes(w.getnframes()))))
rolling, halted = loudest(sys.argv[1]), loudest(sys.argv[2])
print(f"JACK transport rolling: loudest sample {rolling}; stopped: {halted}")
sys.exit(0 if rolling > 1000 and halted == 0 else 1)
PY
