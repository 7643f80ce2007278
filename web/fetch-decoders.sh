#!/usr/bin/env bash
# web/fetch-decoders.sh DIR - fetches the Debian sources of the decoders glimtor-prep links
# (zlib, libpng, libjpeg-turbo, giflib), with Debian's patches applied, into DIR/src, so that the
# page is built from the very code the command line runs: the source package and version of each
# installed library (dpkg-query), from the machine's own apt sources (its mirror, and its
# -updates and -security suites), read as deb-src. Uses apt's own source download with a
# private copy of those sources and a private package list under DIR, so the machine's apt
# configuration is not touched. DIR/src/.complete lists what was fetched; apt's own messages
# go to DIR/fetch.log, and the console gets one line for each source taken in place of another.
set -euo pipefail

dir=${1:?usage: web/fetch-decoders.sh DIR}
libraries=(zlib1g libpng16-16 libjpeg62-turbo libgif7)
for tool in apt-get dpkg-source dpkg-query; do
    command -v $tool >/dev/null || {
        echo "fetch-decoders.sh: $tool not found (Debian: apt, dpkg-dev)" >&2
        exit 1
    }
done

# "<source>=<version>" of each installed library.
wanted=()
for library in "${libraries[@]}"; do
    line=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$library" 2>/dev/null) || {
        echo "fetch-decoders.sh: $library is not installed (glimtor-prep links it)" >&2
        exit 1
    }
    wanted+=("$line")
done

# The machine's sources, as deb-src: one-line .list entries and deb822 .sources files.
list='' parts=''
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/archives/partial" "$dir/apt/sources.list.d" \
    "$dir/download" "$dir/src"
rm -f "$dir/apt/sources.list.d/"*
: >"$dir/apt/sources.list"
for file in "$list" "$parts"*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$file" >>"$dir/apt/sources.list"
done
for file in "$parts"*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" >"$dir/apt/sources.list.d/${file##*/}"
done

log=$dir/fetch.log
: >"$log"
apt=(-o "Dir::Etc::SourceList=$dir/apt/sources.list"
    -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache::Archives=$dir/apt/archives"
    -o APT::Sandbox::User=root -qq)
# A source of the machine's that has no source packages or cannot be reached only warns: the
# download below fails if the decoders' sources are not found.
apt-get "${apt[@]}" update >>"$log" 2>&1 ||
    echo "fetch-decoders.sh: some package lists were not updated (apt's messages: $log)" >&2
fetched=()
# download NAME=VERSION: its files alone in download/NAME, or nothing there when one is missing.
download() {
    local folder=$dir/download/${1%%=*}
    mkdir -p "$folder" && rm -f "$folder"/* &&
        (cd "$folder" && apt-get "${apt[@]}" source --download-only "$1" >>"$log" 2>&1 </dev/null) || {
        rm -f "$folder"/*
        return 1
    }
}
for want in "${wanted[@]}"; do
    if download "$want"; then
        fetched+=("$want")
        continue
    fi
    # A mirror may list a security update it does not hold, or not yet: then the newest other
    # source of the same upstream release that it does hold, said on the console and in
    # .complete.
    name=${want%%=*} version=${want#*=}
    candidates=()
    while read -r candidate; do
        [[ $candidate == "${version%-*}"-* && $candidate != "$version" ]] || continue
        [[ " ${candidates[*]} " != *" $candidate "* ]] || continue
        at=${#candidates[@]}
        while ((at > 0)) && dpkg --compare-versions "$candidate" gt "${candidates[at - 1]}"; do
            candidates[at]=${candidates[at - 1]}
            at=$((at - 1))
        done
        candidates[at]=$candidate
    done < <(apt-cache "${apt[@]}" showsrc "$name" 2>>"$log" | sed -n 's/^Version: //p')
    used=""
    for candidate in "${candidates[@]}"; do
        if download "$name=$candidate"; then
            used=$candidate
            break
        fi
    done
    [ -n "$used" ] || {
        echo "fetch-decoders.sh: no source of $name ${version%-*} can be downloaded" \
            "(apt's messages: $log)" >&2
        exit 1
    }
    echo "fetch-decoders.sh: $name $version is not on the mirror; using $used," \
        "of the same upstream release" >&2
    fetched+=("$name=$used")
done
for dsc in "$dir"/download/*/*.dsc; do
    name=${dsc%/*} name=${name##*/}
    rm -rf "${dir:?}/src/$name"
    dpkg-source --no-check -x "$dsc" "$dir/src/$name" >/dev/null
done
printf '%s\n' "${fetched[@]}" >"$dir/src/.complete"
