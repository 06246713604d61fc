#!/usr/bin/env bash
# Sets everything up (packages, data, build) and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${TOLVANE_BUILD_DIR:-$ROOT/build}"
exec "$BUILD_DIR/tolvane" "$@"
