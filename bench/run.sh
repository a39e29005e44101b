#!/usr/bin/env bash
# Every benchmark job against the peers in one run: installs the peers that
# are missing (bfs, fd, ripgrep, GNU time), builds bfs 4 (bfs4) from
# ../shared/peers and the limit program from ../shared/tools where those
# are present, builds the release build, generates the trees under
# bench/out/ (once) and prints one markdown report, also written to
# bench/out/results-<date>.md. Figures only.
#   bench/run.sh                                  # everything: 4 roots, 5 jobs, warm and cold
#   bench/run.sh --roots share,100k --caches warm --runs 3    # a short run
#   bench/run.sh --cores 0,1 --limit-threads 1,2  # on two cores
#   bench/run.sh --help                           # every option
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
for a in "$@"; do
  case $a in -h|--help) exec python3 bench/compare.py --help ;; esac
done
missing=()
for p in bfs fd-find ripgrep time findutils grep util-linux; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
mkdir -p bench/out
extra=()
if [ -x "$repo/../shared/peers/build-bfs" ]; then
  bfs4=$("$repo/../shared/peers/build-bfs" | tail -n 1)
  extra+=(--bfs4 "$bfs4")
else
  echo "note: $repo/../shared/peers/build-bfs is absent: bfs4 is left out unless installed" >&2
fi
limit_src="$repo/../shared/tools/walk-limit.c"
if [ -f "$limit_src" ]; then
  if [ ! -x bench/out/walk-limit ] || [ "$limit_src" -nt bench/out/walk-limit ]; then
    cc -O2 -pthread -mavx2 -o bench/out/walk-limit "$limit_src"
  fi
else
  echo "note: $limit_src is absent: the limit program is left out" >&2
fi
tools/install-deps
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/compare.py "${extra[@]}" "$@"
