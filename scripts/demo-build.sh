# Sourced by the demo scripts (examples/run-demo.sh, run-volumes-demo.sh):
# demo_build NAME TARGET... builds the targets in build-demo (or in
# $DEMO_BUILD), saying what it does as it goes, so that a first run on a
# fresh machine, which installs packages and builds for a few minutes,
# never shows a blank terminal: first the packages the build needs
# (scripts/deps.sh programs, which installs the missing ones when run as
# root), then the configuration and the build's own progress lines.
# NAME is the calling script's, for its messages; $top is the source
# tree.  Sets $build to the build directory.
demo_build() {
    demo_name=$1
    shift
    build=${DEMO_BUILD:-$top/build-demo}
    echo "$demo_name: checking the packages the build needs (scripts/deps.sh programs)"
    bash "$top/scripts/deps.sh" programs
    echo "$demo_name: building $* in $build (a first build takes a few minutes)"
    demo_log=$(mktemp "${TMPDIR:-/tmp}/reelhouse-build.XXXXXX")
    if ! cmake -S "$top" -B "$build" -DREEL_TESTS=OFF >"$demo_log" 2>&1; then
        cat "$demo_log" >&2
        rm -f "$demo_log"
        echo "$demo_name: configuring the build in $build failed" >&2
        exit 1
    fi
    rm -f "$demo_log"
    if ! cmake --build "$build" -j 4 --target "$@"; then
        echo "$demo_name: building in $build failed" >&2
        exit 1
    fi
    echo "$demo_name: built"
}
