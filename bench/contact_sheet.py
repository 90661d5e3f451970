#!/usr/bin/env python3
"""Contact sheet of the production: renders shots at positions in every segment
and at every segment change with the real binary (headless), then tiles them,
each labelled with its song position, into one PNG for review.

Run from the build folder:
  python3 ../bench/contact_sheet.py [OUT.png] [--size 640x360] [--aspect 16:9] [--columns 6]
                                    [--option=--full-detail ...]   (more options for the binary)
Shots are left in shots/ beside OUT.png.  Standard library only.
"""
import argparse
import os
import struct
import subprocess
import sys
import zlib

POSITIONS = [0.0, 1.0, 2.5, 3.1, 3.16, 3.18, 3.2, 3.22, 3.25, 4.0, 5.5, 6.6, 6.7, 6.71, 8.0, 12.0, 16.7, 20.0,
             22.0, 24.4, 25.9, 26.1, 27.0, 30.0, 33.0, 36.0, 36.25, 36.45, 36.5, 36.6, 36.75, 38.0, 42.0, 45.5,
             45.6, 45.65, 45.8, 50.0, 55.0, 60.5, 61.0, 62.0, 63.0, 64.0, 64.9, 65.0]

# 3 x 5 digits for the labels.
GLYPHS = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", ".": "000000000000010",
}


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced: the shots the binary writes."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(f"{path}: only 8-bit RGB/RGBA is read")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[j] for j in range(stride) if channels == 3 or j % 4 != 3))
        previous = line
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def label(sheet, x0, y0, text, scale=2):
    for n, ch in enumerate(text):
        glyph = GLYPHS.get(ch)
        if not glyph:
            continue
        for gy in range(5):
            for gx in range(3):
                if glyph[gy * 3 + gx] == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            x, y = x0 + (n * 4 + gx) * scale + dx, y0 + gy * scale + dy
                            sheet[y][x * 3:x * 3 + 3] = b"\xff\xd0\x40"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", nargs="?", default="contact_sheet.png")
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--aspect", default="16:9")
    parser.add_argument("--columns", type=int, default=6)
    parser.add_argument("--tile-width", type=int, default=320)
    parser.add_argument("--binary", default="./driftglow")
    parser.add_argument("--option", action="append", default=[], help="passed on to the binary (repeatable)")
    args = parser.parse_args()

    shots = os.path.join(os.path.dirname(os.path.abspath(args.out)), "shots")
    at = ",".join(f"{p:g}" for p in POSITIONS)
    run = subprocess.run([args.binary, "--headless", "--size", args.size, "--aspect", args.aspect, "--shots", shots, "--at", at]
                         + args.option)
    if run.returncode != 0:
        sys.exit(f"shots run failed with status {run.returncode}")

    tiles = []
    for p in POSITIONS:
        w, h, rows = read_png(os.path.join(shots, f"at_{p:.3f}.png"))
        step = max(1, w // args.tile_width)
        tiles.append((f"{p:.3f}", [r[x * 3:x * 3 + 3] for r in rows[::step] for x in range(0, w, step)],
                      len(range(0, w, step)), len(rows[::step])))
    tw, th = tiles[0][2], tiles[0][3]
    gap = 4
    columns = args.columns
    lines = (len(tiles) + columns - 1) // columns
    width, height = columns * (tw + gap) + gap, lines * (th + gap) + gap
    sheet = [bytearray(b"\x30\x30\x30" * width) for _ in range(height)]
    for n, (text, pixels, w, h) in enumerate(tiles):
        x0, y0 = gap + (n % columns) * (tw + gap), gap + (n // columns) * (th + gap)
        for y in range(h):
            sheet[y0 + y][x0 * 3:(x0 + w) * 3] = b"".join(pixels[y * w:(y + 1) * w])
        label(sheet, x0 + 4, y0 + 4, text)
    write_png(args.out, width, height, sheet)
    print(f"{args.out}: {len(tiles)} shots, {columns} per row, left to right from the song's start")


if __name__ == "__main__":
    main()
