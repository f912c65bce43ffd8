#!/bin/sh
# Builds the Debian package with CPack and checks its control fields and
# contents: the package's version is the project's, its maintainer the
# build's REEL_PACKAGE_CONTACT, it depends on the C and C++ libraries and
# reelvol's libarchive and libcrypto, it holds the programs, the compressed
# man pages, the copyright file, the changelog, the guides and the systemd
# units under /usr (the units running /usr/bin/reelvol), and, where lintian
# is installed, lintian finds no error in it.
# Usage: deb_test.sh BUILD-DIR VERSION.  Exits 77 (skipped) without dpkg-deb.
set -u
build=$1
version=$2
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed: no package built"; exit 77; }
out=$(mktemp -d "${TMPDIR:-/tmp}/reelhouse-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$out"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$out/cpack.log"; fail "cpack made no .deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = reelhouse ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
case "$(dpkg-deb -f "$deb" Version)" in
    "$version"*) ;;
    *) fail "package version $(dpkg-deb -f "$deb" Version), not $version" ;;
esac
contact=$(sed -n 's/^REEL_PACKAGE_CONTACT:STRING=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] ||
    fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not the build's REEL_PACKAGE_CONTACT '$contact'"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*) ;; *) fail "Depends names no libc6: '$depends'" ;; esac
case "$depends" in *libstdc++6*) ;; *) fail "Depends names no libstdc++6: '$depends'" ;; esac
# reelvol's libraries: libarchive for the archives, libcrypto (libssl3) for SHA-256.
case "$depends" in *libarchive13*) ;; *) fail "Depends names no libarchive13: '$depends'" ;; esac
case "$depends" in *libssl3*) ;; *) fail "Depends names no libssl3: '$depends'" ;; esac

contents=$(dpkg-deb -c "$deb")
doc=./usr/share/doc/reelhouse
for f in ./usr/bin/reelhous ./usr/bin/reelcat ./usr/bin/reelvol ./usr/share/man/man1/reelhous.1.gz \
         ./usr/share/man/man1/reelcat.1.gz ./usr/share/man/man1/reelvol.1.gz $doc/copyright \
         $doc/changelog.gz $doc/hosts.md $doc/demo/REELREQ.BAT; do
    echo "$contents" | grep -q " $f\$" || fail "$f is not in the package"
done
if [ -x "$build/reelvol" ]; then
    for f in ./usr/lib/systemd/system/reelvol-restore@.service ./usr/lib/systemd/system/reelvol-expire@.service \
             ./usr/lib/systemd/system/reelvol-expire@.timer ./usr/share/man/man5/reelvol-queue.5.gz; do
        echo "$contents" | grep -q " $f\$" || fail "$f is not in the package"
    done
    # The units run the packaged reelvol, not the build's prefix.
    dpkg-deb -x "$deb" "$out/root" || fail "dpkg-deb -x failed"
    grep -q '^ExecStart=/usr/bin/reelvol restore ' "$out/root/usr/lib/systemd/system/reelvol-restore@.service" ||
        fail "the packaged unit runs: $(grep ExecStart "$out/root/usr/lib/systemd/system/reelvol-restore@.service")"
fi
echo "$deb: Depends: $depends"

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the test; warnings are shown.
    lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1
    status=$?
    grep -v '^running with root privileges' "$out/lintian.log"
    [ "$status" = 0 ] || fail "lintian found errors in the package (exit $status)"
    echo "lintian: no errors"
else
    echo "lintian is not installed: the package was not checked by it"
fi
