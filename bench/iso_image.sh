#!/usr/bin/env bash
# The CD image reader against isoinfo: an image of 20,000 files (20
# directories of 1,000 small files, plus 1,000 in the root) made once with
# genisoimage and kept in BENCH_DIR, listed whole by bench/iso_list (the
# reader walking every directory once) and by isoinfo -l. Output goes to
# /dev/null for both sides; both list the same number of files. Figures
# are hyperfine means.
#   bench/iso_image.sh [--runs N]     (10 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10
[ "${1:-}" = "--runs" ] && runs=$2
dir=${BENCH_DIR:-/tmp/lupor-bench-iso}
image=$dir/files.iso

tools/install-deps
for p in hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
mkdir -p "$dir"
g++ -O2 -std=c++17 -Isrc bench/iso_list.cc src/platform/iso/iso_volume.cc -o "$dir/iso_list"

if [ ! -f "$image.done" ]; then
  rm -rf "$dir/tree"
  mkdir -p "$dir/tree"
  python3 - "$dir/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in [""] + ["DIR%02d" % i for i in range(20)]:
    os.makedirs(os.path.join(root, d), exist_ok=True)
    for f in range(1000):
        with open(os.path.join(root, d, "FILE%04d.TXT" % f), "w") as out:
            out.write("x" * (f % 300))
PY
  genisoimage -quiet -o "$image" "$dir/tree"
  touch "$image.done"
fi
echo "files listed by the reader: $("$dir/iso_list" "$image" | grep -c ' 01 ')"
echo "files listed by isoinfo:    $(isoinfo -l -i "$image" | grep -c '^-')"
hyperfine --warmup 2 --runs "$runs" -N --style basic \
  -n "reader (iso_list)" "$dir/iso_list $image" \
  -n "isoinfo -l" "isoinfo -l -i $image" --output=null
