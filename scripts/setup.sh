#!/usr/bin/env bash
# Shared set-up of the two README commands: installs what is missing on Debian 12,
# brings in the icon font from npm and builds the studio in build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ORVEL_BUILD_DIR:-$ROOT/build}"
PHOSPHOR_VERSION="2.1.2"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-speech-dev
  qt6-declarative-dev qt6-translations-l10n qt6-l10n-tools
  libsqlite3-dev sqlite3 libssl-dev libquazip1-qt6-dev nlohmann-json3-dev
  qtkeychain-qt6-dev libsqlitecpp-dev
  fonts-dejavu-core fonts-noto-core fonts-paratype
  python3 python3-cryptography
  # a throw-away Secret Service for the credential-store test
  dbus-daemon gnome-keyring
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
# The machine may bring its own Node.js; Debian's npm is only needed where there is none.
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The icon font: a pinned npm package, unpacked into the build tree only.
PHOSPHOR_DIR="$BUILD/_deps/phosphor"
if [ "$(cat "$PHOSPHOR_DIR/.version" 2>/dev/null)" != "$PHOSPHOR_VERSION" ]; then
  echo "Fetching @phosphor-icons/web@$PHOSPHOR_VERSION"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "@phosphor-icons/web@$PHOSPHOR_VERSION" >/dev/null)
  rm -rf "$PHOSPHOR_DIR"
  mkdir -p "$PHOSPHOR_DIR"
  tar -xzf "$tmp"/phosphor-icons-web-*.tgz -C "$PHOSPHOR_DIR" --strip-components=1
  echo "$PHOSPHOR_VERSION" > "$PHOSPHOR_DIR/.version"
  rm -rf "$tmp"
fi

GENERATOR=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DORVEL_PHOSPHOR_DIR="$PHOSPHOR_DIR" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
