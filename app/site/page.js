// The page around the program: the start card (sound and full screen need
// a user's gesture; it also says how the loading goes), the canvas and its
// input, the error box's dialogs, and the end card. The program itself is
// sfd.js and sfd.wasm; each showing is an instance of its own, from the one
// compiled module.
'use strict';

(() => {
  // What the page must agree on with the program: the kinds of event, their
  // shift bits and the keys the show reacts to, the track's name and the
  // program's limit on its size (kept while reading), how long a still
  // pointer stays. The build writes it here from the program's own headers
  // (page_boundary.cpp beside this file).
  const Boundary = SFD_PAGE_BOUNDARY;
  const Kind = Boundary.events;
  const Shift = Boundary.shifts;
  const Key = Boundary.keys;
  // A track that brings nothing new for this long is given up.
  const kStallMs = 15000;
  // The show's captions are sized for a screen at least this wide at 96
  // pixels per inch; a narrower viewport gets the show laid out this wide
  // and shown scaled down.
  const kLayoutWidth = 1024;
  // How long a gesture waits for the sound to start before the show goes
  // on without it (a browser without a sound device may never answer).
  const kResumeMs = 2000;
  // A browser that refuses sound without a gesture says so to a silent
  // clip within milliseconds; one that allows it takes as long as its
  // audio service takes to start. Past this the sound is taken as
  // allowed, and its context asked.
  const kRefusalMs = 30;
  // The track is decoded before the sound's own context is made, at the
  // track's own rate; a context of another rate resamples it as it plays.
  const kDecodeRate = 44100;

  const canvas = document.getElementById('show');
  const startCard = document.getElementById('start');
  const endCard = document.getElementById('end');
  const choice = document.getElementById('choice');
  const progress = document.getElementById('progress');
  const leaveBar = document.getElementById('leave');
  const playButton = document.getElementById('play');
  const gentleButton = document.getElementById('play-gentle');
  const ratio = () => window.devicePixelRatio || 1;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const reducedMotion = () => !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches);

  // The viewport in device pixels, and the canvas's pixels: as many, but at
  // least kLayoutWidth across, with the viewport's shape.
  const viewport = () => [Math.max(1, Math.round(window.innerWidth * ratio())),
    Math.max(1, Math.round(window.innerHeight * ratio()))];
  const canvasSize = () => {
    const [w, h] = viewport();
    const width = Math.max(w, kLayoutWidth);
    return [width, Math.max(1, Math.round(h * width / w))];
  };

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
    // The command line's words the page adds to its address's (the gentle
    // show chosen on the card).
    extraArguments: [],
    // When the page began, asked for the program and the program started (performance.now()).
    marks: {},
    deviceWidth: () => canvasSize()[0],
    deviceHeight: () => canvasSize()[1],
    // Device pixels per 96-dpi pixel of the show's layout.
    layoutRatio: () => Math.min(ratio(), canvasSize()[0] / kLayoutWidth),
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
        startCard.hidden = true;
        canvas.focus();
        page.push([Kind.Activated]);
        if (page.afterBox)
          leaveBar.hidden = false;
      }
    },
    fetchTrack(url) {
      loadEarly();
      const early = page.track;
      page.track = null;
      if (early && early.url === url)
        return early.result;
      return readTrack(url).result;
    },
    // The track as read at the page's start (readTrack).
    track: null,
    // The browser's decoding of the track as read, begun at once beside the
    // program's start: the program checks the bytes first, and takes this
    // decoding only for the very bytes it checked and passes to the decoder
    // (sfd_decode_track); anything else is decoded anew.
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
      // The show goes on without what the box was about: the page says how
      // to leave it, which a plain magenta window would not.
      if (page.running) {
        page.afterBox = true;
        if (!canvas.hidden)
          leaveBar.hidden = false;
      }
      canvas.focus();
    },
    boxOpen: () => [...page.boxes.values()].some((box) => !box.answered),
  };
  window.sfdPage = page;

  // What has come of the program and the track, for the card.
  const loading = { program: [0, 0], track: [0, 0] };
  function showProgress() {
    const got = loading.program[0] + loading.track[0];
    const whole = loading.program[1] + loading.track[1];
    const mb = (n) => (n / 1e6).toFixed(1);
    if (page.state === 'card' && page.loaded)
      progress.textContent = '';
    else if (page.loaded)
      progress.textContent = 'Starting\u2026';
    else if (whole > 0 && loading.program[1] > 0 && loading.track[1] > 0)
      progress.textContent = 'Loading\u2026 ' + Math.min(100, Math.floor(100 * got / whole)) + ' % (' + mb(got) +
        ' of ' + mb(whole) + ' MB)';
    else
      progress.textContent = 'Loading\u2026 ' + mb(got) + ' MB';
  }

  // Reads a response's body in parts, counting them into `into`; stops past
  // `limit` bytes (then `tooLarge`) and gives up after kStallMs without a
  // part (then `stalled`).
  async function readBody(response, limit, into, watch) {
    const reader = response.body.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      watch();
      const part = await reader.read();
      if (part.done)
        break;
      chunks.push(part.value);
      total += part.value.length;
      into[0] = total;
      showProgress();
      if (total > limit) {
        reader.cancel().catch(() => {});
        return { tooLarge: true };
      }
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return { bytes: bytes };
  }

  // The track, read once up to the limit: { status, answer, bytes } with
  // the server's answer, or status 0 and why there is none.
  function readTrack(url) {
    const result = (async () => {
      const controller = new AbortController();
      let timer = 0;
      let stalled = false;
      let answered = false;
      const watch = () => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          stalled = true;
          controller.abort();
        }, kStallMs);
      };
      watch();
      try {
        const response = await fetch(url, { signal: controller.signal });
        answered = true;
        const answer = 'HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '');
        if (!response.ok) {
          controller.abort();
          return { status: response.status, answer: answer };
        }
        const length = Number(response.headers.get('Content-Length') || 0);
        if (length > Boundary.trackLimit) {
          controller.abort();
          return { status: response.status, answer: answer, tooLarge: true };
        }
        loading.track[1] = length;
        const body = await readBody(response, Boundary.trackLimit, loading.track, watch);
        return Object.assign({ status: response.status, answer: answer }, body);
      } catch (e) {
        const seconds = kStallMs / 1000;
        let why;
        if (stalled && !answered)
          why = 'the server did not answer for ' + seconds + ' s';
        else if (stalled)
          why = 'the transfer stalled: nothing came for ' + seconds + ' s';
        else if (answered)
          why = 'the transfer broke off: ' + e.message;
        else
          why = 'the request failed: ' + e.message;
        return { status: 0, answer: why };
      } finally {
        clearTimeout(timer);
      }
    })();
    return { url: url, result: result };
  }

  // The program, named by its content in the site (index.html's
  // sfd-program, which also gives its size: a compressed answer's
  // Content-Length is not).
  const program = document.querySelector('meta[name="sfd-program"]');
  const programUrl = program ? program.getAttribute('content') : 'sfd.wasm';

  // The program, compiled as it arrives, from the first time it is asked
  // for; its size counted for the card.
  let compiled = null;
  function compileProgram() {
    if (compiled)
      return compiled;
    compiled = (async () => {
      const response = await fetch(programUrl);
      loading.program[1] = Number(program && program.dataset.size) ||
        (response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length') || 0));
      if (!response.ok || !response.body || !window.TransformStream)
        return WebAssembly.compileStreaming(response);
      const counted = response.body.pipeThrough(new TransformStream({
        transform(chunk, out) {
          loading.program[0] += chunk.length;
          showProgress();
          out.enqueue(chunk);
        },
      }));
      return WebAssembly.compileStreaming(new Response(counted, { headers: { 'Content-Type': 'application/wasm' } }));
    })();
    compiled.catch((e) => {
      progress.textContent = 'The program cannot be loaded (' + e.message + '). Reload the page to try again.';
      console.error('SFD: the program cannot be loaded: ' + e);
    });
    return compiled;
  }

  const shiftOf = (e) => (e.shiftKey ? Shift.Shift : 0) | (e.altKey ? Shift.Alt : 0) | (e.ctrlKey ? Shift.Ctrl : 0);
  // A point of the viewport in the canvas's pixels, which may be more than
  // the device's (a narrow viewport shows the canvas scaled down).
  const where = (e) => {
    const r = canvas.getBoundingClientRect();
    const scale = r.width > 0 ? canvas.width / r.width : ratio();
    return [Math.round((e.clientX - r.left) * scale), Math.round((e.clientY - r.top) * scale)];
  };

  window.addEventListener('keydown', (e) => {
    if (!page.running || page.boxOpen() || canvas.hidden)
      return;
    // The leave bar's button takes its own keys.
    if (document.activeElement === document.getElementById('leave-button') && e.keyCode !== Key.Escape)
      return;
    // The browser's own use of these keys (scrolling, moving the focus)
    // would fight the show's.
    if (Object.values(Key).includes(e.keyCode))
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
    if (document.hidden)
      return;
    page.push([Kind.Exposed]);
    // A browser may have suspended the sound while the tab was away; the
    // show's clock stands still with it until it runs again.
    if (page.running && page.audio && page.audio.state === 'suspended')
      page.audio.resume().catch(() => {});
  });
  document.getElementById('leave-button').addEventListener('click', () => page.push([Kind.Close]));

  // The pointer hides over the show once it has stood still, and comes back
  // when it moves (for the EXIT DEMO button).
  let still = 0;
  canvas.addEventListener('mousemove', () => {
    canvas.style.cursor = '';
    clearTimeout(still);
    still = setTimeout(() => (canvas.style.cursor = 'none'), Boundary.pointerStillMs);
  });

  // Escape that leaves full screen is the show's Escape too: Firefox, and a
  // browser without the Keyboard Lock API, take that press for themselves.
  let fullScreen = false;
  document.addEventListener('fullscreenchange', () => {
    const now = !!document.fullscreenElement;
    const left = fullScreen && !now;
    fullScreen = now;
    if (left && page.running && !page.boxOpen())
      page.push([Kind.KeyDown, Key.Escape, 0]);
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
    leaveBar.hidden = true;
    startCard.hidden = true;
    fullScreen = false;
    if (document.fullscreenElement)
      document.exitFullscreen().catch(() => {});
    endCard.hidden = false;
    document.getElementById('again').focus();
  }

  function start(gentle) {
    endCard.hidden = true;
    leaveBar.hidden = true;
    startCard.hidden = false;
    choice.hidden = true;
    page.state = 'running';
    page.running = true;
    page.afterBox = false;
    page.events = [];
    page.shownBoxes = [];
    page.extraArguments = gentle ? ['--gentle'] : [];
    globalThis.sfdTrace = [];
    page.marks.start = performance.now();
    showProgress();
    createSfd({
      page: page,
      locateFile: (name) => (name.endsWith('.wasm') ? programUrl : name),
      instantiateWasm(imports, receive) {
        compileProgram().then((module) => WebAssembly.instantiate(module, imports)).then((instance) => {
          page.marks.instantiated = performance.now();
          receive(instance);
        }, (e) => {
          page.running = false;
          page.state = 'ended';
          progress.textContent = 'The program cannot be started (' + e.message + '). Reload the page to try again.';
        });
        return {};
      },
      onShowEnded: showEnded,
      print: (line) => console.log(line),
      printErr: (line) => console.error(line),
    });
  }

  // A gesture: sound may start, and full screen be asked for. A sound that
  // does not start in time is the program's to tell (no sound output).
  async function fromGesture(gentle) {
    if (page.state !== 'card' && page.state !== 'ended')
      return;
    page.state = 'starting';
    enterFullScreen();
    if (!page.audio)
      page.audio = new AudioContext();
    await Promise.race([page.audio.resume().catch(() => {}), sleep(kResumeMs)]);
    start(gentle);
  }
  const preselected = () => (reducedMotion() ? gentleButton : playButton);
  playButton.addEventListener('click', (e) => {
    e.stopPropagation();
    fromGesture(false);
  });
  gentleButton.addEventListener('click', (e) => {
    e.stopPropagation();
    fromGesture(true);
  });
  startCard.addEventListener('click', () => {
    if (page.state === 'card')
      fromGesture(preselected() === gentleButton);
  });
  endCard.addEventListener('click', (e) => {
    if (e.target === document.getElementById('again') || page.state === 'ended')
      fromGesture(reducedMotion() || page.extraArguments.includes('--gentle'));
  });
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || page.running || page.boxOpen())
      return;
    // A focused button takes Enter itself.
    if (page.state === 'card' && document.activeElement !== playButton && document.activeElement !== gentleButton) {
      e.preventDefault();
      fromGesture(preselected() === gentleButton);
    } else if (page.state === 'ended' && document.activeElement !== document.getElementById('again')) {
      e.preventDefault();
      fromGesture(page.extraArguments.includes('--gentle'));
    }
  });

  // A tenth of a second of silence, as a WAV file's address.
  function silentClip() {
    const samples = 800;
    const bytes = new Uint8Array(44 + samples).fill(128);
    const view = new DataView(bytes.buffer);
    const text = (at, t) => [...t].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
    text(0, 'RIFF');
    view.setUint32(4, 36 + samples, true);
    text(8, 'WAVEfmt ');
    [[16, 16, 4], [20, 1, 2], [22, 1, 2], [24, 8000, 4], [28, 8000, 4], [32, 1, 2], [34, 8, 2]].forEach(
      (f) => (f[2] === 4 ? view.setUint32(f[0], f[1], true) : view.setUint16(f[0], f[1], true)));
    text(36, 'data');
    view.setUint32(40, samples, true);
    return URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  }

  // False when sound may not start without a gesture. A browser's first
  // audio context blocks the page for 150 to 350 ms while it starts its
  // audio service; a silent clip's play() is refused at once where sound
  // needs a gesture (the card then waits for one, and the context is made
  // at it, the service started beside the page by the clip meanwhile).
  async function soundAllowed() {
    if (navigator.getAutoplayPolicy)
      return navigator.getAutoplayPolicy('audiocontext') === 'allowed';
    const url = silentClip();
    const clip = new Audio(url);
    const answer = clip.play().then(() => {
      clip.pause();
      return true;
    }, () => false);
    answer.then(() => URL.revokeObjectURL(url));
    return Promise.race([answer, sleep(kRefusalMs).then(() => true)]);
  }

  // The program's compiling, and the track's reading and decoding, begun
  // before the program asks for them (fetchTrack, sfd_decode_track): the
  // track decoded in a context of its own, as the sound's is made only
  // when it may play.
  function loadEarly() {
    if (page.speculation)
      return;
    const compiling = compileProgram();
    page.track = readTrack(new URL(Boundary.track, document.baseURI).href);
    page.speculation = page.track.result.then((r) => {
      if (!r.bytes)
        return null;
      const decoded = new OfflineAudioContext(2, 1, kDecodeRate).decodeAudioData(r.bytes.slice().buffer);
      decoded.catch(() => {});
      return { bytes: r.bytes, decoded: decoded };
    }).catch(() => null);
    Promise.all([compiling, page.track.result]).then(() => {
      page.loaded = true;
      showProgress();
    }, () => {});
  }

  // Once the card's largest text is on screen, as the browser reports it
  // (else two frames on), or after a moment, where a tab in the
  // background paints nothing.
  function painted() {
    const seen = new Promise((resolve) => {
      if ((PerformanceObserver.supportedEntryTypes || []).includes('largest-contentful-paint')) {
        new PerformanceObserver((list, observer) => {
          observer.disconnect();
          resolve();
        }).observe({ type: 'largest-contentful-paint', buffered: true });
      } else {
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      }
    });
    return Promise.race([seen, sleep(300)]);
  }

  async function begin() {
    page.marks.begin = performance.now();
    const allowed = await soundAllowed();
    // A show that starts at once needs its program and track at once; a
    // card that waits for a gesture is painted first, their 2.9 MB kept
    // off the line that the card's own first picture needs on a slow
    // connection.
    if (!allowed)
      await painted();
    loadEarly();
    // Where the browser already allows sound (a kiosk, an autoplay policy
    // that needs no gesture) the show starts at once, without flashing for
    // a reader who asked for less motion; elsewhere the card asks for a
    // gesture, and the sound's context is made then.
    if (allowed) {
      page.audio = new AudioContext();
      await Promise.race([page.audio.resume().catch(() => {}), sleep(150)]);
    }
    if (page.audio && page.audio.state === 'running') {
      start(reducedMotion());
    } else {
      page.state = 'card';
      choice.hidden = false;
      showProgress();
      preselected().focus();
      // A browser that allows sound may take longer to start it (Firefox
      // opening its sound server): the show starts when it runs.
      if (page.audio) {
        page.audio.addEventListener('statechange', () => {
          if (page.audio.state === 'running' && page.state === 'card')
            start(reducedMotion());
        });
      }
    }
  }
  begin();
})();
