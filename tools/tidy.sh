#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program's sources with the
# compile database of a configured build folder (build/ unless BUILD says
# otherwise; CMake writes compile_commands.json there).
#   tools/tidy.sh            every .cpp of the program, its tests and benchmarks
#   tools/tidy.sh FILE...    only these files
# Prints each finding and then how many there are of each check; fails when
# any remain.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$top/build}"
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [ -z "$tidy" ]; then
    echo "clang-tidy is not installed (Debian: apt install clang-tidy)" >&2
    exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no compile database in $build: configure it first (cmake -S . -B build -G Ninja)" >&2
    exit 2
fi
# The generated sources (moc, resources) are not ours to tidy; AUTOMOC must
# have run for the program's own sources to compile, so a build comes first.
cd "$top"
if [ $# -gt 0 ]; then
    files=()
    for f in "$@"; do files+=("$(realpath "$f")"); done
else
    mapfile -t files < <(git ls-files '*.cpp' | sed "s|^|$top/|")
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two at a time (the machine has two cores). The compiler's own warning
# options that clang does not know are not findings.
printf '%s\0' "${files[@]}" |
    xargs -0 -n 4 -P "${TIDY_JOBS:-2}" "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
        2>/dev/null | tee "$log" || true
# One finding is one "warning: ... [check]" line; a header's finding seen from
# several sources counts once.
findings=$(grep -E '^[^ ].*: (warning|error): .*\[[a-z0-9.,-]+\]$' "$log" | sort -u || true)
if [ -z "$findings" ]; then
    echo "clang-tidy: no findings in ${#files[@]} files"
    exit 0
fi
echo
echo "clang-tidy findings by check:"
sed -E 's/.*\[([a-z0-9.,-]+)\]$/\1/' <<<"$findings" | sort | uniq -c | sort -rn
echo "$(wc -l <<<"$findings") findings in ${#files[@]} files"
exit 1
