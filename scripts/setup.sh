#!/usr/bin/env bash
# Shared set-up of the two README commands: installs what is missing on Debian 12,
# brings in the icon font from npm and builds in build/.
# `setup.sh` installs only what the studio needs to build and run;
# `setup.sh --tests` also installs the independent readers and peers the tests start.
# `setup.sh --target orvel` builds only that target (and what it needs); without
# --target everything is built: the studio, the tests, the benchmarks and the tools.
set -euo pipefail

WITH_TESTS=0
TARGETS=()
while (($#)); do
  case "$1" in
    --tests) WITH_TESTS=1 ;;
    --target)
      if (($# < 2)); then echo "setup.sh: --target needs a target name" >&2; exit 2; fi
      TARGETS+=(--target "$2"); shift ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ORVEL_BUILD_DIR:-$ROOT/build}"
PHOSPHOR_VERSION="2.1.2"
# The newest playwright-core that still runs on Debian 12's Node.js 18.
PLAYWRIGHT_VERSION="1.61.1"

# What the studio needs to build and run.
STUDIO_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  mold                          # a fast linker, used when present (the build works without it)
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-multimedia-dev qt6-speech-dev
  qt6-declarative-dev qt6-translations-l10n qt6-l10n-tools
  libsqlite3-dev libssl-dev libquazip1-qt6-dev nlohmann-json3-dev
  qtkeychain-qt6-dev libsqlitecpp-dev
  qt6-image-formats-plugins     # WebP pictures for the art studio and the cover
  fonts-dejavu-core fonts-noto-core fonts-paratype
  sox libsox-fmt-mp3 gstreamer1.0-plugins-good  # the ambience sounds: built by sox, played through GStreamer
  qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng espeak-ng  # a Russian voice for reading aloud
)

# What only the tests need: independent readers of the files the studio writes
# and the peers the tests start. One line per peer, with what it checks.
TEST_PACKAGES=(
  sqlite3                       # reads book.db and its copies from outside the studio
  python3 python3-cryptography  # decrypts protected copies with an independent Fernet; counts words and sentences of the local checks; zipfile reads archives
  dbus-daemon gnome-keyring     # a throw-away Secret Service for the credential-store test
  chromium                      # runs the offline review page (driven by npm playwright-core)
  python3-icalendar libical-dev # read the exported .ics back (libical through a small C reader)
  epubcheck                     # validates exported EPUB books
  pandoc                        # reads exported DOCX (comment ranges), FB2 and Markdown back
  libreoffice-writer-nogui      # converts exported DOCX headless: every review remark a comment
  libxml2-utils                 # xmllint: every XML member of an export is well-formed
  python3-docx                  # reads styles, runs and indents of exported DOCX
  poppler-utils qpdf            # read the print PDF back: page sizes, fonts, word positions; structure check
  python3-pil                   # reads the cover and art PNGs back: size, format, pixels
  pulseaudio pulseaudio-utils   # a private sound server with a null sink: the ambience and the voice are heard (parecord)
  xvfb xdotool                  # a private X server and a hand on its mouse: the storyboard is dragged for real
  libxtst-dev                   # the on-screen key bench presses keys on its own X server
)

PACKAGES=("${STUDIO_PACKAGES[@]}")
if ((WITH_TESTS)); then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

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

# The tests drive Debian's chromium through playwright-core, which downloads no browser.
if ((WITH_TESTS)); then
  PLAYWRIGHT_DIR="$BUILD/_deps/playwright"
  if [ "$(cat "$PLAYWRIGHT_DIR/.version" 2>/dev/null)" != "$PLAYWRIGHT_VERSION" ]; then
    echo "Fetching playwright-core@$PLAYWRIGHT_VERSION"
    rm -rf "$PLAYWRIGHT_DIR"
    mkdir -p "$PLAYWRIGHT_DIR"
    (cd "$PLAYWRIGHT_DIR" && npm install --silent --no-save --no-package-lock --no-audit --no-fund \
      "playwright-core@$PLAYWRIGHT_VERSION" >/dev/null)
    echo "$PLAYWRIGHT_VERSION" > "$PLAYWRIGHT_DIR/.version"
  fi
fi

GENERATOR=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DORVEL_PHOSPHOR_DIR="$PHOSPHOR_DIR" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" "${TARGETS[@]}"
