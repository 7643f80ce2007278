#!/usr/bin/env bash
# .ci/plain-build.sh - the build a packager or a newcomer runs, without the presets: a plain
# configure with GoogleTest hidden (so no tests are built), a build and an install, then the
# installed glimtor on the shipped picture; and a configure of every combination of the
# GLIMTOR_* options, which must all succeed.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B "$scratch/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/plain.log"
grep -q "GoogleTest not found: the tests are not built" "$scratch/plain.log"
cmake --build "$scratch/plain" -j"$(nproc)" >/dev/null
cmake --install "$scratch/plain" --prefix "$scratch/prefix" >/dev/null
"$scratch/prefix/bin/glimtor" examples/splash.bmp "$scratch/splash.c" >/dev/null
"$scratch/prefix/bin/glimtor-view" "$scratch/splash.c" "$scratch/splash.pbm"
"$scratch/prefix/bin/glimtor-prep" examples/splash.bmp "$scratch/splash.bmp"
"$scratch/prefix/bin/glimtor-set" --delay 100 -o "$scratch/set.c" examples/splash.bmp >/dev/null
echo "plain build: configured without GoogleTest, built, installed and ran"

# One line a combination: the -D options of a configure.
combinations() {
    local view prep set tests bench sanitize werror harden
    for view in ON OFF; do for prep in ON OFF; do for set in ON OFF; do
        for tests in ON OFF ""; do for bench in ON OFF; do
            for sanitize in ON OFF; do for werror in ON OFF; do for harden in ON OFF; do
                echo "-DGLIMTOR_VIEW=$view -DGLIMTOR_PREP=$prep -DGLIMTOR_SET=$set" \
                    "-DGLIMTOR_TESTS=$tests -DGLIMTOR_BENCH=$bench" \
                    "-DGLIMTOR_SANITIZE=$sanitize -DGLIMTOR_WERROR=$werror" \
                    "-DGLIMTOR_HARDEN=$harden"
            done; done; done
        done; done
    done; done; done
}
configure() {
    local dir
    dir=$(mktemp -d "$scratch/combination-XXXXXX")
    # shellcheck disable=SC2086 # the options are words on purpose
    if ! cmake -S . -B "$dir" -G Ninja $1 >"$dir.log" 2>&1; then
        echo "configure failed with $1:" >&2
        cat "$dir.log" >&2
        return 1
    fi
    rm -rf "$dir" "$dir.log"
}
export -f configure
export scratch
count=$(combinations | wc -l)
combinations | xargs -P"$(nproc)" -I{} bash -c 'configure "$1"' _ {}
echo "option combinations: all $count configure"
