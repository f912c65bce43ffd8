#!/bin/sh
# Installs a build into a scratch prefix and checks that everything a sysop
# needs is there and runs from there: the programs (with the project's
# version), the man pages (compressed, and man reads them), the guides,
# the demo door directory with an executable REELREQ.BAT, and the README's
# Install section names what is installed.  Usage: install_test.sh BUILD-DIR VERSION
set -u
build=$1
version=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/reelhouse-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
    { cat "$prefix/install.log"; fail "cmake --install failed"; }

for f in bin/reelhous bin/reelcat bin/reelvol; do
    [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
doc=share/doc/reelhouse
for f in share/man/man1/reelhous.1.gz share/man/man1/reelcat.1.gz share/man/man1/reelvol.1.gz \
         share/man/man5/reelvol-queue.5.gz \
         $doc/README.md $doc/hosts.md $doc/copyright $doc/changelog.gz \
         $doc/demo/REEL.CFG $doc/demo/DOOR.SYS $doc/demo/HELP.INF $doc/demo/VOLUME \
         $doc/demo/1 $doc/demo/2 $doc/demo/3 $doc/demo/REELINDX.DAT $doc/demo/POST.MSG \
         $doc/volumes/1.tar.gz $doc/volumes/2.zip $doc/volumes/3.iso.gz; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/$doc/demo/REELREQ.BAT" ] || fail "the demo's REELREQ.BAT is not installed executable"
[ -x "$prefix/$doc/volumes/REELREQ.BAT" ] || fail "the queueing REELREQ.BAT is not installed executable"
for f in run-demo.sh run-volumes-demo.sh; do
    [ -e "$prefix/$doc/$f" ] && fail "$f (it needs a source tree) is installed"
done

if command -v man >/dev/null 2>&1; then
    for page in reelhous reelcat reelvol; do
        man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
            fail "man cannot read the installed $page.1.gz"
    done
fi

# The README's Install section names each program where cmake --install
# puts it by default, and each manual page.
src=$(sed -n 's/^Reelhouse_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
section=$(sed -n '/^## Install/,/^## [^I]/p' "$src/README.md")
for f in "$prefix"/bin/*; do
    name=${f##*/}
    echo "$section" | grep -q "/usr/local/bin/$name" || fail "README's Install section does not name /usr/local/bin/$name"
done
for f in "$prefix"/share/man/man1/*.1.gz; do
    page=${f##*/}
    page=${page%.1.gz}
    echo "$section" | grep -q "$page(1)" || fail "README's Install section does not name $page(1)"
done

out=$("$prefix/bin/reelhous" --version) || fail "reelhous --version failed"
case "$out" in
    *" $version"*) ;;
    *) fail "reelhous --version says '$out', not version $version" ;;
esac

# The installed door reads the installed demo (copied, as a sysop would).
work="$prefix/work"
cp -R "$prefix/$doc/demo" "$work"
out=$(cd "$work" && "$prefix/bin/reelhous" --check REEL.CFG 2>&1) || fail "reelhous --check on the demo: $out"
case "$out" in
    *"DropFileKind=DoorSys"*) ;;
    *) fail "reelhous --check on the demo printed: $out" ;;
esac

# The installed reelcat appends to a catalogue.
mkdir "$prefix/cat" && cd "$prefix/cat" || fail "no scratch directory"
printf '3\r\n%s/\r\nHere\r\nMissing\r\n' "$prefix/cat" >REELCAT.CFG
: >GAME.ZIP
"$prefix/bin/reelcat" game.zip || fail "reelcat ended with $?"
[ "$(cat 3)" = "$(printf 'GAME.ZIP           Here\r')" ] || fail "reelcat wrote: $(od -c 3)"
# The installed reelvol lists an installed demo volume into a door directory.
mkdir "$prefix/door" || fail "no scratch door directory"
out=$("$prefix/bin/reelvol" add "$prefix/door" 2 "$prefix/$doc/volumes/2.zip" 2>&1) || fail "reelvol add: $out"
grep -q '^TETRIS~1.TXT ' "$prefix/door/2" || fail "reelvol listed: $(cat "$prefix/door/2")"
out=$("$prefix/bin/reelvol" --version) || fail "reelvol --version failed"
case "$out" in
    *" $version"*) ;;
    *) fail "reelvol --version says '$out', not version $version" ;;
esac
# The systemd units name the installed reelvol, and systemd finds them sound
# (each as an instance, as a sysop enables them).
units="$prefix/lib/systemd/system"
for u in reelvol-restore@.service reelvol-expire@.service reelvol-expire@.timer; do
    [ -f "$units/$u" ] || fail "$u is not installed"
    grep -q '@REELVOL@' "$units/$u" && fail "$u still says @REELVOL@"
done
grep -q "^ExecStart=$prefix/bin/reelvol restore " "$units/reelvol-restore@.service" ||
    fail "the restore unit runs: $(grep ExecStart "$units/reelvol-restore@.service")"
[ -f "$prefix/$doc/reelvol.default" ] || fail "the units' settings example is not installed"
if command -v systemd-analyze >/dev/null 2>&1; then
    mkdir "$prefix/units" || fail "no scratch unit directory"
    cp "$units/reelvol-restore@.service" "$prefix/units/reelvol-restore@main.service"
    cp "$units/reelvol-expire@.service" "$prefix/units/reelvol-expire@main.service"
    cp "$units/reelvol-expire@.timer" "$prefix/units/reelvol-expire@main.timer"
    out=$(cd "$prefix/units" && systemd-analyze verify --man=no ./reelvol-restore@main.service \
        ./reelvol-expire@main.service ./reelvol-expire@main.timer 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify warns: $out"
else
    echo "systemd-analyze is not installed: the units were not verified"
fi
echo "installed and ran from $prefix"
