#!/usr/bin/env bash
# Formats the program's sources in the house style (.clang-format).
#   tools/format.sh            formats every tracked .cpp and .h in place
#   tools/format.sh --check    lists the files that differ and fails if any do
#   tools/format.sh FILE...    formats only these files
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
    echo "clang-format is not installed (Debian: apt install clang-format)" >&2
    exit 2
fi
if [ "${1:-}" = "--check" ]; then
    shift
    git ls-files '*.cpp' '*.h' | xargs "$formatter" --dry-run -Werror
    exit
fi
if [ $# -gt 0 ]; then
    "$formatter" -i "$@"
else
    git ls-files '*.cpp' '*.h' | xargs "$formatter" -i
fi
