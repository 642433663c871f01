// The web edition's main cases in Debian's Firefox ESR, headless, driven
// over WebDriver BiDi (firefox.js), against the site served from 127.0.0.1:
// one case a run, named on the command line.
//
//   node firefox_test.js SITE_DIR REFERENCE_TOOL CASE
'use strict';

const { serve } = require('./browser.js');
const fs = require('fs');
const { Firefox } = require('./firefox.js');
const { referenceFrame, inkBounds, canvasFrame } = require('./frames.js');
const { kShowing, check, canvasSize, kInkWidth, checkEdgeToEdge, checkMusicPlays, checkShowEnds, checkInkLike,
  checkPixelsLike, kFailures, halfThenNothing, endless, checkBoxSays, runCase } = require('./page_checks.js');
const path = require('path');

const [site, referenceTool, caseName] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
const kWidth = 800;
const kHeight = 600;
const [kCanvasWidth, kCanvasHeight] = canvasSize(kWidth, kHeight, 1);

// Firefox reads its output latency from the sound server with its audio
// graph locked, and on PulseAudio that deadlocks the page now and then:
// the page must never ask. Asking is noted, and answered harmlessly.
const kLatencyGuard = `() => {
  const proto = AudioContext.prototype;
  Object.defineProperty(proto, 'outputLatency', { configurable: true, get() {
    window.sfdAskedLatency = true;
    return 0;
  } });
  proto.getOutputTimestamp = function () {
    window.sfdAskedLatency = true;
    return { contextTime: this.currentTime, performanceTime: performance.now() };
  };
}`;

async function withPage(routes, body, options = {}) {
  const server = await serve(site, routes);
  let browser = null;
  try {
    browser = await Firefox.start({ width: kWidth, height: kHeight, ...options });
    await browser.send('script.addPreloadScript', { functionDeclaration: kLatencyGuard });
    await body(browser, server.origin);
    check(!(await browser.evaluate('window.sfdAskedLatency || false')),
      'the page asked Firefox for its output latency, which can deadlock it');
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

// A click in the middle of the element `selector` finds.
async function clickOn(tab, selector) {
  const at = await tab.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
    .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
  await tab.click(at[0], at[1]);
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
      const shot = await checkEdgeToEdge(tab);
      check(shot.width === kWidth && shot.height === kHeight, 'the screenshot is ' + shot.width + 'x' + shot.height);
      await checkMusicPlays(tab, 20);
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
      // The first caption stays 1.7 s of the song.
      let frame = null;
      const end = Date.now() + 30000;
      while (!frame && Date.now() < end) {
        if (Math.abs((await tab.evaluate(kInkWidth))[1] - (firstInk.right - firstInk.left)) <= 3)
          frame = await canvasFrame(tab);
      }
      check(frame, 'no "THIS IS THE" came');
      checkInkLike(frame, firstInk);
      checkPixelsLike(frame, first);
    });
  },

  // Escape ends the show: the music stops, the canvas goes, the end card
  // shows.
  async EscapeEndsTheShow() {
    await withPage({}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 30, 'the show');
      await tab.key('Escape');
      await checkShowEnds(tab);
    });
  },

  // A missing track, and an address whose parameter holds a newline: each
  // its sentence in the box, which a click on OK closes (headless Firefox's
  // document never has the focus, and there Enter presses no button).
  async FailuresAreSaidInTheBox() {
    await withPage({ missing: { 'skullfizz.mp3': 404 } }, async (tab, origin) => {
      for (const failure of [kFailures.missing, kFailures.newline]) {
        await tab.navigate(origin + failure.path);
        await checkBoxSays(tab, failure.sentence(origin), 30);
        await clickOn(tab, 'dialog.box[open] button');
        await tab.waitFor('!document.querySelector("dialog.box[open]")', 10, 'the box to close');
      }
    });
  },

  // Firefox without a sound device, whether sound must wait for a gesture
  // or not: its audio context never runs, so the card asks for the click
  // either way, the click starts the show, the box gives the desktop's
  // sentence, and once answered the show goes on without its music.
  async NoSoundDeviceIsSaid() {
    for (const autoplay of [1, 0]) {
      await withPage({}, async (tab, origin) => {
        await tab.navigate(origin + '/index.html');
        await tab.waitFor("sfdPage.state === 'card'", 20, 'the start card');
        await clickOn(tab, '#play');
        await checkBoxSays(tab, 'Cannot play ' + origin + "/skullfizz.mp3: no sound output is available (the " +
          "browser's Web Audio is not running).", 20);
        await clickOn(tab, 'dialog.box[open] button');
        await tab.waitFor(kShowing, 10, 'the show, once the box is answered');
      }, { sound: false, prefs: { 'media.autoplay.default': autoplay } });
    }
  },

  // A track that stops coming gives its sentence 15 s after the last
  // bytes; one without an end is refused at the program's limit while it
  // is read, not after.
  async StalledAndEndlessTracksAreSaid() {
    const mp3 = fs.readFileSync(path.join(site, 'skullfizz.mp3'));
    const sent = { bytes: 0 };
    await withPage({ half: { 'skullfizz.mp3': halfThenNothing(mp3) }, endless: { 'skullfizz.mp3': endless(sent) } },
      async (tab, origin) => {
        await tab.navigate(origin + '/half/index.html');
        await checkBoxSays(tab, 'Cannot play ' + origin + '/half/skullfizz.mp3: the file cannot be read (the transfer ' +
          'stalled: nothing came for 15 s).', 45);
        check(await tab.evaluate('document.getElementById("start").innerText.includes("SFD")'), 'no card while it waited');
        await tab.navigate(origin + '/endless/index.html');
        await checkBoxSays(tab, 'Cannot play ' + origin + '/endless/skullfizz.mp3: the file is larger than 64 MiB.', 45);
        // What the server got out before the page stopped reading, with the
        // sockets' buffers: far from the 5 GB a whole read once took.
        check(sent.bytes < 256 << 20, 'the page read ' + (sent.bytes >> 20) + ' MiB of the endless track');
      });
  },

  // Reduced motion asked for, where sound may start at once: the gentle show.
  async ReducedMotionPlaysTheGentleShow() {
    await withPage({}, async (tab, origin) => {
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing, 30, 'the show');
      check(await tab.evaluate("sfdPage.extraArguments.includes('--gentle')"), 'the show is not the gentle one');
    }, { prefs: { 'ui.prefersReducedMotion': 1 } });
  },
};

runCase(cases, caseName);
