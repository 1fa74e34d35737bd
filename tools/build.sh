#!/usr/bin/env bash
# Builds into build/ (or $BUILD_DIR). Configures on the first build, and again whenever arguments
# are given: they go to cmake's configure step and stay in the build folder's cache.
# BUILD_TARGETS (such as "business addon") builds only those targets; by default, all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cache="$build_dir/CMakeCache.txt"
if [ -f "$cache" ]; then
  # CMake refuses a cache written for another source or build folder (a copied or moved project):
  # such a folder starts afresh. The folders are compared as CMake does, as the same file.
  home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  cache_dir=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  if [ ! "$home/CMakeLists.txt" -ef CMakeLists.txt ] || [ ! "$cache_dir/CMakeCache.txt" -ef "$cache" ]; then
    echo "$build_dir was configured for $home; configuring it afresh" >&2
    rm -rf "$cache" "$build_dir/CMakeFiles" "$build_dir/build.ninja"
  fi
fi
if [ ! -f "$build_dir/build.ninja" ] || [ "$#" -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja "$@"
fi
read -ra targets <<<"${BUILD_TARGETS:-}"
cmake --build "$build_dir" ${targets[@]+--target "${targets[@]}"}
