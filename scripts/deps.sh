#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, idempotently:
# a package already installed is not asked for again. Needs root (or sudo).
set -euo pipefail

packages=(
  cmake make g++ gcc file python3 googletest
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine64 xvfb xauth x11-apps imagemagick
  # A font with the CJK characters, for the pictures of a product named in Japanese
  fonts-wqy-microhei
  clang libclang-rt-14-dev clang-format
  zlib1g-dev
  # The LZMA decoder's C sources (lzma/LzmaDec.c), compiled into the setup
  # program and the reader; liblzma for the builder's LZMA encoder
  lzma-dev liblzma-dev
  help2man dpkg-dev
  osslsigncode openssl
  # GNU time for the benchmarks' peak memory figures
  time
  # The Russian and Japanese locales, under which Wine runs a system of code
  # page 1251 or 932 for the tests of packages made before UTF-8 names
  locales
  # Wine's 32-bit loader, which runs the i686 programs under an emulator
  # (scripts/wine/i686/wine32-qemu.sh); wine64 stays the loader of everything else.
  wine32:i386
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "deps: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Without the locale generated, Wine still takes the code page from LANG but
# cannot name files outside ASCII.
for locale in ru_RU ja_JP; do
  if ! locale -a | grep -qx "$locale.utf8"; then
    echo "deps: generating the locale $locale.UTF-8"
    $SUDO localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
