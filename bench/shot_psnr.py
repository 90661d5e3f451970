#!/usr/bin/env python3
"""Per-shot PSNR between two folders of shots (the at_*.png files that --shots and
bench/contact_sheet.py write), for judging whether a change keeps the look:

  python3 ../../bench/shot_psnr.py BEFORE_DIR AFTER_DIR [--floor 30]

One line per shot (identical shots say so), the lowest value last; the exit
status is 1 when a shot lies below the floor or is missing on one side.
Standard library only.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from contact_sheet import read_png  # noqa: E402


def psnr(a, b):
    """PSNR over every RGB byte, in dB; infinite for identical pictures."""
    total, count = 0, 0
    for ra, rb in zip(a, b):
        total += sum((x - y) * (x - y) for x, y in zip(ra, rb))
        count += len(ra)
    if total == 0:
        return math.inf
    return 10.0 * math.log10(255.0 * 255.0 * count / total)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--floor", type=float, default=30.0)
    args = parser.parse_args()

    names = sorted(set(os.listdir(args.before)) | set(os.listdir(args.after)))
    names = [n for n in names if n.startswith("at_") and n.endswith(".png")]
    if not names:
        sys.exit(f"no shots in {args.before} or {args.after}")
    failed, lowest = 0, math.inf
    for name in names:
        paths = [os.path.join(args.before, name), os.path.join(args.after, name)]
        missing = [p for p in paths if not os.path.exists(p)]
        if missing:
            print(f"{name}: missing {missing[0]}")
            failed += 1
            continue
        wa, ha, rows_a = read_png(paths[0])
        wb, hb, rows_b = read_png(paths[1])
        if (wa, ha) != (wb, hb):
            print(f"{name}: sizes differ, {wa}x{ha} against {wb}x{hb}")
            failed += 1
            continue
        value = psnr(rows_a, rows_b)
        lowest = min(lowest, value)
        below = value < args.floor
        failed += below
        text = "identical" if value == math.inf else f"{value:6.2f} dB"
        print(f"{name[3:-4]:>8}  {text}{'  BELOW ' + str(args.floor) if below else ''}")
    print(f"lowest {'identical' if lowest == math.inf else f'{lowest:.2f} dB'}, {failed} below the floor or missing")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
