#!/usr/bin/env bash
# Builds the program and its tests with sanitizers and runs them:
#   AddressSanitizer + UndefinedBehaviorSanitizer: the unit and end-to-end tests;
#   ThreadSanitizer: the tests that run the engine's threads.
# A finding ends the run with exit code 86 (the program's own failures exit with 1).
# Called by tools/test.sh; also useful on its own after tools/setup.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${RADIO_BUILD_DIR:-$root/build}
# Run alone, the script reports its own stages; under tools/test.sh, that one does.
alone=${RADIO_STAGE_TIMES:-yes}
source "$root/tools/stages.sh"
if [[ $alone == yes ]]; then
    trap stage_report EXIT
fi
supp=$root/tools/sanitizers
common="exitcode=86:halt_on_error=1"
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="$common:print_stacktrace=1"
export LSAN_OPTIONS="exitcode=86:suppressions=$supp/lsan.supp:print_suppressions=0"
# die_after_fork=0: the tests start helper programs (ffmpeg, a sound server) from
# threaded processes; the child only runs exec.
export TSAN_OPTIONS="$common:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp"

# sanitized_build DIR FLAGS TARGETS...
sanitized_build() {
    local dir=$1 flags=$2
    shift 2
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_BUILD_TESTS=ON \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_C_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$dir" -j"$(nproc)" ${1:+--target "$@"}
}

echo "sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$base-asan
stage "sanitizers: AddressSanitizer build" \
    sanitized_build "$asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
# A test that fails is run once more. Under AddressSanitizer the program runs
# several times slower on two shared cores, and two failures were seen once each
# in 4 full runs that passed otherwise: 380 ms of silence at a new header (limit
# 100 ms), and an exit-time report of 252 bytes held by Qt's own objects (no
# frame of the program) after a quit during a name lookup. A finding that
# repeats still fails the run.
# The other desktops' compositors are checked once, in the main run. The hostile
# stations' test holds Pause, quitting and the GUI's pauses to a few tens of
# milliseconds; here it allows four times as much.
# LeakSanitizer's look at the heap as the program ends is inside its quit time.
asan_tests() (
    cd "$asan" && RADIO_E2E_TIME_SCALE=4 ctest --output-on-failure --timeout 600 \
        -R '^(unit|e2e)/' -LE desktops --repeat until-pass:2
)
stage "sanitizers: AddressSanitizer tests" asan_tests

echo "sanitizers: ThreadSanitizer on the engine's threads"
tsan=$base-tsan
threaded=(media_engine_test pulse_output_test resolver_test tcp_connection_test http_station_test
    hls_station_test session_test)
stage "sanitizers: ThreadSanitizer build" \
    sanitized_build "$tsan" "-fsanitize=thread" "${threaded[@]}" radio_media_engine
regex=$(IFS='|'; echo "${threaded[*]}")
tsan_tests() (
    cd "$tsan" && ctest --output-on-failure --timeout 600 -R "/($regex)\$"
)
stage "sanitizers: ThreadSanitizer tests" tsan_tests
