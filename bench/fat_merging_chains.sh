#!/usr/bin/env bash
# Memory and time of an image drive whose directory chains merge: a FAT16
# image of 9 MiB whose directory P holds 4,096 subdirectories, each with a
# first cluster of its own, all chained into one shared tail of 4,096
# clusters of files (made by the generator of tests/host/image_drive_cases.py).
# Each job runs under `ulimit -v 2000000`, as a crafted image would be met
# on a small machine; GNU time gives the peak resident size and the time.
#   bench/fat_merging_chains.sh
set -euo pipefail
cd "$(dirname "$0")/.."
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 TZ=UTC
dpkg-query -W -f='${Status}' time 2>/dev/null | grep -q 'install ok installed' ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time
tools/install-deps
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
lupor=$PWD/build-release/lupor-en
dir=$(mktemp -d /tmp/lupor-bench-merging.XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/m.img" <<'PY'
import sys
sys.path.insert(0, "tests/host")
import image_drive_cases
image_drive_cases.merging_directories(sys.argv[1], 4096, 4096)
PY
for words in "NOMATCH.XYZ" "*.*"; do
  set +e
  (ulimit -v 2000000; LUPOR_DRIVES="A=$dir/m.img" LUPOR_OUTPUT=text \
    /usr/bin/time -f "%M %e" -o "$dir/time" "$lupor" A: "$words" > "$dir/out" 2> "$dir/err")
  status=$?
  set -e
  read -r kilobytes seconds < <(tail -1 "$dir/time")
  echo "A: $words: exit status $status, peak resident ${kilobytes} KB, ${seconds} s, $(tail -1 "$dir/out")"
done
