#!/usr/bin/env bash
# bench/build-step.sh [PICTURES] [ROUNDS] - what glimtor_add_image's build step costs over
# glimtor itself: a project with PICTURES pictures (default 500) converted by glimtor_add_image,
# built clean under Ninja at -j4, next to the same glimtor run on the same pictures, 4 at a
# time. Prints the median wall time of each over ROUNDS interleaved rounds (default 7) and the
# difference per picture.
set -euo pipefail

pictures=${1:-500}
rounds=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

mkdir pics
for ((i = 0; i < pictures; ++i)); do
    cp "$root/examples/splash.bmp" "pics/pic$i.bmp"
done
{
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(bench_build_step LANGUAGES C)"
    echo "add_subdirectory(\"$root\" glimtor)"
    echo "add_library(pictures STATIC)"
    for ((i = 0; i < pictures; ++i)); do
        echo "glimtor_add_image(pictures pics/pic$i.bmp)"
    done
} >CMakeLists.txt
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMTOR_HARDEN=ON >/dev/null
cmake --build build --target glimtor >/dev/null
glimtor=$scratch/build/glimtor/glimtor
steps=()
for ((i = 0; i < pictures; ++i)); do
    steps+=("glimtor_images/pic$i.stamp")
done

now() { date +%s%N; }
build_ms=()
alone_ms=()
mkdir alone
for ((round = 0; round < rounds; ++round)); do
    # A clean build of the steps: everything they wrote goes, the .options files CMake wrote stay.
    find build/glimtor_images -mindepth 1 -maxdepth 1 ! -name '*.options' -exec rm -rf {} +
    start=$(now)
    ninja -C build -j4 "${steps[@]}" >/dev/null
    build_ms+=($((($(now) - start) / 1000)))

    rm -f alone/*
    start=$(now)
    for ((i = 0; i < pictures; ++i)); do
        echo "$i"
    done | xargs -P4 -I{} "$glimtor" pics/pic{}.bmp alone/pic{}.c pic{} >/dev/null
    alone_ms+=($((($(now) - start) / 1000)))
done
cmp build/glimtor_images/pic0.c alone/pic0.c

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
b=$(median "${build_ms[@]}")
a=$(median "${alone_ms[@]}")
echo "$pictures pictures, -j4, median of $rounds rounds:"
echo "  glimtor_add_image build: $((b / 1000)) ms"
echo "  glimtor alone:           $((a / 1000)) ms"
awk -v b="$b" -v a="$a" -v n="$pictures" \
    'BEGIN { printf "  over glimtor alone:      %.2f ms per picture\n", (b - a) / n / 1000 }'
