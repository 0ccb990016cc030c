#!/usr/bin/env bash
# Runs a Windows build of velmora-chat under Wine with each participant's drive letter made in
# the Wine prefix first: E: for the first user's folder under the state folder, F: for the
# second, and so on, as the host numbers them. On Windows the host gives the letters itself
# (DefineDosDeviceW); Wine accepts that call but its file system reads drive letters only from
# the prefix's dosdevices folder, so under Wine they are made there and taken back afterwards.
# usage: run-under-wine.sh PROGRAM ARGS...   (WINEPREFIX names the prefix)
set -euo pipefail
program=$1
shift
state=velmora-state users="" script="" demo=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --state) state=${args[i + 1]} ;;
    --users) users=${args[i + 1]//,/ } ;;
    --script) script=${args[i + 1]} ;;
    --demo) demo=1 ;;
  esac
done
# The users as the host takes them: --users, else the script's @users line, else the two.
if [ -z "$users" ] && [ -n "$script" ] && [ -f "$script" ]; then
  users=$(sed -n 's/^@users[[:space:]]\{1,\}//p' "$script" | head -n 1)
fi
[ -z "$users" ] && users="you contact"
[ "$demo" = 1 ] && users="you contact"

dosdevices="${WINEPREFIX:?WINEPREFIX names the Wine prefix}/dosdevices"
made=()
cleanup() { for link in "${made[@]}"; do rm -f "$link"; done; }
trap cleanup EXIT
letters=(e f g h i j k l m n o p q r s t u v w x y)
n=0
state=$(realpath -m "$state")
for user in $users; do
  link="$dosdevices/${letters[n]}:"
  n=$((n + 1))
  # A link left by a run that was killed is replaced; a drive that is not a link is not ours.
  if [ -e "$link" ] && [ ! -L "$link" ]; then
    echo "run-under-wine.sh: drive ${link##*/} is already in the Wine prefix" >&2
    exit 2
  fi
  mkdir -p "$state/$user"
  ln -sfn "$state/$user" "$link"
  made+=("$link")
done
set +e
wine "$program" "$@"
status=$?
set -e
exit $status
