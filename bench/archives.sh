#!/usr/bin/env bash
# Archives: listing and content-searching 1,000 small ZIPs (each of 20
# members in two directories, 2-48 KiB of text, deflated by zip; one
# member in ten holds the text searched) through the ZIP reader, driven
# by bench/archive_search.cc, against a shell loop of zipgrep -l over the
# same files. Both must name the same 2,000 members. Figures are hyperfine
# means, output to /dev/null.
#   bench/archives.sh [--runs N]     (10 runs unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10
[ "${1:-}" = "--runs" ] && runs=$2
dir=${BENCH_DIR:-/tmp/lupor-bench-archives}

tools/install-deps
for p in hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
mkdir -p "$dir"
g++ -std=c++17 -O2 -Isrc bench/archive_search.cc src/platform/archive/*.cc src/platform/posix/short_names.cc \
  src/platform/posix/code_page.cc src/platform/posix/stamps.cc src/criteria/fold.cc -lz -larchive \
  -o "$dir/archive_search"

if [ ! -f "$dir/zips/0999.zip" ]; then
  rm -rf "$dir/zips" "$dir/src"
  mkdir -p "$dir/zips"
  python3 - "$dir" <<'PY'
import os, random, subprocess, sys
root = sys.argv[1]
rng = random.Random(1)
words = "alpha beta gamma delta disk drive sector cluster file name table entry".split()
for z in range(1000):
    src = os.path.join(root, "src", "%04d" % z)
    for d in ("DOCS", "DATA"):
        os.makedirs(os.path.join(src, d), exist_ok=True)
    for m in range(20):
        lines = [" ".join(rng.choice(words) for _ in range(10)) for _ in range(rng.randint(40, 800))]
        if (z * 20 + m) % 10 == 0:
            lines.insert(rng.randrange(len(lines)), "the NEEDLE77 is here")
        path = os.path.join(src, ("DOCS", "DATA")[m % 2], "FILE%02d.TXT" % m)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
    subprocess.run(["zip", "-q", "-r", "-X", os.path.join(root, "zips", "%04d.zip" % z), "DOCS", "DATA"],
                   cwd=src, check=True)
PY
fi
cd "$dir/zips"
ours=$("$dir/archive_search" NEEDLE77 *.zip 2>/dev/null | wc -l)
theirs=$(for f in *.zip; do zipgrep -l NEEDLE77 "$f"; done 2>/dev/null | wc -l)
echo "members found: reader $ours, zipgrep $theirs"
[ "$ours" = "$theirs" ] || { echo "the two disagree" >&2; exit 1; }
hyperfine --runs "$runs" --warmup 1 -N \
  "$dir/archive_search NEEDLE77 $(ls | tr '\n' ' ')" 2>/dev/null | grep -E 'Time|Range' | sed 's/^/reader:  /' || true
hyperfine --runs "$runs" --warmup 1 \
  'for f in *.zip; do zipgrep -l NEEDLE77 "$f"; done > /dev/null 2>&1' | grep -E 'Time|Range' | sed 's/^/zipgrep: /'
