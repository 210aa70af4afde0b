#!/usr/bin/env bash
# Builds Vedrik and runs every test through ctest:
#   build/       all tests, the real window under Xvfb included
#   build-asan/  unit, gui and net tests under AddressSanitizer and UBSan
#   build-tsan/  net and gui tests (sockets, the ping thread) under ThreadSanitizer
#   build-fuzz/  the receive fuzzer (clang, libFuzzer, ASan and UBSan): every
#                seed and past failure once, then a fuzzing run of 60 s
#                (scripts/fuzz.sh runs it longer), beside the Windows leg
#   build-windows/  the Windows build (scripts/windows.sh): its unit, gui and
#                net tests under Wine; then build/'s windows tests drive the
#                Windows panel and its zip under Wine on Xvfb
# Each tree is a preset of CMakePresets.json (configure, build and test
# presets of one name: default, asan, tsan, fuzz, windows), which also holds
# the sanitizers' options for its tests. The exit code is non-zero when any
# of them fails.
#   bash scripts/test.sh --windows   the Windows leg alone
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
status=0
windows_only=0
[ "${1:-}" = "--windows" ] && windows_only=1

tree_of() {  # preset -> its build tree
    if [ "$1" = default ]; then echo build; else echo "build-$1"; fi
}

build_tree() {  # preset
    local dir
    dir=$(tree_of "$1")
    cmake --preset "$1" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
    cmake --build --preset "$1" -j "$jobs" >"$dir.build.log" 2>&1 \
        || { tail -n 60 "$dir.build.log"; return 1; }
}

run_tests() {  # preset
    echo "== ctest --preset $1 in $(tree_of "$1")"
    ctest --preset "$1" -j "$jobs" || { status=1; return 1; }
}

# The Windows leg, in fresh Wine prefixes of this run's own, made while the
# Windows tree builds. Wine's server is started first, so that no test owns
# the session and is charged for its start. The windows tests copy a prefix
# made on a display: a session started without one puts their windows on a
# smaller desktop.
windows_leg() {
    bash scripts/setup.sh --windows || return 1
    local wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
    local prefixes
    prefixes=$(mktemp -d)
    local result=0
    (
        export WINEPREFIX=$prefixes/tests WINEDEBUG=-all
        unset DISPLAY
        mkdir -p "$WINEPREFIX"
        "$wineserver" -p && "$wine" wineboot -i >/dev/null 2>&1
    ) &
    local tests_prefix=$!
    WINEPREFIX=$prefixes/template WINEDEBUG=-all \
        xvfb-run -a -s '-screen 0 1280x800x24' sh -c "'$wine' wineboot -i >/dev/null 2>&1; '$wineserver' -w" &
    local template_prefix=$!
    local built=1
    bash scripts/windows.sh || { built=0; result=1; }
    wait "$tests_prefix" || result=1
    (
        export WINEPREFIX=$prefixes/tests WINEDEBUG=-all
        unset DISPLAY
        code=0
        if [ "$built" -eq 1 ]; then
            echo "== ctest --preset windows in build-windows under Wine"
            ctest --preset windows -j "$jobs" || code=1
        fi
        "$wineserver" -k
        exit $code
    ) || result=1
    wait "$template_prefix" || result=1
    if [ "$built" -eq 1 ]; then
        echo "== ctest --preset windows-panel in build"
        VEDRIK_WINE_TEMPLATE=$prefixes/template ctest --preset windows-panel -j "$jobs" || result=1
    fi
    rm -rf "$prefixes"
    return $result
}
if [ "$windows_only" -eq 1 ]; then
    # The windows tests and the Linux stand-in they use are built in build/.
    build_tree default || exit 1
    windows_leg || status=1
    if [ "$status" -eq 0 ]; then echo "the Windows leg passed"; else echo "the Windows leg FAILED"; fi
    exit "$status"
fi

# The asan tree's tests run without leak checking (its test preset): nng can
# still be tearing down a dial when a test process exits, which
# LeakSanitizer reports now and then. The fuzz tree checks leaks: the fuzz
# target opens no socket.
for preset in default asan tsan; do
    if build_tree "$preset"; then run_tests "$preset"; else status=1; fi
done

# The fuzz tree's tests (mostly a fuzzing run of a fixed time on one
# processor) run while the Windows leg builds; their output follows it.
fuzz_log=$(mktemp)
fuzz_tests=""
if build_tree fuzz; then
    run_tests fuzz >"$fuzz_log" 2>&1 &
    fuzz_tests=$!
else
    status=1
fi

windows_leg || status=1

if [ -n "$fuzz_tests" ]; then
    wait "$fuzz_tests" || status=1
    cat "$fuzz_log"
fi
rm -f "$fuzz_log"

if [ "$status" -eq 0 ]; then echo "all test runs passed"; else echo "some test runs FAILED"; fi
exit "$status"
