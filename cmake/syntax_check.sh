#!/bin/sh
# Compiler launcher of the whole-folder checks: runs the compile command
# given as arguments with -fsyntax-only and then leaves an empty object file
# at its -o path, so the build tool counts the check as done until one of
# its sources changes.
set -e
out=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && out="$arg"
  previous="$arg"
done
"$@" -fsyntax-only
: >"$out"
