// The page around the program: the start card (sound and full screen need
// a user's gesture), the canvas and its input, the error box's dialogs, and
// the end card. The program itself is sfd.js and sfd.wasm; each showing is
// an instance of its own, from the one compiled module.
'use strict';

(() => {
  const Kind = { KeyDown: 1, MouseDown: 2, MouseUp: 3, Activated: 4, Deactivated: 5, Exposed: 6, Resized: 7 };
  const Shift = { Shift: 1, Alt: 2, Ctrl: 4, Left: 8 };

  const canvas = document.getElementById('show');
  const startCard = document.getElementById('start');
  const endCard = document.getElementById('end');
  const ratio = () => window.devicePixelRatio || 1;

  // What the program asks of the page (platform/web/library_sfd.js and
  // platform/gfx/canvas/library_canvas.js), and what the tests and the
  // benchmark read.
  const page = {
    canvas: canvas,
    ctx: null,
    audio: null,
    events: [],
    wake: null,
    playing: new Set(),
    boxes: new Map(),
    nextBox: 1,
    running: false,
    shownBoxes: [],
    state: 'loading',
    // When the page began, asked for the program and the program started (performance.now()).
    marks: {},
    deviceWidth: () => Math.round(window.innerWidth * ratio()),
    deviceHeight: () => Math.round(window.innerHeight * ratio()),
    push(event) {
      if (!page.running)
        return;
      page.events.push(event);
      if (page.wake)
        page.wake();
    },
    showWindow(shown) {
      canvas.hidden = !shown;
      if (shown) {
        canvas.focus();
        page.push([Kind.Activated]);
      }
    },
    // The track beside the page, fetched as the page loads, so that it is on
    // its way while the program starts.
    fetchTrack(url) {
      const early = page.early;
      page.early = null;
      if (early && early.url === url)
        return early.response;
      return fetch(url, { cache: 'no-store' });
    },
    // The browser's decoding of the track as fetched, begun at once beside
    // the program's start: the program checks the bytes first, and takes
    // this decoding only for the very bytes it checked and passes to the
    // decoder (sfd_decode_track); anything else is decoded anew.
    speculation: null,
    openBox(caption, text) {
      console.error(caption + ': ' + text);
      page.shownBoxes.push(text);
      const id = page.nextBox++;
      const dialog = document.createElement('dialog');
      dialog.className = 'box';
      dialog.setAttribute('aria-label', caption);
      const title = document.createElement('div');
      title.className = 'title';
      title.textContent = caption;
      const body = document.createElement('div');
      body.className = 'body';
      const icon = document.createElement('div');
      icon.className = 'icon';
      icon.textContent = '\u00d7';
      const sentence = document.createElement('p');
      sentence.className = 'text';
      sentence.textContent = text;
      body.append(icon, sentence);
      const buttons = document.createElement('div');
      buttons.className = 'buttons';
      const ok = document.createElement('button');
      ok.textContent = 'OK';
      ok.addEventListener('click', () => dialog.close());
      buttons.append(ok);
      dialog.append(title, body, buttons);
      dialog.addEventListener('close', () => {
        const box = page.boxes.get(id);
        if (box)
          box.answered = true;
        if (page.wake)
          page.wake();
      });
      document.body.append(dialog);
      page.boxes.set(id, { dialog: dialog, answered: false });
      dialog.showModal();
      ok.focus();
      return id;
    },
    boxAnswered: (id) => !page.boxes.has(id) || page.boxes.get(id).answered,
    closeBox(id) {
      const box = page.boxes.get(id);
      if (!box)
        return;
      page.boxes.delete(id);
      if (box.dialog.open)
        box.dialog.close();
      box.dialog.remove();
      canvas.focus();
    },
    boxOpen: () => [...page.boxes.values()].some((box) => !box.answered),
  };
  window.sfdPage = page;

  const compiled = WebAssembly.compileStreaming(fetch('sfd.wasm'));
  compiled.catch((e) => console.error('SFD: the program cannot be loaded: ' + e));

  const shiftOf = (e) => (e.shiftKey ? Shift.Shift : 0) | (e.altKey ? Shift.Alt : 0) | (e.ctrlKey ? Shift.Ctrl : 0);
  const where = (e) => {
    const r = canvas.getBoundingClientRect();
    return [Math.round((e.clientX - r.left) * ratio()), Math.round((e.clientY - r.top) * ratio())];
  };

  window.addEventListener('keydown', (e) => {
    if (!page.running || page.boxOpen())
      return;
    // The browser's own use of these keys (scrolling, moving the focus)
    // would fight the show's.
    if ([9, 13, 27, 32].includes(e.keyCode))
      e.preventDefault();
    page.push([Kind.KeyDown, e.keyCode, shiftOf(e)]);
  });
  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || page.boxOpen())
      return;
    page.push([Kind.MouseDown, 0, shiftOf(e) | Shift.Left, ...where(e)]);
  });
  window.addEventListener('mouseup', (e) => {
    if (e.button !== 0 || page.boxOpen())
      return;
    page.push([Kind.MouseUp, 0, shiftOf(e), ...where(e)]);
  });
  window.addEventListener('resize', () => page.push([Kind.Resized]));
  window.addEventListener('focus', () => page.push([Kind.Activated]));
  window.addEventListener('blur', () => page.push([Kind.Deactivated]));
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden)
      page.push([Kind.Exposed]);
  });

  // The pointer hides over the show after two still seconds, and comes back
  // when it moves (for the EXIT DEMO button).
  let still = 0;
  canvas.addEventListener('mousemove', () => {
    canvas.style.cursor = '';
    clearTimeout(still);
    still = setTimeout(() => (canvas.style.cursor = 'none'), 2000);
  });

  async function enterFullScreen() {
    try {
      await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      // Escape then reaches the show, which it ends; held down, the browser
      // leaves full screen.
      if (navigator.keyboard && navigator.keyboard.lock)
        await navigator.keyboard.lock(['Escape']);
    } catch (e) {
      // The show runs in the window as it is.
    }
  }

  function showEnded() {
    page.running = false;
    page.state = 'ended';
    page.wake = null;
    page.events = [];
    for (const source of page.playing) {
      try {
        source.stop();
      } catch (e) {
      }
    }
    page.playing.clear();
    canvas.hidden = true;
    if (document.fullscreenElement)
      document.exitFullscreen().catch(() => {});
    endCard.hidden = false;
    document.getElementById('again').focus();
  }

  function start() {
    startCard.hidden = true;
    endCard.hidden = true;
    page.state = 'running';
    page.running = true;
    page.events = [];
    page.shownBoxes = [];
    globalThis.sfdTrace = [];
    page.marks.start = performance.now();
    createSfd({
      page: page,
      instantiateWasm(imports, receive) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => {
          page.marks.instantiated = performance.now();
          receive(instance);
        });
        return {};
      },
      onShowEnded: showEnded,
      print: (line) => console.log(line),
      printErr: (line) => console.error(line),
    });
  }

  // A gesture: sound may start, and full screen be asked for.
  async function fromGesture() {
    if (page.state !== 'card' && page.state !== 'ended')
      return;
    page.state = 'starting';
    enterFullScreen();
    try {
      await page.audio.resume();
    } catch (e) {
    }
    start();
  }
  for (const card of [startCard, endCard])
    card.addEventListener('click', fromGesture);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !page.running)
      fromGesture();
  });

  async function begin() {
    page.marks.begin = performance.now();
    page.audio = new AudioContext();
    const url = new URL('skullfizz.mp3', document.baseURI).href;
    const response = fetch(url, { cache: 'no-store' });
    page.early = { url: url, response: response };
    page.speculation = response.then((r) => {
      const size = Number(r.headers.get('Content-Length') || 0);
      if (!r.ok || size > 64 * 1024 * 1024)
        return null;
      return r.clone().arrayBuffer().then((bytes) => {
        const copy = new Uint8Array(bytes.slice(0));
        const decoded = page.audio.decodeAudioData(bytes);
        decoded.catch(() => {});
        return { bytes: copy, decoded: decoded };
      });
    }).catch(() => null);
    // Where the browser already allows sound (a kiosk, an autoplay policy
    // that needs no gesture) the show starts at once; elsewhere the context
    // waits for a gesture, and the card asks for one.
    await Promise.race([page.audio.resume().catch(() => {}), new Promise((r) => setTimeout(r, 150))]);
    if (page.audio.state === 'running') {
      start();
    } else {
      page.state = 'card';
      startCard.hidden = false;
    }
  }
  begin();
})();
