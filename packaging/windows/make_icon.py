#!/usr/bin/env python3
"""Draws the program's icon (the shapes of packaging/pelmoravelnar.svg) into a
Windows .ico with 16, 32, 48 and 64 pixel images, using the standard library
only: each pixel is the average of 4x4 samples of the shapes."""
import math
import struct
import sys

BLUE = (0x1F, 0x5F, 0x8B)
WHITE = (0xFF, 0xFF, 0xFF)
YELLOW = (0xFF, 0xD2, 0x3F)
GREEN = (0x3C, 0xB3, 0x71)


def in_round_rect(x, y, rx0, ry0, w, h, r):
    if not (rx0 <= x <= rx0 + w and ry0 <= y <= ry0 + h):
        return False
    cx = min(max(x, rx0 + r), rx0 + w - r)
    cy = min(max(y, ry0 + r), ry0 + h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, a, b, half):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half


# Painted in order, the later on top: (test, colour) in the 64-unit view box.
SHAPES = [
    (lambda x, y: in_round_rect(x, y, 4, 4, 56, 56, 10), BLUE),
    (lambda x, y: in_round_rect(x, y, 14, 14, 22, 30, 3), WHITE),
    (lambda x, y: 18 <= x <= 32 and 20 <= y <= 23, BLUE),
    (lambda x, y: 18 <= x <= 32 and 27 <= y <= 30, BLUE),
    (lambda x, y: 18 <= x <= 27 and 34 <= y <= 37, BLUE),
    (lambda x, y: near_segment(x, y, (40, 30), (50, 30), 1.5)
     or near_segment(x, y, (50, 30), (46, 25), 1.5)
     or near_segment(x, y, (50, 30), (46, 35), 1.5), YELLOW),
    (lambda x, y: (x - 46) ** 2 + (y - 47) ** 2 <= 36, GREEN),
]


def pixel(px, py, size, samples=4):
    r = g = b = a = 0.0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) * 64.0 / size
            y = (py + (sy + 0.5) / samples) * 64.0 / size
            colour = None
            for test, c in SHAPES:
                if test(x, y):
                    colour = c
            if colour:
                r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    n = samples * samples
    if a == 0:
        return (0, 0, 0, 0)
    return (int(b / a), int(g / a), int(r / a), int(255 * a / n))


def image(size):
    # A 32-bit DIB, bottom-up, with an all-zero AND mask (alpha decides).
    rows = []
    for py in reversed(range(size)):
        rows.append(b"".join(struct.pack("4B", *pixel(px, py, size)) for px in range(size)))
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def main(out):
    sizes = [16, 32, 48, 64]
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
