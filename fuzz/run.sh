#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET ...] - fuzzes the real programs end to end with AFL++ for SECONDS,
# every TARGET given side by side (one afl-fuzz each), then prints what each did. The programs
# are built with clang's own coverage (-fsanitize-coverage=trace-pc-guard), AddressSanitizer and
# UBSan, and linked with AFL++'s runtime: AFL++'s compiler wrapper leaves out every function whose
# name holds "__cxx", which is every function taking a std::string, so glimtor-view's parser and
# most of glimtor-prep went unseen. Every input comes from the fuzzer as the file the program
# reads, the outputs go into a scratch folder. The targets:
#
#   glimtor              glimtor IN OUT.c, no option (the default)
#   glimtor-<layout>     glimtor --layout <layout> IN OUT.c: halves, pages, xbm, rows, st7920
#   glimtor-progmem      glimtor --layout pages --progmem IN OUT.c
#   glimtor-header       glimtor --layout xbm --header OUT.h IN OUT.c
#   glimtor-compress     glimtor --layout rows --compress stream IN OUT.c
#   glimtor-grey2        glimtor --layout grey2 IN OUT.c, an 8-bit picture's 4 greys
#   glimtor-grey4-compress
#                        glimtor --layout grey4 --compress stream IN OUT.c, 16 greys packed
#   glimtor-bwr          glimtor --palette bwr IN OUT.c, black, white and red planes
#   glimtor-options      glimtor's 1-bit targets above, from glimtor to glimtor-compress
#   view                 glimtor-view IN OUT.pbm
#   view-screen          glimtor-view IN, the screen drawn on standard output
#   view-array           glimtor-view --layout rows --size 16x7 IN OUT.pbm, another program's array
#   view-guess           glimtor-view --guess IN, the layouts and sizes an array fits
#   prep                 glimtor-prep IN OUT.bmp
#   prep-levels          glimtor-prep --levels 16 IN OUT.bmp, dithered: 16 greys in 8 bits
#   prep-bwr             glimtor-prep --palette bwr IN OUT.bmp, dithered: black, white and red
#   levels               glimtor-grey2, glimtor-grey4-compress, glimtor-bwr, prep-levels, prep-bwr
#   all                  glimtor-options, view, view-screen, view-array, view-guess, prep and
#                        levels
#
# AFL++ finds crashes and hangs; for wrong results, every input a glimtor target kept is then
# run through glimtor and glimtor-view again, and what glimtor-view draws is checked against the
# file's own pixels (fuzz/replay.py, which reads them apart from both programs' code).
#
# glimtor starts from fuzz/seeds (pictures of the module's size and of others); glimtor-view
# from fuzz/seeds-view (what glimtor writes in every layout and palette, what glimtor-set writes from
# fuzz/seeds-gif, and a 16 x 7 rows array in the forms
# other converters write: tests/make_samples.cpp's recipes) with the words of fuzz/view.dict; glimtor-prep from fuzz/seeds-prep (a small picture of every
# format and BMP layout it reads).
#
# Needs Debian's afl++ and clang packages. Results stay in build/fuzz-afl/work-<target>
# (FUZZ_WORK names another parent folder): crashes/ and hangs/ under out/default hold the inputs
# to keep as regression cases. The status is 0 only if no target found a crash, a hang or a wrong result.
set -euo pipefail

readonly layouts=(halves pages xbm rows st7920)

usage() {
    echo "usage: fuzz/run.sh SECONDS [TARGET ...]; the targets: glimtor, glimtor-<layout>," \
        "glimtor-progmem, glimtor-header, glimtor-compress, glimtor-grey2, glimtor-grey4-compress," \
        "glimtor-bwr, glimtor-options, view, view-screen, view-array, view-guess, prep," \
        "prep-levels, prep-bwr, levels, all" >&2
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
    glimtor-compress)
        program=glimtor seeds=seeds args=(--layout rows --compress stream @@ SCRATCH/out.c)
        ;;
    glimtor-grey2) program=glimtor seeds=seeds args=(--layout grey2 @@ SCRATCH/out.c) ;;
    glimtor-grey4-compress)
        program=glimtor seeds=seeds args=(--layout grey4 --compress stream @@ SCRATCH/out.c)
        ;;
    glimtor-bwr) program=glimtor seeds=seeds args=(--palette bwr @@ SCRATCH/out.c) ;;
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
    view-screen) program=glimtor-view seeds=seeds-view dict=view.dict args=(@@) ;;
    view-array)
        program=glimtor-view seeds=seeds-view dict=view.dict
        args=(--layout rows --size 16x7 @@ SCRATCH/out.pbm)
        ;;
    view-guess) program=glimtor-view seeds=seeds-view dict=view.dict args=(--guess @@) ;;
    prep) program=glimtor-prep seeds=seeds-prep args=(@@ SCRATCH/out.bmp) ;;
    prep-levels)
        program=glimtor-prep seeds=seeds-prep
        args=(--levels 16 --dither floyd-steinberg @@ SCRATCH/out.bmp)
        ;;
    prep-bwr)
        program=glimtor-prep seeds=seeds-prep
        args=(--palette bwr --dither floyd-steinberg @@ SCRATCH/out.bmp)
        ;;
    *) usage ;;
    esac
}

# The targets named on the command line, the groups spelled out.
expand_targets() {
    local t
    for t in "$@"; do
        case "$t" in
        glimtor-options | all)
            printf '%s\n' glimtor "${layouts[@]/#/glimtor-}" glimtor-progmem glimtor-header \
                glimtor-compress
            if [ "$t" = all ]; then printf '%s\n' view view-screen view-array view-guess prep; fi
            if [ "$t" = all ]; then expand_targets levels; fi
            ;;
        levels) printf '%s\n' glimtor-grey2 glimtor-grey4-compress glimtor-bwr prep-levels prep-bwr ;;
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

# replay TARGET: the inputs a glimtor target kept, through glimtor with its options and then
# glimtor-view, checked against their own pixels; fails on a wrong result.
replay() {
    local work=$parent/work-$1 options=() arg
    target_spec "$1"
    [ "$program" = glimtor ] && [ -d "$work/out/default/queue" ] || return 0
    for arg in "${args[@]}"; do
        [ "$arg" = @@ ] && break
        options+=("${arg//SCRATCH/$work/scratch}")
    done
    mkdir -p "$work/replay"
    local status=0
    ASAN_OPTIONS=detect_leaks=0 "$root/fuzz/replay.py" "$build/glimtor" "$build/glimtor-view" \
        "$work/replay" "${options[@]}" -- "$work"/out/default/queue/id* >"$work/replay.log" ||
        status=1
    echo "  replayed:      $(tail -n 1 "$work/replay.log") (fuzz/replay.py)"
    if [ $status != 0 ]; then head -n 10 "$work/replay.log" | sed 's/^/    /'; fi
    return $status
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
    # A glimtor target's inputs are replayed through glimtor-view too.
    if [ "$program" = glimtor ]; then programs+=(glimtor-view); fi
done
command -v afl-fuzz >/dev/null || {
    echo "fuzz/run.sh: afl-fuzz not found; install the afl++ package" >&2
    exit 1
}

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz-afl
parent=${FUZZ_WORK:-$build}

# --- The instrumented build ------------------------------------------------------------------
runtime=
for dir in ${AFL_PATH:-} /usr/lib/afl /usr/local/lib/afl; do
    if [ -f "$dir/afl-compiler-rt.o" ]; then runtime=$dir/afl-compiler-rt.o && break; fi
done
[ -n "$runtime" ] || {
    echo "fuzz/run.sh: AFL++'s afl-compiler-rt.o not found; install the afl++ package" >&2
    exit 1
}
command -v clang++ >/dev/null || {
    echo "fuzz/run.sh: clang++ not found; install the clang package" >&2
    exit 1
}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-coverage=trace-pc-guard"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLIMTOR_TESTS=OFF "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$runtime" >/dev/null
mapfile -t programs < <(printf '%s\n' "${programs[@]}" | sort -u)
cmake --build "$build" --target "${programs[@]}" >/dev/null

pids=()
for target in "${targets[@]}"; do
    fuzz_target "$target" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
for target in "${targets[@]}"; do
    report "$target" || status=1
    replay "$target" || status=1
done
exit $status
