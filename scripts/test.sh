#!/usr/bin/env bash
# Sets everything up (packages, data, build) and runs the whole test suite headless.
#   scripts/test.sh              the normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${CI:-}" == "true" ]]; then
  export TOLVANE_CMAKE_ARGS="-DTOLVANE_WERROR=ON ${TOLVANE_CMAKE_ARGS:-}"
fi
if [[ "${1:-}" == "--sanitize" ]]; then
  export TOLVANE_BUILD_DIR="${TOLVANE_BUILD_DIR:-$ROOT/build-sanitize}"
  export TOLVANE_CMAKE_ARGS="-DTOLVANE_SANITIZE=ON -DTOLVANE_BUILD_BENCH=OFF ${TOLVANE_CMAKE_ARGS:-}"
fi
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${TOLVANE_BUILD_DIR:-$ROOT/build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 900
