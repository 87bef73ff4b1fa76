#!/usr/bin/env bash
# Installs what the studio needs (no test tools), builds only the studio and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh" --target orvel
exec "${ORVEL_BUILD_DIR:-$ROOT/build}/orvel" "$@"
