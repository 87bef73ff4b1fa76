#!/usr/bin/env bash
# Installs what is missing (the studio's packages and the tests' own), builds everything
# (the studio, the tests, the benchmarks and the tools) and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh" --tests
export QT_QPA_PLATFORM=offscreen
cd "${ORVEL_BUILD_DIR:-$ROOT/build}"
ctest --output-on-failure --parallel "$(nproc)" "$@"
