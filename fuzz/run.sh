#!/usr/bin/env bash
# fuzz/run.sh SECONDS [glimtor|prep] - fuzzes the real glimtor (the default) or glimtor-prep end
# to end with AFL++ for SECONDS, then prints what it did. The program is built with AFL++'s
# compiler wrapper and AddressSanitizer/UBSan; every input comes from the fuzzer as the picture,
# the output goes into a scratch folder. glimtor starts from fuzz/seeds, glimtor-prep from
# fuzz/seeds-prep (a small picture of every format and BMP layout it reads).
#
# Needs Debian's afl++ package. Results stay in build/fuzz/work-<program> (FUZZ_WORK overrides
# it): crashes/ and hangs/ under out/default hold the inputs to keep as regression cases.
set -euo pipefail

secs=${1:-}
program=${2:-glimtor}
usage() {
    echo "usage: fuzz/run.sh SECONDS [glimtor|prep]" >&2
    exit 2
}
case "$secs" in
'' | *[!0-9]*) usage ;;
esac
case "$program" in
glimtor)
    target=glimtor seeds=seeds output=out.c
    ;;
prep)
    target=glimtor-prep seeds=seeds-prep output=out.bmp
    ;;
*) usage ;;
esac
command -v afl-fuzz >/dev/null || {
    echo "fuzz/run.sh: afl-fuzz not found; install the afl++ package" >&2
    exit 1
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
work=${FUZZ_WORK:-$build/work-$program}

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMTOR_TESTS=OFF >/dev/null
cmake --build "$build" --target "$target" >/dev/null

rm -rf "$work"
mkdir -p "$work/scratch"
# Unattended: no screen, no CPU governor, core binding or core-dump checks; stop after $secs.
AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    AFL_SKIP_CRASHES=1 ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
    afl-fuzz -V "$secs" -m none -t 1000 -i "$root/fuzz/$seeds" -o "$work/out" \
    -- "$build/$target" @@ "$work/scratch/$output" </dev/null >"$work/afl.log" 2>&1 || {
    tail -n 20 "$work/afl.log" >&2
    exit 1
}

stats=$work/out/default/fuzzer_stats
field() { sed -n "s/^$1 *: *//p" "$stats"; }
echo "seconds:       $(($(field last_update) - $(field start_time)))"
echo "executions:    $(field execs_done)"
echo "paths found:   $(field corpus_count) ($(field corpus_found) new beyond the seeds)"
echo "crashes found: $(field saved_crashes)"
echo "hangs found:   $(field saved_hangs)"
echo "results:       $work/out/default"
[ "$(field saved_crashes)" = 0 ] && [ "$(field saved_hangs)" = 0 ]
