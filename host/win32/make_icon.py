#!/usr/bin/env python3
"""Makes the executable's icon from the brand logo (an 8-bit RGBA PNG):
256 x 256 at 32 bits (PNG-compressed, as the shell reads large icons), and 48, 32 and 16
pixels each at 4, 8 and 32 bits per pixel (device-independent bitmaps with their masks).

    make_icon.py <logo.png> <out.ico>
"""
import struct
import sys
import zlib

SMALL_SIZES = (48, 32, 16)
SMALL_DEPTHS = (4, 8, 32)
LARGE_SIZE = 256
OPAQUE = 128  # alpha from which a pixel is drawn in the paletted images
SUPERSAMPLE = 4

# The system's sixteen colours.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]
# A colour cube of 6 levels and 40 greys between them.
CUBE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
PALETTE_256 = CUBE + [(round(i * 255 / 41),) * 3 for i in range(1, 41)]


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(f'{path}: not a PNG file')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        sys.exit(f'{path}: only 8-bit RGBA without interlacing is read')
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(row)
        previous = row
    return width, height, [[tuple(r[x * 4:x * 4 + 4]) for x in range(width)] for r in rows]


def resize(image, size):
    """Bilinear samples on a supersampled grid, averaged with premultiplied alpha."""
    width, height, pixels = image

    def sample(fx, fy):
        x0, y0 = min(int(fx), width - 1), min(int(fy), height - 1)
        x1, y1 = min(x0 + 1, width - 1), min(y0 + 1, height - 1)
        tx, ty = fx - x0, fy - y0
        out = [0.0] * 4
        for px, py, weight in ((x0, y0, (1 - tx) * (1 - ty)), (x1, y0, tx * (1 - ty)), (x0, y1, (1 - tx) * ty),
                               (x1, y1, tx * ty)):
            r, g, b, a = pixels[py][px]
            out[0] += r * a * weight
            out[1] += g * a * weight
            out[2] += b * a * weight
            out[3] += a * weight
        return out

    result = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0.0] * 4
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    fx = ((x + (sx + 0.5) / SUPERSAMPLE) * width / size) - 0.5
                    fy = ((y + (sy + 0.5) / SUPERSAMPLE) * height / size) - 0.5
                    for i, v in enumerate(sample(max(fx, 0), max(fy, 0))):
                        total[i] += v
            alpha = total[3] / SUPERSAMPLE ** 2
            if alpha <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(min(255, round(c / total[3])) for c in total[:3]) + (round(alpha),))
        result.append(row)
    return result


def nearest(palette, rgb):
    return min(range(len(palette)), key=lambda i: sum((palette[i][c] - rgb[c]) ** 2 for c in range(3)))


def padded(row_bytes):
    return row_bytes + b'\0' * (-len(row_bytes) % 4)


def dib(pixels, depth):
    size = len(pixels)
    palette = VGA if depth == 4 else PALETTE_256 if depth == 8 else []
    colour_rows, mask_rows = [], []
    for row in reversed(pixels):  # bottom-up
        mask = bytearray((size + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < OPAQUE:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(padded(bytes(mask)))
        if depth == 32:
            colour_rows.append(bytes(v for r, g, b, a in row for v in (b, g, r, a)))
            continue
        indices = [nearest(palette, p) if p[3] >= OPAQUE else 0 for p in row]
        if depth == 8:
            colour_rows.append(padded(bytes(indices)))
        else:
            colour_rows.append(padded(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))))
    bits = b''.join(colour_rows) + b''.join(mask_rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, depth, 0, len(bits), 0, 0, len(palette), 0)
    return header + b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette) + bits


def png(pixels):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    size = len(pixels)
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in pixels)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    logo = read_png(sys.argv[1])
    images = [(LARGE_SIZE, 32, png(resize(logo, LARGE_SIZE)))]
    for size in SMALL_SIZES:
        pixels = resize(logo, size)
        images += [(size, depth, dib(pixels, depth)) for depth in SMALL_DEPTHS]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 16 if depth == 4 else 0, 0, 1, depth,
                                 len(data), offset)
        offset += len(data)
    with open(sys.argv[2], 'wb') as out:
        out.write(directory + b''.join(data for _, _, data in images))


if __name__ == '__main__':
    main()
