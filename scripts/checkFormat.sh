#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says, without changing any:
# prints what clang-format would change and exits 1 when anything would. Formats the tree in
# place instead with --fix.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
"$format" --dry-run -Werror "${files[@]}"
echo "format check: ${#files[@]} files as .clang-format says"
