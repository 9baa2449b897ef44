#!/usr/bin/env bash
# Runs, in one process of a test program, only the test suites one of its source files defines:
#   run_file_suites.sh PROGRAM SOURCE [ARGS...]
# The back-end runs (the same suites against PostgreSQL) need one process for all of a file's cases, so one
# private database server serves them, while the program holds the tests of many files. The suites are read
# from the source when the test runs, so a suite added to the file is run too.
set -euo pipefail
program="$1" source="$2"
shift 2
suites="$(perl -0777 -ne 'print "$1\n" while /\b(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,/g' "$source" | sort -u)"
if [ -z "$suites" ]; then
  echo "no test suites found in $source" >&2
  exit 1
fi
filter=""
for suite in $suites; do filter+="${filter:+:}$suite.*:*/$suite.*"; done
exec "$program" --gtest_filter="$filter" "$@"
