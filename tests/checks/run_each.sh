#!/usr/bin/env bash
# Runs each command of a list in turn, all of them even after one fails; fails if any failed.
#   tests/checks/run_each.sh COMMAND [ARGUMENTS...] [--- COMMAND [ARGUMENTS...]]...
status=0
command=()
for word in "$@" ---; do
  if [ "$word" != --- ]; then
    command+=("$word")
    continue
  fi
  [ ${#command[@]} -gt 0 ] || continue
  "${command[@]}" || { echo "FAIL: ${command[*]} (status $?)"; status=1; }
  command=()
done
exit "$status"
