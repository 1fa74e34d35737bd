#!/usr/bin/env bash
# The package's install step (npm install): builds the two add-ons, and nothing else, in Release
# into build/Release. When the build fails, names the Debian packages it needs that are missing, and
# says what to run once they are installed.
set -uo pipefail
cd "$(dirname "$0")/.."

# npm installs no dependencies of a folder that it links instead of copying
# (`npm install /path/to/folder`), so node-addon-api can be missing here.
if ! node -e "require.resolve('node-addon-api')" >/dev/null 2>&1; then
  {
    echo
    echo "pos-printing-backend: cannot build the add-ons: node-addon-api, which they are built with, is not installed for $PWD."
    echo "npm links a folder given to npm install and installs none of its dependencies: install this folder"
    echo "with npm install --install-links $PWD, or install the tarball that npm pack makes of it."
  } >&2
  exit 1
fi

if BUILD_DIR=build/Release bash tools/build.sh -DCMAKE_BUILD_TYPE=Release -DBUSINESS_TESTS=OFF \
  -DBUSINESS_BENCH=OFF -DBUSINESS_ADDONS=ON; then
  exit 0
fi

# What building the add-ons needs: tools/setup.sh's list without the test and benchmark packages.
packages=(cmake ninja-build g++ pkg-config rapidjson-dev libstb-dev libqrencode-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev)
missing=()
if command -v dpkg-query >/dev/null; then
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # A Node without its headers (Debian's nodejs) needs libnode-dev to build an add-on.
  headers=$(node -p "require('path').resolve(process.execPath, '../../include/node')" 2>/dev/null || true)
  if [ ! -f "$headers/node.h" ] && [ ! -f /usr/include/node/node.h ]; then missing+=(libnode-dev); fi
else
  missing=("${packages[@]}")
fi

{
  echo
  echo "pos-printing-backend: building the add-ons failed."
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "These Debian packages are needed and not installed: ${missing[*]}"
    # npm takes a failed install back: nothing of the package is left to rebuild then.
    case "${npm_command:-}" in
      rebuild) again="npm rebuild pos-printing-backend" ;;
      ci) again="the same npm ci command again" ;;
      *) again="the same npm install command again" ;;
    esac
    # Without the update, a machine whose package lists are empty cannot locate any package.
    echo "Install them (as root: apt-get update && apt-get install ${missing[*]}), then run $again."
  else
    echo "Every Debian package the build needs is installed; the messages above tell what went wrong."
  fi
} >&2
exit 1
