#!/usr/bin/env bash
# Installs what the build needs (Debian 12) and builds the program into build/,
# with every compiler warning an error (TORVELKA_WERROR).
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache clang-format
  qt6-base-dev qt6-svg-dev libqt6sql6-sqlite libsqlite3-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-documentation-tools
  libgl-dev fonts-liberation fonts-dejavu qt6-translations-l10n
  poppler-utils
  desktop-file-utils appstream dpkg-dev lintian man-db
  sqlite3
  postgresql-15 libpq-dev libqt6sql6-psql
  python3-icalendar
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

build() {
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVELKA_WERROR=ON >/dev/null
  cmake --build "$top/build" -j2
}

install_missing
build
