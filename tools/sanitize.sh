#!/usr/bin/env bash
# Builds the program and its suites with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs the suites there; any
# finding fails its suite. .ci/run calls it after the normal suites.
#   tools/sanitize.sh              build and run every suite
#   tools/sanitize.sh -R REGEX     only the suites ctest's -R selects
# Optimised lightly (-O1) with line tables only (-g1): enough for the reports'
# stacks, and the build stays quick; ccache keeps the objects like build/'s.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-asan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTORVELKA_SANITIZE=ON >/dev/null
cmake --build "$build" -j2
# LeakSanitizer stays off. What it finds in these suites is memory kept on
# purpose until the end (the row index's state per connection) and the test
# helpers' timers for windows that never came; the objects Qt allocates for
# those carry stacks cut short at Qt's first frame (Qt is built without frame
# pointers), so no suppression by name can tell them from a new leak.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The suites' server runs get a private PostgreSQL as in ./test.
if ! "$top/tools/pgserver.sh" env >/dev/null 2>&1; then
    trap '"$top/tools/pgserver.sh" stop' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    server="$("$top/tools/pgserver.sh" start)"
    eval "$server"
fi
cd "$build"
ctest --output-on-failure -j2 "$@"
