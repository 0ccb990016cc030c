#!/usr/bin/env bash
# Plays one scripted session of velmora-chat in a fresh state folder and checks it:
#   - the exit code is the expected one;
#   - the transcript equals the golden one, once the state folder is written <state> (and CR LF
#     line ends are LF, as a Windows build writes them);
#   - the messages on standard error equal NAME.errors, where that file is present;
#   - each pair of files named in NAME.files ("received | original", paths under the state
#     folder or, starting with sessions/, under the sessions folder) holds the same bytes.
# usage: run-session.sh PROGRAM SESSIONS_DIR NAME
#   NAME.chat is played with --script (or the built-in demo when NAME is "demo"), NAME.input,
#   when present, is the standard input (an interactive session), NAME.args holds extra options
#   and NAME.exit the expected exit code (0 unless given).
# VELMORA_CHAT_RUNNER, when set, is put before PROGRAM (for example "wine").
# VELMORA_MASK_TIMES=1 compares the transcripts with every time of day written hh:nn:ss and every
# session length N, for a plug-in that reads the system clock rather than the host's.
set -euo pipefail
program=$1 sessions=$2 name=$3
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT

args=(--state "$state" --clock 10:00:00)
[ -f "$sessions/$name.args" ] && read -r -a extra < "$sessions/$name.args" && args+=("${extra[@]}")
if [ "$name" = demo ]; then
  args+=(--demo)
elif [ -f "$sessions/$name.chat" ]; then
  args+=(--script "$sessions/$name.chat")
fi
input=/dev/null
[ -f "$sessions/$name.input" ] && input="$sessions/$name.input"
expected_exit=0
[ -f "$sessions/$name.exit" ] && expected_exit=$(cat "$sessions/$name.exit")

set +e
${VELMORA_CHAT_RUNNER:-} "$program" "${args[@]}" < "$input" > "$state/transcript.raw" 2> "$state/stderr"
exit_code=$?
set -e
status=0
if [ "$exit_code" != "$expected_exit" ]; then
  echo "$name: exit code $exit_code, expected $expected_exit; its messages:"
  sed -e "s|$state|<state>|g" -e "s|$sessions|<sessions>|g" "$state/stderr"
  status=1
fi

# The state folder as the program was given it, written <state>; the sessions folder likewise.
sed -e 's/\r$//' -e "s|$state|<state>|g" -e "s|$sessions|<sessions>|g" "$state/transcript.raw" > "$state/transcript"
cp "$sessions/$name.transcript" "$state/golden"
if [ "${VELMORA_MASK_TIMES:-}" = 1 ]; then
  for file in "$state/transcript" "$state/golden"; do
    sed -i -e 's/[0-2][0-9]:[0-5][0-9]:[0-5][0-9]/hh:nn:ss/g' \
      -e 's/Session lasted for -*[0-9]* minutes/Session lasted for N minutes/' "$file"
  done
fi
if ! diff -u "$state/golden" "$state/transcript"; then
  echo "$name: the transcript differs from $name.transcript (above: - golden, + played)"
  status=1
fi

if [ -f "$sessions/$name.errors" ]; then
  sed -e 's/\r$//' -e "s|$state|<state>|g" -e "s|$sessions|<sessions>|g" "$state/stderr" > "$state/errors"
  if ! diff -u "$sessions/$name.errors" "$state/errors"; then
    echo "$name: the messages differ from $name.errors (above: - golden, + played)"
    status=1
  fi
fi

# A path under the sessions folder starts with "sessions/"; any other is under the state folder.
resolve() { case $1 in sessions/*) echo "$sessions/${1#sessions/}" ;; *) echo "$state/$1" ;; esac; }
if [ -f "$sessions/$name.files" ]; then
  while IFS='|' read -r received original; do
    received=$(echo "$received" | sed 's/^ *//; s/ *$//')
    original=$(echo "$original" | sed 's/^ *//; s/ *$//')
    if [ -z "$received" ] || [[ "$received" == \#* ]]; then continue; fi
    if ! cmp -s "$(resolve "$received")" "$(resolve "$original")"; then
      echo "$name: $received does not hold the bytes of $original"
      status=1
    fi
  done < "$sessions/$name.files"
fi
exit $status
