#!/usr/bin/env bash
# Installs what building and testing Vantorel needs on Debian 12 (clang and
# its libFuzzer runtime for the fuzz targets too), and the locales the tests
# run under. Does nothing (quickly) when all is there.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql
  libgtest-dev locales qt6-base-dev xvfb xauth imagemagick
  libshp-dev pxlib-dev mdbtools-dev
  libminizip-dev libexpat1-dev libspreadsheet-writeexcel-perl sqlite3
  python3-dbf python3-xlrd
  clang libclang-rt-14-dev
)
LOCALES=(en_US.UTF-8 de_DE.UTF-8)

# Root, or sudo when we are not root.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "install-deps.sh: need root (or sudo) to run: $*" >&2
    exit 1
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists are refreshed only when something has to be installed.
  # Another apt run holding the lock is waited for, not failed on.
  as_root apt-get -o DPkg::Lock::Timeout=600 update -q
  as_root apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
fi

# locale -a spells them en_US.utf8; compare without case and dashes.
have_locale() {
  local want=${1,,}
  want=${want//-/}
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx -- "$want"
}

need=()
for l in "${LOCALES[@]}"; do
  have_locale "$l" || need+=("$l")
done

if ((${#need[@]})); then
  echo "install-deps.sh: generating locales ${need[*]}"
  if command -v locale-gen >/dev/null 2>&1 && [[ -f /etc/locale.gen ]]; then
    # Enable them in /etc/locale.gen so that a later locale-gen keeps them.
    for l in "${need[@]}"; do
      if grep -qE "^[[:space:]]*#?[[:space:]]*${l//./\\.}[[:space:]]+UTF-8" /etc/locale.gen; then
        as_root sed -i -E "s/^[[:space:]]*#?[[:space:]]*(${l//./\\.}[[:space:]]+UTF-8)/\1/" /etc/locale.gen
      else
        echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
      fi
    done
    as_root locale-gen
  else
    for l in "${need[@]}"; do
      as_root localedef -i "${l%%.*}" -f UTF-8 "$l"
    done
  fi
  for l in "${LOCALES[@]}"; do
    have_locale "$l" || { echo "install-deps.sh: locale $l is still missing" >&2; exit 1; }
  done
fi
