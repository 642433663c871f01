// The web back end's side in the browser: the page's services it asks for
// (its clock, its size, its events, the wait, the track, the error box).
// The page's script (app/site/page.js) hands the module its `page`: the
// canvas, the audio context, the event queue, the track as it arrives and
// the dialogs. The tracks are kept in a table of handles as the drawing
// engine keeps its canvases (sfdAdd, in platform/gfx/canvas/library_canvas.js).
mergeInto(LibraryManager.library, {
  $SFD__deps: ['$sfdAdd'],
  $SFD: {
    tracks: [],
    channel: null,
    onMessage: null,
    add: function(table, value) { return sfdAdd(table, value); },
    page: function() { return Module['page']; },
    // The show's clock, in ms. Until the music plays it is performance.now();
    // from then on it is the audio context's time as it is heard, so that
    // the show keeps to the song however the two clocks drift, and stands
    // still when the sound does (a frozen or suspended page). A play stops
    // the clock until the program returns to the browser, which starts the
    // sound, and until the sound's first moment is heard: song time `from`
    // is heard at the clock's time of the play, whatever came between (the
    // window's first paint, the output's latency).
    clock: { audio: null, offset: 0, last: 0, stopped: false, waiting: false },
    // What is drawn is seen at the browser's next frame: the show runs a
    // 60 Hz frame ahead of the sound it follows.
    lead: 1000 / 60,
    pending: [],
    // Firefox reads its output latency (outputLatency, and the timestamp
    // it makes of it) from the sound server while its audio graph is
    // locked: on PulseAudio that deadlocks the page for good about one
    // start in eight. It adds nothing a fixed figure does not (its timestamp
    // is the context's time less that latency), so there the figure is
    // taken as Firefox reports it on PulseAudio.
    fixedLatency: function() {
      if (SFD.fixed === undefined)
        SFD.fixed = /\bFirefox\//.test(navigator.userAgent) ? 0.033 : null;
      return SFD.fixed;
    },
    // The audio context's time being heard now, in seconds: its output
    // timestamp carried forward, never past what it has rendered.
    heard: function(audio) {
      const fixed = SFD.fixedLatency();
      if (fixed !== null)
        return Math.max(0, audio.currentTime - fixed);
      const now = performance.now();
      const ts = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
      let t;
      if (ts && ts.performanceTime > 0 && Math.abs(now - ts.performanceTime) < 10000 && isFinite(ts.contextTime))
        t = ts.contextTime + (now - ts.performanceTime) / 1000;
      else
        t = audio.currentTime - (audio.outputLatency || audio.baseLatency || 0);
      return Math.max(0, Math.min(t, audio.currentTime));
    },
    now: function() {
      const c = SFD.clock;
      if (c.stopped)
        return c.last;
      const t = c.audio ? c.offset + SFD.heard(c.audio) * 1000 : performance.now();
      c.waiting = t < c.last;
      c.last = Math.max(c.last, t);
      return c.last;
    },
    // Song time `at` (s) of the track is heard at the clock's time now: its
    // source starts at the next moment the context can still schedule, and
    // the clock waits for it.
    place: function(track, at) {
      const audio = SFD.page().audio;
      const c = SFD.clock;
      const now = SFD.now();
      const from = audio.currentTime + 0.005;
      const old = track.source;
      const source = audio.createBufferSource();
      source.buffer = track.buffer;
      source.connect(audio.destination);
      source.start(from, Math.min(at, track.buffer.duration));
      if (old) {
        old.stop(from);
        old.onended = () => {
          old.disconnect();
          SFD.page().playing.delete(old);
        };
      }
      track.source = source;
      track.zero = from - at;
      SFD.page().playing.add(source);
      c.audio = audio;
      c.offset = now - from * 1000 + SFD.lead;
      c.stopped = false;
    },
    // Where the song is heard at the clock's `when` (ms), in s.
    songAt: function(track, when) { return (when - SFD.clock.offset) / 1000 - track.zero; },
    // The plays asked for since the last return to the browser.
    startPending: function() {
      const pending = SFD.pending;
      SFD.pending = [];
      // (No destructuring: emscripten's library reader loses it.)
      for (const play of pending) {
        if (SFD.tracks.includes(play.track))
          SFD.place(play.track, play.from);
      }
      SFD.clock.stopped = false;
    },
  },

  sfd_now__deps: ['$SFD'],
  sfd_now: function() { return SFD.now(); },
  sfd_screen_width__deps: ['$SFD'],
  sfd_screen_width: function() { return SFD.page().deviceWidth(); },
  sfd_screen_height__deps: ['$SFD'],
  sfd_screen_height: function() { return SFD.page().deviceHeight(); },
  sfd_pixel_ratio__deps: ['$SFD'],
  sfd_pixel_ratio: function() { return SFD.page().layoutRatio(); },
  sfd_set_title: function(title) { document.title = UTF8ToString(title); },
  sfd_show_window__deps: ['$SFD'],
  sfd_show_window: function(shown) { SFD.page().showWindow(!!shown); },
  sfd_poll_event__deps: ['$SFD'],
  sfd_poll_event: function(out) {
    const event = SFD.page().events.shift();
    if (!event)
      return 0;
    for (let i = 0; i < 5; ++i)
      HEAP32[(out >> 2) + i] = event[i] || 0;
    return 1;
  },
  // Returns to the browser until an event comes or the show's clock
  // reaches `deadline` (ms; below 0: none). Each wait's timer is set from a
  // message, not from the timer that woke the program: timers set from
  // timers nest, and a browser holds a deeply nested one to at least 4 ms.
  // A timer fires a millisecond or so late, so it is set for 1.5 ms early
  // and the last of the wait is a run of messages (which no browser
  // clamps); spinning longer costs the page's core for nothing. The clock
  // may stand still (the sound stopped), so a wait that is still early
  // sleeps again.
  sfd_wait__deps: ['$SFD'],
  sfd_wait: function(deadline) {
    SFD.startPending();
    return Asyncify.handleSleep((wakeUp) => {
      const page = SFD.page();
      if (page.events.length) {
        setTimeout(wakeUp, 0);
        return;
      }
      let timer = 0;
      let finished = false;
      const done = () => {
        if (finished)
          return;
        finished = true;
        clearTimeout(timer);
        SFD.onMessage = null;
        page.wake = null;
        wakeUp();
      };
      if (!SFD.channel) {
        SFD.channel = new MessageChannel();
        SFD.channel.port1.onmessage = () => SFD.onMessage && SFD.onMessage();
      }
      const message = (then) => {
        SFD.onMessage = then;
        SFD.channel.port2.postMessage(0);
      };
      const arm = () => {
        if (finished)
          return;
        const left = deadline - SFD.now();
        SFD.onMessage = null;
        if (left <= 0)
          done();
        else if (SFD.clock.waiting)
          // The clock waits for a sound to be heard: no use spinning.
          timer = setTimeout(arm, left > 8 ? Math.floor(left - 2) : 1);
        else if (left > 0.7)
          message(() => {
            SFD.onMessage = null;
            timer = setTimeout(arm, Math.floor(deadline - SFD.now() - 0.7));
          });
        else
          message(arm);
      };
      if (deadline >= 0)
        arm();
      page.wake = done;
    });
  },
  // The page's address as sfd's command line, one parameter one word:
  // ?start-at=SECONDS is --start-at=SECONDS, ?gentle is --gentle, whatever
  // the value holds; then the words the page adds (the card's choice).
  // Parameters of other sites' (a tracker's) are left out. Each word is
  // handed over with its length, so that no byte of it is lost or taken
  // for a separator.
  sfd_query_argument__deps: ['$SFD', 'malloc'],
  sfd_query_argument: function(index, sizeOut) {
    const words = [];
    new URLSearchParams(location.search).forEach(function(value, name) {
      if (name === 'start-at' || name === 'gentle')
        words.push(value === '' ? '--' + name : '--' + name + '=' + value);
    });
    words.push(...(SFD.page().extraArguments || []));
    if (index >= words.length)
      return 0;
    const size = lengthBytesUTF8(words[index]);
    const text = _malloc(size + 1);
    stringToUTF8(words[index], text, size + 1);
    HEAP32[sizeOut >> 2] = size;
    return text;
  },
  sfd_page_url__deps: ['$stringToNewUTF8'],
  sfd_page_url: function(name) { return stringToNewUTF8(new URL(UTF8ToString(name), document.baseURI).href); },

  // The page reads the track (page.js's readTrack: up to the limit, given
  // up when it stalls); the program gets the answer and the bytes.
  sfd_fetch_track__deps: ['$SFD', 'malloc'],
  sfd_fetch_track: function(url, limit, bytesOut, sizeOut, textOut, textSize) {
    return Asyncify.handleAsync(async () => {
      HEAP32[bytesOut >> 2] = 0;
      HEAP32[sizeOut >> 2] = 0;
      let read;
      try {
        read = await SFD.page().fetchTrack(UTF8ToString(url));
      } catch (e) {
        read = { status: 0, answer: 'the request failed: ' + e.message };
      }
      stringToUTF8(read.answer, textOut, textSize);
      if (read.status < 200 || read.status > 299)
        return read.status;
      // Past the limit the bytes are not kept: the size alone refuses them.
      if (read.tooLarge || read.bytes.length > limit) {
        HEAP32[sizeOut >> 2] = limit + 1;
        return read.status;
      }
      const data = _malloc(Math.max(read.bytes.length, 1));
      HEAPU8.set(read.bytes, data);
      HEAP32[bytesOut >> 2] = data;
      HEAP32[sizeOut >> 2] = read.bytes.length;
      return read.status;
    });
  },
  sfd_decode_track__deps: ['$SFD'],
  sfd_decode_track: function(bytes, size) {
    return Asyncify.handleAsync(async () => {
      const page = SFD.page();
      const given = HEAPU8.subarray(bytes, bytes + size);
      let decoding = null;
      const early = page.speculation ? await page.speculation : null;
      if (early && early.bytes.length === size && early.bytes.every((b, i) => b === given[i]))
        decoding = early.decoded;
      else
        decoding = page.audio.decodeAudioData(given.slice().buffer);
      page.marks.decodedEarly = !!early && decoding === early.decoded;
      try {
        const buffer = await decoding;
        if (!buffer || buffer.length === 0)
          return -1;
        return SFD.add(SFD.tracks, { buffer: buffer, source: null });
      } catch (e) {
        return -1;
      }
    });
  },
  sfd_audio_running__deps: ['$SFD'],
  sfd_audio_running: function() {
    const audio = SFD.page().audio;
    return audio && audio.state === 'running' ? 1 : 0;
  },
  // Song time `from` (s) is heard at the clock's time now (see clock).
  sfd_track_play__deps: ['$SFD'],
  sfd_track_play: function(id, from) {
    SFD.now();
    SFD.clock.stopped = true;
    SFD.pending = SFD.pending.filter((p) => p.track !== SFD.tracks[id]);
    SFD.pending.push({ track: SFD.tracks[id], from: from });
  },
  // The show started at the clock's `at` (ms): song time 0 should be heard
  // then, as the desktop moves its track once (MusicAlignment). A play just
  // before it is heard so already; a show that started late (a busy page)
  // has the song started again from its start, the clock waiting for it
  // (not for less than a restart would cost: the output's latency).
  sfd_track_show_started__deps: ['$SFD'],
  sfd_track_show_started: function(id, at) {
    const track = SFD.tracks[id];
    if (!track || !track.source || SFD.pending.length)
      return;
    if (Math.abs(SFD.songAt(track, at)) > 0.015)
      SFD.place(track, 0);
  },
  sfd_track_free__deps: ['$SFD'],
  sfd_track_free: function(id) {
    const track = SFD.tracks[id];
    SFD.pending = SFD.pending.filter((p) => p.track !== track);
    if (track && track.source) {
      track.source.stop();
      track.source.disconnect();
      SFD.page().playing.delete(track.source);
    }
    SFD.tracks[id] = null;
  },
  sfd_box_open__deps: ['$SFD'],
  sfd_box_open: function(caption, text) { return SFD.page().openBox(UTF8ToString(caption), UTF8ToString(text)); },
  sfd_box_answered__deps: ['$SFD'],
  sfd_box_answered: function(id) { return SFD.page().boxAnswered(id) ? 1 : 0; },
  sfd_box_close__deps: ['$SFD'],
  sfd_box_close: function(id) { SFD.page().closeBox(id); },
});
