#!/usr/bin/env bash
# Installs every Debian package the build, the tests and CI need.
# Run as root on a fresh Debian 12 machine.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build python3 pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  python3-pefile python3-capstone
  liblcms2-dev libxxhash-dev icc-profiles-free libgs-common colord-data liblcms2-utils
  clang libclang-rt-14-dev clang-tidy cppcheck g++-multilib llvm lld
  liblcms2-dev:i386
  libcli11-dev nlohmann-json3-dev libpng-dev libtiff-dev libjpeg62-turbo-dev libdeflate-dev mate-backgrounds
  libxml2-dev librsvg2-bin argyll argyll-ref imagemagick
  python3-pil python3-numpy python3-pytest python3-setuptools python3-venv
)
export DEBIAN_FRONTEND=noninteractive
# The 32-bit host build (host32 preset) links the i386 Little CMS.
dpkg --add-architecture i386
apt-get update
apt-get install -y --no-install-recommends "${PACKAGES[@]}"
