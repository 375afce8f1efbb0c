#!/usr/bin/env python3
"""Checks a picture of the launcher window read back by its test build, and keeps it as PNG.

    picture.py BMP PNG build|play

Every picture must show text (bright pixels) over more than the background's few colours. A build
picture must show progress in the right-hand panel: the blue of the progress bar's filled part
and of finished steps' marks. A play picture must show the PLAY button's orange-to-red face at the bottom right.
"""
import struct
import sys
import zlib


def read_bmp(path):
    """Returns (width, height, rows of (r, g, b) tuples, top row first)."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, compression = struct.unpack_from("<HI", data, 28)
    if bpp not in (24, 32) or compression not in (0, 3):
        raise ValueError("unsupported BMP: %d bits, compression %d" % (bpp, compression))
    masks = (0xFF0000, 0xFF00, 0xFF)
    if compression == 3:
        masks = struct.unpack_from("<III", data, 54)

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    step = bpp // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        row = []
        for x in range(width):
            at = start + x * step
            if step == 4:
                value = struct.unpack_from("<I", data, at)[0]
                row.append(tuple(channel(value, m) for m in masks))
            else:
                b, g, r = data[at:at + 3]
                row.append((r, g, b))
        rows.append(row)
    if height > 0:  # stored bottom row first
        rows.reverse()
    return width, abs(height), rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def count(rows, x0, y0, x1, y1, test):
    return sum(1 for row in rows[y0:y1] for pixel in row[x0:x1] if test(pixel))


def main():
    bmp, png, kind = sys.argv[1:4]
    width, height, rows = read_bmp(bmp)
    write_png(png, width, height, rows)
    problems = []
    colours = len({pixel for row in rows for pixel in row})
    if colours < 200:
        problems.append("only %d colours" % colours)
    bright = count(rows, 0, 0, width, height, lambda p: min(p) >= 200)
    if bright < 3000:
        problems.append("only %d bright (text) pixels" % bright)
    if kind == "build":
        # The progress bar's filled part and the check marks of finished steps.
        done = count(rows, width // 2, height // 6, width, height,
                     lambda p: p[2] >= 150 and p[1] >= 90 and p[0] <= 120)
        if done < 1000:
            problems.append("only %d pixels of finished steps and progress" % done)
    elif kind == "play":
        face = count(rows, width * 3 // 4, height * 5 // 6, width, height,
                     lambda p: p[0] >= 190 and 40 <= p[1] <= 160 and p[2] <= 110)
        if face < 3000:
            problems.append("only %d pixels of the PLAY button" % face)
    else:
        problems.append("unknown kind " + kind)
    for problem in problems:
        print("%s: %s" % (png, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
