// The web edition in Debian's Chromium, headless, against the site served
// from 127.0.0.1: one case a run, named on the command line.
//
//   node web_test.js SITE_DIR REFERENCE_TOOL CASE
'use strict';

const { Browser, serve } = require('./browser.js');
const { kProbeSource, kCaptionCues, captionsAgainstSong } = require('./av_probe.js');
const frames = require('./frames.js');
const { inkBounds, canvasFrame } = frames;
const { kShowing, check, canvasSize, kInkWidth, checkEdgeToEdge, checkMusicPlays, checkShowEnds, checkInkLike,
  checkPixelsLike, kFailures, halfThenNothing, endless, checkBoxSays, runCase } = require('./page_checks.js');
const fs = require('fs');
const path = require('path');

const [site, referenceTool, caseName] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
const kWidth = 800;
const kHeight = 600;
const [kCanvasWidth, kCanvasHeight] = canvasSize(kWidth, kHeight, 1);

// The headless back end's frame `ms` after the sequence start.
const referenceFrame = (width, height, ms) => frames.referenceFrame(referenceTool, width, height, ms);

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
  // The site as a static server may keep it: what changes is named by its
  // content and index.html names it; each text and the program has a .gz
  // beside it that `gzip -9 -n` makes anew byte for byte; the icon and the
  // link preview's picture are PNGs the page names. The browser asks for
  // nothing else, gets the .gz of each, and the show starts.
  async SiteIsNamedByContentAndCompressed() {
    const crypto = require('crypto');
    const zlib = require('zlib');
    const { execFileSync } = require('child_process');
    const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
    const named = {};
    for (const [stem, ext] of [['sfd', 'js'], ['sfd', 'wasm'], ['page', 'js'], ['page', 'css'], ['icon', 'png'],
      ['title', 'png']]) {
      const re = new RegExp('"(' + stem + '\\.([0-9a-f]{16})\\.' + ext + ')"');
      const m = re.exec(html);
      check(m, 'index.html names no ' + stem + '.<hash>.' + ext);
      const bytes = fs.readFileSync(path.join(site, m[1]));
      check(crypto.createHash('sha256').update(bytes).digest('hex').startsWith(m[2]), m[1] + ' is not named by its content');
      named[stem + '.' + ext] = { name: m[1], bytes };
    }
    check(html.includes('data-size="' + named['sfd.wasm'].bytes.length + '"'), 'index.html gives the program\'s size wrongly');
    const expected = new Set(['index.html', 'skullfizz.mp3', ...Object.values(named).map((n) => n.name)]);
    for (const name of [...expected].filter((n) => /\.(html|js|css|wasm)$/.test(n)))
      expected.add(name + '.gz');
    const present = fs.readdirSync(site);
    check(present.length === expected.size && present.every((n) => expected.has(n)), 'the site holds ' + present.sort());
    for (const name of present.filter((n) => n.endsWith('.gz'))) {
      const gz = fs.readFileSync(path.join(site, name));
      const original = fs.readFileSync(path.join(site, name.slice(0, -3)));
      check(zlib.gunzipSync(gz).equals(original), name + ' is not its original compressed');
      check(execFileSync('gzip', ['-9', '-n', '-c', path.join(site, name.slice(0, -3))]).equals(gz),
        name + ' is not what gzip -9 -n makes');
    }
    const pngSize = (bytes) => [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
    check(pngSize(named['icon.png'].bytes).join('x') === '32x32', 'the icon is ' + pngSize(named['icon.png'].bytes));
    check(pngSize(named['title.png'].bytes).join('x') === '478x375', 'the title picture is ' +
      pngSize(named['title.png'].bytes));
    for (const tag of ['<link rel="icon" type="image/png" sizes="32x32" href="' + named['icon.png'].name + '">',
      '<meta property="og:image" content="' + named['title.png'].name + '">', '<meta name="description" content="'])
      check(html.includes(tag), 'index.html lacks ' + tag);

    const server = await serve(site);
    const browser = new Browser({});
    try {
      const tab = await browser.open();
      await tab.navigate(server.origin + '/index.html');
      await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 20, 'the show');
      const icon = await tab.evaluate(`fetch(document.querySelector('link[rel=icon]').href).then((r) =>
        r.blob()).then((b) => createImageBitmap(b)).then((i) => [i.width, i.height])`);
      check(icon.join('x') === '32x32', 'the page\'s icon is ' + icon);
      const asked = server.requests.filter((r) => r.name !== named['icon.png'].name);
      const wanted = ['index.html', named['sfd.js'].name, named['sfd.wasm'].name, named['page.js'].name,
        named['page.css'].name, 'skullfizz.mp3'];
      check(asked.length === wanted.length && wanted.every((n) => asked.some((r) => r.name === n)),
        'the page asked for ' + asked.map((r) => r.name));
      for (const r of asked)
        check(r.status === 200 && (r.encoding === 'gzip') === (r.name !== 'skullfizz.mp3'),
          r.name + ' came as ' + r.status + ' ' + (r.encoding || 'uncompressed'));
    } finally {
      await browser.close();
      await server.close();
    }
  },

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
        const wanted = canvasSize(kWidth, kHeight, scale);
        check(size[0] === wanted[0] && size[1] === wanted[1], 'the canvas is ' + size + ' at ' + scale);
        await checkEdgeToEdge(tab);
        await checkMusicPlays(tab, 10);
      });
    }
  },

  // "THIS IS THE" at the sequence start, "UBER SKULLFIZZ" 1.7 s later, each
  // as the headless back end paints it at the same size.
  async CaptionsOnCueLikeTheDesktop() {
    const first = referenceFrame(kCanvasWidth, kCanvasHeight, 100);
    const second = referenceFrame(kCanvasWidth, kCanvasHeight, 1800);
    const firstInk = inkBounds(first);
    const secondInk = inkBounds(second);
    check(firstInk.right - firstInk.left !== secondInk.right - secondInk.left, 'the references look alike');
    await withPage({}, {}, async (tab, origin) => {
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: kProbeSource });
      await tab.navigate(origin + '/index.html');
      await tab.waitFor(kShowing, 20, 'the show');
      const near = (w, ink) => Math.abs(w - (ink.right - ink.left)) <= 3;
      let seenFirst = null;
      let seenSecond = null;
      let frame = null;
      const end = Date.now() + 20000;
      while (!seenFirst && Date.now() < end) {
        const [at, w] = await tab.evaluate(kInkWidth);
        if (near(w, firstInk)) {
          seenFirst = at;
          frame = await canvasFrame(tab);
        }
      }
      check(seenFirst !== null, 'no "THIS IS THE" came');
      // The second caption stands from its cue's paint until the third's
      // tick, 2.2 s on: looked for in that stretch, which the page's trace
      // tells, however long a loaded machine takes for each look.
      const drawn = (timer) => `(() => {
        const t = sfdTrace, i = t.findIndex((r) => r[0] === 'tick' && r[1] === '${timer}');
        return i >= 0 && t.slice(i).some((r) => r[0] === 'paint');
      })()`;
      await tab.waitFor(drawn('Timer7'), 20, 'the second caption drawn');
      while (!seenSecond) {
        const [at, w] = await tab.evaluate(kInkWidth);
        if (near(w, secondInk))
          seenSecond = at;
        else if (await tab.evaluate(drawn('Timer8')))
          break;
      }
      check(seenSecond !== null, 'no "UBER SKULLFIZZ" came');
      // The gap in the song's time as heard: the show keeps to the sound,
      // which a busy machine may play slower than the wall's clock.
      const songs = await tab.evaluate(`(() => {
        const t = sfdTrace, at = (name) => t.findIndex((r) => r[0] === 'tick' && r[1] === name);
        return ['Timer6', 'Timer7'].map((n) => sfdProbe.songAt(t.slice(at(n)).find((r) => r[0] === 'paint')[2] / 1000));
      })()`);
      const gap = (songs[1] - songs[0]) * 1000;
      check(gap > 1500 && gap < 2000, '"UBER SKULLFIZZ" came ' + gap.toFixed(0) + ' ms of the song after "THIS IS THE"');
      checkInkLike(frame, firstInk);
      checkPixelsLike(frame, first);
      // The trace's own account: the second caption's tick was due 1.7 s of
      // the show's clock after the sequence start, and came then.
      const ticks = await tab.evaluate("sfdTrace.filter((r) => r[0] === 'tick' && /^Timer[67]$/.test(r[1]))");
      const start = ticks.find((r) => r[1] === 'Timer6');
      const second = ticks.find((r) => r[1] === 'Timer7');
      check(Math.abs(second[3] - start[4] - 1700000) <= 5000, 'Timer7 was due ' + (second[3] - start[4]) + ' us in');
      check(second[4] - second[3] < 50000, 'Timer7 came ' + (second[4] - second[3]) + ' us late');
    });
  },

  // The first frame after ?start-at=9.5, in the middle of a burst of lines,
  // as the headless back end paints the show at that moment: the pen's
  // widths, round ends and places, drawn without smoothing, the same pixels
  // but for the caption's glyph edges.
  async LinesLikeTheDesktop() {
    const reference = referenceFrame(kCanvasWidth, kCanvasHeight, 9500);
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
      checkPixelsLike(await canvasFrame(tab, 'sfdFirstFrame'), reference);
    });
  },

  // Escape, or a click on EXIT DEMO, ends the show: the music stops, the
  // canvas goes, the end card offers to watch again, and that starts anew.
  async EscapeOrExitDemoEndsTheShow() {
    const ways = [
      { query: '', end: (tab) => tab.key('Escape', 'Escape', 27) },
      { query: '?start-at=93.275', end: (tab) => tab.click(100, 60) },
      // As on the desktop: Tab gives EXIT DEMO the focus, Enter presses it.
      { query: '?start-at=93.275', end: async (tab) => {
        await tab.key('Tab', 'Tab', 9);
        await new Promise((r) => setTimeout(r, 200));
        check(await tab.evaluate("sfdPage.state") === 'running', 'Tab alone ended the show');
        await tab.key('Enter', 'Enter', 13);
      } },
      // A browser that takes Escape to leave full screen (Firefox) has the
      // page see only that: it ends the show too.
      { query: '', fullScreen: true, end: (tab) => tab.evaluate('document.exitFullscreen()') },
    ];
    for (const way of ways) {
      await withPage({}, {}, async (tab, origin) => {
        await tab.navigate(origin + '/index.html' + way.query);
        await tab.waitFor(kShowing + ' && sfdPage.playing.size > 0', 20, 'the show');
        if (way.fullScreen) {
          await tab.evaluate('document.documentElement.requestFullscreen()', true);
          await tab.waitFor('!!document.fullscreenElement', 10, 'full screen');
        }
        await new Promise((r) => setTimeout(r, 300));
        await way.end(tab);
        await checkShowEnds(tab);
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
    await withPage({}, { missing: { 'skullfizz.mp3': 404 } }, async (tab, origin) => {
      for (const failure of Object.values(kFailures)) {
        await tab.navigate(origin + failure.path);
        await checkBoxSays(tab, failure.sentence(origin), 20);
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
  // The first five captions, each within 20 ms of its cue in the song's
  // time as heard (the audio context's output timestamp), and after a
  // frozen page (the page lifecycle's freeze, 6 s) the next ones as well.
  // A paint is seen at the browser's next frame, which a busy machine may
  // give late: the bound has one 60 Hz frame on top.
  async CaptionsInStepWithTheMusic() {
    const bound = 20 + 1000 / 60;
    const inStep = (rows, what) => {
      for (const [timer, cue, song, off] of rows)
        check(Math.abs(off) <= bound, what + ': ' + timer + "'s caption was seen at " + song.toFixed(1) +
          ' ms of the song, its cue at ' + cue);
    };
    await withPage({}, {}, async (tab, origin) => {
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: kProbeSource });
      await tab.navigate(origin + '/index.html');
      const first = kCaptionCues.slice(0, 5);
      const rows = await tab.waitFor(`(() => { const r = ${captionsAgainstSong(first)}; return r.length === 5 && r; })()`,
        40, 'the first five captions');
      inStep(rows, 'from the start');

      // Frozen after the second caption's cue, for 6 s: the song stops and
      // so does the show's clock.
      await tab.navigate(origin + '/index.html');
      await tab.waitFor("sfdTrace.some((r) => r[0] === 'tick' && r[1] === 'Timer7')", 40, 'the second caption');
      await tab.send('Page.setWebLifecycleState', { state: 'frozen' });
      await new Promise((r) => setTimeout(r, 6000));
      await tab.send('Page.setWebLifecycleState', { state: 'active' });
      // Headless Chromium leaves the thawed page hidden: shown again, it
      // draws its frames.
      await tab.send('Emulation.setFocusEmulationEnabled', { enabled: true });
      const after = kCaptionCues.slice(2, 6);
      const later = await tab.waitFor(`(() => { const r = ${captionsAgainstSong(after)}; return r.length === 4 && r; })()`,
        60, 'the captions after the freeze');
      inStep(later, 'after the freeze');
    });
  },

  // A track that stops coming: half sent then nothing, no answer at all,
  // headers without a body, a Content-Length larger than what came; each
  // its sentence once 15 s passed without a byte. A track without end is
  // refused at the size limit while it is read, and one cut off says so.
  async StalledTracksGetTheirSentence() {
    const hold = (response, head, body) => {
      response.writeHead(200, head);
      if (body)
        response.write(body);
    };
    const mp3 = fs.readFileSync(path.join(site, 'skullfizz.mp3'));
    const half = mp3.subarray(0, mp3.length >> 1);
    const stalled = 'the file cannot be read (the transfer stalled: nothing came for 15 s).';
    const tracks = [
      { name: 'half', route: halfThenNothing(mp3), sentence: stalled },
      { name: 'silent', route: () => {}, sentence: 'the file cannot be read (the server did not answer for 15 s).' },
      { name: 'headers', route: (q, r) => { r.writeHead(200, { 'Content-Type': 'audio/mpeg' }); r.flushHeaders(); },
        sentence: stalled },
      { name: 'longer', route: (q, r) => hold(r, { 'Content-Length': mp3.length * 2 }, mp3), sentence: stalled },
      { name: 'endless', route: endless(), sentence: 'the file is larger than 64 MiB.' },
      { name: 'cut', route: (q, r) => {
        hold(r, { 'Content-Length': mp3.length }, half);
        setTimeout(() => r.socket.destroy(), 200);
      }, sentence: 'the file cannot be read (the transfer broke off: ' },
    ];
    const routes = {};
    for (const track of tracks)
      routes[track.name] = { 'skullfizz.mp3': track.route };
    const server = await serve(site, routes);
    const browser = new Browser({});
    try {
      // All at once, each in a tab of its own: every one waits its 15 s.
      await Promise.all(tracks.map(async (track) => {
        const tab = await browser.open();
        await tab.navigate(server.origin + '/' + track.name + '/index.html');
        const text = await tab.waitFor(
          'document.querySelector("dialog.box[open] .text")?.textContent', 45, 'the box for ' + track.name);
        const expected = 'Cannot play ' + server.origin + '/' + track.name + '/skullfizz.mp3: ' + track.sentence;
        check(text === expected || (track.sentence.endsWith(': ') && text.startsWith(expected)),
          track.name + ': the box says ' + text);
        // While it waited, the card said what was loading.
        check(await tab.evaluate('document.getElementById("start").innerText.includes("SFD")'), 'no card');
      }));
    } finally {
      await browser.close();
      await server.close();
    }
  },

  // A browser whose sound never starts (Firefox without a sound device:
  // the context stays suspended and resume() never settles): the card's
  // button still starts the show, and the box gives the desktop's "no
  // sound output" sentence.
  async NoSoundOutputIsSaid() {
    await withPage({ autoplay: false }, {}, async (tab, origin) => {
      await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: `
        AudioContext.prototype.resume = function() { return new Promise(() => {}); };
        Object.defineProperty(BaseAudioContext.prototype, 'state', { get: () => 'suspended' });` });
      await tab.navigate(origin + '/index.html');
      await tab.waitFor("sfdPage.state === 'card'", 20, 'the start card');
      await tab.key('Enter', 'Enter', 13);
      const text = await tab.waitFor('document.querySelector("dialog.box[open] .text")?.textContent', 20, 'the box');
      check(text === 'Cannot play ' + origin + "/skullfizz.mp3: no sound output is available (the browser's Web Audio " +
        'is not running).', 'the box says ' + text);
    });
  },

  // After the box of a refused track the show goes on without its music,
  // and the page says how to leave it; that way leads to the end card.
  async AfterTheBoxAWayOut() {
    await withPage({}, { missing: { 'skullfizz.mp3': 404 }, page: { 'skullfizz.mp3': Buffer.from('<html></html>') } },
      async (tab, origin) => {
        for (const scenario of ['missing', 'page']) {
          await tab.navigate(origin + '/' + scenario + '/index.html');
          await tab.waitFor('document.querySelector("dialog.box[open]")', 20, 'the box');
          await tab.key('Enter', 'Enter', 13);
          await tab.waitFor(kShowing + ' && !document.getElementById("leave").hidden', 10, 'the way out');
          const bar = await tab.evaluate(`(() => {
            const r = document.getElementById('leave-button').getBoundingClientRect();
            return [document.getElementById('leave').innerText, r.left + r.width / 2, r.top + r.height / 2];
          })()`);
          check(bar[0].includes('Leave the show') && bar[0].includes('Escape'), 'the bar says ' + bar[0]);
          await tab.click(bar[1], bar[2]);
          await tab.waitFor("sfdPage.state === 'ended' && !document.getElementById('end').hidden", 10, 'the end card');
        }
      });
  },

  // The start card offers the show and the show without flashing, two
  // buttons the keyboard and a finger reach; Enter starts the one chosen
  // before, the show, or with reduced motion asked for, the gentle one.
  // Where no card is needed, reduced motion plays the gentle show.
  async StartCardOffersTheGentleShow() {
    const ways = [
      { motion: '', keys: [], gentle: false },
      { motion: 'reduce', keys: [], gentle: true },
      { motion: '', keys: ['Tab'], gentle: true },
      { motion: '', touch: '#play-gentle', gentle: true },
      { motion: 'reduce', touch: '#play', gentle: false },
      { motion: 'reduce', autoplay: true, gentle: true },
    ];
    for (const way of ways) {
      await withPage({ autoplay: !!way.autoplay }, {}, async (tab, origin) => {
        await tab.send('Emulation.setEmulatedMedia',
          { features: [{ name: 'prefers-reduced-motion', value: way.motion }] });
        await tab.navigate(origin + '/index.html');
        const what = JSON.stringify(way);
        if (!way.autoplay) {
          await tab.waitFor("sfdPage.state === 'card'", 20, 'the start card');
          const buttons = await tab.evaluate(`[...document.querySelectorAll('#start button')].map((b) =>
            [b.id, b.innerText, b.getBoundingClientRect().height, document.activeElement === b])`);
          check(buttons.length === 2 && buttons[1][1] === 'Play without flashing', what + ': ' + buttons);
          check(buttons[way.motion ? 1 : 0][3], what + ': the wrong button has the focus: ' + buttons);
          check(buttons.every((b) => b[2] >= 44), what + ': a button is too small for a finger');
          if (way.touch) {
            const at = await tab.evaluate(`(() => { const r = document.querySelector('${way.touch}')
              .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
            await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true });
            for (const type of ['touchStart', 'touchEnd'])
              await tab.send('Input.dispatchTouchEvent',
                { type, touchPoints: type === 'touchEnd' ? [] : [{ x: at[0], y: at[1] }] });
          } else {
            for (const key of way.keys)
              await tab.key(key, key, 9);
            await tab.key('Enter', 'Enter', 13);
          }
        }
        await tab.waitFor(kShowing, 20, 'the show');
        const gentle = await tab.evaluate("sfdPage.extraArguments.includes('--gentle')");
        check(gentle === way.gentle, what + ': the show is ' + (gentle ? 'gentle' : 'not gentle'));
      });
    }
  },

  // A phone in portrait, 390 x 844 at 3 device pixels a pixel: every
  // caption's glyphs stay inside the canvas and its lines are those of a
  // wide screen (nothing wraps), at the moments of the longest ones.
  async NoCaptionCutOnAPhone() {
    const moments = [4.0, 15.3, 33.2, 72.5];
    const glyphs = `(() => {
      const g = globalThis.sfdGlyphs || [];
      const c = sfdPage.canvas;
      const ctx = sfdPage.ctx;
      let left = Infinity, right = -Infinity;
      const lines = new Set();
      for (const [ch, x, y, w] of g) {
        left = Math.min(left, x);
        right = Math.max(right, x + w);
        lines.add(Math.round(y));
      }
      return { count: g.length, left, right, lines: lines.size, width: c.width };
    })()`;
    const record = `
      const fill = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function(text, x, y) {
        if (this.canvas.id === 'show' && globalThis.sfdGlyphsOn) {
          const m = this.getTransform();
          const w = this.measureText(text).width * m.a;
          globalThis.sfdGlyphs.push([text, m.a * x + m.e, m.d * y + m.f, w]);
        }
        return fill.apply(this, arguments);
      };
      let trace = [];
      Object.defineProperty(globalThis, 'sfdTrace', { get: () => trace, set: (v) => {
        trace = v;
        const push = v.push.bind(v);
        v.push = (r) => {
          if (r[0] === '!rehearsal_end') {
            globalThis.sfdGlyphs = [];
            globalThis.sfdGlyphsOn = true;
          }
          if (r[0] === 'paint' && globalThis.sfdGlyphsOn && globalThis.sfdGlyphs.length)
            globalThis.sfdGlyphsOn = false;
          return push(r);
        };
      } });`;
    const screens = [
      { width: 1920, height: 1080, scale: 1, mobile: false },
      { width: 390, height: 844, scale: 3, mobile: true },
      { width: 360, height: 640, scale: 2, mobile: true },
    ];
    const wide = {};
    for (const screen of screens) {
      const server = await serve(site);
      const browser = new Browser({ width: screen.width, height: screen.height, scale: screen.scale });
      try {
        const tab = await browser.open();
        await tab.send('Emulation.setDeviceMetricsOverride', { width: screen.width, height: screen.height,
          deviceScaleFactor: screen.scale, mobile: screen.mobile });
        await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: record });
        for (const moment of moments) {
          await tab.navigate(server.origin + '/index.html?start-at=' + moment);
          await tab.waitFor('globalThis.sfdGlyphsOn === false', 30, 'the captions at ' + moment);
          const seen = await tab.evaluate(glyphs);
          const where = screen.width + 'x' + screen.height + ' at ' + moment + ' s';
          check(seen.count > 0, where + ': no caption drawn');
          check(seen.left >= 0 && seen.right <= seen.width, where + ': a caption reaches from ' + seen.left.toFixed(0) +
            ' to ' + seen.right.toFixed(0) + ' of ' + seen.width);
          if (screen.width === 1920)
            wide[moment] = seen.lines;
          else
            check(seen.lines === wide[moment], where + ': ' + seen.lines + ' lines, ' + wide[moment] + ' on a wide screen');
        }
      } finally {
        await browser.close();
        await server.close();
      }
    }
  },
};

runCase(cases, caseName);
