#!/usr/bin/env bash
# Checks that every include of the project's own headers stays on its layer or runs down: each
# folder may include the folders listed for it and nothing above. Prints every include that runs
# up and exits 1 when there is one. Run by ./test.sh in its normal lane.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [song]="song"
  [audio]="song audio"
  [screen]="song audio screen"
  [platform]="song audio screen platform"
  [app]="song audio screen platform app"
  [cli]="song audio cli"
  [tools]="song audio tools"
)
# The process entries alone reach up into app/: they call the instrument's entry function.
exceptions=" platform/entry.cpp:app "

failed=0
while IFS= read -r hit; do
  file=${hit%%:*}
  header=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$hit")
  from=${file%%/*}
  to=${header%%/*}
  [[ $header == */* ]] || to="(no folder)"
  [[ " ${allowed[$from]} " == *" $to "* ]] && continue
  [[ $exceptions == *" $file:$to "* ]] && continue
  echo "layer check: $hit: $from/ may not include $to/" >&2
  failed=1
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- $(printf '%s/ ' "${!allowed[@]}"))
[ "$failed" = 0 ] && echo "layer check: every include stays on its layer or below"
exit "$failed"
