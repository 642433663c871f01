#!/usr/bin/env python3
"""Writes the web edition's site: the files that change are named by their
content (name.<hash>.ext), so a server may let browsers keep them for good
while index.html, which names them, stays short-lived; the icon and the
title picture become PNGs for the tab and for link previews; every file
that compresses gets a .gz beside it, made by `gzip -9 -n` so that the same
input gives the same bytes.

  assemble.py SITE_DIR PAGE_DIR PROGRAM_DIR TRACK ICON_BMP TITLE_BMP [SITE_URL]

PAGE_DIR holds index.html, page.js and page.css; PROGRAM_DIR emscripten's
sfd.js and sfd.wasm, and boundary.json, what the page must agree on with the
program (page_boundary.cpp), which takes SFD_PAGE_BOUNDARY's place in
page.js. SITE_URL, when given, is where the site is served:
link previews want the picture's full address."""

import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

# Formats that shrink under gzip; a PNG or an MP3 is compressed already.
COMPRESSED_TYPES = ('.html', '.js', '.css', '.wasm')


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def hashed_name(name, data):
    stem, ext = os.path.splitext(name)
    return '%s.%s%s' % (stem, hashlib.sha256(data).hexdigest()[:16], ext)


def read_bmp(data):
    """(width, height, rows of (r, g, b, a)) of an uncompressed 8-bit
    paletted or 24-bit BMP; palette index 0 is see-through, as it is for the
    window's icon."""
    if data[:2] != b'BM':
        raise ValueError('not a BMP')
    offset, = struct.unpack_from('<I', data, 10)
    header, width, height, planes, bits, compression = struct.unpack_from('<IiiHHI', data, 14)
    colours, = struct.unpack_from('<I', data, 46)
    if compression != 0 or bits not in (8, 24):
        raise ValueError('an unexpected BMP (%d bits, compression %d)' % (bits, compression))
    bottom_up = height > 0
    height = abs(height)
    stride = (width * bits // 8 + 3) & ~3
    palette = []
    if bits == 8:
        at = 14 + header
        for i in range(colours or 256):
            b, g, r, _ = data[at + 4 * i:at + 4 * i + 4]
            palette.append((r, g, b, 0 if i == 0 else 255))
    rows = []
    for y in range(height):
        line = data[offset + stride * (height - 1 - y if bottom_up else y):][:stride]
        if bits == 8:
            rows.append([palette[i] for i in line[:width]])
        else:
            rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x], 255) for x in range(width)])
    return width, height, rows


def png(width, height, rows, alpha):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw.extend(pixel if alpha else pixel[:3])
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def scaled(width, height, rows, size):
    """Each pixel a square block, as a smoothing filter would blur pixel art."""
    return [[rows[y * height // size][x * width // size] for x in range(size)] for y in range(size)]


def main(argv):
    if len(argv) not in (7, 8):
        sys.exit(__doc__)
    site, page_dir, program_dir, track, icon_bmp, title_bmp = argv[1:7]
    site_url = argv[7].rstrip('/') + '/' if len(argv) == 8 and argv[7] else ''

    w, h, rows = read_bmp(read(icon_bmp))
    icon = png(32, 32, scaled(w, h, rows, 32), True)
    w, h, rows = read_bmp(read(title_bmp))
    title = png(w, h, rows, False)
    html = read(os.path.join(page_dir, 'index.html')).decode('utf-8')
    for side, n in (('width', w), ('height', h)):
        if '<meta property="og:image:%s" content="%d">' % (side, n) not in html:
            raise SystemExit('assemble.py: index.html does not give the title picture\'s %s, %d' % (side, n))

    boundary = read(os.path.join(program_dir, 'boundary.json')).decode('utf-8')
    if json.loads(boundary)['track'] != os.path.basename(track):
        raise SystemExit('assemble.py: the program plays %s, not %s' % (json.loads(boundary)['track'], track))
    script = read(os.path.join(page_dir, 'page.js')).decode('utf-8')
    if script.count('SFD_PAGE_BOUNDARY') != 1:
        raise SystemExit('assemble.py: page.js names SFD_PAGE_BOUNDARY %d times, not once'
                         % script.count('SFD_PAGE_BOUNDARY'))
    script = script.replace('SFD_PAGE_BOUNDARY', boundary.strip())

    named = {}
    for name, data in [('sfd.js', read(os.path.join(program_dir, 'sfd.js'))),
                       ('sfd.wasm', read(os.path.join(program_dir, 'sfd.wasm'))),
                       ('page.js', script.encode('utf-8')),
                       ('page.css', read(os.path.join(page_dir, 'page.css'))),
                       ('icon.png', icon), ('title.png', title)]:
        named[name] = (hashed_name(name, data), data)

    for name, (new, data) in named.items():
        attribute = 'content' if name in ('title.png', 'sfd.wasm') else ('src' if name.endswith('.js') else 'href')
        old = '%s="%s"' % (attribute, name)
        if html.count(old) != 1:
            raise SystemExit('assemble.py: index.html names %s %d times, not once' % (old, html.count(old)))
        value = (site_url if name == 'title.png' else '') + new
        extra = ' data-size="%d"' % len(data) if name == 'sfd.wasm' else ''
        html = html.replace(old, '%s="%s"%s' % (attribute, value, extra))
    if site_url:
        html = html.replace('<meta property="og:type"', '<meta property="og:url" content="%s">\n'
                            '<meta property="og:type"' % site_url)

    files = {new: data for new, data in named.values()}
    files['index.html'] = html.encode('utf-8')
    files[os.path.basename(track)] = read(track)

    os.makedirs(site, exist_ok=True)
    wanted = set(files)
    for name, data in files.items():
        path = os.path.join(site, name)
        gz = path + '.gz'
        compressed = name.endswith(COMPRESSED_TYPES)
        if compressed:
            wanted.add(name + '.gz')
        if os.path.exists(path) and read(path) == data and (not compressed or os.path.exists(gz)):
            continue
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)
        if compressed:
            with open(gz + '.tmp', 'wb') as f:
                subprocess.run([os.environ.get('SFD_GZIP', 'gzip'), '-9', '-n', '-c', path], stdout=f, check=True)
            os.replace(gz + '.tmp', gz)
    # An earlier build's names would otherwise pile up.
    for name in os.listdir(site):
        if name not in wanted:
            os.remove(os.path.join(site, name))


if __name__ == '__main__':
    main(sys.argv)
