#!/usr/bin/env bash
# Installs what is missing, builds, and runs the German edition with the
# words given: ./lupor.sh '*.TXT' /GROESSE   (LUPOR_EDITION=en for English)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
tools/install-deps >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exe=lupor
[ "${LUPOR_EDITION:-de}" = en ] && exe=lupor-en
cd "$OLDPWD"
exec "$top/build-release/$exe" "$@"
