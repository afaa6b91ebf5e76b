#!/bin/sh
# Prints one of the program's messages as tests/support/oracle.h states it, without its line feed, so
# that the shell checks read each message from the one place the tests do:
#   oracle_message.sh NAME     (NAME as oracle.h names it: noFileMessage, ...)
# Fails, saying so, when oracle.h has no such message.
oracle="$(dirname "$0")/../support/oracle.h"
message="$(sed -n "s/^constexpr char $1\[\] = \"\(.*\)\\\\n\";\$/\1/p" "$oracle")"
[ -n "$message" ] || { echo "oracle_message.sh: $oracle states no message $1" >&2; exit 1; }
printf '%s\n' "$message"
