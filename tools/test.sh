#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting, runs the fuzzers briefly
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RADIO_BUILD_DIR:-$root/build}
"$root/tools/setup.sh" -DRADIO_BUILD_TESTS=ON
"$root/tools/check-format.sh"

# run_fuzzer DIR TARGET WHAT: builds tests/fuzz/DIR with clang and runs TARGET for
# RADIO_FUZZ_SECONDS (20) from its seeds; a crash fails the run and keeps the input.
run_fuzzer() {
    local dir=$build/fuzz-$1
    cmake -S "$root/tests/fuzz/$1" -B "$dir" -DRADIO_BUILD_FUZZERS=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j"$(nproc)"
    mkdir -p "$dir/corpus"
    cp "$dir"/seeds/* "$dir/corpus/"
    if ! "$dir/$2" -max_total_time="${RADIO_FUZZ_SECONDS:-20}" -artifact_prefix="$dir/" \
        "$dir/corpus" 2>"$dir/last-run.log"; then
        tail -40 "$dir/last-run.log"
        echo "fuzz: the $3 failed; the input is in $dir/" >&2
        exit 1
    fi
    echo "fuzz: $3, $(grep -o 'Done [0-9]* runs' "$dir/last-run.log" | tail -1)"
}
run_fuzzer skin skin_reader_fuzz "skin reader"
run_fuzzer player control_data_fuzz "saved-state reader"

cd "$build"
ctest --output-on-failure --timeout 600 "$@"
