#!/usr/bin/env bash
# Runs the fault suite while stress-ng keeps two CPU workers busy, so a race
# that shows only on a busy machine shows here first.
#   under_load.sh FAULT_TESTS_BINARY
set -euo pipefail
stress-ng --cpu 2 --timeout 1200 --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null || true; wait "$hog" 2>/dev/null || true' EXIT
"$1" --gtest_brief=1
