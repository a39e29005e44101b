#!/usr/bin/env bash
# A CD drive against isoinfo: an image of about 700 MB holding 20,000 files
# (20 directories of 1,000 files of text, 1 to 72 KB; every 100th holds
# LUPORNEEDLE somewhere), made once with genisoimage and kept in BENCH_DIR.
#   listing: lupor D: (LUPOR_OUTPUT=dos)   against  isoinfo -l
#   content: lupor D: "LUPORNEEDLE"        against  a shell loop of
#            isoinfo -x PATH | grep -q LUPORNEEDLE over every file
# Output goes to /dev/null. Both sides find the same files (checked before
# timing). Figures are hyperfine means (Lupor exits with the count found,
# so its exit code is not taken for a failure); the shell loop runs BENCH_LOOP_RUNS
# times (1 unless told), as it takes about a minute.
#   bench/cd_drive.sh [--runs N]     (5 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
[ "${1:-}" = "--runs" ] && runs=$2
loop_runs=${BENCH_LOOP_RUNS:-1}
dir=${BENCH_DIR:-/tmp/lupor-bench-cd}
image=$dir/cd700.iso

tools/install-deps
for p in hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
cmake --preset default > /dev/null && cmake --build --preset default --target lupor > /dev/null
lupor=$PWD/build/lupor
mkdir -p "$dir"

if [ ! -f "$image.done" ]; then
  rm -rf "$dir/tree"
  mkdir -p "$dir/tree"
  python3 - "$dir/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
text = b" ".join(rng.choice(words) for _ in range(800000))
n = 0
for d in range(20):
    os.makedirs(os.path.join(root, "DIR%02d" % d))
    for f in range(1000):
        size = 1000 + (n * 7919) % 71400
        start = (n * 104729) % (len(text) - size)
        data = bytearray(text[start:start + size])
        if n % 100 == 0:
            at = (n * 31) % (size - 11)
            data[at:at + 11] = b"LUPORNEEDLE"
        with open(os.path.join(root, "DIR%02d" % d, "F%05d.TXT" % n), "wb") as out:
            out.write(data)
        n += 1
PY
  genisoimage -quiet -V BENCHCD -o "$image" "$dir/tree"
  rm -rf "$dir/tree"
  touch "$image.done"
fi
isoinfo -l -i "$image" | awk '/^Directory listing of /{d=$4} /^-/{print d $NF}' > "$dir/paths"
cat > "$dir/loop.sh" <<EOF
#!/bin/sh
while read -r p; do
  if isoinfo -i "$image" -x "\$p" | grep -q LUPORNEEDLE; then echo "\$p"; fi
done < "$dir/paths"
EOF
chmod +x "$dir/loop.sh"
export LUPOR_DRIVES="D=$image" LUPOR_OUTPUT=dos TZ=UTC

echo "image: $(stat -c %s "$image") bytes, $(wc -l < "$dir/paths") files"
echo "files listed by lupor:   $("$lupor" D: -D | grep -c 'Byte - ')"
echo "files listed by isoinfo: $(isoinfo -l -i "$image" | grep -c '^-')"
echo "found by lupor:          $("$lupor" D: -D '"LUPORNEEDLE"' | grep -c 'Byte - ')"
echo "found by the loop:       $("$dir/loop.sh" | wc -l)"
hyperfine -i --warmup 1 --runs "$runs" -N --style basic --output=null \
  -n "lupor D: (listing)" "$lupor D:" \
  -n "isoinfo -l" "isoinfo -l -i $image"
hyperfine -i --warmup 1 --runs "$runs" -N --style basic --output=null \
  -n "lupor D: \"LUPORNEEDLE\"" "$lupor D: '\"LUPORNEEDLE\"'"
hyperfine --runs "$loop_runs" --style basic --output=null \
  -n "isoinfo -x | grep -q loop" "$dir/loop.sh"
