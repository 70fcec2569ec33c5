#!/usr/bin/env bash
# Installs everything the build needs, and only what is missing:
#  - Debian 12 binary packages (compiler, build tools, libraries, test tools),
#    through apt as the machine is configured: no apt configuration is touched;
#  - SDL 3 (shared) and RmlUi (static), built from the sources in third_party/
#    into a cache outside the repository, one folder per library version and
#    file list, reused when present.
# Checks that every library folder in third_party/ is complete and unchanged.
# Writes the menus' CJK fonts, one face a file, from Debian's collections into
# the cache, once per package version.
# Makes the country flags' atlas from the npm package flag-icons (a pinned
# version checked against tools/flag-icons.sha512) into the cache, once.
# Prints the CMake prefix path of the built libraries and fonts as its last line.
# Stops with one line naming what failed and a non-zero exit.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
third_party=$root/third_party
cache="${QK_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qk1-deps}"

sdl_version=3.4.14
rmlui_version=6.2
flag_icons_version=7.6.0

fail() { echo "setup: $*" >&2; exit 1; }
say() { echo "setup: $*" >&2; }

packages=(
    # toolchain
    build-essential g++ cmake ninja-build pkg-config git ca-certificates
    clang libclang-rt-14-dev
    # libraries
    zlib1g-dev libfreetype-dev libglm-dev libstb-dev
    # tests and fixtures
    googletest libgtest-dev libgmock-dev libbenchmark-dev zip unzip python3 pasmo
    binutils-m68k-linux-gnu fonts-dejavu-core pngcheck sox
    # the country flags' atlas, drawn from SVG at set-up
    librsvg2-bin
    xvfb xauth mesa-vulkan-drivers vulkan-tools vulkan-validationlayers
    coturn imagemagick ffmpeg python3-fonttools locales
    # links opened through the desktop: the opener, the entry's checker, GLib's gio
    xdg-utils desktop-file-utils libglib2.0-bin
    # the online service's transport (Boost.Beast over OpenSSL 3) and its test lobby
    libboost1.81-dev libssl-dev openssl python3-aiohttp
    # the GPU programs, compiled from GLSL at build time
    glslc spirv-tools spirv-cross
    # the menus' fonts
    fonts-noto-extra fonts-noto-core fonts-noto-cjk fonts-noto-cjk-extra fonts-jetbrains-mono
    # SDL's back ends
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
    libxss-dev libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols
    libdecor-0-dev libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev
    libvulkan-dev libasound2-dev libpulse-dev libpipewire-0.3-dev
    libudev-dev libdbus-1-dev
)

# The flags' package comes through the machine's npm, else Debian's.
command -v npm >/dev/null || packages+=(npm)

# One question to dpkg for them all (it reads its whole database each time).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null \
    | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || fail "not root and sudo is missing: cannot install ${missing[*]}"
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    say "installing ${missing[*]}"
    log=$(mktemp)
    "${sudo_cmd[@]}" apt-get update -qq >"$log" 2>&1 || { cat "$log" >&2; fail "apt-get update failed"; }
    if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
        # name the package that cannot be installed
        for p in "${missing[@]}"; do
            "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$p" >"$log" 2>&1 \
                || { tail -n 5 "$log" >&2; fail "could not install the package $p"; }
        done
    fi
    rm -f "$log"
    # The TURN server package starts a system service of its own where systemd
    # runs; the tests start their own server, so the service goes again.
    if printf '%s\n' "${missing[@]}" | grep -qx coturn && [ -d /run/systemd/system ]; then
        "${sudo_cmd[@]}" systemctl disable --now coturn >/dev/null 2>&1 || true
        say "stopped and disabled the coturn service the package started (the tests run their own)"
    fi
fi

# Every library folder must match the file list beside it (third_party/README.md).
for name in sdl rmlui musashi ymfm sljit z80; do
    [ -d "$third_party/$name" ] && [ -f "$third_party/$name.sha256" ] \
        || fail "the library $name is missing from third_party/"
    (cd "$third_party" && sha256sum --check --quiet --strict "$name.sha256" >/dev/null 2>&1) \
        || fail "the library $name in third_party/ is damaged: a file is missing or changed"
done

jobs=$(nproc 2>/dev/null || echo 2)
work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

# Sets made_dir to the cache folder NAME-KEY, making it first when missing: the
# maker fills a temporary folder that is moved into place once complete, one
# maker at a time (other runs wait for it).
# Usage: ensure_cached name key what maker [maker arguments...]
# (the maker gets its arguments, then the folder to fill and a work folder)
ensure_cached() {
    local name=$1 key=$2 what=$3
    shift 3
    local dest="$cache/$name-$key"
    if [ ! -f "$dest/.complete" ]; then
        mkdir -p "$cache" || fail "cannot create the cache folder $cache"
        exec {lock}>"$cache/.lock-$name"
        flock "$lock"
        if [ ! -f "$dest/.complete" ]; then
            say "$what (once)"
            work=$(mktemp -d "$cache/.work-$name.XXXXXX")
            "$@" "$work/prefix" "$work" || fail "$what failed"
            touch "$work/prefix/.complete"
            rm -rf "$dest"
            mv "$work/prefix" "$dest"
            rm -rf "$work"
            work=""
        fi
        exec {lock}>&-
    fi
    made_dir=$dest
}

# Sets made_dir to the cache folder of a library built from third_party/NAME,
# keyed by its file list and by how it is built.
# Usage: ensure_lib name version build_function
ensure_lib() {
    local name=$1 version=$2 build=$3
    local key
    key=$({ cat "$third_party/$name.sha256"; declare -f "$build" cmake_build; } | sha256sum | cut -c1-12)
    ensure_cached "$name" "$version-$key" "building $name $version" "$build" "$third_party/$name"
}

# Configures, builds and installs a CMake project quietly; shows the log's end
# when a step fails. Usage: cmake_build srcdir prefix work [options...]
cmake_build() {
    local s=$1 p=$2 w=$3
    shift 3
    cmake -S "$s" -B "$w/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$p" -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$w/configure.log" 2>&1 \
        || { tail -n 20 "$w/configure.log" >&2; return 1; }
    cmake --build "$w/build" -j "$jobs" >"$w/build.log" 2>&1 || { tail -n 20 "$w/build.log" >&2; return 1; }
    cmake --install "$w/build" >"$w/install.log" 2>&1 || { tail -n 20 "$w/install.log" >&2; return 1; }
}

# What the program uses of SDL: video (X11, Wayland, Vulkan, OpenGL), the
# renderers and the GPU, audio (ALSA, PulseAudio, PipeWire and the dummy the
# tests use), joysticks and gamepads, and the file dialog. Left out: the
# camera, haptics, power, sensors, the tray, the console (KMS/DRM), offscreen
# and disk-writer drivers, and the other sound servers.
# Frame pointers let the sanitizers' fast unwinder walk through SDL, so a leak
# report names SDL's own functions (tests/lsan.supp suppresses one by name).
build_sdl() { # srcdir prefix work
    cmake_build "$@" -DCMAKE_C_FLAGS=-fno-omit-frame-pointer \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_VULKAN=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON \
        -DSDL_CAMERA=OFF -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_SENSOR=OFF -DSDL_TRAY=OFF \
        -DSDL_KMSDRM=OFF -DSDL_OFFSCREEN=OFF -DSDL_DISKAUDIO=OFF -DSDL_OSS=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF
}

build_rmlui() { # srcdir prefix work
    cmake_build "$@" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DRMLUI_SAMPLES=OFF \
        -DRMLUI_FONT_ENGINE=freetype -DBUILD_TESTING=OFF
}

# The menus' CJK faces (share/qk1-fonts under the folder printed last): Debian
# has them only as collections, so each is written alone with fontTools.
write_cjk_fonts() { # prefix work
    local noto=/usr/share/fonts/opentype/noto
    /usr/bin/python3 "$root/tools/cjk_faces.py" "$noto/NotoSansCJK-Medium.ttc" "$noto/NotoSansCJK-Bold.ttc" \
        "$1/share/qk1-fonts"
}

# The country flags' atlas (share/qk1-flags under the folder printed last):
# each listed code's 4:3 flag drawn at 48 x 36 and laid out 20 a row in cells
# of 50 x 38, one pixel in, transparent elsewhere; the package's licence and
# its 4:3 drawings beside it.
make_flags() { # prefix work
    local out=$1/share/qk1-flags w=$2 code tiles=()
    (cd "$w" && npm pack "flag-icons@$flag_icons_version" --loglevel=error >/dev/null 2>"$w/npm.log") \
        || fail "cannot fetch flag-icons $flag_icons_version with npm: $(grep -m 1 -i err "$w/npm.log" || true)"
    (cd "$w" && sha512sum --check --quiet --strict "$root/tools/flag-icons.sha512" >/dev/null 2>&1) \
        || fail "flag-icons-$flag_icons_version.tgz does not match tools/flag-icons.sha512"
    tar -xzf "$w/flag-icons-$flag_icons_version.tgz" -C "$w"
    mkdir -p "$out" "$w/tiles"
    for code in $(cat "$root/src/host/menu/flag_codes.txt"); do
        rsvg-convert -w 48 -h 36 -o "$w/tiles/$code.png" "$w/package/flags/4x3/$code.svg" || return 1
        tiles+=("$w/tiles/$code.png")
    done
    montage "${tiles[@]}" -background none -geometry 48x36+1+1 -tile 20x "PNG32:$out/flags.png" || return 1
    cp "$w/package/LICENSE" "$out/LICENSE"
    # The drawings themselves, for the test that checks the atlas against them.
    cp -r "$w/package/flags/4x3" "$out/svg"
}

fonts_key=$(dpkg-query -W -f='${Package} ${Version}\n' fonts-noto-cjk fonts-noto-cjk-extra python3-fonttools \
    | cat - "$root/tools/cjk_faces.py" | sha256sum | cut -c1-12)
flags_key=$({ cat "$root/tools/flag-icons.sha512" "$root/src/host/menu/flag_codes.txt"; declare -f make_flags; } \
    | sha256sum | cut -c1-12)
make_sdl() { ensure_lib sdl "$sdl_version" build_sdl; }
make_rmlui() { ensure_lib rmlui "$rmlui_version" build_rmlui; }
make_fonts() { ensure_cached noto-cjk "$fonts_key" "writing the CJK fonts one face a file" write_cjk_fonts; }
make_flag_atlas() {
    ensure_cached flag-icons "$flag_icons_version-$flags_key" "drawing the country flags' atlas" make_flags
}
makers=(make_sdl make_rmlui make_fonts make_flag_atlas)
# What is missing is made at once, each maker in a process of its own: one's
# configure steps and single-threaded work then overlap another's compiling.
# (Each cleans up its own work folder.)
pids=()
for maker in "${makers[@]}"; do
    (trap '[ -z "$work" ] || rm -rf "$work"' EXIT; $maker) &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || exit 1
done
# Each is complete now: this only names its folder.
prefix=()
for maker in "${makers[@]}"; do
    $maker
    prefix+=("$made_dir")
done
(IFS=';'; echo "${prefix[*]}")
