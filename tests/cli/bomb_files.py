"""Small files that decode into huge images, written without ever holding the image: flat rows
deflated as a stream, flat JPEG blocks coded by hand. The memory tests and the hostile-input
measurements make them."""

import struct
import zlib


def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_grey_png(path, width, height):
    """An 8-bit grey PNG of black rows, one IDAT."""
    deflate = zlib.compressobj(9)
    row = bytes(1 + width)  # filter byte 0, then the samples
    parts = [deflate.compress(row) for _ in range(height)]
    parts.append(deflate.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(_png_chunk(b"IDAT", b"".join(parts)))
        f.write(_png_chunk(b"IEND", b""))


def write_grey_tiff(path, width, height, orientation=None, rows_per_strip=None):
    """A little-endian 8-bit grey TIFF of black rows in deflate strips; every full strip is the
    same compressed bytes, stored once per strip."""
    if rows_per_strip is None:
        rows_per_strip = max(1, min(height, (8 << 20) // width))
    full = zlib.compress(bytes(width * rows_per_strip), 9)
    strips = []
    for top in range(0, height, rows_per_strip):
        rows = min(rows_per_strip, height - top)
        strips.append(full if rows == rows_per_strip else zlib.compress(bytes(width * rows), 9))

    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1),
               (273, 4, len(strips), None), (277, 3, 1, 1), (278, 4, 1, rows_per_strip),
               (279, 4, len(strips), None)]
    if orientation is not None:
        entries.append((274, 3, 1, orientation))
    entries.sort()
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    arrays_offset = ifd_offset + ifd_size
    data_offset = arrays_offset + 8 * len(strips)
    offsets = []
    at = data_offset
    for strip in strips:
        offsets.append(at)
        at += len(strip)

    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            field = struct.pack("<I", offsets[0] if count == 1 else arrays_offset)
        elif tag == 279:
            field = struct.pack("<I", len(strips[0]) if count == 1 else arrays_offset + 4 * len(strips))
        elif kind == 3:
            field = struct.pack("<HH", value, 0)
        else:
            field = struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, count) + field
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_offset))
        f.write(ifd)
        f.write(struct.pack(f"<{len(strips)}I", *offsets))
        f.write(struct.pack(f"<{len(strips)}I", *(len(s) for s in strips)))
        for strip in strips:
            f.write(strip)


def _jpeg_segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def write_flat_progressive_jpeg(path, width, height):
    """A progressive 4:2:0 JPEG of mid-grey: one interleaved DC scan in which every block's
    difference is 0, coded as the one-bit code 0, and no AC scan (those coefficients stay 0).
    A decoder still has to keep every block's coefficients until the last scan is read."""
    mcus = -(-width // 16) * -(-height // 16)
    bits = mcus * 6  # four luma blocks and two chroma blocks per MCU
    scan = bytearray(bits // 8)
    if bits % 8:
        scan.append((1 << (8 - bits % 8)) - 1)  # the last byte is padded with ones
    quant = _jpeg_segment(0xDB, bytes([0]) + bytes([1] * 64))
    frame = _jpeg_segment(0xC2, struct.pack(">BHHB", 8, height, width, 3) +
                          bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0]))
    # DC table 0: one code of length 1 for category 0.
    huffman = _jpeg_segment(0xC4, bytes([0x00, 1] + [0] * 15 + [0]))
    start = _jpeg_segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0]))
    with open(path, "wb") as f:
        f.write(b"\xff\xd8" + quant + frame + huffman + start)
        f.write(scan)
        f.write(b"\xff\xd9")
