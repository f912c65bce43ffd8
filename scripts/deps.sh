#!/usr/bin/env bash
# The packages the build needs, in one list, and their installation.
# Usage: scripts/deps.sh [programs|tests|fuzz]
#   programs  what building reelhous, reelcat and reelvol needs
#   tests     that, and what the tests need (the default)
#   fuzz      programs, and what the fuzz targets need (clang with libFuzzer)
# Installs what is missing with apt-get when run as root; otherwise prints the
# exact install line and fails.  Scripts that build source this list through
# this script: scripts/test.sh, scripts/fuzz.sh, examples/run-demo.sh and .ci/run.
set -euo pipefail
want="${1:-tests}"
case $want in
    programs | tests | fuzz) ;;
    *) echo "usage: $0 [programs|tests|fuzz]" >&2; exit 2 ;;
esac

have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() {
    local f
    for f in "$@"; do [ -e "$f" ] && return 0; done
    return 1
}

# One line a package: for what, the Debian/Ubuntu package, how to tell it is there.
need=()
check() {  # purpose package test...
    local purpose=$1 package=$2
    shift 2
    [ "$purpose" = programs ] || [ "$purpose" = "$want" ] || return 0
    "$@" || need+=("$package")
}
check programs cmake        have_cmd cmake
check programs g++          have_cmd g++
check programs ninja-build  have_cmd ninja
check programs libarchive-dev have_file /usr/include/archive.h   # reelvol reads every archive format with it
check programs libssl-dev   have_file /usr/include/openssl/evp.h  # reelvol's SHA-256 (libcrypto's EVP)
check tests    libgtest-dev have_file /usr/include/gtest/gtest.h /usr/local/include/gtest/gtest.h
check tests    tmux         have_cmd tmux   # the demo is tested in a real terminal
check tests    strace       have_cmd strace # reelvol restore is killed at chosen system calls
check tests    libarchive-tools have_cmd bsdtar # the reelvol benchmark's reference
check tests    groff        have_cmd groff  # the man pages are rendered and linted
check tests    mandoc       have_cmd mandoc
check tests    clang-format have_cmd clang-format  # CI checks the layout against .clang-format
check tests    lintian      have_cmd lintian  # the Debian package is checked by Debian's own rules
check fuzz     clang        have_cmd clang++

[ "${#need[@]}" -eq 0 ] && exit 0

line="apt-get install -y ${need[*]}"
if [ "$(id -u)" != 0 ] || ! have_cmd apt-get; then
    echo "The build needs packages that are missing: ${need[*]}" >&2
    if have_cmd apt-get; then
        echo "Install them with:  sudo $line" >&2
    else
        echo "Install them with the system's package manager (on Debian or Ubuntu: $line)" >&2
    fi
    exit 1
fi
echo "Installing what the build needs: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "Updating the package lists (apt-get update)"
apt-get update -qq
# -q, not -qq: each package is named as it is fetched and set up.
apt-get install -y -q "${need[@]}"
