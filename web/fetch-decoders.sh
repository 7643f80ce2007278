#!/usr/bin/env bash
# web/fetch-decoders.sh DIR - fetches the Debian sources of the decoders glimtor-prep links
# (zlib, libpng, libjpeg-turbo), with Debian's patches applied, into DIR/src, so that the page
# is built from the very code the command line runs: the source package and version of each
# installed library (dpkg-query), from the machine's own apt sources (its mirror, and its
# -updates and -security suites), read as deb-src. Uses apt's own source download with a
# private copy of those sources and a private package list under DIR, so the machine's apt
# configuration is not touched. DIR/src/.complete lists what was fetched.
set -euo pipefail

dir=${1:?usage: web/fetch-decoders.sh DIR}
libraries=(zlib1g libpng16-16 libjpeg62-turbo)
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

apt=(-o "Dir::Etc::SourceList=$dir/apt/sources.list"
    -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache::Archives=$dir/apt/archives"
    -o APT::Sandbox::User=root -qq)
# A source of the machine's that has no source packages or cannot be reached only warns: the
# download below fails if the decoders' sources are not found.
apt-get "${apt[@]}" update || echo "fetch-decoders.sh: some package lists were not updated" >&2
cd "$dir/download"
rm -f ./*.dsc
fetched=()
for want in "${wanted[@]}"; do
    if apt-get "${apt[@]}" source --download-only "$want"; then
        fetched+=("$want")
        continue
    fi
    # A mirror may list a security update it does not hold: then the newest source of the same
    # upstream release that it can download, said on the console and in .complete.
    name=${want%%=*} version=${want#*=}
    near=""
    while read -r candidate; do
        [[ $candidate == "${version%-*}"-* && $candidate != "$version" ]] || continue
        if apt-get "${apt[@]}" source --download-only "$name=$candidate" </dev/null; then
            near=$candidate
            break
        fi
    done < <(apt-cache "${apt[@]}" showsrc "$name" | sed -n 's/^Version: //p' | sort -u |
        sort -r -V)
    [ -n "$near" ] || {
        echo "fetch-decoders.sh: no source of $name ${version%-*} can be downloaded" >&2
        exit 1
    }
    echo "fetch-decoders.sh: $want cannot be downloaded; using $name=$near" >&2
    fetched+=("$name=$near")
done
for dsc in *.dsc; do
    name=${dsc%%_*}
    rm -rf "${dir:?}/src/$name"
    dpkg-source --no-check -x "$dsc" "$dir/src/$name" >/dev/null
done
printf '%s\n' "${fetched[@]}" >"$dir/src/.complete"
