#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cuts a rectangle out of an X window dump (the frame buffer file Xvfb keeps with -fbdir)
and writes it as a PNG. Usage: xwd2png.py SCREEN.xwd OUT.png [X Y WIDTH HEIGHT]"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel != 32 or depth < 24:
        raise SystemExit(f"unsupported dump: {bits_per_pixel} bits per pixel, depth {depth}")
    pixels = data[header_size + 12 * ncolors:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]

    def row(y, x0, w):
        start = y * bytes_per_line + 4 * x0
        words = struct.unpack(f"{order}{w}I", pixels[start:start + 4 * w])
        out = bytearray()
        for word in words:
            out += bytes(((word >> s) & 0xFF) for s in shifts)
        return bytes(out)

    return width, height, row


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (3, 7):
        raise SystemExit(__doc__)
    width, height, row = read_xwd(sys.argv[1])
    x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) == 7 else (0, 0, width, height)
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    write_png(sys.argv[2], w, h, [row(y + i, x, w) for i in range(h)])


if __name__ == "__main__":
    main()
