#!/usr/bin/env bash
# Times the content search of the host build against grep on one large
# file held in the page cache, and the duplicate-name search over a tree of
# many files. Prints figures; asserts nothing.
#
#   bench/content_search.sh [megabytes of text, default 512] [files, default 100000]
#
# Needs build-release/lupor (cmake --preset release && cmake --build --preset release).
# Work files go to bench/out/ (kept between runs; delete it to start afresh).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
exe=${LUPOR_EXE:-$top/build-release/lupor}  # LUPOR_EXE: another build to time
megabytes=${1:-512}
files=${2:-100000}
out=$top/bench/out
[ -x "$exe" ] || { echo "build-release/lupor is missing: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

# ---- The large file -------------------------------------------------------
text=$out/text
big=$text/BIG.TXT
mkdir -p "$text"
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt $((megabytes * 1024 * 1024)) ]; then
  python3 - "$big" "$megabytes" <<'EOF'
import random, sys
path, megabytes = sys.argv[1], int(sys.argv[2])
random.seed(1994)
words = ("der die das und ist nicht ein eine zu mit auf fuer von dem den des sich "
         "the of and to in is that for it as was with be by on not he this are "
         "Datei Verzeichnis Laufwerk Diskette Festplatte Suche Groesse Datum Zeit "
         "file directory drive search size date time found MUELLER Mueller Strasse "
         "cafe CAFE needle nadel haystack 1994 4096 0x21 C:\\DOS\\README.TXT").split()
chunk = []
size = 0
while size < 8 * 1024 * 1024:
    line = " ".join(random.choice(words) for _ in range(random.randint(4, 14))) + "\r\n"
    chunk.append(line)
    size += len(line)
chunk = "".join(chunk).encode("cp437")
with open(path, "wb") as f:
    for _ in range(max(1, megabytes // 8)):
        f.write(chunk)
    f.write(b"the LuporNeedle at the end\r\n")
EOF
fi
bytes=$(stat -c %s "$big")
cat "$big" > /dev/null  # into the page cache

best() {  # best wall time of three runs, in seconds
  local b=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N)
    "$@" > /dev/null || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

line() {  # label seconds
  printf '%-44s %8.3f s %9.1f MB/s\n' "$1" "$2" "$(echo "$bytes / $2 / 1048576" | bc -l)"
}

echo "Content search, $((bytes / 1048576)) MiB of text, pattern at the very end:"
export LUPOR_DRIVES="C=$text"
line "lupor exact   (/GK \"LuporNeedle\")" "$(best "$exe" 'C:\' BIG.TXT '"LuporNeedle"' /GK)"
line "grep -F       'LuporNeedle'" "$(best grep -c -F 'LuporNeedle' "$big")"
line "lupor folded  (\"lupornEEDLE\")" "$(best "$exe" 'C:\' BIG.TXT '"lupornEEDLE"')"
line "grep -iF      'lupornEEDLE'" "$(best grep -c -i -F 'lupornEEDLE' "$big")"
found() { "$@" > /dev/null && echo 0 || echo $?; }  # the exit code: files found
echo "files found: exact $(found "$exe" 'C:\' BIG.TXT '"LuporNeedle"' /GK)," \
  "folded $(found "$exe" 'C:\' BIG.TXT '"lupornEEDLE"'), exact with the folded text" \
  "$(found "$exe" 'C:\' BIG.TXT '"lupornEEDLE"' /GK)"
line "lupor folded, 5 patterns" \
  "$(best "$exe" 'C:\' BIG.TXT '"nothing1"' '"nothing2"' '"nothing3"' '"nothing4"' '"lupornEEDLE"')"
line "grep -iF, 5 patterns" \
  "$(best grep -c -i -F -e nothing1 -e nothing2 -e nothing3 -e nothing4 -e 'lupornEEDLE' "$big")"
line "lupor folded, one letter (\"q\", not there)" "$(best "$exe" 'C:\' BIG.TXT '"q"')"
line "grep -iF 'q'" "$(best grep -c -i -F 'q' "$big")"

# ---- The worst case for the probes -----------------------------------------
# 100 MiB of 254 A's and a B, over and over, searched for 252 A's and a C:
# every start fits the probes and each compare runs far before it fails.
worst=$out/worst
mkdir -p "$worst"
if [ ! -f "$worst/RUNS.TXT" ]; then
  python3 -c "
import sys
unit = b'A' * 254 + b'B'
with open(sys.argv[1], 'wb') as f:
    f.write(unit * (100 * 1024 * 1024 // len(unit) + 1))
" "$worst/RUNS.TXT"
fi
cat "$worst/RUNS.TXT" > /dev/null
bytes=$(stat -c %s "$worst/RUNS.TXT")
runs=$(printf 'A%.0s' $(seq 252))C
export LUPOR_DRIVES="C=$worst"
echo
echo "Worst case for the probes, $((bytes / 1048576)) MiB of runs of A's, 252 A's and a C (not there):"
line "lupor exact   (/GK)" "$(best "$exe" 'C:\' RUNS.TXT "\"$runs\"" /GK)"
line "lupor folded" "$(best "$exe" 'C:\' RUNS.TXT "\"$runs\"")"
line "grep -F" "$(best grep -c -F "$runs" "$worst/RUNS.TXT")"
echo "files found: exact $(found "$exe" 'C:\' RUNS.TXT "\"$runs\"" /GK), folded $(found "$exe" 'C:\' RUNS.TXT "\"$runs\"")"

# ---- Duplicate names over many files ---------------------------------------
tree=$out/tree$files
if [ ! -d "$tree" ]; then
  python3 - "$tree" "$files" <<'EOF'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
per_dir = 1000
for d in range((files + per_dir - 1) // per_dir):
    path = os.path.join(root, "D%05d" % d)
    os.makedirs(path)
    for i in range(min(per_dir, files - d * per_dir)):
        # every name twice: once in an even and once in an odd directory
        n = (d // 2) * per_dir + i
        open(os.path.join(path, "F%07d.TXT" % n), "wb").close()
EOF
fi
export LUPOR_DRIVES="C=$tree"
find "$tree" > /dev/null
echo
echo "Walk of $files files in $(find "$tree" -mindepth 1 -type d | wc -l) directories, no listing columns:"
printf '%-44s %8.3f s\n' "lupor, every file" "$(best "$exe" 'C:\' /)"
printf '%-44s %8.3f s\n' "lupor /DOPPELT" "$(best "$exe" 'C:\' /DOPPELT /)"
"$exe" 'C:\' /DOPPELT / | grep -ao '[0-9]* Dateien gefunden'
