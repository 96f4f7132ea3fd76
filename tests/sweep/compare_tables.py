#!/usr/bin/env python3
"""Compares two sweep tables (sweep.csv) row by row, field by field, as
text: the same points, parameters, statuses and figures to the last digit.
Both sweeps must have solved every point cold (--cold), so that no figure
depends on the order in which the points were solved; only the solver's
seconds are left out.  Prints the first difference and exits 1, or exits 0."""
import csv
import sys

IGNORED = {"seconds"}


def read(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def main():
    left, right = read(sys.argv[1]), read(sys.argv[2])
    if len(left) != len(right):
        print(f"{len(left)} rows against {len(right)}")
        return 1
    if not left:
        print("no rows")
        return 1
    for a, b in zip(left, right):
        if a.keys() != b.keys():
            print("the columns differ")
            return 1
        for column in a:
            if column not in IGNORED and a[column] != b[column]:
                print(f"point {a['point']}: {column} is {a[column]} against {b[column]}")
                return 1
    print(f"{len(left)} rows agree")
    return 0


sys.exit(main())
