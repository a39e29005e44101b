#!/usr/bin/env bash
# Containers entered (/INSIDE) against the tools in a shell loop, on
# collections made once and kept in BENCH_DIR:
#   1. a name in a folder of 500 diskette images made with mformat and
#      mcopy (8 files and a subdirectory each): lupor C: TARGET.EXE /INSIDE
#      against a loop of mdir -/ -a over every image, piped to grep;
#      goal: at most 0.1 of the loop's time;
#   2. a content search of 1,000 ZIPs made by zip (10 deflated texts of
#      some KiB each): lupor C: "NEEDLE" /INSIDE against a loop of zipgrep
#      over every archive; goal: at most 0.5 of the loop's time;
#   3. a name in one ZIP of 60,000 members in one folder (Python's
#      zipfile): lupor C: F59999.TXT /INSIDE against unzip -Z1 piped to
#      grep; goal: at most the tool's time (a lookup of each listed name
#      that scanned its listing made this 6 s at 70,000 members).
# Both sides must find the same files. Output goes to a pipe. Figures are
# medians of the runs (warm page cache).
#   bench/inside.sh [--runs N]     (5 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
[ "${1:-}" = "--runs" ] && runs=$2
dir=${BENCH_DIR:-/tmp/lupor-bench-inside}
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 TZ=UTC

tools/install-deps
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
lupor=$PWD/build-release/lupor-en

if [ ! -f "$dir/images.done" ]; then
  rm -rf "$dir/images" "$dir/staging"
  mkdir -p "$dir/images" "$dir/staging"
  for f in 1 2 3 4 5 6 7; do head -c $((f * 1500)) /dev/urandom > "$dir/staging/FILE$f.DAT"; done
  echo "making 500 diskette images (once)..."
  for i in $(seq -w 1 500); do
    image=$dir/images/disk$i.img
    mformat -C -i "$image" -f 1440 ::
    mmd -i "$image" ::/SUB
    mcopy -i "$image" "$dir"/staging/FILE[1-4].DAT ::/
    mcopy -i "$dir/images/disk$i.img" "$dir"/staging/FILE[5-7].DAT ::/SUB/
    if [ "$i" = 377 ]; then mcopy -i "$image" "$dir/staging/FILE1.DAT" ::/SUB/TARGET.EXE; fi
  done
  touch "$dir/images.done"
fi

if [ ! -f "$dir/zips.done" ]; then
  rm -rf "$dir/zips" "$dir/texts"
  mkdir -p "$dir/zips" "$dir/texts"
  echo "making 1,000 ZIPs (once)..."
  python3 - "$dir/texts" <<'PY'
import os, random, sys
random.seed(7)
words = [w.encode() for w in "alpha beta gamma delta epsilon zeta theta kappa lambda sigma".split()]
for z in range(1000):
    d = os.path.join(sys.argv[1], "z%04d" % z)
    os.makedirs(d)
    for f in range(10):
        body = b" ".join(random.choice(words) for _ in range(800 + 97 * f))
        if (z * 10 + f) % 211 == 0:
            body = body[:2000] + b" NEEDLE " + body[2000:]
        with open(os.path.join(d, "TEXT%d.TXT" % f), "wb") as out:
            out.write(body)
PY
  for d in "$dir"/texts/z*; do (cd "$d" && zip -q -9 "$dir/zips/$(basename "$d").zip" ./*.TXT); done
  touch "$dir/zips.done"
fi

if [ ! -f "$dir/wide.done" ]; then
  rm -rf "$dir/wide"
  mkdir -p "$dir/wide"
  echo "making a ZIP of 60,000 members (once)..."
  python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(60000):
        z.writestr('F%05d.TXT' % i, b'')" "$dir/wide/WIDE.ZIP"
  touch "$dir/wide.done"
fi

median() { python3 -c "import statistics,sys; print('%.3f' % statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }
timed() {  # runs "$@" $runs times; prints the median seconds
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(python3 -c "print($end - $start)")")
  done
  median "${times[@]}"
}

# Lupor's exit code is the number of entries found.
images_lupor() { LUPOR_DRIVES="C=$dir/images" "$lupor" C: TARGET.EXE /INSIDE /N | cat || true; }
images_loop() {
  for i in "$dir"/images/*.img; do
    if mdir -/ -a -i "$i" :: | grep -aq 'TARGET *EXE'; then echo "$i"; fi
  done
}
zips_lupor_inside() { LUPOR_DRIVES="C=$dir/zips" "$lupor" C: '"NEEDLE"' /CAP /INSIDE /N | cat || true; }
wide_lupor() { LUPOR_DRIVES="C=$dir/wide" "$lupor" C: F59999.TXT /INSIDE /N | cat || true; }
wide_tool() { unzip -Z1 "$dir/wide/WIDE.ZIP" | grep -c '^F59999.TXT$' || true; }
zips_loop() {
  for z in "$dir"/zips/*.zip; do zipgrep NEEDLE "$z" | cut -d: -f1 | sort -u | awk -v z="$z" '{print z, $0}' || true; done
}

echo "== same findings"
images_lupor | grep -a "C:"
images_loop
a=$(zips_lupor_inside | grep -ac 'C:\\.*\.TXT' || true)
b=$(zips_loop | grep -c . || true)
echo "ZIP members holding the text: lupor $a, zipgrep loop $b"
[ "$a" = "$b" ] || { echo "the findings differ"; exit 1; }

echo "== a name in 500 images (median of $runs)"
t1=$(timed images_lupor)
t2=$(timed images_loop)
echo "lupor /INSIDE: ${t1} s   mdir -/ -a loop: ${t2} s   ratio: $(python3 -c "print('%.3f' % ($t1 / $t2))") (goal <= 0.1)"

echo "== content of 1,000 ZIPs (median of $runs)"
t1=$(timed zips_lupor_inside)
t2=$(timed zips_loop)
echo "lupor /INSIDE: ${t1} s   zipgrep loop: ${t2} s   ratio: $(python3 -c "print('%.3f' % ($t1 / $t2))") (goal <= 0.5)"

echo "== a name in a ZIP of 60,000 members (median of $runs)"
wide_lupor | grep -aq 'C:\\WIDE.ZIP\\F59999.TXT' || { echo "lupor did not find the member"; exit 1; }
t1=$(timed wide_lupor)
t2=$(timed wide_tool)
echo "lupor /INSIDE: ${t1} s   unzip -Z1 | grep: ${t2} s   ratio: $(python3 -c "print('%.3f' % ($t1 / $t2))") (goal <= 1)"
