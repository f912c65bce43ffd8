#!/usr/bin/env bash
# Checks that every C++ source and header git knows of is laid out as the
# project's .clang-format says, and prints the first differences of each
# file that is not.  Usage: scripts/check-format.sh [source-dir]
# CLANG_FORMAT names the program (default: clang-format).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
tool="${CLANG_FORMAT:-clang-format}"
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "scripts/check-format.sh: $tool is not installed (scripts/deps.sh tests installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.cc' '*.hpp')
status=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! "$tool" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >/tmp/check-format.$$ 2>&1; then
        head -n 20 /tmp/check-format.$$
        status=1
    fi
done
rm -f /tmp/check-format.$$
if [ "$status" -ne 0 ]; then
    echo "scripts/check-format.sh: files above differ from .clang-format; run clang-format -i on them" >&2
fi
exit "$status"
