#!/usr/bin/env bash
# A sweep run point by point by GNU parallel, then merged: the merged table
# must be the one a local run of the same sweep makes, figure for figure
# (both solve every point cold).  Skipped
# (status 77) where GNU parallel is not installed.
#
#   parallel_test.sh COUPLETAX_SWEEP SWEEP_FILE
set -euo pipefail
sweep_tool=$1
sweep_file=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v parallel > /dev/null; then
    echo "SKIP: GNU parallel is not installed (Debian: parallel)"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/coupletax-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$sweep_tool" "$sweep_file" --output "$work/local" --workers 2 --cold 2> "$work/local.txt"
points=$("$sweep_tool" "$sweep_file" --count)
seq 0 $((points - 1)) | parallel --will-cite --jobs 3 --halt never \
    "$sweep_tool" "$sweep_file" --point {} --output "$work/parallel" --cold '>' "$work/point_{}.txt"
"$sweep_tool" "$sweep_file" --merge --output "$work/parallel"
python3 "$here/compare_tables.py" "$work/local/sweep.csv" "$work/parallel/sweep.csv"
