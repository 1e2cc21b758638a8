#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
#
#   bash scripts/run.sh             the launcher, as a player runs it
#   bash scripts/run.sh --harness   the launcher window against the local test platform with a
#                                   sample account (options of the harness may follow)
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a desktop session; without one Qt would abort with an unhelpful message.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: the launcher needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
  exit 1
fi

bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
# Configure only a new build folder: afterwards the build itself configures again when a
# CMakeLists.txt, a cmake file or a globbed folder changed.
if [ ! -f "$build_dir/CMakeCache.txt" ] || [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "${1:-}" = "--harness" ]; then
  shift
  cmake --build "$build_dir" --target corvane-devharness --parallel "$(nproc)"
  exec "$build_dir/bin/corvane-devharness" "$@"
fi
cmake --build "$build_dir" --target corvane --parallel "$(nproc)"
exec "$build_dir/bin/corvane"
