#!/usr/bin/env bash
# Installs what Quorvel needs to build and run on Debian 12, as root or with
# sudo. Safe to run again: it installs only what is missing.
#
#   scripts/setup.sh [--tests]
#
# --tests (the test command's): also makes sure that a comma-decimal locale
# exists, which the tests need; that may change /etc/locale.gen.
set -euo pipefail

for_tests=0
[ "${1:-}" = "--tests" ] && for_tests=1

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libgtest-dev googletest
  libasound2-dev libsodium-dev
  locales sox python3 swaks
  minimodem socat
)

echo "Checking build dependencies" >&2
# One query for all of them, read without a further process; a package that
# dpkg does not know is missing too.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The tests prove that numbers and dates do not follow the user's locale: they
# need a comma-decimal locale to exist.
if [ "$for_tests" -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the locale de_DE.UTF-8 for the tests" >&2
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
