#!/usr/bin/env python3
"""Draws the sample receipt's logo, examples/logo.png: a steaming cup in a ring, 8-bit gray.

Rerun: python3 tools/make_logo.py
"""
import math
import os
import struct
import zlib

W, H = 160, 96


def ink(x, y):
    cx, cy = W / 2, H / 2
    r = math.hypot(x - cx, y - cy)
    if 42 <= r <= 46:  # ring
        return True
    # cup body
    if cx - 18 <= x <= cx + 12 and cy - 4 <= y <= cy + 20:
        return True
    # handle
    hr = math.hypot(x - (cx + 14), y - (cy + 6))
    if 6 <= hr <= 10 and x > cx + 12:
        return True
    # saucer
    if cx - 26 <= x <= cx + 20 and cy + 22 <= y <= cy + 25:
        return True
    # three wisps of steam
    for k in (-12, -3, 6):
        sx = cx + k + 3 * math.sin((y - cy) / 4.0)
        if cy - 26 <= y <= cy - 9 and abs(x - sx) <= 1.2:
            return True
    return False


def png(path):
    raw = b"".join(b"\x00" + bytes(0 if ink(x, y) else 255 for x in range(W)) for y in range(H))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    png(os.path.join(os.path.dirname(__file__), "..", "examples", "logo.png"))
