#!/usr/bin/python3
"""Draws the editor's two note glyphs as 58 x 91 PNGs: make_note_images.py OUTPUT_FOLDER.

glowing_note.png (grey with alpha): a white note, head and stem, in a soft white glow; it marks a
confirmed note. non_glowing_note.png (RGBA): the same note in pale blue with a dark outline and no
glow; it marks a candidate. The note's place on the scene is the centre of its head, 23 pixels
above the bottom edge and centred across.
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 58, 91
HEAD_X, HEAD_Y = 26.0, 68.0  # head centre
HEAD_RX, HEAD_RY = 16.0, 11.0
HEAD_TILT = math.radians(-20.0)
STEM = (39.5, 8.0, 43.0, 66.0)  # left, top, right, bottom
SUPERSAMPLE = 4


def distance(x, y):
    """Approximate signed distance in pixels from (x, y) to the note (negative inside)."""
    dx, dy = x - HEAD_X, y - HEAD_Y
    c, s = math.cos(HEAD_TILT), math.sin(HEAD_TILT)
    u, v = dx * c + dy * s, -dx * s + dy * c
    head = (math.hypot(u / HEAD_RX, v / HEAD_RY) - 1.0) * min(HEAD_RX, HEAD_RY)
    left, top, right, bottom = STEM
    ox = max(left - x, 0.0, x - right)
    oy = max(top - y, 0.0, y - bottom)
    if ox == 0.0 and oy == 0.0:
        stem = -min(x - left, right - x, y - top, bottom - y)
    else:
        stem = math.hypot(ox, oy)
    return min(head, stem)


def coverage(px, py, inset=0.0):
    """Share of the pixel's sub-samples lying inside the note shrunk by `inset` pixels."""
    inside = 0
    for i in range(SUPERSAMPLE):
        for j in range(SUPERSAMPLE):
            x = px + (i + 0.5) / SUPERSAMPLE
            y = py + (j + 0.5) / SUPERSAMPLE
            if distance(x, y) <= -inset:
                inside += 1
    return inside / (SUPERSAMPLE * SUPERSAMPLE)


def glowing_pixel(px, py):
    body = coverage(px, py)
    d = max(distance(px + 0.5, py + 0.5), 0.0)
    glow = max(0.0, 1.0 - d / 7.0) ** 2 * 0.75
    alpha = body + (1.0 - body) * glow
    grey = 255 if body > 0 else 235
    return bytes((grey, round(alpha * 255)))


def plain_pixel(px, py):
    body = coverage(px, py)
    fill = coverage(px, py, inset=1.6)
    outline = body - fill
    # Pale blue inside, dark blue-grey rim.
    if body == 0:
        return bytes((0, 0, 0, 0))
    r = (fill * 200 + outline * 30) / body
    g = (fill * 225 + outline * 45) / body
    b = (fill * 255 + outline * 80) / body
    return bytes((round(r), round(g), round(b), round(body * 255)))


def png(rows, color_type):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, color_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1]
    for name, pixel, color_type in (("glowing_note", glowing_pixel, 4),
                                    ("non_glowing_note", plain_pixel, 6)):
        rows = [b"".join(pixel(x, y) for x in range(WIDTH)) for y in range(HEIGHT)]
        with open(f"{folder}/{name}.png", "wb") as out:
            out.write(png(rows, color_type))


if __name__ == "__main__":
    main()
