// The web edition's main cases in Debian's Firefox ESR, headless, driven
// over WebDriver BiDi (firefox.js), against the site served from 127.0.0.1:
// one case a run, named on the command line.
//
//   node firefox_test.js SITE_DIR REFERENCE_TOOL CASE
'use strict';

const { serve } = require('./browser.js');
const { Firefox } = require('./firefox.js');
const { referenceFrame, inkBounds, unmatchedPixels, canvasFrame } = require('./frames.js');
const path = require('path');

const [site, referenceTool, caseName] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
const kMagenta = 0xff00ff;
const kWidth = 800;
const kHeight = 600;
// The show is laid out at least 1024 wide; at 800 x 600 the canvas is
// 1024 x 768, shown scaled down.
const kCanvasWidth = 1024;
const kCanvasHeight = 768;
const kShowing = "sfdPage.state === 'running' && !sfdPage.canvas.hidden";

function check(condition, text) {
  if (!condition)
    throw new Error(text);
}

async function withPage(routes, body) {
  const server = await serve(site, routes);
  let browser = null;
  try {
    browser = await Firefox.start({ width: kWidth, height: kHeight });
    await body(browser, server.origin);
  } catch (e) {
    if (browser)
      console.error('the page said:\n' + browser.console.join('\n').slice(-3000));
    throw e;
  } finally {
    if (browser)
      await browser.close();
    await server.close();
  }
}

const cases = {
  // Sound allowed without a gesture: the show starts at once, magenta to
  // every edge of the viewport, the music's audio context running.
  async ShowStartsEdgeToEdge() {
    await withPage({}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing, 30, 'the show');
      check(await tab.evaluate('document.getElementById("start").hidden'), 'a start card showed');
      const size = await tab.evaluate('[sfdPage.canvas.width, sfdPage.canvas.height]');
      check(size[0] === kCanvasWidth && size[1] === kCanvasHeight, 'the canvas is ' + size);
      const shot = await tab.screenshot();
      check(shot.width === kWidth && shot.height === kHeight, 'the screenshot is ' + shot.width + 'x' + shot.height);
      for (let x = 0; x < shot.width; ++x) {
        for (const y of [0, shot.height - 1])
          check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
      }
      for (let y = 0; y < shot.height; ++y) {
        for (const x of [0, shot.width - 1])
          check(shot.pixels[y * shot.width + x] === kMagenta, 'not magenta at ' + x + ',' + y);
      }
      await tab.waitFor('sfdPage.playing.size > 0', 20, 'the music');
      const audio = await tab.evaluate(`new Promise((resolve) => {
        const a = sfdPage.audio, before = a.currentTime;
        setTimeout(() => resolve([a.state, before, a.currentTime]), 300);
      })`);
      check(audio[0] === 'running', 'the audio context is ' + audio[0]);
      check(audio[2] > audio[1], 'the audio time stands at ' + audio[1]);
    });
  },

  // "THIS IS THE" at the sequence start, in the place and at the size the
  // headless back end paints it.
  async FirstCaptionLikeTheDesktop() {
    const first = referenceFrame(referenceTool, kCanvasWidth, kCanvasHeight, 100);
    const firstInk = inkBounds(first);
    await withPage({}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing, 30, 'the show');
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
        return right - left;
      })()`;
      // The first caption stays 1.7 s of the song.
      let frame = null;
      const end = Date.now() + 30000;
      while (!frame && Date.now() < end) {
        if (Math.abs(await tab.evaluate(inkWidth) - (firstInk.right - firstInk.left)) <= 3)
          frame = await canvasFrame(tab);
      }
      check(frame, 'no "THIS IS THE" came');
      const ink = inkBounds(frame);
      for (const side of ['left', 'top', 'right', 'bottom'])
        check(Math.abs(ink[side] - firstInk[side]) <= 2,
          'the caption\'s ' + side + ' edge is at ' + ink[side] + ', the desktop\'s at ' + firstInk[side]);
      const differing = unmatchedPixels(frame, first) + unmatchedPixels(first, frame);
      check(differing <= 40, differing + ' pixels are unlike the desktop\'s frame and its');
    });
  },

  // Escape ends the show: the music stops, the canvas goes, the end card
  // shows.
  async EscapeEndsTheShow() {
    await withPage({}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 30, 'the show');
      await tab.key('Escape');
      await tab.waitFor("sfdPage.state === 'ended'", 10, 'the end of the show');
      check(await tab.evaluate('sfdPage.canvas.hidden && !document.getElementById("end").hidden'), 'no end card');
      check(await tab.evaluate('sfdPage.playing.size') === 0, 'the music plays on');
    });
  },

  // A missing track, and an address whose parameter holds a newline: each
  // its sentence in the box, which a click on OK closes (headless Firefox's
  // document never has the focus, and there Enter presses no button).
  async FailuresAreSaidInTheBox() {
    const failures = [
      { path: '/missing/index.html', sentence: (origin) => 'Cannot play ' + origin +
        '/missing/skullfizz.mp3: the file does not exist (the server answered HTTP 404 Not Found).' },
      { path: '/index.html?start-at=5%0A--gentle',
        sentence: () => "--start-at wants a number of seconds from 0 to the show's end, not '5\\n--gentle'" },
    ];
    await withPage({ missing: { 'skullfizz.mp3': 404 } }, async (tab, origin) => {
      for (const failure of failures) {
        await tab.navigate(origin + failure.path);
        await tab.waitFor('document.querySelector("dialog.box[open]")', 30, 'the error box');
        const box = await tab.evaluate(`(() => {
          const box = document.querySelector('dialog.box[open]');
          return [box.querySelector('.title').textContent, box.querySelector('.text').textContent,
            box.querySelector('button').textContent];
        })()`);
        check(box[0] === 'SFD' && box[2] === 'OK', 'the box is ' + box);
        check(box[1] === failure.sentence(origin), 'the box says ' + box[1]);
        const ok = await tab.evaluate(`(() => { const r = document.querySelector('dialog.box[open] button')
          .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
        await tab.click(ok[0], ok[1]);
        await tab.waitFor('!document.querySelector("dialog.box[open]")', 10, 'the box to close');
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
