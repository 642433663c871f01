// What the tests of both browsers check of the page alike, on a tab of
// either (browser.js's Tab, firefox.js's Firefox), and how a test file runs
// the one case named on its command line.
'use strict';

const fs = require('fs');
const path = require('path');
const { inkBounds, unmatchedPixels } = require('./frames.js');

const kMagenta = 0xff00ff;
const kShowing = "sfdPage.state === 'running' && !sfdPage.canvas.hidden";

function check(condition, text) {
  if (!condition)
    throw new Error(text);
}

// The page lays the show out at least 1024 pixels wide: a narrower viewport
// gets a canvas that wide, of its shape, shown scaled down.
const canvasSize = (width, height, scale) => {
  const w = Math.max(width * scale, 1024);
  return [w, Math.round(height * scale * w / (width * scale))];
};

// The caption is told by its ink's width, read in the page: [when, width].
const kInkWidth = `(() => {
  const c = sfdPage.canvas, data = new Uint32Array(sfdPage.ctx.getImageData(0, 0, c.width, c.height).data.buffer);
  let left = c.width, right = -1;
  for (let i = 0; i < data.length; ++i) {
    if (data[i] !== data[0]) {
      const x = i % c.width;
      if (x < left) left = x;
      if (x > right) right = x;
    }
  }
  return [performance.now(), right - left];
})()`;

// Magenta to every edge of what is on screen; returns the screenshot.
async function checkEdgeToEdge(tab) {
  const shot = await tab.screenshot();
  for (let x = 0; x < shot.width; ++x) {
    for (const y of [0, shot.height - 1])
      check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
  }
  for (let y = 0; y < shot.height; ++y) {
    for (const x of [0, shot.width - 1])
      check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
  }
  return shot;
}

// The music plays within `seconds`, its audio context running and its time
// going on.
async function checkMusicPlays(tab, seconds) {
  await tab.waitFor('sfdPage.playing.size > 0', seconds, 'the music');
  const audio = await tab.evaluate(`new Promise((resolve) => {
    const a = sfdPage.audio, before = a.currentTime;
    setTimeout(() => resolve([a.state, before, a.currentTime]), 300);
  })`);
  check(audio[0] === 'running', 'the audio context is ' + audio[0]);
  check(audio[2] > audio[1], 'the audio time stands at ' + audio[1]);
}

// The show ends within 10 s: the music stops, the canvas goes, the end
// card shows.
async function checkShowEnds(tab) {
  await tab.waitFor("sfdPage.state === 'ended'", 10, 'the end of the show');
  check(await tab.evaluate('sfdPage.canvas.hidden && !document.getElementById("end").hidden'), 'no end card');
  check(await tab.evaluate('sfdPage.playing.size') === 0, 'the music plays on');
}

// The caption's ink where the desktop's is (`wanted`, its inkBounds),
// within two pixels each side.
function checkInkLike(frame, wanted) {
  const ink = inkBounds(frame);
  for (const side of ['left', 'top', 'right', 'bottom'])
    check(Math.abs(ink[side] - wanted[side]) <= 2,
      'the caption\'s ' + side + ' edge is at ' + ink[side] + ', the desktop\'s at ' + wanted[side]);
}

// The frame and the desktop's alike but for 40 pixels; with
// SFD_WEB_KEEP_FRAMES naming a folder, both are kept there to look at.
function checkPixelsLike(frame, reference) {
  const differing = unmatchedPixels(frame, reference) + unmatchedPixels(reference, frame);
  if (process.env.SFD_WEB_KEEP_FRAMES) {
    for (const [name, f] of [['web', frame], ['desktop', reference]]) {
      const out = Buffer.alloc(f.width * f.height * 3);
      f.pixels.forEach((p, i) => out.set([(p >> 16) & 255, (p >> 8) & 255, p & 255], i * 3));
      fs.writeFileSync(path.join(process.env.SFD_WEB_KEEP_FRAMES, name + '.ppm'),
        Buffer.concat([Buffer.from('P6 ' + f.width + ' ' + f.height + ' 255\n'), out]));
    }
  }
  check(differing <= 40, differing + ' pixels are unlike the desktop\'s frame and its');
}

// Addresses the page refuses, each with its sentence in the box.
const kFailures = {
  missing: { path: '/missing/index.html', sentence: (origin) => 'Cannot play ' + origin +
    '/missing/skullfizz.mp3: the file does not exist (the server answered HTTP 404 Not Found).' },
  notANumber: { path: '/index.html?start-at=abc',
    sentence: () => "--start-at wants a number of seconds from 0 to the show's end, not 'abc'" },
  // One parameter is one argument, whatever it holds.
  newline: { path: '/index.html?start-at=5%0A--gentle',
    sentence: () => "--start-at wants a number of seconds from 0 to the show's end, not '5\\n--gentle'" },
  nul: { path: '/index.html?start-at=5%00--gentle',
    sentence: () => "--start-at wants a number of seconds from 0 to the show's end, not '5\\x00--gentle'" },
  noValue: { path: '/index.html?start-at',
    sentence: () => "--start-at needs a number of seconds from 0 to the show's end." },
};

// Stand-ins for the track (browser.js's routes): half of `mp3` and then
// nothing, its Content-Length the whole's; and a body without end, whose
// bytes sent so far `sent.bytes` counts.
const halfThenNothing = (mp3) => (request, response) => {
  response.writeHead(200, { 'Content-Length': mp3.length });
  response.write(mp3.subarray(0, mp3.length >> 1));
};
const endless = (sent = { bytes: 0 }) => (request, response) => {
  response.writeHead(200, { 'Content-Type': 'audio/mpeg' });
  const block = Buffer.alloc(1 << 20, 0x55);
  const more = () => {
    while (!response.destroyed && response.write(block))
      sent.bytes += block.length;
  };
  response.on('drain', more);
  more();
};

// The error box opens within `seconds`, titled SFD, saying `sentence`, with
// its OK button.
async function checkBoxSays(tab, sentence, seconds) {
  await tab.waitFor('document.querySelector("dialog.box[open]")', seconds, 'the error box');
  const box = await tab.evaluate(`(() => {
    const box = document.querySelector('dialog.box[open]');
    return [box.querySelector('.title').textContent, box.querySelector('.text').textContent,
      box.querySelector('button').textContent];
  })()`);
  check(box[0] === 'SFD' && box[2] === 'OK', 'the box is ' + box);
  check(box[1] === sentence, 'the box says ' + box[1]);
}

// Runs the case named `caseName` of `cases`, and exits with its outcome.
function runCase(cases, caseName) {
  (async () => {
    const run = cases[caseName];
    if (!run)
      throw new Error('no case ' + caseName + '; there are ' + Object.keys(cases).join(', '));
    await run();
  })().then(() => process.exit(0), (e) => {
    console.error(caseName + ' failed: ' + (e && e.stack || e));
    process.exit(1);
  });
}

module.exports = { kShowing, check, canvasSize, kInkWidth, checkEdgeToEdge, checkMusicPlays, checkShowEnds,
  checkInkLike, checkPixelsLike, kFailures, halfThenNothing, endless, checkBoxSays, runCase };
