#!/usr/bin/env bash
# CPU used by the real program at rest and while the demo plays: it runs in its own Xvfb with
# SDL's disk audio driver paced at real time (one 186 ms buffer at a time), and the run time of
# every thread is read from /proc before and after each window. Prints % of one core per thread
# and for the whole process. Usage: processCpu.sh PROGRAM RUN_FOLDER [SECONDS]
set -euo pipefail
program=$(realpath "$1")
runFolder=$2
seconds=${3:-20}

source "$(dirname "$0")/benchProgram.sh"
startBenchProgram "$work/sound.raw"

ticks=$(getconf CLK_TCK)
# One line per thread: id, nanoseconds run so far, name. The scheduler's own count where the
# kernel keeps it (nanoseconds), the clock ticks of stat otherwise.
threadTimes() {
  for task in /proc/"$pid"/task/*; do
    local tid=${task##*/} name ns
    name=$(cat "$task/comm" 2>/dev/null) || continue
    if [ -r "$task/schedstat" ]; then
      ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
    else
      ns=$(sed 's/.*) //' "$task/stat" 2>/dev/null | awk -v t="$ticks" '{ printf "%.0f", ($12 + $13) * 1e9 / t }') || continue
    fi
    [ "$tid" = "$pid" ] && name="$name (main)"
    echo "$tid $ns $name"
  done
}
# % of one core for each thread over `seconds`, and the total.
measure() {
  local before after
  before=$(threadTimes)
  sleep "$seconds"
  after=$(threadTimes)
  awk -v s="$seconds" 'NR == FNR { start[$1] = $2; next }
    { name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
      used = ($2 - ($1 in start ? start[$1] : 0)) / (s * 1e7)
      total += used; printf "%s\t%s\t%.2f\n", $1, name, used }
    END { printf "total\t\t%.2f\n", total }' <(echo "$before") <(echo "$after")
}

sleep 3 # start-up done, the loop memory mapped
stopped=$(measure)
xdotool key --delay 50 l d e m o Return
sleep 2
xdotool key space
sleep 2
playing=$(measure)

echo "CPU of the whole program, % of one core over ${seconds} s (nproc: $(nproc)):"
echo "stopped:"
echo "$stopped" | sed 's/^/  /'
echo "demo playing:"
echo "$playing" | sed 's/^/  /'
# That the demo did play: the recording so far, and how much of its last window is not silent.
recorded=$(stat -c %s "$work/sound.raw")
loud=$(tail -c $((seconds * 176400)) "$work/sound.raw" | tr -d '\000' | wc -c)
echo "recorded: $recorded bytes of sound, $loud of the last ${seconds} s nonzero"
xdotool key Escape
wait "$pid" || true
pid=
