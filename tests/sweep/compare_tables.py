#!/usr/bin/env python3
"""Compares two sweep tables (sweep.csv) row by row: the same points, the
same parameters and statuses, the same counts, and every other figure
within 1e-7 (solves that start from different points agree to the solver's
tolerance, not to the bit).  The solver's iterations and time and the warm
start depend on the order in which the points were solved and are left out.
Prints the first difference and exits 1, or exits 0."""
import csv
import sys

IGNORED = {"iterations", "seconds", "warm_start"}
TOLERANCE = 1e-7


def read(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def same(a, b):
    if a == b:
        return True
    try:
        return abs(float(a) - float(b)) <= TOLERANCE * max(1.0, abs(float(a)))
    except ValueError:
        return False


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
            if column not in IGNORED and not same(a[column], b[column]):
                print(f"point {a['point']}: {column} is {a[column]} against {b[column]}")
                return 1
    print(f"{len(left)} rows agree")
    return 0


sys.exit(main())
