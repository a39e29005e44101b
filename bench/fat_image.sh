#!/usr/bin/env bash
# Image drives against mtools: a FAT32 image of 1 GiB holding 50,000 files
# in nested directories (10 x 10 x 10 directories, 50 files in each of the
# deepest), made once and kept in BENCH_DIR.
#   1. the listing of the whole drive: lupor C: against mdir -/ -a;
#   2. a content search of the whole drive: lupor C: "NEEDLE" against
#      mtype | grep for each file (timed once: it takes minutes); both
#      find the same files.
# Output goes to /dev/null for both sides. Figures are hyperfine means.
#   bench/fat_image.sh [--runs N]     (10 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10
[ "${1:-}" = "--runs" ] && runs=$2
dir=${BENCH_DIR:-/tmp/lupor-bench-fat}
image=$dir/fat32.img
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 TZ=UTC

tools/install-deps
for p in hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
lupor=$PWD/build-release/lupor

if [ ! -f "$image.done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/tree"
  python3 - "$dir/tree" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
for a in range(10):
    for b in range(10):
        for c in range(10):
            d = os.path.join(root, "D%d" % a, "E%d" % b, "F%d" % c)
            os.makedirs(d)
            for f in range(50):
                size = 200 + (n * 7919) % 4000
                body = bytearray(b"abcdefghij" * (size // 10 + 1))[:size]
                if n % 97 == 0:
                    body[size // 2:size // 2 + 6] = b"NEEDLE"
                with open(os.path.join(d, "FILE%04d.TXT" % f), "wb") as out:
                    out.write(body)
                n += 1
PY
  truncate -s 1G "$image"
  mkfs.fat -F 32 -n BENCH "$image" >/dev/null
  echo "copying 50,000 files into the image (once)..."
  for top in "$dir"/tree/*; do mcopy -s -m -i "$image" "$top" ::/; done
  touch "$image.done"
fi
minfo -i "$image" :: | grep -E "cluster size|sector size" | tr '\n' ' '; echo
count=$(LUPOR_DRIVES="C=$image" LUPOR_OUTPUT=text "$lupor" C: | grep -c 'Byte' || true)
echo "entries listed by lupor: $count"

echo "== listing of the whole drive"
hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$dir/listing.json" \
  -n lupor "env LUPOR_DRIVES=C=$image LUPOR_OUTPUT=text $lupor C:" \
  -n "mdir -/ -a" "mdir -/ -a -i $image ::" 2>&1 | grep -vE '^\s*$'

echo "== content search of the whole drive (50,000 files; mtype | grep once, it takes minutes)"
(cd "$dir/tree" && find . -type f | sed 's|^\.|::|') > "$dir/all.files"
cat > "$dir/mtype-grep.sh" <<SH
#!/usr/bin/env bash
while read -r f; do mtype -i "$image" "\$f" | grep -q NEEDLE && echo "\$f"; done < "$dir/all.files" > "$dir/mtype.found"
SH
chmod +x "$dir/mtype-grep.sh"
hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$dir/content-lupor.json" \
  -n lupor "env LUPOR_DRIVES=C=$image LUPOR_OUTPUT=text $lupor C: '\"NEEDLE\"'" 2>&1 | grep -vE '^\s*$'
hyperfine -N -i --runs 1 --export-json "$dir/content-mtype.json" \
  -n "mtype | grep" "$dir/mtype-grep.sh" 2>&1 | grep -vE '^\s*$'
echo "files holding NEEDLE: lupor $(LUPOR_DRIVES="C=$image" LUPOR_OUTPUT=text "$lupor" C: -D '"NEEDLE"' | grep -c Byte || true)," \
  "mtype | grep $(wc -l < "$dir/mtype.found")"
python3 - "$dir" <<'PY'
import json, sys
d = sys.argv[1]
for name, files in (("listing", ["listing"]), ("content", ["content-lupor", "content-mtype"])):
    r = {}
    for f in files:
        r.update({x["command"]: x["mean"] for x in json.load(open("%s/%s.json" % (d, f)))["results"]})
    (a, ta), (b, tb) = list(r.items())
    print("%-8s %s %.3f s, %s %.3f s: ratio %.3f" % (name, a, ta, b, tb, ta / tb))
PY
