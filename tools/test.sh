#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" -DRADIO_BUILD_TESTS=ON
"$root/tools/check-format.sh"
# The skin reader's fuzzer, briefly, from the built-in skin (clang + libFuzzer).
fuzz_skin="${RADIO_BUILD_DIR:-$root/build}/fuzz-skin"
cmake -S "$root/tests/fuzz/skin" -B "$fuzz_skin" -DRADIO_BUILD_FUZZERS=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$fuzz_skin" -j"$(nproc)"
mkdir -p "$fuzz_skin/corpus"
cp "$fuzz_skin"/seeds/* "$fuzz_skin/corpus/"
if ! "$fuzz_skin/skin_reader_fuzz" -max_total_time="${RADIO_FUZZ_SECONDS:-20}" \
    -artifact_prefix="$fuzz_skin/" "$fuzz_skin/corpus" 2>"$fuzz_skin/last-run.log"; then
    tail -40 "$fuzz_skin/last-run.log"
    echo "fuzz: the skin reader failed; the input is in $fuzz_skin/" >&2
    exit 1
fi
echo "fuzz: skin reader, $(grep -o 'Done [0-9]* runs' "$fuzz_skin/last-run.log" | tail -1)"
# The player's saved-state reader's fuzzer, briefly, from the stored state.
fuzz_player="${RADIO_BUILD_DIR:-$root/build}/fuzz-player"
cmake -S "$root/tests/fuzz/player" -B "$fuzz_player" -DRADIO_BUILD_FUZZERS=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$fuzz_player" -j"$(nproc)"
mkdir -p "$fuzz_player/corpus"
cp "$fuzz_player"/seeds/* "$fuzz_player/corpus/"
if ! "$fuzz_player/control_data_fuzz" -max_total_time="${RADIO_FUZZ_SECONDS:-20}" \
    -artifact_prefix="$fuzz_player/" "$fuzz_player/corpus" 2>"$fuzz_player/last-run.log"; then
    tail -40 "$fuzz_player/last-run.log"
    echo "fuzz: the saved-state reader failed; the input is in $fuzz_player/" >&2
    exit 1
fi
echo "fuzz: saved-state reader, $(grep -o 'Done [0-9]* runs' "$fuzz_player/last-run.log" | tail -1)"
cd "${RADIO_BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 600 "$@"
