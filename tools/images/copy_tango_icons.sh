#!/usr/bin/env bash
# Copies the toolbar and menu icons from the Tango icon theme (Debian package
# tango-icon-theme, public domain) into assets/icons. The copies are committed; the
# program does not need the theme at run time.
# Usage: tools/images/copy_tango_icons.sh [assets folder]
# The mapping is also recorded in LICENSES/tango-icon-theme/README.md: keep both in step.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ASSETS="${1:-$ROOT/assets}"
THEME=/usr/share/icons/Tango/32x32
[[ -d "$THEME" ]] || { echo "copy_tango_icons: $THEME missing (apt-get install tango-icon-theme)" >&2; exit 1; }
mkdir -p "$ASSETS/icons"

# our file          Tango icon (32x32 PNG)
while read -r ours theirs; do
  cp --dereference "$THEME/$theirs.png" "$ASSETS/icons/$ours.png"
  echo "icons/$ours.png <- $theirs"
done <<'MAP'
new               actions/document-new
open              actions/document-open
exit              actions/system-log-out
close             actions/process-stop
clients           apps/system-users
reviewtype        actions/document-properties
deviations        apps/accessories-text-editor
riskranking       status/dialog-warning
closeoutstatus    mimetypes/x-office-calendar
text              mimetypes/font-x-generic
opendoc           actions/go-jump
reports           mimetypes/x-office-document
MAP
