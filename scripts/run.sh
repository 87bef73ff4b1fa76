#!/usr/bin/env bash
# Installs what is missing, builds and starts the studio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
exec "${ORVEL_BUILD_DIR:-$ROOT/build}/orvel" "$@"
