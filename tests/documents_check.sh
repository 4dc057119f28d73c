#!/usr/bin/env bash
# What README.md and the two manual pages say the programs print, checked
# against what they print today (and that the README's first run stands on
# its first screen): the README's two transcripts byte for byte
# (the first one typed at a terminal, where each answer stands after its
# prompt; run here with the same answers piped in, so without them), and
# each quoted line or figure, found both in the document and in what the
# program writes (standard output, then standard error) for the case the
# document quotes it for. A "…" in a quote stands for the rest the document
# leaves out: in the program's lines the parts around it come in that order.
# Usage: documents_check.sh SOURCE_DIR OBRADA OBRADA_SPEKTAR
# Exit status 77 (skipped) when mandoc, which renders the manual pages, is
# missing.
# The back quotes in single quotes below are the README's Markdown.
# shellcheck disable=SC2016
set -u
# absolute FILE: FILE's path from the root, which still holds after the cd below.
absolute() { printf '%s/%s' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")"; }
src=$(cd "$1" && pwd)
obrada=$(absolute "$2")
spektar=$(absolute "$3")
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed (scripts/setup --tests installs it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/obrada-documents-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  printf 'FAIL: %s\n' "$@"
  failures=$((failures + 1))
}

# One line of words: line feeds, tabs and mandoc's no-break spaces as
# blanks, runs of blanks as one.
flatten() { sed 's/\xc2\xa0/ /g' | tr '\n\t' '  ' | tr -s ' '; }
readme=$(flatten < "$src/README.md")
# The manual pages as man shows them, without the overstrike of bold.
manual() { mandoc -Tutf8 -Owidth=1000 "$src/docs/$1" | sed 's/.\x08//g' | flatten; }
man_obrada=$(manual obrada.1)
man_spektar=$(manual obrada-spektar.1)

# The hints name the converters the PATH has (found there, never run):
# netpbm's first on the PATH here, whatever this machine has installed.
mkdir bin
for tool in pngtopnm ppmtopgm pnmtoplainpnm pnmtopng zcat; do
  printf '#!/bin/sh\nexit 1\n' > "bin/$tool"
  chmod +x "bin/$tool"
done
export PATH="$work/bin:$PATH"
mkdir samples
cp "$src/samples/krug.pgm" samples/
printf 'P2\n4 4\n255\n0 0 0 0 0 9 0 0 0 0 0 0 0 0 0 0\n' > impulse.pgm
printf '\x89PNG\r\n\x1a\n' > photo.png
printf '\x1f\x8b\x08\x00' > photo.pgm.gz

# said: what the last run wrote, on one line; status: its exit status.
said=''
status=0
# run ANSWERS: obrada with ANSWERS piped in.
run() {
  said=$(printf '%s\n' "$1" | "$obrada" 2>&1)
  status=$?
  said=$(printf '%s' "$said" | flatten)
}
# run_spektar ARGUMENTS...
run_spektar() {
  said=$("$spektar" "$@" 2>&1)
  status=$?
  said=$(printf '%s' "$said" | flatten)
}

# in_order TEXT QUOTE: the parts of QUOTE between "…" stand in TEXT, in
# that order.
in_order() {
  local rest=$1 quote=$2 part
  while :; do
    part=${quote%%…*}
    part=${part% }
    part=${part# }
    if [[ -n $part ]]; then
      [[ $rest == *"$part"* ]] || return 1
      rest=${rest#*"$part"}
    fi
    [[ $quote == *…* ]] || return 0
    quote=${quote#*…}
  done
}

# quoted DOCUMENT-NAME DOCUMENT-TEXT QUOTE [PRINTED]: QUOTE stands in the
# document as it is, and PRINTED (QUOTE when not given) in the last run.
quoted() {
  local name=$1 text=$2 quote=$3 printed=${4-$3}
  [[ $text == *"$quote"* ]] || fail "$name no longer quotes: $quote"
  in_order "$said" "$printed" || fail "the program does not print what $name quotes: $printed" \
    "  it printed: $said"
}

# The first screen holds the two commands and the first run with its
# pictures before and after: all of it before line 60.
last=0
for pattern in '`bash scripts/run`' '`bash scripts/test`' '^\$ bash scripts/run$' \
  'docs/pictures/input.png' 'docs/pictures/low-0.65.png'; do
  line=$(grep -n -m 1 -e "$pattern" "$src/README.md" | cut -d: -f1)
  ((${line:-999} > last)) && last=${line:-999}
done
((last < 60)) || fail "README.md's first screen runs to line $last, not before line 60"

# The README's first run, typed at a terminal: "PROMPT: ANSWER" and the
# line feed the typist ends it with are the prompt alone when piped.
expected=''
answers=()
while IFS= read -r line; do
  case $line in
    'PGM datoteka za učitati: '?* | 'Unesite vrstu filtra (1-low | 2-high | 3-butterworth): '?* | \
      'Unesite graničnu frekvenciju: '?* | 'Unesite jačinu zamagljenja (1-min | 2-avg | 3-max): '?* | \
      'Ime izlazne PGM datoteka: '?*)
      answers+=("${line##*: }")
      expected+="${line%: *}: "
      ;;
    *) expected+="$line"$'\n' ;;
  esac
done < <(sed -n '/^\$ bash scripts\/run$/,/^```$/p' "$src/README.md" | sed '1d;$d')
((${#answers[@]})) || fail "README.md has no first run after \"\$ bash scripts/run\""
got=$(printf '%s\n' "${answers[*]}" | "$obrada" 2>/dev/null; echo "status $?")
if [[ $got != "${expected}status 0" ]]; then
  fail "README.md's first run (answers: ${answers[*]}) is not what the program prints (< README, > program):"
  diff <(printf '%s' "${expected}status 0") <(printf '%s' "$got")
fi

# The scripted run, byte for byte, and its status.
block=$(sed -n "/^\\\$ printf 'samples\\/krug.pgm 3 0.5 2 out.pgm\\\\n' | build\\/obrada\$/,/^\\\$ echo \\\$?\$/p" \
  "$src/README.md" | sed '1d;$d'; echo .)
block=${block%.}
[[ -n $block ]] || fail "README.md has no scripted run of samples/krug.pgm 3 0.5 2 out.pgm"
got=$(printf 'samples/krug.pgm 3 0.5 2 out.pgm\n' | "$obrada" 2>/dev/null; echo "status $?")
if [[ $got != "${block}status 0" ]]; then
  fail "README.md's scripted run is not what the program prints (< README, > program):"
  diff <(printf '%s' "${block}status 0") <(printf '%s' "$got")
fi

# The README's lines of standard error.
run 'samples/krug.pgm 1 0.3 o.pgm'
quoted README.md "$readme" 'Napomena: niskopropusni filtar zadržao je 99,4 % energije slike osim srednje svjetline …'
quoted README.md "$readme" 'keeps more than the mean below 0,6997' 'više od srednje svjetline zadržava uz manju od 0,6997.'
run 'samples/krug.pgm 1 0.75 o.pgm'
quoted README.md "$readme" 'Upozorenje: filtar je uklonio sve frekvencije …'
quoted README.md "$readme" 'for the low-pass on 96 × 64: below 0,7071, and below 0,6997 for more than the mean' \
  'niskopropusni filtar na slici 96 × 64 zadržava nešto uz graničnu frekvenciju manju od 0,7071, a više od srednje svjetline uz manju od 0,6997.'
run 'samples/krug.pgm 2 0 o.pgm'
quoted README.md "$readme" 'for the high-pass: any cutoff above 0' 'visokopropusni filtar zadržava nešto (najviše frekvencije) uz svaku graničnu frekvenciju veću od 0.'
run 'samples/krug.pgm abc 4 3 0.5 2.5 99999999999 2 o.pgm'
quoted README.md "$readme" '„abc“ nije broj; upišite 1, 2 ili 3.'
quoted README.md "$readme" '„4“ nije 1, 2 ni 3; …'
quoted README.md "$readme" '„2.5“ nije cijeli broj; …'
quoted README.md "$readme" '„99999999999“ je izvan raspona 32-bitnog cijelog broja …'
run 'samples/krug.pgm 1 0.5 o.pgm extra'
quoted README.md "$readme" 'Upozorenje: ostatak retka „…“ nije upotrijebljen; …'
said=$("$obrada" photo.pgm < /dev/null 2>&1 | flatten)
quoted README.md "$readme" 'Upozorenje: obrada ne prima argumente …'
quoted README.md "$readme" "printf 'photo.pgm 1 0.5 out.pgm\\n' | obrada"
run 'samples/krug.pgm 1 0.5 out.png'
quoted README.md "$readme" 'Upozorenje: datoteka „out.png“ je tekstni PGM (P2) …'
quoted README.md "$readme" 'pnmtopng out.png > out.png.tmp && mv out.png.tmp out.png'
said=$(printf 'samples/krug.pgm 1 0.5 o.pgm\n' | "$obrada" 2>&1 > /dev/full | flatten)
quoted README.md "$readme" 'Pisanje na standardni izlaz nije uspjelo: …'
run 'nothing-here.pgm'
quoted README.md "$readme" 'Pogreška u read_PGM!'
run 'samples/krug.pgm 1'
quoted README.md "$readme" 'Neočekivan kraj ulaza!'
run 'samples/krug.pgm 1 0.5 no-folder/o.pgm'
quoted README.md "$readme" 'Pogreška u write_PGM!'
# The hints' file names, free and taken.
run 'photo.png'
quoted README.md "$readme" '`photo-p2.pgm` for `photo.png`' '> photo-p2.pgm'
quoted obrada.1 "$man_obrada" 'photo-p2.pgm for photo.png' '> photo-p2.pgm'
: > photo-p2.pgm
run 'photo.png'
quoted README.md "$readme" '`photo-p2-2.pgm` when that exists' '> photo-p2-2.pgm'
quoted obrada.1 "$man_obrada" 'photo-p2-2.pgm' '> photo-p2-2.pgm'
run 'photo.pgm.gz'
quoted obrada.1 "$man_obrada" 'photo.pgm for photo.pgm.gz' 'zcat photo.pgm.gz > photo.pgm'
: > photo.pgm
run 'photo.pgm.gz'
quoted obrada.1 "$man_obrada" 'photo-raspakirano.pgm' 'zcat photo.pgm.gz > photo-raspakirano.pgm'

# The manual page's prompts and lines of the dialogue, and its examples.
awk 'BEGIN { print "P2\n64 64\n255"; for (y = 0; y < 64; y++)
  for (x = 0; x < 64; x++) print ((x - 32)^2 + (y - 32)^2 < 256) * 255 }' > disc.pgm
[[ $man_obrada == *'for (x = 0; x < 64; x++) print ((x - 32)^2 + (y - 32)^2 < 256) * 255 }'* ]] ||
  fail "obrada.1 no longer makes disc.pgm as this check does"
run 'disc.pgm 3 0.5 2 out.pgm'
quoted obrada.1 "$man_obrada" "\$ printf 'disc.pgm 3 0.5 2 out.pgm\\n' | obrada" 'Slika uspješno snimljena!'
for line in 'PGM datoteka za učitati:' 'PGM slika uspješno učitana:' \
  'Unesite vrstu filtra (1-low | 2-high | 3-butterworth):' 'Unesite graničnu frekvenciju:' \
  'Unesite jačinu zamagljenja (1-min | 2-avg | 3-max):' 'Ime izlazne PGM datoteka:' \
  'Slika uspješno snimljena!'; do
  quoted obrada.1 "$man_obrada" "$line"
done
((status == 0)) || fail "obrada.1's example ended with status $status"
said=$(printf '%s\n' disc.pgm 1 0,6 blurred.pgm | "$obrada" 2>&1 | flatten)
quoted obrada.1 "$man_obrada" "\$ printf '%s\\n' disc.pgm 1 0,6 blurred.pgm | obrada > /dev/null" \
  'Slika uspješno snimljena!'
for line in 'Pogreška u read_PGM!' 'Pogreška u write_PGM!' 'Neočekivan kraj ulaza!'; do
  [[ $man_obrada == *"$line"* ]] || fail "obrada.1 no longer names: $line"
  [[ $readme == *"$line"* ]] || fail "README.md no longer names: $line"
done

# obrada-spektar's lines.
run_spektar --filtar 3 --granica 0.5 --red 3000000000 samples/krug.pgm o.pgm
quoted README.md "$readme" '„3000000000“ je izvan raspona 32-bitnog cijelog broja …'
quoted README.md "$readme" 'Za upute pokrenite „obrada-spektar --help“.'
quoted obrada-spektar.1 "$man_spektar" \
  'red filtra „3000000000“ je izvan raspona 32-bitnog cijelog broja (od -2147483648 do 2147483647)'
quoted obrada-spektar.1 "$man_spektar" 'Za upute pokrenite „obrada-spektar --help“.'
((status == 2)) || fail "obrada-spektar --red 3000000000 ended with status $status, not 2"
run_spektar --filtar 3 --granica 0.5 --red 2.5 samples/krug.pgm o.pgm
quoted obrada-spektar.1 "$man_spektar" 'red filtra „2.5“ nije cijeli broj'
cp samples/krug.pgm in
ln in out
run_spektar in out
quoted obrada-spektar.1 "$man_spektar" \
  'izlazna slika „out“ ista je datoteka kao ulazna „in“, koju bi spektar zamijenio; izaberite drugo ime izlazne slike'
((status == 2)) || fail "obrada-spektar in out (one file) ended with status $status, not 2"
cmp -s in samples/krug.pgm || fail "obrada-spektar in out (one file) changed the file"
run_spektar impulse.pgm o.pgm
quoted README.md "$readme" 'spektar nema kontrasta jer je |F| jednak na svim frekvencijama …'
quoted obrada-spektar.1 "$man_spektar" \
  'Upozorenje: spektar nema kontrasta jer je |F| jednak na svim frekvencijama (kao u spektru jednog impulsa), pa su sve razine snimljene slike 0.'
run_spektar --filtar 1 --granica 0.75 samples/krug.pgm o.pgm
quoted README.md "$readme" 'Upozorenje: filtar je uklonio sve frekvencije …'
run_spektar samples/krug.pgm o.png
quoted README.md "$readme" 'Upozorenje: datoteka „out.png“ je tekstni PGM (P2) …' \
  'Upozorenje: datoteka „o.png“ je tekstni PGM (P2) …'
cp samples/krug.pgm photo.pgm
run_spektar --filtar 1 --granica 0,5 photo.pgm low.pgm
quoted obrada-spektar.1 "$man_spektar" '$ obrada-spektar --filtar 1 --granica 0,5 photo.pgm low.pgm' ''
((status == 0)) || fail "obrada-spektar.1's example ended with status $status"

if ((failures)); then
  echo "$failures of the documents' quotes do not hold"
  exit 1
fi
echo "every quote checked holds"
