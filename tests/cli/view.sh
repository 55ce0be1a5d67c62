#!/usr/bin/env bash
# qgctl view: the viewer's pages of each golden message, printed in page
# order and written byte for byte; a folder holding anything an earlier view
# did not write is refused, never emptied.
# Usage: view.sh QGCTL TEST_DATA_DIR
set -u
qgctl=${1:?usage: view.sh QGCTL TEST_DATA_DIR}
data=${2:?usage: view.sh QGCTL TEST_DATA_DIR}
# shellcheck source=lib/common.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

out="$work/out/pages"
for message in "$data"/viewer/*/message.eml; do
  case=$(dirname "$message")
  # The same folder every time: each run empties what the run before wrote.
  names=$("$qgctl" view "$message" --out "$out") || fail "view $message"
  diff -r "$case/pages" "$out" >/dev/null || fail "pages of $case differ"
  [ "$(sort <<<"$names")" == "$(ls -A "$out" | sort)" ] || fail "$case: printed $names"
done

expect 0 "tl.htm
txt.htm
vkl.htm
00txt
01txt
a.txt" "$qgctl" view "$data/viewer/three_same_names/message.eml" --out "$out"

# Anything else in the folder: refused, and the folder stays as it was.
echo mine >"$out/notes.txt"
expect 1 "" "$qgctl" view "$data/viewer/store_line/message.eml" --out "$out"
[ -f "$out/notes.txt" ] && [ -f "$out/a.txt" ] || fail "a refused folder was touched"
rm "$out/notes.txt"
mkdir "$out/sub"
expect 1 "" "$qgctl" view "$data/viewer/store_line/message.eml" --out "$out"
rmdir "$out/sub"

# A link or a file as the folder, and a message that cannot be read.
ln -s "$out" "$work/link"
expect 1 "" "$qgctl" view "$data/viewer/store_line/message.eml" --out "$work/link"
expect 1 "" "$qgctl" view "$data/viewer/store_line/message.eml" --out "$out/tl.htm"
expect 1 "" "$qgctl" view "$work/missing.eml" --out "$out"
finish view
