#!/usr/bin/env bash
# Builds the program and its tests with sanitizers and runs them:
#   AddressSanitizer + UndefinedBehaviorSanitizer: the unit and end-to-end tests;
#   ThreadSanitizer: the tests that run the engine's threads.
# A finding ends the run with exit code 86 (the program's own failures exit with 1).
#   tools/sanitize.sh          builds both, then runs their tests
#   tools/sanitize.sh build    builds both (tools/test.sh does it beside the main tests)
#   tools/sanitize.sh test     runs the tests of the builds made before
# Called by tools/test.sh; also useful on its own after tools/setup.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${RADIO_BUILD_DIR:-$root/build}
# Run alone, the script reports its own stages; under tools/test.sh, that one does.
alone=${RADIO_STAGE_TIMES:-yes}
what=${1:-all}
source "$root/tools/stages.sh"
if [[ $alone == yes ]]; then
    trap stage_report EXIT
fi
supp=$root/tools/sanitizers
common="exitcode=86:halt_on_error=1"
# The stack of every allocation is walked in full (fast_unwind_on_malloc=0): Qt and
# the system's libraries keep no frame pointers, and the fast walk stops at their
# first frame, so a leak report would name no caller beyond it and the
# suppressions below (by library) would miss what those libraries keep. The full
# walk costs the tests under a tenth of their time here.
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="$common:print_stacktrace=1"
export LSAN_OPTIONS="exitcode=86:suppressions=$supp/lsan.supp:print_suppressions=0"
# die_after_fork=0: the tests start helper programs (ffmpeg, a sound server) from
# threaded processes; the child only runs exec.
export TSAN_OPTIONS="$common:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp"

# sanitized_build DIR FLAGS TARGETS...
sanitized_build() {
    local dir=$1 flags=$2
    shift 2
    # Line tables are all a report needs (-g1): a quarter less CPU to compile and
    # link than full debugging information.
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_BUILD_TESTS=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_C_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$dir" -j"$(nproc)" ${1:+--target "$@"}
}

asan=$base-asan
tsan=$base-tsan
# Tests run beside each other, as many at once as there are cores (at most four):
# under the sanitizers each takes several times the CPU it takes otherwise.
jobs=$(nproc)
jobs=${RADIO_SANITIZER_JOBS:-$((jobs < 4 ? jobs : 4))}
threaded=(media_engine_test pulse_output_test resolver_test tcp_connection_test http_station_test
    hls_station_test session_test)
build_all() {
    stage "sanitizers: AddressSanitizer build${RADIO_BUILD_NOTE:-}" \
        sanitized_build "$asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    stage "sanitizers: ThreadSanitizer build${RADIO_BUILD_NOTE:-}" \
        sanitized_build "$tsan" "-fsanitize=thread" "${threaded[@]}" radio_media_engine
}
# The tests run beside each other, as in the main run (see tests/CMakeLists.txt).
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
    cd "$asan" && RADIO_E2E_TIME_SCALE=4 ctest --output-on-failure --timeout 600 -j"$jobs" \
        -R '^(unit|e2e)/' -LE desktops --repeat until-pass:2
)

regex=$(IFS='|'; echo "${threaded[*]}")
tsan_tests() (
    cd "$tsan" && ctest --output-on-failure --timeout 600 -j"$jobs" -R "/($regex)\$"
)

case $what in
    build | test | all) ;;
    *)
        echo "usage: $0 [build|test]" >&2
        exit 2
        ;;
esac
[[ $what == test ]] || build_all
if [[ $what != build ]]; then
    stage "sanitizers: AddressSanitizer tests" asan_tests
    stage "sanitizers: ThreadSanitizer tests" tsan_tests
fi
