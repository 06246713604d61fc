#!/usr/bin/env bash
# Sets everything up (packages, data, build) and starts the application.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The program, the command-line companion and what they read at run time; scripts/test.sh builds the
# rest (tests, benchmarks, tools).
TOLVANE_BUILD_TARGETS="${TOLVANE_BUILD_TARGETS:-tolvane tolvane-cli report_templates example_pdfs}" \
  bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${TOLVANE_BUILD_DIR:-$ROOT/build}"
exec "$BUILD_DIR/tolvane" "$@"
