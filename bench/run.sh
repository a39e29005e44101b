#!/usr/bin/env bash
# One command for the benchmarks: installs the peers, builds a release
# build, generates the trees (once) and times every job.
#   bench/run.sh                      # all sizes, /usr too
#   bench/run.sh --sizes 10000 --runs 3 --no-usr
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for p in findutils fd-find ripgrep time; do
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
