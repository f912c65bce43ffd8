#!/bin/sh
# Renders every man page with groff (all warnings on) and checks it with
# mandoc's linter; any warning fails.  Usage: man_lint.sh MAN-DIRECTORY
# Exits 77 (skipped) when neither tool is installed.
dir=$1
have=0
status=0
for page in "$dir"/*.[1-8]; do
    [ -f "$page" ] || { echo "no man pages in $dir"; exit 1; }
    if command -v groff >/dev/null 2>&1; then
        have=1
        out=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "groff warns about $page:"; echo "$out"; status=1
        fi
    fi
    if command -v mandoc >/dev/null 2>&1; then
        have=1
        out=$(mandoc -Tlint "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "mandoc warns about $page:"; echo "$out"; status=1
        fi
    fi
done
if [ "$have" = 0 ]; then
    echo "neither groff nor mandoc is installed: man pages not checked"
    exit 77
fi
exit $status
