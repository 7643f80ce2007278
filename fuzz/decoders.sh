#!/usr/bin/env bash
# fuzz/decoders.sh SECONDS [png|jpeg|pnm|gif|stb|unpack ...] - fuzzes each of glimtor-prep's
# decoders, and the compressed pictures' decoder glimtor_unpack.h (unpack), in-process with
# libFuzzer for SECONDS, all of them side by side (the default: every decoder), then prints each
# one's executions and findings. The harnesses (fuzz/prep_*.cpp, fuzz/unpack.cpp) are built
# with clang, AddressSanitizer and UBSan (GLIMTOR_FUZZ=ON) in build/fuzz-decoders; each starts
# from fuzz/seeds-prep (gif: also fuzz/seeds-gif, animated GIFs; unpack: fuzz/seeds-unpack) and
# keeps what it finds in build/fuzz-decoders/work-<decoder>
# (FUZZ_WORK overrides the folder): corpus/ the inputs that reached new code, crash-*, leak-*,
# timeout-* and oom-* the ones to keep as regression cases.
#
# Needs clang (Debian: clang, which brings libFuzzer).
set -euo pipefail

secs=${1:-}
case "$secs" in
'' | *[!0-9]*)
    echo "usage: fuzz/decoders.sh SECONDS [png|jpeg|pnm|gif|stb|unpack ...]" >&2
    exit 2
    ;;
esac
shift
decoders=("$@")
[ ${#decoders[@]} -gt 0 ] || decoders=(png jpeg pnm gif stb unpack)
# The harness and the seeds of each.
harness() { if [ "$1" = unpack ]; then echo fuzz_unpack; else echo "fuzz_prep_$1"; fi; }
seeds() {
    case "$1" in
    unpack) echo seeds-unpack ;;
    gif) echo seeds-prep seeds-gif ;;
    *) echo seeds-prep ;;
    esac
}
command -v clang++ >/dev/null || {
    echo "fuzz/decoders.sh: clang++ not found; install the clang package" >&2
    exit 1
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz-decoders
work=${FUZZ_WORK:-$build}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLIMTOR_TESTS=OFF -DGLIMTOR_VIEW=OFF -DGLIMTOR_FUZZ=ON >/dev/null
targets=()
for decoder in "${decoders[@]}"; do targets+=("$(harness "$decoder")"); done
cmake --build "$build" --target "${targets[@]}" >/dev/null

for decoder in "${decoders[@]}"; do
    dir=$work/work-$decoder
    rm -rf "$dir"
    mkdir -p "$dir/corpus"
    seed_dirs=()
    for seed in $(seeds "$decoder"); do seed_dirs+=("$root/fuzz/$seed"); done
    # A picture is at most 64 megapixels, decoded whole at most 4 bytes a pixel: 2 GB is a
    # leak or a runaway, 10 s a hang.
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$(harness "$decoder")" \
        -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 corpus "${seed_dirs[@]}" >fuzz.log 2>&1 || true) &
done
wait

status=0
printf '%-6s %12s %10s %8s %s\n' decoder executions "exec/s" corpus findings
for decoder in "${decoders[@]}"; do
    dir=$work/work-$decoder
    stat() { sed -n "s/^stat::$1: *//p" "$dir/fuzz.log" | tail -n 1; }
    found=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) | wc -l)
    printf '%-6s %12s %10s %8s %s\n' "$decoder" "$(stat number_of_executed_units)" \
        "$(stat average_exec_per_sec)" "$(find "$dir/corpus" -type f | wc -l)" "$found"
    [ "$found" = 0 ] || status=1
done
echo "results: $work/work-<decoder>"
exit $status
