"""Inputs for the end-to-end scripts: small BMP pictures and a novel, made without any library."""
import os
import struct


def write_bmp(path, width, height, pixel):
    """A 24-bit BMP; pixel(x, y) gives (r, g, b)."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def make_pictures(workdir, count, rnd, prefix="pic"):
    """`count` different pictures of a few sizes; the paths in order."""
    paths = []
    for i in range(count):
        w, h = rnd.choice([(96, 72), (120, 160), (200, 90)])
        r0, g0, b0 = rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)
        path = os.path.join(workdir, "%s%02d.bmp" % (prefix, i))
        write_bmp(path, w, h, lambda x, y: ((r0 + x) % 256, (g0 + y) % 256, (b0 + x * y) % 256))
        paths.append(path)
    return paths


def write_novel(path, lines=200):
    """Chinese and Latin mixed, UTF-8, with wrapping lines, trailing spaces and empty lines."""
    pieces = ["第一章 风起", "The quick brown fox jumps over the lazy dog.", "春眠不觉晓，处处闻啼鸟。",
              "Lorem ipsum dolor sit amet, consectetur adipiscing elit", "夜来风雨声，花落知多少。"]
    out = []
    for i in range(lines):
        line = "".join(pieces[(i * 3 + k) % len(pieces)] for k in range(i % 4 + 1))
        if i % 7 == 0:
            line += "   "
        if i % 13 == 5:
            line = ""
        out.append(line)
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(out) + "\n")
