#!/bin/sh
# One whole run of the program under valgrind: no invalid read or write, no
# use of uninitialised memory and nothing lost when the process ends.
# Usage: valgrind_run.sh OBRADA SAMPLE_IMAGE
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/obrada-valgrind-XXXXXX")
trap 'rm -rf "$dir"' EXIT
printf '%s 3 0.3 2 %s/out.pgm\n' "$2" "$dir" |
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$1" >"$dir/transcript"
tail -c 30 "$dir/transcript" | grep -q 'Slika uspješno snimljena!'
head -n 1 "$dir/out.pgm" | grep -q '^P2$'
