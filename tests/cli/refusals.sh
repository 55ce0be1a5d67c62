#!/usr/bin/env bash
# Files qgctl cannot use: every command gives up within a few seconds with
# status 1 and one line on stderr that names the file and says why.
# Usage: refusals.sh QGCTL TEST_DATA_DIR
set -u
qgctl=${1:?usage: refusals.sh QGCTL TEST_DATA_DIR}
data=${2:?usage: refusals.sh QGCTL TEST_DATA_DIR}
# shellcheck source=lib/common.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# said STATUS PATTERN COMMAND...: the exit status, no output, one line on
# stderr matching the extended regular expression PATTERN, and an end within
# 10 seconds.
said() {
  local want_status=$1 pattern=$2
  shift 2
  local started=$SECONDS got_status
  timeout 20 "$@" >"$work/stdout" 2>"$work/stderr"
  got_status=$?
  [ $((SECONDS - started)) -le 10 ] || fail "$* took $((SECONDS - started)) s"
  [ "$got_status" -eq "$want_status" ] || fail "$* exited $got_status, want $want_status"
  [ ! -s "$work/stdout" ] || fail "$* printed: $(cat "$work/stdout")"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$* gave not one line: $(cat "$work/stderr")"
  grep -Eq -- "$pattern" "$work/stderr" || fail "$* said: $(cat "$work/stderr"), want /$pattern/"
}

# hold FILE: keeps an exclusive flock on FILE in a background process until
# release is called.
hold() {
  (
    exec 9>>"$1"
    flock -x 9
    exec sleep 60
  ) >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 100); do
    flock -n -x "$1" true 2>/dev/null || return 0
    sleep 0.05
  done
  fail "the lock on $1 was not taken"
}
release() { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
trap 'release; rm -rf "$work"' EXIT

cp "$data/record/set.log" "$work/set.log"

# Damaged files: each check named.
cp "$work/set.log" "$work/box.log"
said 1 "box.log: damaged \(written under another name\)$" "$qgctl" record dump "$work/box.log"
said 1 "set.log: damaged \(checksum" "$qgctl" record dump "$work/set.log" --key other
mkdir "$work/cut"
head -c 300 "$work/set.log" >"$work/cut/set.log"
said 1 "cut/set.log: damaged \(its length" "$qgctl" record dump "$work/cut/set.log"
said 1 "missing.log: no such record file$" "$qgctl" record dump "$work/missing.log"
mkdir "$work/folder.log"
said 1 "folder.log: a folder, not a file$" "$qgctl" record dump "$work/folder.log"

# Unreadable: root reads any file, so the command runs as nobody then.
mkdir "$work/closed"
cp "$work/set.log" "$work/closed/set.log"
chmod 0755 "$work" "$work/closed"
chmod 0000 "$work/closed/set.log"
if [ "$(id -u)" -eq 0 ]; then
  said 1 "closed/set.log: permission denied$" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$qgctl" record dump "$work/closed/set.log"
else
  said 1 "closed/set.log: permission denied$" "$qgctl" record dump "$work/closed/set.log"
fi

# Locked by another program, and by the agent of the file's home folder.
hold "$work/set.log"
said 1 "set.log: locked by another program$" "$qgctl" record dump "$work/set.log"
said 1 "set.log: locked by another program$" "$qgctl" record set "$work/set.log" 7 flag true
release
mkdir -p "$home"
cp "$work/set.log" "$home/set.log"
hold "$home/set.log"
agent=$holder
(
  exec 9>"$home/quillgate.lock"
  flock -x 9
  echo $agent >&9
  exec sleep 60
) >/dev/null 2>&1 &
lock_holder=$!
sleep 0.3
said 1 "home/set.log: locked by the running agent \(pid $agent\)$" \
  "$qgctl" record dump "$home/set.log"
kill $lock_holder
wait $lock_holder 2>/dev/null
release

# A damaged list is named with its damage, not with a code.
printf 'not a list file at all' >"$home/femail.dat"
said 1 "femail.dat: damaged \(its length does not match its size\), left as it is$" \
  "$qgctl" --home "$home" list add addresses friend@example.org
said 1 "femail.dat: damaged" "$qgctl" --home "$home" list dump addresses

# The DNS walk says why it found nothing.
said 1 "example.org: nothing found: no start server gave an answer or a referral \(127.0.0.1:1\)" \
  "$qgctl" dns mx example.org --dns-servers 127.0.0.1:1

finish refusals
