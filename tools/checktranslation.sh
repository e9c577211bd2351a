#!/usr/bin/env bash
# Fails when the English translation lacks a text of the program's sources or
# holds one that is not translated yet: lupdate gathers the texts into a copy
# of the translation file, which then must have no unfinished entry.
#   tools/checktranslation.sh <list of sources> <translation.ts>
set -euo pipefail
list="$1"
ts="$2"
lupdate=""
for candidate in /usr/lib/qt6/bin/lupdate "$(command -v lupdate6 || true)" "$(command -v lupdate || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        lupdate="$candidate"
        break
    fi
done
[ -n "$lupdate" ] || { echo "checktranslation: lupdate not found (qt6-l10n-tools)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
"$lupdate" -locations none -no-obsolete "@$list" -ts "$work/check.ts" >"$work/lupdate.log" 2>&1 ||
    { cat "$work/lupdate.log" >&2; exit 1; }
unfinished="$(grep -c 'type="unfinished"' "$work/check.ts" || true)"
if [ "$unfinished" -ne 0 ]; then
    echo "The English translation ($ts) has $unfinished text(s) without a finished translation:" >&2
    # The source text of each unfinished entry.
    grep -B1 'type="unfinished"' "$work/check.ts" | grep '<source>' | sed 's/^ *//' >&2
    echo "Gather and translate them: cmake --build build --target update_translations, then edit the file (Qt Linguist)." >&2
    exit 1
fi
echo "The English translation is complete: $(grep -c '<translation>' "$work/check.ts") texts."
