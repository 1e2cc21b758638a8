#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
#
#   bash scripts/run.sh             the launcher, as a player runs it
#   bash scripts/run.sh --harness   the launcher window against the local test platform with a
#                                   sample account (options of the harness may follow)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = "--harness" ]; then
  shift
  cmake --build "$build_dir" --target corvane-devharness --parallel "$(nproc)"
  exec "$build_dir/bin/corvane-devharness" "$@"
fi
cmake --build "$build_dir" --target corvane --parallel "$(nproc)"
exec "$build_dir/bin/corvane"
