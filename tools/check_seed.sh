#!/usr/bin/env bash
# Checks assets/seed_data.sql the two ways the program uses it:
#   1. as a script run inside BEGIN/COMMIT on a fresh main database (foreign keys on);
#   2. as the block file that Tools > Restore Defaults parses (one header per table,
#      one INSERT per line, an explicit id first, the client's guid last).
# Usage: tools/check_seed.sh [path/to/seed_data.sql]     (needs the sqlite3 command)
# Exit status 0 when every check passes; prints the row count of each table.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SEED="${1:-$ROOT/assets/seed_data.sql}"
command -v sqlite3 >/dev/null || { echo "check_seed: sqlite3 is not installed" >&2; exit 2; }
[[ -f "$SEED" ]] || { echo "check_seed: $SEED not found" >&2; exit 2; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DB="$WORK/main.db"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The main database's tables, in creation order.
cat >"$WORK/schema.sql" <<'SQL'
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT, short_name TEXT NOT NULL UNIQUE, full_name TEXT,
    address TEXT, contact_person TEXT, email TEXT, phone TEXT, logo BLOB, guid TEXT UNIQUE);
CREATE TABLE IF NOT EXISTS deviation_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, review_type TEXT);
CREATE TABLE IF NOT EXISTS deviations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES deviation_lists(id) ON DELETE CASCADE,
    deviation_text TEXT NOT NULL, display_order INTEGER);
CREATE TABLE IF NOT EXISTS risk_ranking_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, display_order INTEGER);
CREATE TABLE IF NOT EXISTS risk_criteria_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    name TEXT NOT NULL, code TEXT, display_order INTEGER, UNIQUE (list_id, name));
CREATE TABLE IF NOT EXISTS risk_consequence_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL, description TEXT, display_order INTEGER);
CREATE TABLE IF NOT EXISTS risk_likelihood_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL, frequency TEXT, description TEXT, display_order INTEGER);
CREATE TABLE IF NOT EXISTS risk_severity_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL, color TEXT, display_order INTEGER);
CREATE TABLE IF NOT EXISTS risk_consequence_criteria (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    consequence_level_id INTEGER NOT NULL REFERENCES risk_consequence_levels(id) ON DELETE CASCADE,
    category TEXT NOT NULL, criteria_text TEXT, UNIQUE (consequence_level_id, category));
CREATE TABLE IF NOT EXISTS risk_matrix_cells (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    consequence_level_id INTEGER NOT NULL REFERENCES risk_consequence_levels(id) ON DELETE CASCADE,
    likelihood_level_id INTEGER NOT NULL REFERENCES risk_likelihood_levels(id) ON DELETE CASCADE,
    severity_level_id INTEGER REFERENCES risk_severity_levels(id) ON DELETE SET NULL,
    UNIQUE (consequence_level_id, likelihood_level_id));
CREATE TABLE IF NOT EXISTS review_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT, review_type TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS review_type_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    review_type_id INTEGER NOT NULL REFERENCES review_types(id) ON DELETE CASCADE,
    label TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS errorlogs (
    id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT DEFAULT CURRENT_TIMESTAMP,
    unit TEXT, function TEXT, message TEXT);
CREATE TABLE IF NOT EXISTS recent_files (
    id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL UNIQUE, last_opened TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user_dictionary (
    word TEXT PRIMARY KEY COLLATE NOCASE, added_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);
SQL
sqlite3 -bail "$DB" <"$WORK/schema.sql"

# 1. Run the asset exactly as a new main database does: "BEGIN;", the text, "COMMIT;".
{
  echo "PRAGMA foreign_keys = ON;"
  echo "BEGIN;"
  cat "$SEED"
  echo
  echo "COMMIT;"
} >"$WORK/run.sql"
if ! sqlite3 -bail "$DB" <"$WORK/run.sql" >"$WORK/run.out" 2>&1; then
  cat "$WORK/run.out"
  fail "the seed does not run as one transaction"
  exit 1
fi

q() { sqlite3 -bail "$DB" "$1"; }

fk="$(sqlite3 "$DB" 'PRAGMA foreign_key_check;')"
[[ -z "$fk" ]] || fail "foreign_key_check reports: $fk"
[[ "$(q 'PRAGMA integrity_check;')" == "ok" ]] || fail "integrity_check"

# 2. Block format, as the restore parser reads it.
expected_blocks="review_types clients deviation_lists deviations risk_ranking_lists risk_criteria_categories risk_consequence_levels risk_likelihood_levels risk_severity_levels risk_consequence_criteria risk_matrix_cells"
blocks="$(awk '
  { line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t\r]+$/, "", line) }
  line ~ /^--[ \t]*[A-Za-z0-9_]+$/ { b = line; sub(/^--[ \t]*/, "", b); print "H", b; cur = b; next }
  toupper(substr(line, 1, 7)) == "INSERT " {
    if (cur == "") { print "E statement before the first header: " line; next }
    if (line !~ ("^INSERT INTO " cur " \\(id, ")) print "E not an INSERT INTO " cur " with id first: " line
    if (line !~ /\);$/) print "E statement does not end with ); " line
    next }
  line == "" || line ~ /^--/ { next }
  { print "E stray line: " line }
' "$SEED")"
errors="$(grep '^E ' <<<"$blocks" || true)"
[[ -z "$errors" ]] || fail "block format: ${errors//$'\n'/$'\n      '}"
found_blocks="$(grep '^H ' <<<"$blocks" | cut -d' ' -f2 | xargs)"
[[ "$found_blocks" == "$expected_blocks" ]] || fail "block order is '$found_blocks'"
grep -q "^INSERT INTO clients (id, .*, guid) VALUES" "$SEED" || fail "clients: guid must be the last column"
iconv -f UTF-8 -t UTF-8 "$SEED" >/dev/null 2>&1 || fail "the file is not valid UTF-8"

# 3. Content.
[[ "$(q "SELECT group_concat(review_type, ',') FROM (SELECT review_type FROM review_types WHERE id <= 6 ORDER BY id);")" \
   == "HAZOP,HAZID,CHAZOP,EHAZOP,What-if,HRA" ]] || fail "review types 1..6 differ from the fallback list"
[[ "$(q "SELECT count(*) FROM clients WHERE short_name = 'NimboE' AND guid GLOB '[0-9a-f]*-*-4*-*-*' AND length(guid) = 36;")" == 1 ]] \
  || fail "exactly one NimboE client with a lower-case v4 guid expected"
[[ "$(q 'SELECT count(*) FROM clients;')" == 1 ]] || fail "exactly one client expected"
[[ "$(q 'SELECT count(*) FROM deviation_lists WHERE review_type NOT IN (SELECT review_type FROM review_types);')" == 0 ]] \
  || fail "a deviation list names an unknown review type"
bad_orders="$(q 'SELECT list_id FROM deviations GROUP BY list_id
                 HAVING min(display_order) <> 1 OR max(display_order) <> count(*) OR count(DISTINCT display_order) <> count(*);')"
[[ -z "$bad_orders" ]] || fail "display_order is not 1..k in lists: $bad_orders"
[[ "$(q 'SELECT count(*) FROM deviation_lists WHERE id NOT IN (SELECT list_id FROM deviations);')" == 0 ]] \
  || fail "a deviation list has no deviations"
dups="$(q 'SELECT list_id, deviation_text FROM deviations GROUP BY list_id, lower(deviation_text) HAVING count(*) > 1;')"
[[ -z "$dups" ]] || fail "duplicate deviations: $dups"
[[ "$(q 'SELECT count(*) FROM deviation_lists WHERE length(name) > 100;')" == 0 ]] || fail "list name over 100 characters"
[[ "$(q 'SELECT count(*) FROM deviations WHERE length(deviation_text) > 200;')" == 0 ]] || fail "deviation over 200 characters"
[[ "$(q "SELECT max(id) = count(*) FROM deviations;")" == 1 ]] || fail "deviation ids are not 1..M"
[[ "$(q "SELECT max(id) = count(*) FROM deviation_lists;")" == 1 ]] || fail "deviation list ids are not 1..N"

# The Default Risk Matrix, cell by cell (consequence x likelihood -> severity, in display order).
matrix="$(q "SELECT c.label || ':' || group_concat(s.label, ',')
             FROM (SELECT m.consequence_level_id, m.severity_level_id FROM risk_matrix_cells m
                   JOIN risk_likelihood_levels l ON l.id = m.likelihood_level_id ORDER BY l.display_order) x
             JOIN risk_consequence_levels c ON c.id = x.consequence_level_id
             JOIN risk_severity_levels s ON s.id = x.severity_level_id
             JOIN risk_ranking_lists r ON r.id = c.list_id AND r.name = 'Default Risk Matrix'
             GROUP BY c.id ORDER BY c.display_order;")"
expected_matrix="Minor:Low,Low,Low,Medium,Medium
Moderate:Low,Medium,Medium,High,High
Major:Low,Medium,High,Severe,Severe
Severe:Medium,High,Severe,Severe,Extreme
Catastrophic:High,High,Severe,Extreme,Extreme"
[[ "$matrix" == "$expected_matrix" ]] || fail "risk matrix differs:"$'\n'"$matrix"
[[ "$(q "SELECT group_concat(label || ' ' || color, ', ') FROM (SELECT * FROM risk_severity_levels ORDER BY display_order);")" \
   == "Low #4CAF50, Medium #FFEB3B, High #FF9800, Severe #F44336, Extreme #8B0000" ]] || fail "severity levels differ"
[[ "$(q "SELECT group_concat(label, ',') FROM (SELECT * FROM risk_likelihood_levels ORDER BY display_order);")" \
   == "Rare,Unlikely,Possible,Likely,Almost Certain" ]] || fail "likelihood levels differ"
[[ "$(q "SELECT group_concat(name || '=' || code, ',') FROM (SELECT * FROM risk_criteria_categories ORDER BY display_order);")" \
   == "People=P,Environment=E,Business=B" ]] || fail "criteria categories differ"
[[ "$(q "SELECT count(*) FROM risk_consequence_criteria WHERE category NOT IN (SELECT name FROM risk_criteria_categories);")" == 0 ]] \
  || fail "a criteria row names an unknown category"

declare -A want=(
  [risk_ranking_lists]=1 [risk_criteria_categories]=3 [risk_consequence_levels]=5
  [risk_likelihood_levels]=5 [risk_severity_levels]=5 [risk_consequence_criteria]=15 [risk_matrix_cells]=25
)
for t in $expected_blocks; do
  n="$(q "SELECT count(*) FROM $t;")"
  printf '%-28s %5s\n' "$t" "$n"
  if [[ -n "${want[$t]:-}" && "$n" != "${want[$t]}" ]]; then
    fail "$t has $n rows, expected ${want[$t]}"
  fi
done
echo "lists per review type: $(q "SELECT group_concat(review_type || '=' || n, ', ') FROM
      (SELECT review_type, count(*) n FROM deviation_lists GROUP BY review_type ORDER BY min(id));")"

if ((failures)); then
  echo "check_seed: $failures check(s) failed"
  exit 1
fi
echo "check_seed: OK"
