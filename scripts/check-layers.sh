#!/usr/bin/env bash
# Checks that the source tree keeps its layers:
#  - OS headers (POSIX and Linux: unistd, fcntl, termios, poll, signal,
#    sys/*, ...) are included only under os/, and by the separate programs
#    reelcat/ and reelvol/ (tests, benchmarks and fuzzers may too); term/,
#    the pure logic, includes none;
#  - each layer of the door includes only itself and the layers beneath it
#    (door -> lintel -> os -> term), and the separate programs include none
#    of the door's code, nor the door theirs.
# Prints every offending line as file:line: text and fails when there is one.
# Usage: scripts/check-layers.sh [source-dir]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

os_headers='unistd|fcntl|termios|poll|signal|csignal|dirent|pty|utmp|spawn|pwd|grp|dlfcn|pthread|semaphore|syslog|strings|libgen|glob|fnmatch|wordexp|ftw|sched|mqueue|aio|netdb|ifaddrs|(sys|netinet|arpa|net|linux|asm)/[a-z0-9_/]+'
os_include="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${os_headers})(\\.h)?>"

# Every C++ source and header git knows of or would add (the build
# directories are ignored); outside a git checkout, every one but those in
# build directories.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.in')
else
    mapfile -t files < <(find . -path './build*' -prune -o -path './out' -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.in' \) -print |
        sed 's|^\./||' | sort)
fi

status=0
report() {  # pattern, message, files...
    local pattern=$1 message=$2
    shift 2
    [ "$#" -gt 0 ] || return 0
    local hits
    if hits=$(grep -EnH "$pattern" "$@"); then
        printf '%s\n' "$hits" | sed "s|\$|   <- $message|"
        status=1
    fi
}

in_dirs() {  # prints the files under any of the given directories
    local f d
    for f in "${files[@]}"; do
        for d in "$@"; do
            case $f in "$d"/*) printf '%s\n' "$f"; break ;; esac
        done
    done
}

outside_dirs() {  # prints the files under none of the given directories
    local f d inside
    for f in "${files[@]}"; do
        inside=0
        for d in "$@"; do
            case $f in "$d"/*) inside=1; break ;; esac
        done
        [ "$inside" = 1 ] || printf '%s\n' "$f"
    done
}

mapfile -t os_free < <(outside_dirs os reelcat reelvol tests bench fuzz)
report "$os_include" "OS header outside os/" "${os_free[@]}"

mapfile -t term < <(in_dirs term)
report '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(os|lintel|door)/' "term includes a layer above it" "${term[@]}"

mapfile -t os < <(in_dirs os)
report '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(lintel|door)/' "os includes a layer above it" "${os[@]}"

mapfile -t lintel < <(in_dirs lintel)
report '^[[:space:]]*#[[:space:]]*include[[:space:]]*"door/' "lintel includes the door above it" "${lintel[@]}"

mapfile -t door_layers < <(in_dirs term os lintel door)
report '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(reelcat|reelvol)/' "the door includes a separate program" "${door_layers[@]}"

mapfile -t programs < <(in_dirs reelcat reelvol)
report '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(term|os|lintel|door)/' "a separate program includes the door's code" "${programs[@]}"

if [ "$status" = 0 ]; then
    echo "layers: OS headers only under os/, reelcat/ and reelvol/; includes point downward"
fi
exit "$status"
