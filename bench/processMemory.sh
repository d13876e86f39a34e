#!/usr/bin/env bash
# Memory held by the real program (VmRSS from /proc/PID/status), as a user meets it: at rest
# after start-up, after loading the demo, at tempo 15 after '-' held from 120, and 5 s after '='
# brought it back to 120. It runs in its own Xvfb with SDL's disk audio driver paced at real
# time. '=' is pressed 105 times 30 ms apart, as a held key repeats, to come back to exactly
# 120. Usage: processMemory.sh PROGRAM RUN_FOLDER
set -euo pipefail
program=$(realpath "$1")
runFolder=$2

source "$(dirname "$0")/benchProgram.sh"
startBenchProgram /dev/null

resident() { awk '/^VmRSS/ { printf "%.1f MB", $2 / 1024 }' /proc/"$pid"/status; }
# Holds a key for `seconds` (key repeat every 30 ms after 150 ms).
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

sleep 3
atStart=$(resident)
xdotool key --delay 50 l d e m o Return
sleep 3
withDemo=$(resident)
hold minus 5 # 105 repeats reach 15; the rest stop at the bound
sleep 1
at15=$(resident)
sleep 5
at15Rest=$(resident)
# '=' 105 times at the key repeat's pace: exactly back to 120.
xdotool key --delay 30 $(printf 'equal %.0s' $(seq 105))
xdotool key --delay 50 s b a c k Return
sleep 5
back120=$(resident)
tempo=$(od -An -t d4 -j 400 -N 4 "$work/back.lll" 2>/dev/null | tr -d ' ' || true)

echo "Memory of the whole program, VmRSS (nproc: $(nproc)):"
echo "  at rest after start-up:          $atStart"
echo "  the demo loaded (tempo 120):     $withDemo"
echo "  tempo 15, 1 s after '-' held:    $at15"
echo "  tempo 15, at rest (6 s):         $at15Rest"
echo "  back at tempo $tempo, 5 s later:    $back120"
xdotool key Escape
wait "$pid" || true
pid=
