#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET ...] - fuzzes the real programs end to end with AFL++ for SECONDS,
# every TARGET given side by side (one afl-fuzz each), then prints what each did. The programs
# are built with AFL++'s compiler wrapper and AddressSanitizer/UBSan; every input comes from the
# fuzzer as the file the program reads, the outputs go into a scratch folder. The targets:
#
#   glimtor              glimtor IN OUT.c, no option (the default)
#   glimtor-<layout>     glimtor --layout <layout> IN OUT.c: halves, pages, xbm, rows, st7920
#   glimtor-progmem      glimtor --layout pages --progmem IN OUT.c
#   glimtor-header       glimtor --layout xbm --header OUT.h IN OUT.c
#   glimtor-options      all of glimtor's targets above
#   view                 glimtor-view IN OUT.pbm
#   prep                 glimtor-prep IN OUT.bmp
#   all                  glimtor-options, view and prep
#
# glimtor starts from fuzz/seeds (pictures of the module's size and of others); glimtor-view
# from fuzz/seeds-view (what glimtor writes in every layout, tests/make_samples.cpp's recipes)
# with the words of fuzz/view.dict; glimtor-prep from fuzz/seeds-prep (a small picture of every
# format and BMP layout it reads).
#
# Needs Debian's afl++ package. Results stay in build/fuzz/work-<target> (FUZZ_WORK names
# another parent folder): crashes/ and hangs/ under out/default hold the inputs to keep as
# regression cases. The status is 0 only if no target found a crash or a hang.
set -euo pipefail

readonly layouts=(halves pages xbm rows st7920)

usage() {
    echo "usage: fuzz/run.sh SECONDS [glimtor|glimtor-<layout>|glimtor-progmem|glimtor-header|" \
        "glimtor-options|view|prep|all ...]" >&2
    exit 2
}

# --- What each target runs -------------------------------------------------------------------
# target_spec TARGET sets program, seeds, dict (may be empty) and args, the command line after
# the program with @@ for the input and SCRATCH/ for the target's scratch folder.
target_spec() {
    dict=
    case "$1" in
    glimtor) program=glimtor seeds=seeds args=(@@ SCRATCH/out.c) ;;
    glimtor-progmem)
        program=glimtor seeds=seeds args=(--layout pages --progmem @@ SCRATCH/out.c)
        ;;
    glimtor-header)
        program=glimtor seeds=seeds args=(--layout xbm --header SCRATCH/out.h @@ SCRATCH/out.c)
        ;;
    glimtor-*)
        local layout=${1#glimtor-} known
        for known in "${layouts[@]}"; do
            if [ "$known" = "$layout" ]; then
                program=glimtor seeds=seeds args=(--layout "$layout" @@ SCRATCH/out.c)
                return
            fi
        done
        usage
        ;;
    view) program=glimtor-view seeds=seeds-view dict=view.dict args=(@@ SCRATCH/out.pbm) ;;
    prep) program=glimtor-prep seeds=seeds-prep args=(@@ SCRATCH/out.bmp) ;;
    *) usage ;;
    esac
}

# The targets named on the command line, the groups spelled out.
expand_targets() {
    local t l
    for t in "$@"; do
        case "$t" in
        glimtor-options | all)
            echo glimtor
            for l in "${layouts[@]}"; do echo "glimtor-$l"; done
            echo glimtor-progmem glimtor-header
            if [ "$t" = all ]; then echo view prep; fi
            ;;
        *) echo "$t" ;;
        esac
    done
}

# --- Running and reporting -------------------------------------------------------------------
# fuzz_target TARGET: one afl-fuzz for $secs seconds, its log in the target's folder.
fuzz_target() {
    local target=$1 work=$parent/work-$1 arg
    target_spec "$target"
    local command=("$build/$program") words=()
    for arg in "${args[@]}"; do command+=("${arg//SCRATCH/$work/scratch}"); done
    if [ -n "$dict" ]; then words=(-x "$root/fuzz/$dict"); fi
    rm -rf "$work"
    mkdir -p "$work/scratch"
    # Unattended: no screen, no CPU governor, core binding or core-dump checks; stop after $secs.
    AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
        AFL_SKIP_CRASHES=1 ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
        afl-fuzz -V "$secs" -m none -t 1000 -i "$root/fuzz/$seeds" -o "$work/out" \
        "${words[@]}" -- "${command[@]}" </dev/null >"$work/afl.log" 2>&1
}

# report TARGET: what its afl-fuzz did; fails if it found a crash or a hang.
report() {
    local work=$parent/work-$1 stats
    stats=$work/out/default/fuzzer_stats
    field() { sed -n "s/^$1 *: *//p" "$stats"; }
    echo "$1:"
    if [ ! -f "$stats" ]; then
        echo "  afl-fuzz did not run:"
        tail -n 20 "$work/afl.log" | sed 's/^/    /'
        return 1
    fi
    echo "  seconds:       $(($(field last_update) - $(field start_time)))"
    echo "  executions:    $(field execs_done)"
    echo "  paths found:   $(field corpus_count) ($(field corpus_found) new beyond the seeds)"
    echo "  crashes found: $(field saved_crashes)"
    echo "  hangs found:   $(field saved_hangs)"
    echo "  results:       $work/out/default"
    [ "$(field saved_crashes)" = 0 ] && [ "$(field saved_hangs)" = 0 ]
}

# --- Main ------------------------------------------------------------------------------------
secs=${1:-}
case "$secs" in
'' | *[!0-9]*) usage ;;
esac
shift
mapfile -t targets < <(expand_targets "${@:-glimtor}")
programs=()
for target in "${targets[@]}"; do
    target_spec "$target"
    programs+=("$program")
done
command -v afl-fuzz >/dev/null || {
    echo "fuzz/run.sh: afl-fuzz not found; install the afl++ package" >&2
    exit 1
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
parent=${FUZZ_WORK:-$build}

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMTOR_TESTS=OFF >/dev/null
mapfile -t programs < <(printf '%s\n' "${programs[@]}" | sort -u)
cmake --build "$build" --target "${programs[@]}" >/dev/null

pids=()
for target in "${targets[@]}"; do
    fuzz_target "$target" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
for target in "${targets[@]}"; do report "$target" || status=1; done
exit $status
