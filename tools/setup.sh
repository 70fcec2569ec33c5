#!/usr/bin/env bash
# Installs everything the build needs, and only what is missing:
#  - Debian 12 binary packages (compiler, build tools, libraries, test tools);
#  - SDL3, built from a Debian 13 source package into a cache outside
#    the repository, one folder per package version, reused when present.
# Prints the CMake prefix path of the built library as its last line.
# Stops with one line naming what failed and a non-zero exit.
set -euo pipefail

cache="${QK_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qk1-deps}"
src_list=/etc/apt/sources.list.d/qk1-deb-src.sources
stable=bookworm
newer=trixie

fail() { echo "setup: $*" >&2; exit 1; }
say() { echo "setup: $*" >&2; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "not root and sudo is missing: cannot install packages"
    sudo_cmd=(sudo)
fi
as_root() { "${sudo_cmd[@]}" "$@"; }
export DEBIAN_FRONTEND=noninteractive

packages=(
    # toolchain
    build-essential g++ cmake ninja-build pkg-config git ca-certificates dpkg-dev
    clang libclang-rt-14-dev
    # libraries
    zlib1g-dev libfreetype-dev libglm-dev libstb-dev
    # tests and fixtures
    googletest libgtest-dev libgmock-dev libbenchmark-dev zip unzip python3 pasmo
    binutils-m68k-linux-gnu
    xvfb xauth mesa-vulkan-drivers vulkan-tools
    # SDL3's back ends
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
    libxss-dev libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols
    libdecor-0-dev libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev
    libvulkan-dev libasound2-dev libpulse-dev libpipewire-0.3-dev
    libudev-dev libdbus-1-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    log=$(mktemp)
    as_root apt-get update -qq >"$log" 2>&1 || { cat "$log" >&2; fail "apt-get update failed"; }
    if ! as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
        # name the package that cannot be installed
        for p in "${missing[@]}"; do
            as_root apt-get install -y -qq --no-install-recommends "$p" >"$log" 2>&1 \
                || { tail -n 5 "$log" >&2; fail "could not install the package $p"; }
        done
    fi
    rm -f "$log"
fi

# deb-src entries for Debian 12 and 13, taken from the machine's own apt
# configuration: same archive address and keyring as its main Debian 12 line.
add_source_entry() {
    [ -f "$src_list" ] && return 0
    local uri="" key=""
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        [ "$f" = "$src_list" ] && continue
        # deb822 stanzas: take the first one of Types deb whose Suites name the stable suite
        read -r uri key < <(awk -v suite="$stable" '
            BEGIN { RS=""; FS="\n" }
            {
                types=""; uris=""; suites=""; signed=""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Types:/) types=$i
                    else if ($i ~ /^URIs:/) uris=$i
                    else if ($i ~ /^Suites:/) suites=$i
                    else if ($i ~ /^Signed-By:/) signed=$i
                }
                if (types ~ /[ \t]deb([ \t]|$)/ && (" " suites " ") ~ ("[ \t]" suite "[ \t]")) {
                    sub(/^URIs:[ \t]*/, "", uris); split(uris, u, /[ \t]+/)
                    sub(/^Signed-By:[ \t]*/, "", signed)
                    print u[1], signed; exit
                }
            }' "$f") || true
        [ -n "$uri" ] && break
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        # one-line form: deb [signed-by=...] URI suite components
        read -r uri key < <(awk -v suite="$stable" '
            $1 == "deb" {
                key=""; i=2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { key=$i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) == suite) { print $i, key; exit }
            }' /etc/apt/sources.list) || true
    fi
    [ -n "$uri" ] || fail "no Debian $stable line in the apt sources to derive source entries from"
    say "adding deb-src entries for $stable and $newer from $uri"
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: $stable $newer"
        echo "Components: main"
        [ -n "$key" ] && echo "Signed-By: $key"
    } | as_root tee "$src_list" >/dev/null || fail "could not write $src_list"
    as_root apt-get update -qq >/dev/null || fail "apt-get update failed after adding $src_list"
}

source_version() { # package suite -> version known to apt for that suite
    apt-cache madison "$1" 2>/dev/null \
        | awk -F'|' -v suite="$2" '$3 ~ ("[ \t]" suite "/[^ ]* Sources") { gsub(/[ \t]/, "", $2); print $2; exit }'
}

# Fetches the source package into the work folder and prints its unpacked path.
# apt checks every file against the signed index. When the mirror lacks this
# revision's Debian files, the upstream tarball the index lists (shared by all
# revisions of the version) is fetched alone, still checked against its hash.
fetch_source() { # package suite workdir
    local pkg=$1 suite=$2 work=$3
    if ! (cd "$work" && apt-get source -qq "$pkg/$suite" >"$work/fetch.log" 2>&1); then
        local line uri file hash
        # in a folder of its own: apt leaves out files already downloaded
        mkdir -p "$work/uris"
        line=$(cd "$work/uris" && apt-get source --print-uris -qq "$pkg/$suite" 2>/dev/null | grep "\.orig\.tar\." | head -n 1)
        [ -n "$line" ] || { tail -n 5 "$work/fetch.log" >&2; fail "could not fetch the source package $pkg from $suite"; }
        read -r uri file _ hash <<<"$line"
        uri=${uri//\'/}
        say "the mirror lacks the Debian files of $pkg; using its upstream tarball $file"
        /usr/lib/apt/apt-helper download-file "$uri" "$work/$file" "$hash" >"$work/fetch.log" 2>&1 \
            || { tail -n 5 "$work/fetch.log" >&2; fail "could not fetch the source package $pkg from $suite"; }
        mkdir -p "$work/$pkg-src"
        tar -xf "$work/$file" -C "$work/$pkg-src" --strip-components=1 \
            || fail "could not unpack $file"
    fi
    local dir
    dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)
    [ -n "$dir" ] || fail "the source package $pkg unpacked to nothing"
    echo "$dir"
}

# Resolves the cache folder of a library: an existing complete build is reused;
# otherwise the source package's current version is built.
# Usage: ensure_lib name package suite build_function
ensure_lib() {
    local name=$1 pkg=$2 suite=$3 build=$4
    local link="$cache/$name"
    if [ -L "$link" ] && [ -f "$link/.complete" ]; then
        return 0
    fi
    add_source_entry
    local ver
    ver=$(source_version "$pkg" "$suite")
    [ -n "$ver" ] || fail "apt knows no source package $pkg in $suite"
    local dest="$cache/$name-$ver"
    if [ ! -f "$dest/.complete" ]; then
        say "building $name from $pkg $ver"
        mkdir -p "$cache"
        local work
        work=$(mktemp -d "$cache/.work-$name.XXXXXX")
        local srcdir
        srcdir=$(fetch_source "$pkg" "$suite" "$work")
        local stage="$work/prefix"
        "$build" "$srcdir" "$stage" "$work" || { rm -rf "$work"; fail "building $name from $pkg $ver failed"; }
        touch "$stage/.complete"
        rm -rf "$dest"
        mv "$stage" "$dest"
        rm -rf "$work"
    fi
    ln -sfn "$(basename "$dest")" "$link.new" && mv -T "$link.new" "$link"
}

jobs=$(nproc 2>/dev/null || echo 2)

build_sdl3() { # srcdir prefix work
    local s=$1 p=$2 w=$3
    cmake -S "$s" -B "$w/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$p" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_VULKAN=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON \
        -DSDL_PIPEWIRE=ON >"$w/configure.log" 2>&1 \
        || { tail -n 20 "$w/configure.log" >&2; return 1; }
    cmake --build "$w/build" -j "$jobs" >"$w/build.log" 2>&1 || { tail -n 20 "$w/build.log" >&2; return 1; }
    cmake --install "$w/build" >/dev/null || return 1
}

ensure_lib sdl3 libsdl3 "$newer" build_sdl3

echo "$cache/sdl3"
