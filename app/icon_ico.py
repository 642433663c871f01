#!/usr/bin/env python3
# Writes the program's icon as a Windows icon file for its resources: the
# 16x16 BMP of assets/ (an icon holds a DIB: its header with the height
# doubled, the colours, the pixels) behind an icon directory, with an AND
# mask that leaves out the pixels of colour 0, the see-through background,
# whose colour becomes black for the mask to show the desktop through.
import struct
import sys

bmp_path, ico_path = sys.argv[1], sys.argv[2]
bmp = open(bmp_path, "rb").read()
if bmp[:2] != b"BM":
    sys.exit(bmp_path + " is not a BMP file")
pixels_at = struct.unpack_from("<I", bmp, 10)[0]
header_size, width, height, planes, bits = struct.unpack_from("<IiiHH", bmp, 14)
if width <= 0 or height <= 0 or width > 256 or height > 256:
    sys.exit(bmp_path + ": an icon is from 1 to 256 pixels a side, bottom-up")
dib = bytearray(bmp[14:])
# The height counts the colour pixels and the mask below them.
struct.pack_into("<i", dib, 8, height * 2)
pixels_end = pixels_at - 14 + ((width * bits + 31) // 32) * 4 * height
dib = dib[:pixels_end]
mask_row = ((width + 31) // 32) * 4
mask = bytearray(mask_row * height)
if bits == 8:
    colours_at = header_size
    dib[colours_at : colours_at + 4] = bytes(4)
    row_size = ((width * bits + 31) // 32) * 4
    first = pixels_at - 14
    for y in range(height):
        for x in range(width):
            if dib[first + y * row_size + x] == 0:
                mask[y * mask_row + x // 8] |= 0x80 >> (x % 8)
dib += mask
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0 if bits >= 8 else 1 << bits, 0, 1, bits, len(dib), 6 + 16)
with open(ico_path, "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + entry + dib)
