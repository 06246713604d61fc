#!/usr/bin/env bash
# Opens exported workbooks in LibreOffice Calc (headless) and converts every sheet to CSV: a workbook
# that Calc would have to repair fails the conversion. Not part of the test suite (LibreOffice is no
# dependency); run by hand after changing the Excel export.
#   tools/excel/check_with_libreoffice.sh [BUILD_DIR]
# Needs libreoffice-calc-nogui (Debian) and a build with tolvane-cli and bench/make_study.
set -euo pipefail

BUILD="${1:-build}"
SOFFICE="$(command -v soffice || true)"
if [[ -z "$SOFFICE" ]]; then
  echo "soffice not found: install libreoffice-calc-nogui to run this check" >&2
  exit 2
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

check() { # name, make_study arguments...
  local name="$1"; shift
  "$BUILD/bench/make_study" "$WORK/$name.db" "$@" >/dev/null
  "$BUILD/tolvane-cli" export-excel "$WORK/$name.db" --out "$WORK/$name.xlsx" >/dev/null
  mkdir -p "$WORK/$name-csv"
  # Sheet -1: every sheet to a CSV file of its own (LibreOffice 7.2 and later).
  "$SOFFICE" --headless -env:UserInstallation="file://$WORK/profile" \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' \
    --outdir "$WORK/$name-csv" "$WORK/$name.xlsx" >"$WORK/$name.log" 2>&1
  local sheets
  sheets=$(find "$WORK/$name-csv" -name '*.csv' | wc -l)
  if [[ "$sheets" -ne 10 ]]; then
    echo "$name: Calc converted $sheets of 10 sheets" >&2
    cat "$WORK/$name.log" >&2
    return 1
  fi
  local review
  review=$(find "$WORK/$name-csv" -name '*Review*.csv')
  echo "$name: 10 sheets read by Calc; Review sheet has $(wc -l <"$review") lines"
}

check example --nodes 10 --deviations 6 --causes 2 --consequences 2
check bench   # 200 nodes x 12 deviations x 4 causes x 3 consequences = 28,800 register rows
