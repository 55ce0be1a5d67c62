#!/usr/bin/env bash
# qgctl box add/list and profile list/reset/ensure-builtin on a fresh home.
# Usage: box_profile.sh QGCTL TEST_DATA_DIR
set -u
qgctl=${1:?usage: box_profile.sh QGCTL TEST_DATA_DIR}
# shellcheck source=lib/common.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# get_fields FILE (FIELD TYPE VALUE)...: each field as record get prints it.
get_fields() {
  local file=$1 field type value
  shift
  while [ $# -gt 0 ]; do
    field=$1 type=$2 value=$3
    shift 3
    expect 0 "{\"number\": $field, \"type\": \"$type\", \"value\": $value}" q record get "$file" "$field"
  done
}

# nth_line N COMMAND...: line N of the command's output.
nth_line() {
  local n=$1
  shift
  "$@" | sed -n "${n}p"
}

no_slots='"slots": {"hd": 0, "hdr": 0, "hdp": 0, "hdd": 0, "hdz": 0, "hd~": 0, "hdt": 0}'
builtins='{"file": "f_0001.log", "name": "Standart 1", "rules": 13}
{"file": "f_0002.log", "name": "Standart 2", "rules": 7}
{"file": "f_0003.log", "name": "Standart 3", "rules": 7}'

# Reading commands do not create a home that is not there.
expect 1 '' q box list
expect 1 '' q profile list
[ -e "$home" ] && fail "a reading command created the home folder"

# The first box: the built-in profiles come with it, the given server values
# replace the placeholders, box.log is for its owner only.
expect 0 1 q box add ivan@example.org --pop3 pop.example.net:995 --user ivan.p --password 'пароль1'
expect 0 "$builtins" q profile list
box1='{"number": 1, "address": "ivan@example.org", "valid": true, "problem": null, "host": "pop.example.net", "port": 995, "tls": "implicit", "pinned": false, "lastCheck": null, "smtp": {"host": "example.org", "port": 25, "tls": "starttls", "pinned": false, "user": "ivan.p", "keepSentDays": 7}, "lastSend": null, "in": 0, "out": 0, "failed": 0, "sent": 0, '$no_slots'}'
expect 0 "$box1" q box list
b="$home/BOX_0001/box.log"
[ "$(stat -c %a "$b")" == 600 ] || fail "box.log has mode $(stat -c %a "$b")"
get_fields "$b" 3 text '"pop.example.net"' 4 short 995 5 text '"ivan.p"' 6 text '"пароль1"' \
  7 short 30 8 text '"Standart 1"' 12 flag true 15 text '"ivan@example.org"'

# The optional values, and a profile named in another letter case.
expect 0 2 q box add petr@example.org --pop3 mail.example.org --user petr --password xyz \
  --profile 'standart 3' --interval 0 --no-check-at-start
b="$home/BOX_0002/box.log"
get_fields "$b" 4 short 110 7 short 0 8 text '"standart 3"' 12 flag false

# Refused with status 1 (and no new box): a duplicate in any letter case, an
# invalid address, a profile that does not exist.
for address in ivan@example.org ' IVAN@Example.ORG ' x@ ivan example.org '@example.org' \
  'iv an@example.org' 'ivan@123.45' 'ivan@exa_mple'; do
  expect 1 '' q box add "$address" --pop3 p --user u --password secret
done
expect 1 '' q box add new@example.org --pop3 p --user u --password secret --profile Nope
# Usage errors, status 2.
for args in "--pop3 p:0" "--pop3 p:65536" "--pop3 p:x" "--pop3 :110" "--pop3 p:" \
  "--pop3 p --interval 1441" "--pop3 p --interval -1" "--pop3 p --interval 5m"; do
  # shellcheck disable=SC2086
  expect 2 '' q box add new@example.org $args --user u --password secret
done
expect 2 '' q box add new@example.org --pop3 p --user u --password ab
expect 2 '' q box add new@example.org --pop3 p --user u --password "$(printf 'p%.0s' {1..256})"
expect 2 '' q box add new@example.org --pop3 p --user u --password secret --tls tls
expect 2 '' q box add new@example.org --pop3 p --user u --password secret --pin 12ab
expect 2 '' q box add new@example.org --pop3 p --user u --password secret --password-stdin </dev/null
# Without a password and a terminal to ask on: a usage error.
expect 2 '' q box add new@example.org --pop3 p --user u </dev/null
q box add new@example.org --user u --password secret 2>/dev/null
[ $? -eq 2 ] || fail "box add without --pop3 should be a usage error"
[ "$(ls -d "$home"/BOX_* | wc -l)" -eq 2 ] || fail "a refused box add left a box folder"

# box list: why a box is not valid, and the mail it holds by place and state.
q record set "$home/BOX_0002/box.log" 6 text ab
mkdir "$home/BOX_0003"
touch "$home/BOX_0001/IN/00000000.msg" "$home/BOX_0001/IN/00000001.msg" \
  "$home/BOX_0001/OUT/00000003.msg" "$home/BOX_0001/IN/notes.txt" \
  "$home/BOX_0001/TMP/00000001.hd" "$home/BOX_0001/TMP/00000002.hd" \
  "$home/BOX_0001/TMP/00000003.hd~" "$home/BOX_0001/TMP/00000004.hdt" \
  "$home/BOX_0001/TMP/tmphead.tmp" "$home/BOX_0001/TMP/1.hd"
want='{"number": 1, "address": "ivan@example.org", "valid": true, "problem": null, "host": "pop.example.net", "port": 995, "tls": "implicit", "pinned": false, "lastCheck": null, "smtp": {"host": "example.org", "port": 25, "tls": "starttls", "pinned": false, "user": "ivan.p", "keepSentDays": 7}, "lastSend": null, "in": 2, "out": 1, "failed": 0, "sent": 0, "slots": {"hd": 2, "hdr": 0, "hdp": 0, "hdd": 0, "hdz": 0, "hd~": 1, "hdt": 1}}
{"number": 2, "address": "petr@example.org", "valid": false, "problem": "password shorter than 3 characters", "host": "mail.example.org", "port": 110, "tls": "starttls", "pinned": false, "lastCheck": null, "smtp": {"host": "example.org", "port": 25, "tls": "starttls", "pinned": false, "user": "petr", "keepSentDays": 7}, "lastSend": null, "in": 0, "out": 0, "failed": 0, "sent": 0, '$no_slots'}
{"number": 3, "address": "", "valid": false, "problem": "box.log missing or damaged", "host": "", "port": 0, "tls": "none", "pinned": false, "lastCheck": null, "smtp": {"host": "", "port": 0, "tls": "starttls", "pinned": false, "user": "", "keepSentDays": 7}, "lastSend": null, "in": 0, "out": 0, "failed": 0, "sent": 0, '$no_slots'}'
expect 0 "$want" q box list
# Box 3 holds no box.log, so its number is free again.
expect 0 3 q box add sidor@example.org --pop3 p --user u --password secret
q record set "$home/BOX_0003/box.log" 8 text Gone
expect 0 '{"number": 3, "address": "sidor@example.org", "valid": false, "problem": "profile not found", "host": "p", "port": 110, "tls": "starttls", "pinned": false, "lastCheck": null, "smtp": {"host": "example.org", "port": 25, "tls": "starttls", "pinned": false, "user": "u", "keepSentDays": 7}, "lastSend": null, "in": 0, "out": 0, "failed": 0, "sent": 0, '"$no_slots}" \
  nth_line 3 q box list

# box set: each value changes alone; ports above 32767 read back as written;
# a long password comes through stdin; a pin from a certificate file or typed.
expect 0 '' q box set 3 --host pop.example.com --port 37047 --tls implicit --interval 5 \
  --enabled no --profile 'standart 1'
long=$(printf 'x%.0s' {1..255})
printf '%s\n' "$long" | q box set 3 --password-stdin
b="$home/BOX_0003/box.log"
get_fields "$b" 3 text '"pop.example.com"' 5 text '"u"' 6 text "\"$long\"" 7 short 5 \
  8 text '"standart 1"' 11 flag false 181 byte 2
expect 0 '{"number": 3, "address": "sidor@example.org", "valid": false, "problem": "disabled", "host": "pop.example.com", "port": 37047, "tls": "implicit", "pinned": false, "lastCheck": null, "smtp": {"host": "example.org", "port": 25, "tls": "starttls", "pinned": false, "user": "u", "keepSentDays": 7}, "lastSend": null, "in": 0, "out": 0, "failed": 0, "sent": 0, '"$no_slots}" \
  nth_line 3 q box list
fingerprint=$(printf '%s' "$long" | sha256sum | cut -c1-64)
expect 0 '' q box set 3 --pin "$fingerprint"
get_fields "$b" 182 text "\"$fingerprint\""
expect 0 '' q box set 3 --pin none
get_fields "$b" 182 text '""'
expect 0 '' q box set 3 --smtp-pin "$fingerprint"
get_fields "$b" 187 text "\"$fingerprint\"" 182 text '""'
expect 0 '' q box set 3 --smtp-pin none
get_fields "$b" 187 text '""'
for args in "--port 0" "--port 65536" "--tls off" "--enabled maybe" "--interval 1441" \
  "--pin xyz" "--trust-cert /nonexistent" "--smtp-pin xyz" "--smtp-trust-cert /nonexistent" \
  "--smtp-pin $fingerprint --smtp-trust-cert /nonexistent"; do
  # shellcheck disable=SC2086
  expect 2 '' q box set 3 $args
done
expect 1 '' q box set 3 --profile Nope
expect 1 '' q box set 9 --port 110
# The outgoing server: host and port, TLS, a log-in of its own (its password on
# the line of stdin after the POP3 one), the days sent mail is kept.
printf 'pop-pass\nsmtp-pass\n' | q box set 3 --password-stdin --smtp smtp.example.com:587 \
  --smtp-tls starttls --smtp-user out-user --smtp-password-stdin --keep-sent 0
get_fields "$b" 1 text '"smtp.example.com"' 2 short 587 6 text '"pop-pass"' 183 byte 1 \
  184 text '"out-user"' 185 text '"smtp-pass"' 186 short 0
for args in "--smtp :25" "--smtp host:0" "--smtp-tls tls" "--keep-sent -1" "--keep-sent 3651"; do
  # shellcheck disable=SC2086
  expect 2 '' q box set 3 $args
done
warned=$(q box set 3 --smtp-tls none 2>&1 >/dev/null)
[ "$warned" == "qgctl: warning: --smtp-tls none sends the password to smtp.example.com in clear text" ] ||
  fail "box set --smtp-tls none: warning '$warned'"
# Clear text to another host is allowed, with a warning; to loopback without.
warned=$(q box set 3 --tls none 2>&1 >/dev/null)
[ "$warned" == "qgctl: warning: --tls none sends the password to pop.example.com in clear text" ] ||
  fail "box set --tls none: warning '$warned'"
warned=$(q box set 3 --host 127.0.0.1 2>&1 >/dev/null)
[ -z "$warned" ] || fail "box set to loopback warned '$warned'"
# Without --tls, port 995 means implicit TLS, any other STLS.
expect 0 4 q box add tls@example.org --pop3 pop.example.org:995 --user u --password secret
get_fields "$home/BOX_0004/box.log" 181 byte 2
expect 0 5 q box add tls2@example.org --pop3 pop.example.org --user u --password secret
get_fields "$home/BOX_0005/box.log" 181 byte 1
# Port 465 means implicit TLS when no mode was stored; box add takes the same options.
expect 0 6 q box add smtp@example.org --pop3 pop.example.org --user u --password secret \
  --smtp smtp.example.org:465
get_fields "$home/BOX_0006/box.log" 1 text '"smtp.example.org"' 2 short 465
[ "$(q box list | sed -n 6p | grep -o '"smtp": {[^}]*}')" == \
  '"smtp": {"host": "smtp.example.org", "port": 465, "tls": "implicit", "pinned": false, "user": "u", "keepSentDays": 7}' ] ||
  fail "box list: smtp of box 6 $(q box list | sed -n 6p)"
expect 2 '' q box add smtp2@example.org --pop3 p --user u --password secret --smtp-tls x
[ -e "$home/BOX_0007" ] && fail "a refused box add with --smtp-tls left a box folder"

# profile reset of a built-in name gives the built-in profile back, byte for
# byte, after its rules were cut off.
before=$(cksum <"$home/f_0001.log")
q record set "$home/f_0001.log" 0 byte 255
expect 0 '{"file": "f_0001.log", "name": "Standart 1", "rules": 0}' nth_line 1 q profile list
expect 0 '{"file": "f_0001.log", "name": "Standart 1", "rules": 13}' q profile reset 'Standart 1'
[ "$(cksum <"$home/f_0001.log")" == "$before" ] || fail "reset Standart 1 differs from the built-in"

# Another name: created under the next free number, then reset in place
# (found in any letter case, keeping its stored name and its file).
expect 0 '{"file": "f_0004.log", "name": "Мой профиль", "rules": 0}' q profile reset 'Мой профиль'
q record set "$home/f_0004.log" 0 byte 0
expect 0 '{"file": "f_0004.log", "name": "Мой профиль", "rules": 0}' q profile reset 'МОЙ ПРОФИЛЬ'
expect 2 '' q profile reset ''

# ensure-builtin creates only what is missing, under the smallest free number.
expect 0 0 q profile ensure-builtin
rm "$home/f_0002.log"
q record set "$home/f_0003.log" 999 text 'standart 3'
expect 0 2 q profile ensure-builtin
expect 0 '{"file": "f_0001.log", "name": "Standart 1", "rules": 13}
{"file": "f_0002.log", "name": "Standart 2", "rules": 7}
{"file": "f_0003.log", "name": "standart 3", "rules": 7}
{"file": "f_0004.log", "name": "Мой профиль", "rules": 0}
{"file": "f_0005.log", "name": "Standart 3", "rules": 7}' q profile list

# rename reaches the boxes that name the profile; delete refuses while boxes
# use it, and with --force names them and leaves them without a profile.
expect 0 '' q box set 5 --profile 'мой профиль'
expect 0 '{"file": "f_0004.log", "name": "Дом", "rules": 0}' q profile rename 'Мой профиль' Дом
get_fields "$home/BOX_0005/box.log" 8 text '"Дом"'
expect 1 '' q profile delete дом
grep -q 'BOX_0005 (tls2@example.org)' "$work/stderr" || fail "delete does not name the box"
[ -f "$home/f_0004.log" ] || fail "a refused delete removed the profile"
q profile delete дом --force 2>"$work/stderr" || fail "profile delete --force failed"
grep -q 'BOX_0005' "$work/stderr" || fail "delete --force does not warn"
get_fields "$home/BOX_0005/box.log" 8 text '"     "'
expect 1 '' q profile delete дом

"$qgctl" --help | grep -q '^  box' || fail "--help does not list box"
"$qgctl" --help | grep -q '^  profile' || fail "--help does not list profile"
finish box_profile
