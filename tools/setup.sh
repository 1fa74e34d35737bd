#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (as root), and any Debian packages
# named as arguments (.ci/run adds the fuzz run's clang), then the npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ pkg-config rapidjson-dev libstb-dev libqrencode-dev libpng-dev libjpeg62-turbo-dev
          zlib1g-dev libgtest-dev libbenchmark-dev libxml2-dev libxml2-utils openssl dbus-bin "$@")
# Node may come from elsewhere than Debian; only without one is Debian's installed, with the
# headers that building an add-on needs (libnode-dev).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm libnode-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
# Without the package's own install step: the README's commands build next, into build/.
npm ci --ignore-scripts --no-audit --no-fund
