#!/usr/bin/env bash
# Each source folder may include only folders at its own level or below:
#   text, platform -> engine -> retrieval -> netsvc -> classify -> uicore -> ui -> app
# and nothing below ui includes a Qt header.
set -u
src=${1:?usage: check_layers.sh SRC_DIR}
rank() {
  case $1 in
    text|platform) echo 0 ;; engine) echo 1 ;; retrieval) echo 2 ;; netsvc) echo 3 ;;
    classify) echo 4 ;; uicore) echo 5 ;; ui) echo 6 ;; app) echo 7 ;; *) echo -1 ;;
  esac
}
bad=0
while IFS= read -r file; do
  from=${file#"$src"/}; from=${from%%/*}
  from_rank=$(rank "$from")
  while IFS= read -r target; do
    to_rank=$(rank "$target")
    [ "$to_rank" -lt 0 ] && continue
    if [ "$to_rank" -gt "$from_rank" ]; then
      echo "layer violation: $file includes $target/"
      bad=1
    fi
  done < <(grep -oE '^#include "[a-z]+/' "$file" | sed -E 's/#include "([a-z]+)\//\1/')
  if [ "$from_rank" -lt "$(rank ui)" ] && grep -qE '^#include <Q' "$file"; then
    echo "Qt header below ui/: $file"
    bad=1
  fi
done < <(find "$src" -name '*.h' -o -name '*.cpp')
[ $bad -eq 0 ] && echo "layer includes: ok"
exit $bad
