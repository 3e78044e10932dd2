#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting, runs the fuzzers briefly
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RADIO_BUILD_DIR:-$root/build}
# The other desktops the suite runs on are for the tests alone.
"$root/tools/install-packages.sh" "$root/tools/packages-desktops.txt"
"$root/tools/setup.sh" -DRADIO_BUILD_TESTS=ON
"$root/tools/check-format.sh"

# The fuzzers, built with clang, each run for RADIO_FUZZ_SECONDS (20) from its
# seeds; a crash fails the run and keeps the input.
fuzz=$build/fuzz
cmake -S "$root/tests/fuzz" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$fuzz" -j"$(nproc)"
# run_fuzzer DIR TARGET WHAT
run_fuzzer() {
    local dir=$fuzz/$1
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
run_fuzzer engine/playlist playlist_fuzz "playlist reader"
run_fuzzer engine/hls_playlist hls_playlist_fuzz "HLS playlist reader"
run_fuzzer engine/id3 id3_fuzz "ID3 tag reader"
run_fuzzer engine/mpeg_sync mpeg_sync_fuzz "MPEG frame search"
run_fuzzer engine/url url_fuzz "address reader"
run_fuzzer engine/socks_reply socks_reply_fuzz "SOCKS5 answer reader"
run_fuzzer engine/station_framer station_framer_fuzz "MMS framing and ICY metadata reader"
run_fuzzer engine/http_answer http_answer_fuzz "HTTP answer reader"
run_fuzzer engine/icy_title icy_title_fuzz "ICY title reader"
run_fuzzer engine/asf_header asf_header_fuzz "ASF header reader"
run_fuzzer engine/chunked_body chunked_body_fuzz "chunked body reader"

cd "$build"
ctest --output-on-failure --timeout 600 "$@"

# The same program and tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the engine's threads under ThreadSanitizer (a finding exits with 86).
"$root/tools/sanitize.sh"
