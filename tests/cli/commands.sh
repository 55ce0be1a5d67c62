#!/usr/bin/env bash
# qgctl builds only the command groups the asked command needs: every
# command its help lists, and every command below one, must still answer
# --help with its own usage line, with and without --home before it.
# Usage: commands.sh QGCTL TEST_DATA_DIR
set -u
qgctl=${1:?usage: commands.sh QGCTL TEST_DATA_DIR}
# shellcheck source=lib/common.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# The command names under "Subcommands:" in a help text.
commands_in() { sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }'; }

answers_help() {
  local out status
  out=$("$@" --help 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$* --help exited $status: $out"
  grep -q "^Usage: .*${*: -1} " <<<"$out" || fail "$* --help printed no usage of it: $out"
}

top=$("$qgctl" --help | commands_in)
[ "$(wc -l <<<"$top")" -ge 10 ] || fail "qgctl --help lists too few commands: $top"
for command in $top; do
  answers_help "$qgctl" "$command"
  answers_help q "$command"
  for sub in $("$qgctl" "$command" --help | commands_in); do
    answers_help q "$command" "$sub"
  done
done
"$qgctl" no-such-command >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown command is not a usage error"
finish commands
