#!/usr/bin/python3
"""Draws the program's icon for the icon theme: desktop/icons/qwbook-N.png for each size N.

Run from the repository root with /usr/bin/python3 (standard library only):
    /usr/bin/python3 desktop/make_icons.py desktop/icons

The drawing is the one of resources/make_default_icon.py (an open book under a green leaf, laid
out on a 32-unit square), sampled at each size, so every size is drawn sharp, not scaled.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources'))
import make_default_icon as icon  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def render(size):
    samples = 4 if size <= 64 else 2
    unit = 32.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            colour = (0.0, 0.0, 0.0, 0.0)
            for test, rgba in icon.LAYERS:
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if test((px + (sx + 0.5) / samples) * unit, (py + (sy + 0.5) / samples) * unit):
                            hits += 1
                if hits:
                    colour = icon.over(colour, rgba, hits / (samples * samples))
            r, g, b, a = (int(round(c)) for c in colour)
            row += bytes((r, g, b, a) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\x00' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_icons.py OUTPUT_FOLDER')
    os.makedirs(sys.argv[1], exist_ok=True)
    for size in SIZES:
        with open(os.path.join(sys.argv[1], 'qwbook-%d.png' % size), 'wb') as f:
            f.write(png(size, render(size)))


if __name__ == '__main__':
    main()
