// Frames of the show, the browser's and the headless back end's, and how
// they are compared.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// The headless back end's frame `ms` after the sequence start.
function referenceFrame(referenceTool, width, height, ms) {
  const file = path.join(os.tmpdir(), 'sfd-web-reference-' + process.pid + '-' + ms + '.raw');
  try {
    execFileSync(referenceTool, [String(width), String(height), String(ms), file]);
    const bytes = fs.readFileSync(file);
    return { width, height, pixels: new Uint32Array(bytes.buffer, bytes.byteOffset, width * height) };
  } finally {
    fs.rmSync(file, { force: true });
  }
}

// The smallest rectangle holding every pixel unlike the top-left one.
function inkBounds(frame) {
  const ground = frame.pixels[0];
  let left = frame.width, top = frame.height, right = -1, bottom = -1;
  for (let y = 0; y < frame.height; ++y) {
    for (let x = 0; x < frame.width; ++x) {
      if (frame.pixels[y * frame.width + x] !== ground) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
  }
  return { left, top, right, bottom };
}

// Pixels of `a` with no pixel of `b` like them (each channel within a third
// of its range) within two columns and a row: glyphs placed a pixel or two
// apart, or smoothed a little differently, pass; another face, size or
// place does not.
function unmatchedPixels(a, b) {
  const like = (p, q) => [0, 8, 16].every((s) => Math.abs(((p >> s) & 255) - ((q >> s) & 255)) <= 85);
  let count = 0;
  for (let y = 0; y < a.height; ++y) {
    for (let x = 0; x < a.width; ++x) {
      const p = a.pixels[y * a.width + x];
      let found = false;
      for (let dy = -1; dy <= 1 && !found; ++dy) {
        for (let dx = -2; dx <= 2 && !found; ++dx) {
          const u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.width && v < b.height && like(p, b.pixels[v * b.width + u]);
        }
      }
      if (!found)
        ++count;
    }
  }
  return count;
}

// The page's canvas, as the program drew it, in the same words.
const kCanvasFrame = (image) => `(() => {
  const c = sfdPage.canvas, data = ${image || 'sfdPage.ctx.getImageData(0, 0, c.width, c.height)'}.data;
  const words = new Uint32Array(c.width * c.height);
  for (let i = 0; i < words.length; ++i)
    words[i] = (data[i * 4] << 16) | (data[i * 4 + 1] << 8) | data[i * 4 + 2];
  let text = '';
  const bytes = new Uint8Array(words.buffer);
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return { width: c.width, height: c.height, data: btoa(text) };
})()`;

// The page's canvas as it is now, or an image of it kept in the page.
async function canvasFrame(tab, image) {
  const frame = await tab.evaluate(kCanvasFrame(image));
  const bytes = Buffer.from(frame.data, 'base64');
  return { width: frame.width, height: frame.height, pixels: new Uint32Array(bytes.buffer, bytes.byteOffset,
    frame.width * frame.height) };
}

module.exports = { referenceFrame, inkBounds, unmatchedPixels, kCanvasFrame, canvasFrame };
