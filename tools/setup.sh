#!/usr/bin/env bash
# Installs everything the program, its tests, benchmarks and fuzzers need on
# Debian 12. Safe to run again: every step first checks whether its work is
# already done.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

packages=(
  build-essential cmake pkg-config ninja-build git dpkg-dev ca-certificates
  lld  # links the sanitised test programs
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  libsodium-dev libargon2-dev argon2 libcurl4-openssl-dev libssl-dev zlib1g-dev
  libroaring-dev libfreetype-dev libfribidi-dev libstb-dev nlohmann-json3-dev
  libcpp-httplib-dev libsqlite3-dev sqlite3 openssl
  fonts-dejavu-core ttf-bitstream-vera libimgui-dev
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev
  libxss-dev libxtst-dev libxkbcommon-dev libgl-dev libegl-dev xvfb xauth
  libdbus-1-dev libibus-1.0-dev x11-utils
  openbox  # a window manager that frames windows, for the desktop tests
  zenity  # SDL's file dialogs where no desktop portal answers
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SDL's build options. D-Bus and IBus (Fcitx comes with D-Bus) give
# input-method composition, the desktop's light or dark preference and the
# portal file dialogs on real desktops; SDL loads them at run time and works
# without them. The options of
# the installed build are recorded beside it; when they differ from these, the
# old build's pkg-config file goes, so that the step below builds SDL afresh.
sdl_options=(
  -DSDL_X11=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON
  -DSDL_WAYLAND=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF -DSDL_AUDIO=OFF
  -DSDL_CAMERA=OFF -DSDL_KMSDRM=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_RENDER_GPU=OFF
  -DSDL_JOYSTICK=ON -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF
  -DSDL_DBUS=ON -DSDL_IBUS=ON -DSDL_PIPEWIRE=OFF -DSDL_PULSEAUDIO=OFF
  -DSDL_ALSA=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF
)
sdl_options_file=/usr/local/share/ridaz/sdl3-options
if [ "$(cat "$sdl_options_file" 2>/dev/null)" != "${sdl_options[*]}" ]; then
  for pc in /usr/local/lib/pkgconfig/sdl3.pc /usr/local/lib/*/pkgconfig/sdl3.pc; do
    if [ -f "$pc" ]; then $sudo rm -f "$pc"; fi
  done
fi

# SDL 3 is not packaged for Debian 12. Its source package comes from Debian 13
# through a deb-src entry only: a binary entry of another release would pull in
# a newer C library and break the machine. The entry names the archive (or
# mirror) the machine already installs Debian 12 from.
sdl_ok() {
  pkg-config --exists 'sdl3 >= 3.2.0' 2>/dev/null && pkg-config --exists 'sdl3 < 3.3.0' 2>/dev/null
}
if ! sdl_ok; then
  src_list=/etc/apt/sources.list.d/ridaz-trixie-src.sources
  if [ ! -f "$src_list" ]; then
    archive=$(bash "$(dirname "${BASH_SOURCE[0]}")/apt-source.sh") \
      || { echo "setup: no Debian archive found in the package sources" >&2; exit 1; }
    uri=${archive%%$'\t'*}
    keyring=${archive#*$'\t'}
    {
      echo "Types: deb-src"
      echo "URIs: $uri"
      echo "Suites: trixie"
      echo "Components: main"
      if [ -n "$keyring" ]; then echo "Signed-By: $keyring"; fi
    } | $sudo tee "$src_list" >/dev/null
    updated=0
  fi
  if [ "$updated" -eq 0 ]; then
    $sudo apt-get update -qq
  fi
  work=$(mktemp -d /tmp/ridaz-sdl3.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq --only-source libsdl3 >/dev/null)
  srcdir=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-*' | head -n 1)
  [ -n "$srcdir" ] || { echo "setup: SDL 3 source not found" >&2; exit 1; }
  echo "setup: building SDL 3 from $(basename "$srcdir")"
  cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    "${sdl_options[@]}" >"$work/build.log" 2>&1 \
    || { tail -40 "$work/build.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$(nproc)" >>"$work/build.log" 2>&1 \
    || { tail -40 "$work/build.log" >&2; exit 1; }
  $sudo cmake --install "$work/build" >/dev/null
  $sudo ldconfig
  sdl_ok || { echo "setup: SDL 3 did not install" >&2; exit 1; }
  $sudo mkdir -p "$(dirname "$sdl_options_file")"
  echo "${sdl_options[*]}" | $sudo tee "$sdl_options_file" >/dev/null
fi
echo "setup: done"
