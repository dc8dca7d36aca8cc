"""Xvfb's screen (its -fbdir file, in XWD form) as a PNG, with the standard library only."""

import struct
import zlib


def read_xwd(path):
    """Returns (width, height, rows), rows a list of bytes objects of packed RGB."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, version = header[0], header[1]
    if version != 7:
        raise ValueError("not an XWD file (version %d)" % version)
    width, height = header[4], header[5]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    byte_order = header[7]
    colormap_entries = header[19]
    if bits_per_pixel != 32:
        raise ValueError("expected 32 bits per pixel, got %d" % bits_per_pixel)
    offset = header_size + colormap_entries * 12
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
        if byte_order == 0:  # LSB first: B G R x
            b, g, r = line[0::4], line[1::4], line[2::4]
        else:  # MSB first: x R G B
            r, g, b = line[1::4], line[2::4], line[3::4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = r, g, b
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def crop(rows, x, y, width, height):
    return [row[x * 3:(x + width) * 3] for row in rows[y:y + height]]


def colour_count(rows):
    """How many distinct colours the rows hold."""
    seen = set()
    for row in rows:
        for i in range(0, len(row), 3):
            seen.add(row[i:i + 3])
    return len(seen)


if __name__ == "__main__":
    import sys
    w, h, r = read_xwd(sys.argv[1])
    write_png(sys.argv[2], w, h, r)
