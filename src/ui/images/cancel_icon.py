#!/usr/bin/python3
"""Draws the file queue's cancel icon: a red disc with a white cross, 72 x 72 RGBA PNG.

Usage: cancel_icon.py OUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 72


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` inside an edge."""
    return min(1.0, max(0.0, distance + 0.5))


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    dx, dy = x - cx, y - cy
    disc = coverage(33.0 - math.hypot(dx, dy))
    # Distance to the nearer diagonal of the cross, whose arms reach 19 px from the centre.
    diagonal = min(abs(dx - dy), abs(dx + dy)) / math.sqrt(2)
    arm = max(abs(dx), abs(dy))
    cross = coverage(4.5 - diagonal) * coverage(19.0 - arm)
    red, white = (192, 57, 43), (255, 255, 255)
    rgb = [round(r + (w - r) * cross) for r, w in zip(red, white)]
    return bytes(rgb + [round(255 * disc)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
