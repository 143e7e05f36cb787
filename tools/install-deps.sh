#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# and nothing when they are all there already. With the argument "fuzz" it also
# installs the compiler and runtime the fuzz targets are built with; with
# "bench", the load generator and the static file server the server's figures
# are measured with and against (the bench starts its own nginx on loopback;
# it never uses the system's service).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-wayland qt6-declarative-dev qt6-webengine-dev libxcb1-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev openssl libcpp-httplib-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3
  fonts-noto-cjk
  # The package and its checks (tools/package-check.sh), and the Wayland
  # compositor the program is started under in a test.
  dpkg-dev fakeroot lintian desktop-file-utils appstream systemd man-db weston
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [ "${1:-}" = bench ]; then
  packages+=(wrk nginx)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
