# Sourced by the scripts that run the program under a virtual X server of their own (the
# package check, the CPU and memory figures). startPrivateXServer FOLDER DEPTH starts Xvfb on a display it
# picks itself (-displayfd), waits until it listens, checks that the display leads to it alone
# (its abstract socket and its file in /tmp/.X11-unix), then exports DISPLAY and sets
# xserverPid. When the server does not start, or another answers at its display, it prints why
# (with the server's log) and returns 1 without touching DISPLAY: the caller stops there.
startPrivateXServer() {
  local folder=$1 depth=$2 number=
  Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp -noreset 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  xserverPid=$!
  for _ in $(seq 150); do
    number=$(head -n 1 "$folder/display" 2>/dev/null)
    [ -n "$number" ] && break
    kill -0 "$xserverPid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "this run's Xvfb did not start; its log:" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  python3 "$(dirname "${BASH_SOURCE[0]}")/socketOwner.py" "$xserverPid" "@/tmp/.X11-unix/X$number" \
    "/tmp/.X11-unix/X$number" || { echo "display :$number is not this run's Xvfb alone" >&2; return 1; }
  export DISPLAY=:$number
}
