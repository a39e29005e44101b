#!/usr/bin/env bash
# Every benchmark job against the peers in one run: installs the peers that
# are missing (bfs, fd, ripgrep, GNU time), builds the release build,
# generates the trees under bench/out/ (once) and prints one markdown
# report, also written to bench/out/results-<date>.md. Figures only.
#   bench/run.sh                                  # everything: 4 roots, 5 jobs, warm and cold
#   bench/run.sh --roots share,100k --caches warm --runs 3    # a short run
#   bench/run.sh --help                           # every option
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for p in bfs fd-find ripgrep time findutils grep; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
tools/install-deps
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/compare.py "$@"
