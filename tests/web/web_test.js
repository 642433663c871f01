// The web edition in Debian's Chromium, headless, against the site served
// from 127.0.0.1: one case a run, named on the command line.
//
//   node web_test.js SITE_DIR REFERENCE_TOOL CASE
'use strict';

const { Browser, serve } = require('./browser.js');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [site, referenceTool, caseName] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
const kMagenta = 0xff00ff;
const kWidth = 800;
const kHeight = 600;

function check(condition, text) {
  if (!condition)
    throw new Error(text);
}

// The headless back end's frame `ms` after the sequence start.
function referenceFrame(width, height, ms) {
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

const kShowing = "sfdPage.state === 'running' && !sfdPage.canvas.hidden";

async function withPage(options, routes, body) {
  const server = await serve(site, routes);
  const browser = new Browser(options);
  try {
    const tab = await browser.open();
    await tab.send('Emulation.setDeviceMetricsOverride',
      { width: kWidth, height: kHeight, deviceScaleFactor: options.scale || 1, mobile: false });
    await body(tab, server.origin);
  } catch (e) {
    if (browser.stderr)
      console.error('chromium said:\n' + browser.stderr.split('\n').filter((l) => !l.includes('dbus')).join('\n')
        .slice(-3000));
    throw e;
  } finally {
    await browser.close();
    await server.close();
  }
}

// The end of "Cannot play <url>: " for each refused file.
function refusedTracks() {
  const random = Buffer.alloc(50000);
  let seed = 12345;
  for (let i = 0; i < random.length; ++i) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    random[i] = seed >> 16;
  }
  random[0] = 0;
  const tag = Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x64', 'latin1'), Buffer.alloc(100)]);
  return [
    { name: 'empty', body: Buffer.alloc(0), sentence: 'the file is empty.' },
    { name: 'text', body: Buffer.from('not music at all\n'.repeat(200)),
      sentence: 'it is not an MP3 file (no MPEG audio found).' },
    { name: 'tag-only', body: tag, sentence: 'it is not an MP3 file (no MPEG audio found).' },
    { name: 'noise', body: random, sentence: 'it is not an MP3 file (no MPEG audio found).' },
    { name: 'too-large', body: Buffer.alloc(64 * 1024 * 1024 + 1), sentence: 'the file is larger than 64 MiB.' },
    { name: 'forbidden', body: 403,
      sentence: 'there is no permission to read the file (the server answered HTTP 403 Forbidden).' },
  ];
}

const cases = {
  // Where sound needs no gesture the show starts at once, on a canvas of
  // the viewport's device pixels, magenta to every edge, with the music's
  // audio context running and its time going on.
  async ShowStartsAtOnceEdgeToEdge() {
    for (const scale of [1, 2]) {
      await withPage({ scale }, {}, async (tab, origin) => {
        await tab.navigate(origin + '/index.html');
        await tab.waitFor(kShowing, 20, 'the show');
        check(await tab.evaluate('document.getElementById("start").hidden'), 'a start card showed');
        const size = await tab.evaluate('[sfdPage.canvas.width, sfdPage.canvas.height]');
        check(size[0] === kWidth * scale && size[1] === kHeight * scale, 'the canvas is ' + size + ' at ' + scale);
        const shot = await tab.screenshot();
        for (let x = 0; x < shot.width; ++x) {
          for (const y of [0, shot.height - 1])
            check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
        }
        for (let y = 0; y < shot.height; ++y) {
          for (const x of [0, shot.width - 1])
            check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
        }
        await tab.waitFor('sfdPage.playing.size > 0', 10, 'the music');
        const audio = await tab.evaluate(`new Promise((resolve) => {
          const a = sfdPage.audio, before = a.currentTime;
          setTimeout(() => resolve([a.state, before, a.currentTime]), 300);
        })`);
        check(audio[0] === 'running', 'the audio context is ' + audio[0]);
        check(audio[2] > audio[1], 'the audio time stands at ' + audio[1]);
      });
    }
  },

  // "THIS IS THE" at the sequence start, "UBER SKULLFIZZ" 1.7 s later, each
  // as the headless back end paints it at the same size.
  async CaptionsOnCueLikeTheDesktop() {
    const first = referenceFrame(kWidth, kHeight, 100);
    const second = referenceFrame(kWidth, kHeight, 1800);
    const firstInk = inkBounds(first);
    const secondInk = inkBounds(second);
    check(firstInk.right - firstInk.left !== secondInk.right - secondInk.left, 'the references look alike');
    await withPage({}, {}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing, 20, 'the show');
      // The caption is told by its ink's width, read in the page.
      const inkWidth = `(() => {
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
      const near = (w, ink) => Math.abs(w - (ink.right - ink.left)) <= 3;
      let seenFirst = null;
      let seenSecond = null;
      let frame = null;
      const end = Date.now() + 20000;
      while (!seenSecond && Date.now() < end) {
        const [at, w] = await tab.evaluate(inkWidth);
        if (!seenFirst && near(w, firstInk)) {
          seenFirst = at;
          frame = await canvasFrame(tab);
        } else if (seenFirst && near(w, secondInk)) {
          seenSecond = at;
        }
      }
      check(seenFirst !== null, 'no "THIS IS THE" came');
      check(seenSecond !== null, 'no "UBER SKULLFIZZ" came');
      const gap = seenSecond - seenFirst;
      check(gap > 1500 && gap < 2000, '"UBER SKULLFIZZ" came ' + gap.toFixed(0) + ' ms after "THIS IS THE"');
      const ink = inkBounds(frame);
      for (const side of ['left', 'top', 'right', 'bottom'])
        check(Math.abs(ink[side] - firstInk[side]) <= 2,
          'the caption\'s ' + side + ' edge is at ' + ink[side] + ', the desktop\'s at ' + firstInk[side]);
      const differing = unmatchedPixels(frame, first) + unmatchedPixels(first, frame);
      if (process.env.SFD_WEB_KEEP_FRAMES) {
        for (const [name, f] of [['web', frame], ['desktop', first]]) {
          const out = Buffer.alloc(f.width * f.height * 3);
          f.pixels.forEach((p, i) => out.set([(p >> 16) & 255, (p >> 8) & 255, p & 255], i * 3));
          fs.writeFileSync(path.join(process.env.SFD_WEB_KEEP_FRAMES, name + '.ppm'),
            Buffer.concat([Buffer.from('P6 ' + f.width + ' ' + f.height + ' 255\n'), out]));
        }
      }
      check(differing <= 40, differing + ' pixels are unlike the desktop\'s frame and its');
      // The trace's own account: the second caption's tick came when due.
      const ticks = await tab.evaluate("sfdTrace.filter((r) => r[0] === 'tick' && r[1] === 'Timer7')");
      check(ticks.length === 1, 'Timer7 ticked ' + ticks.length + ' times');
    });
  },

  // The first frame after ?start-at=9.5, in the middle of a burst of lines,
  // as the headless back end paints the show at that moment: the pen's
  // widths, round ends and places, drawn without smoothing, the same pixels
  // but for the caption's glyph edges.
  async LinesLikeTheDesktop() {
    const reference = referenceFrame(kWidth, kHeight, 9500);
    await withPage({}, {}, async (tab, origin) => {
      // The canvas is read when the program records its first paint after
      // the rehearsal, before anything else is drawn.
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: `
        let trace = [];
        const watch = (records) => {
          const push = records.push.bind(records);
          records.push = (record) => {
            push(record);
            if (record[0] === '!rehearsal_end')
              globalThis.sfdRehearsed = true;
            if (record[0] === 'paint' && globalThis.sfdRehearsed && !globalThis.sfdFirstFrame) {
              const c = sfdPage.canvas;
              globalThis.sfdFirstFrame = sfdPage.ctx.getImageData(0, 0, c.width, c.height);
            }
            return records.length;
          };
          return records;
        };
        Object.defineProperty(globalThis, 'sfdTrace', { get: () => trace, set: (v) => (trace = watch(v)) });` });
      await tab.navigate(origin + '/index.html?start-at=9.5');
      await tab.waitFor('!!globalThis.sfdFirstFrame', 30, 'the first frame');
      const frame = await canvasFrame(tab, 'sfdFirstFrame');
      const differing = unmatchedPixels(frame, reference) + unmatchedPixels(reference, frame);
      check(differing <= 40, differing + ' pixels are unlike the desktop\'s frame and its');
    });
  },

  // Escape, or a click on EXIT DEMO, ends the show: the music stops, the
  // canvas goes, the end card offers to watch again, and that starts anew.
  async EscapeOrExitDemoEndsTheShow() {
    const ways = [
      { query: '', end: (tab) => tab.key('Escape', 'Escape', 27) },
      { query: '?start-at=93.275', end: (tab) => tab.click(100, 60) },
    ];
    for (const way of ways) {
      await withPage({}, {}, async (tab, origin) => {
        await tab.navigate(origin + '/index.html' + way.query);
        await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 20, 'the show');
        await new Promise((r) => setTimeout(r, 300));
        await way.end(tab);
        await tab.waitFor("sfdPage.state === 'ended'", 10, 'the end of the show');
        check(await tab.evaluate('sfdPage.canvas.hidden && !document.getElementById("end").hidden'),
          'no end card');
        check(await tab.evaluate('sfdPage.playing.size') === 0, 'the music plays on');
        await tab.key('Enter', 'Enter', 13);
        await tab.waitFor(kShowing, 20, 'the show once more');
      });
    }
  },

  // Where sound needs a gesture, the magenta start card asks for one; Enter
  // starts the music and the show.
  async StartCardWaitsForAGesture() {
    await withPage({ autoplay: false }, {}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor("sfdPage.state === 'card'", 20, 'the start card');
      const card = await tab.evaluate(`(() => {
        const card = document.getElementById('start');
        return [getComputedStyle(card).backgroundColor, card.innerText];
      })()`);
      check(card[0] === 'rgb(255, 0, 255)', 'the card is ' + card[0]);
      for (const words of ['SFD', 'Photosensitivity warning', 'Click or press Enter to start'])
        check(card[1].includes(words), 'the card does not say ' + words);
      await tab.key('Enter', 'Enter', 13);
      await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 20, 'the show');
      check(await tab.evaluate('sfdPage.audio.state') === 'running', 'no sound');
    });
  },

  // No track beside the page, or a --start-at that is no moment of the
  // show: the box, titled SFD, says so, and OK closes it.
  async FailuresAreSaidInTheBox() {
    const failures = [
      { path: '/missing/index.html', sentence: (origin) => 'Cannot play ' + origin +
        '/missing/skullfizz.mp3: the file does not exist (the server answered HTTP 404 Not Found).' },
      { path: '/index.html?start-at=abc',
        sentence: () => "--start-at wants a number of seconds from 0 to the show's end, not 'abc'" },
    ];
    await withPage({}, { missing: { 'skullfizz.mp3': 404 } }, async (tab, origin) => {
      for (const failure of failures) {
        await tab.navigate(origin + failure.path);
        await tab.waitFor('document.querySelector("dialog.box[open]")', 20, 'the error box');
        const box = await tab.evaluate(`(() => {
          const box = document.querySelector('dialog.box[open]');
          return [box.querySelector('.title').textContent, box.querySelector('.text').textContent,
            box.querySelector('button').textContent];
        })()`);
        check(box[0] === 'SFD' && box[2] === 'OK', 'the box is ' + box);
        check(box[1] === failure.sentence(origin), 'the box says ' + box[1]);
        await tab.key('Enter', 'Enter', 13);
        await tab.waitFor('!document.querySelector("dialog.box[open]")', 10, 'the box to close');
      }
    });
  },

  // Files that the check or the browser refuses: each its plain sentence in
  // the box, never a hung page.
  async RefusedTracksGetTheirSentence() {
    const tracks = refusedTracks();
    const routes = {};
    for (const track of tracks)
      routes[track.name] = { 'skullfizz.mp3': track.body };
    await withPage({}, routes, async (tab, origin) => {
      for (const track of tracks) {
        await tab.navigate(origin + '/' + track.name + '/index.html');
        const text = await tab.waitFor(
          'document.querySelector("dialog.box[open] .text")?.textContent', 20, 'the box for ' + track.name);
        const expected = 'Cannot play ' + origin + '/' + track.name + '/skullfizz.mp3: ' + track.sentence;
        check(text === expected, track.name + ': the box says ' + text);
      }
    });
  },
};

(async () => {
  const run = cases[caseName];
  if (!run)
    throw new Error('no case ' + caseName + '; there are ' + Object.keys(cases).join(', '));
  await run();
})().then(() => process.exit(0), (e) => {
  console.error(caseName + ' failed: ' + (e && e.stack || e));
  process.exit(1);
});
