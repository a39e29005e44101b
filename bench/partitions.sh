#!/usr/bin/env bash
# Image drives on partitioned disks: the listing of a drive taken from a
# disk of 2 GiB (a sparse file) with four partitions, against the same
# files on a disk with a single partition. The same tree of 5,000 files in
# 100 directories is copied (once, kept in BENCH_DIR) into
#   single.img  MBR, one FAT32 partition of 1 GiB         C=single.img
#   mbr4.img    MBR of 2 GiB: FAT16, Linux, extended with two FAT32
#               logical drives; the tree on the second    C=mbr4.img:6
#   gpt4.img    GPT of 2 GiB: EFI system, Linux, basic data (empty),
#               basic data with the tree                  C=gpt4.img:4
# The other volumes are formatted and empty. Figures are hyperfine means,
# output to /dev/null. BASE_LUPOR=/path/to/lupor adds that build's run of
# single.img (an earlier commit's, say).
#   bench/partitions.sh [--runs N]     (20 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=20
[ "${1:-}" = "--runs" ] && runs=$2
dir=${BENCH_DIR:-/tmp/lupor-bench-partitions}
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

# The start in sectors of partition N as sfdisk numbers it.
start_of() { sfdisk -J "$1" | python3 -c "import json,sys; print([p['start'] for p in json.load(sys.stdin)['partitiontable']['partitions'] if p['node'] == '$1$2'][0])"; }
size_of() { sfdisk -J "$1" | python3 -c "import json,sys; print([p['size'] for p in json.load(sys.stdin)['partitiontable']['partitions'] if p['node'] == '$1$2'][0])"; }
format() {  # image number bits
  local start size
  start=$(start_of "$1" "$2")
  size=$(size_of "$1" "$2")
  mkfs.fat -F "$3" --offset "$start" "$1" $((size / 2)) >/dev/null
  echo $((start * 512))
}
fill() {  # image offset
  for top in "$dir"/tree/*; do mcopy -s -m -i "$1@@$2" "$top" ::/; done
}

if [ ! -f "$dir/done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/tree"
  python3 - "$dir/tree" <<'PY'
import os, sys
n = 0
for a in range(10):
    for b in range(10):
        d = os.path.join(sys.argv[1], "D%d" % a, "E%d" % b)
        os.makedirs(d)
        for f in range(50):
            with open(os.path.join(d, "FILE%04d.TXT" % f), "wb") as out:
                out.write(b"x" * (100 + (n * 7919) % 3000))
            n += 1
PY
  cd "$dir"
  truncate -s 1100M single.img
  printf 'label: dos\nsize=1GiB, type=c\n' | sfdisk -q single.img
  fill single.img "$(format single.img 1 32)"
  truncate -s 2G mbr4.img
  printf 'label: dos\nsize=256MiB, type=6\nsize=256MiB, type=83\ntype=5\nsize=512MiB, type=c\ntype=c\n' | sfdisk -q mbr4.img
  format mbr4.img 1 16 >/dev/null
  format mbr4.img 5 32 >/dev/null
  fill mbr4.img "$(format mbr4.img 6 32)"
  truncate -s 2G gpt4.img
  printf 'label: gpt\nsize=256MiB, type=U\nsize=256MiB, type=L\nsize=512MiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\ntype=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' |
    sfdisk -q gpt4.img
  format gpt4.img 1 16 >/dev/null
  format gpt4.img 3 32 >/dev/null
  fill gpt4.img "$(format gpt4.img 4 32)"
  cd - >/dev/null
  touch "$dir/done"
fi
ls -ls "$dir"/*.img
for drive in single.img mbr4.img:6 gpt4.img:4; do
  echo "$drive: $(LUPOR_DRIVES="C=$dir/$drive" LUPOR_OUTPUT=text "$lupor" C: | grep -c ' Byte - ' || true) entries"
done

commands=(-n "single.img" "env LUPOR_DRIVES=C=$dir/single.img LUPOR_OUTPUT=text $lupor C:"
          -n "mbr4.img:6" "env LUPOR_DRIVES=C=$dir/mbr4.img:6 LUPOR_OUTPUT=text $lupor C:"
          -n "gpt4.img:4" "env LUPOR_DRIVES=C=$dir/gpt4.img:4 LUPOR_OUTPUT=text $lupor C:"
          -n "mbr4.img (first FAT)" "env LUPOR_DRIVES=C=$dir/mbr4.img LUPOR_OUTPUT=text $lupor C:")
if [ -n "${BASE_LUPOR:-}" ]; then
  commands+=(-n "single.img, $BASE_LUPOR" "env LUPOR_DRIVES=C=$dir/single.img LUPOR_OUTPUT=text $BASE_LUPOR C:")
fi
hyperfine -N -i --warmup 2 --runs "$runs" "${commands[@]}" 2>&1 | grep -vE '^\s*$'
