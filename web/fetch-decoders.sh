#!/usr/bin/env bash
# web/fetch-decoders.sh DIR - fetches the Debian sources of the decoders glimtor-prep links
# (zlib, libspng, libjpeg-turbo), with Debian's patches applied, into DIR/src, so that the page
# is built from the very code the command line runs. Uses apt's own source download with a
# private package list under DIR, so the machine's apt configuration is not touched.
set -euo pipefail

dir=${1:?usage: web/fetch-decoders.sh DIR}
packages=(zlib libspng libjpeg-turbo)
suite=${GLIMTOR_DEBIAN_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")}
mirror=${GLIMTOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
for tool in apt-get dpkg-source; do
    command -v $tool >/dev/null || {
        echo "fetch-decoders.sh: $tool not found (Debian: apt, dpkg-dev)" >&2
        exit 1
    }
done

mkdir -p "$dir/apt/lists/partial" "$dir/apt/archives/partial" "$dir/download" "$dir/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
    >"$dir/apt/sources.list"
apt=(-o "Dir::Etc::SourceList=$dir/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache::Archives=$dir/apt/archives"
    -o APT::Sandbox::User=root -qq)
apt-get "${apt[@]}" update
cd "$dir/download"
apt-get "${apt[@]}" source --download-only "${packages[@]}"
for dsc in *.dsc; do
    name=${dsc%%_*}
    rm -rf "$dir/src/$name"
    dpkg-source --no-check -x "$dsc" "$dir/src/$name" >/dev/null
done
touch "$dir/src/.complete"
