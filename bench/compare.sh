#!/usr/bin/env bash
# bench/compare.sh [RUNS] - how much a glimtor run costs a build, next to `xxd -i` on the same
# 1086-byte picture: median wall time over RUNS interleaved runs of each (default 200), exact
# instruction counts from callgrind, and the conversion's own time from glimtor_bench. Needs
# xxd, valgrind and Google Benchmark (Debian: xxd, valgrind, libbenchmark-dev).
set -euo pipefail

runs=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
picture=$root/examples/splash.bmp
missing=()
command -v xxd >/dev/null || missing+=("xxd (Debian: xxd)")
command -v valgrind >/dev/null || missing+=("valgrind (Debian: valgrind)")

configured=$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DGLIMTOR_TESTS=OFF -DGLIMTOR_BENCH=ON -DGLIMTOR_HARDEN=ON 2>&1) || {
    printf '%s\n' "$configured" >&2
    exit 1
}
# The build says when it leaves the benchmarks out.
if grep -q "Google Benchmark not found" <<<"$configured"; then
    missing+=("Google Benchmark (Debian: libbenchmark-dev)")
fi
if [ ${#missing[@]} -gt 0 ]; then
    printf 'compare.sh: %s not found\n' "${missing[@]}" >&2
    exit 1
fi
cmake --build "$build" --target glimtor run_timer glimtor_bench >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
glimtor=$build/glimtor

echo "picture: examples/splash.bmp ($(wc -c <"$picture") bytes)"
"$build/bench/run_timer" "$runs" -- "$glimtor" "$picture" g.c -- xxd -i "$picture" x.c

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p'
}
gi=$(instructions "$glimtor" "$picture" g.c)
xi=$(instructions xxd -i "$picture" x.c)
echo "instructions (callgrind): glimtor $gi, xxd $xi, ratio $(awk "BEGIN{printf \"%.2f\", $gi/$xi}")"

"$build/bench/glimtor_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    2>/dev/null | awk '/_median/ {sub("_median", "", $1); print "per picture (median of 10): " $1 " " $2 " " $3}'
