#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting, runs the fuzzers briefly
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RADIO_BUILD_DIR:-$root/build}
source "$root/tools/stages.sh"
trap stage_report EXIT
# The other desktops the suite runs on are for the tests alone.
stage "packages" "$root/tools/install-packages.sh" "$root/tools/packages-desktops.txt"
stage "build" "$root/tools/setup.sh" -DRADIO_BUILD_TESTS=ON
stage "format check" "$root/tools/check-format.sh"

# The fuzzers, built with clang, each run for RADIO_FUZZ_SECONDS (20) from its
# seeds; a crash fails the run and keeps the input.
fuzz=$build/fuzz
build_fuzzers() {
    cmake -S "$root/tests/fuzz" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$fuzz" -j"$(nproc)"
}
stage "fuzzers: build" build_fuzzers
# run_fuzzer DIR TARGET WHAT
run_fuzzer() {
    local dir=$fuzz/$1
    mkdir -p "$dir/corpus"
    cp "$dir"/seeds/* "$dir/corpus/"
    if ! "$dir/$2" -max_total_time="${RADIO_FUZZ_SECONDS:-20}" -artifact_prefix="$dir/" \
        "$dir/corpus" 2>"$dir/last-run.log"; then
        tail -40 "$dir/last-run.log"
        echo "fuzz: the $3 failed; the input is in $dir/" >&2
        return 1
    fi
    echo "fuzz: $3, $(grep -o 'Done [0-9]* runs' "$dir/last-run.log" | tail -1)"
}
# Each fuzzer is independent of the others: as many run at once as there are cores.
fuzzers=(
    "skin skin_reader_fuzz|skin reader"
    "player control_data_fuzz|saved-state reader"
    "engine/playlist playlist_fuzz|playlist reader"
    "engine/hls_playlist hls_playlist_fuzz|HLS playlist reader"
    "engine/id3 id3_fuzz|ID3 tag reader"
    "engine/mpeg_sync mpeg_sync_fuzz|MPEG frame search"
    "engine/url url_fuzz|address reader"
    "engine/socks_reply socks_reply_fuzz|SOCKS5 answer reader"
    "engine/station_framer station_framer_fuzz|MMS framing and ICY metadata reader"
    "engine/http_answer http_answer_fuzz|HTTP answer reader"
    "engine/icy_title icy_title_fuzz|ICY title reader"
    "engine/asf_header asf_header_fuzz|ASF header reader"
    "engine/chunked_body chunked_body_fuzz|chunked body reader"
)
run_fuzzers() {
    local entry failures
    failures=$(mktemp)
    for entry in "${fuzzers[@]}"; do
        while (($(jobs -rp | wc -l) >= $(nproc))); do
            wait -n || true
        done
        # shellcheck disable=SC2086
        (run_fuzzer ${entry%|*} "${entry#*|}" || echo "${entry#*|}" >>"$failures") &
    done
    wait
    if [[ -s $failures ]]; then
        echo "fuzz: failed: $(paste -sd, "$failures")" >&2
        return 1
    fi
}
stage "fuzzers: ${#fuzzers[@]} run ${RADIO_FUZZ_SECONDS:-20} s each" run_fuzzers

# The same program and tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the engine's threads under ThreadSanitizer (a finding exits with 86). Their
# builds go on beside the main tests at the idle priority: they take only the CPU
# that the tests leave, and most of what the tests do is wait for sound, a desktop
# or a station in real time.
sanitizer_log=$build/sanitizer-builds.log
# A session of their own, so that a run that stops ends the compilers too. Where
# the idle class is not allowed, the lowest nice value alone.
idle=(chrt --idle 0)
"${idle[@]}" true 2>/dev/null || idle=()
RADIO_BUILD_NOTE=" (beside the tests)" setsid "${idle[@]}" nice -n 19 \
    "$root/tools/sanitize.sh" build >"$sanitizer_log" 2>&1 &
sanitizer_builds=$!
trap 'kill -- -$sanitizer_builds 2>/dev/null || true; stage_report' EXIT

# The tests run beside each other (see tests/CMakeLists.txt), twice as many as
# there are cores, since each spends most of its time waiting; at most eight, each
# with its desktop, sound server and stations.
jobs=$((2 * $(nproc)))
jobs=${RADIO_TEST_JOBS:-$((jobs < 8 ? jobs : 8))}
cd "$build"
stage "tests" ctest --output-on-failure --timeout 600 -j"$jobs" "$@"

wait_for_sanitizer_builds() {
    if ! wait "$sanitizer_builds"; then
        tail -60 "$sanitizer_log"
        echo "sanitizers: the builds failed; their log is $sanitizer_log" >&2
        return 1
    fi
}
stage "sanitizers: the rest of their builds, after the tests" wait_for_sanitizer_builds
"$root/tools/sanitize.sh" test
