#!/usr/bin/env bash
# Builds into build/ (or $BUILD_DIR). Configures on the first build, and again whenever arguments
# are given: they go to cmake's configure step and stay in the build folder's cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ] || [ "$#" -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja "$@"
fi
cmake --build "$build_dir"
