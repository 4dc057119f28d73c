#!/bin/sh
# One whole run of the program under valgrind: no invalid read or write, no
# use of uninitialised memory and nothing lost when the process ends.
# Usage: valgrind_run.sh OBRADA SAMPLE_IMAGE [REASON_TO_SKIP]
# Exit status 77 (skipped) when valgrind itself cannot do the job: a reason
# found at configure time, an instruction it cannot run (it runs no AVX-512),
# or debug info it cannot read. Those are valgrind's limits, not faults.
set -eu
if [ -n "${3:-}" ]; then
  echo "skipped: $3" >&2
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/obrada-valgrind-XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
printf '%s 3 0.3 2 %s/out.pgm\n' "$2" "$dir" |
  valgrind -q --log-file="$dir/valgrind.log" --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    "$1" >"$dir/transcript" || status=$?
# Under -q valgrind says only "Illegal opcode" when it meets an instruction
# it does not know; the same binary runs natively in the other tests.
unknown='Illegal opcode at address\|unhandled instruction bytes\|Unrecognised instruction'
if grep -q "$unknown" "$dir/valgrind.log"; then
  echo "skipped: valgrind cannot run an instruction of this build (it runs no AVX-512):" >&2
  grep -m 1 "$unknown" "$dir/valgrind.log" >&2
  exit 77
fi
if grep -q -e 'Serious error when reading debug info' -e 'unhandled dwarf' "$dir/valgrind.log"; then
  echo "skipped: valgrind cannot read this build's debug info:" >&2
  grep -m 1 -e 'Serious error when reading debug info' -e 'unhandled dwarf' "$dir/valgrind.log" >&2
  exit 77
fi
cat "$dir/valgrind.log" >&2
[ "$status" -eq 0 ]
tail -c 30 "$dir/transcript" | grep -q 'Slika uspješno snimljena!'
head -n 1 "$dir/out.pgm" | grep -q '^P2$'
