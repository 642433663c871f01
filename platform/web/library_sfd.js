// The web back end's side in the browser: the page's services it asks for
// (its size, its events, the wait, the track, the error box). The page's
// script (app/site/page.js) hands the module its `page`: the canvas, the
// audio context, the event queue and the dialogs. The tracks are kept in a
// table of handles as the drawing engine keeps its canvases (sfdAdd, in
// platform/gfx/canvas/library_canvas.js).
mergeInto(LibraryManager.library, {
  $SFD__deps: ['$sfdAdd'],
  $SFD: {
    tracks: [],
    channel: null,
    onMessage: null,
    add: function(table, value) { return sfdAdd(table, value); },
    page: function() { return Module['page']; },
  },

  sfd_screen_width__deps: ['$SFD'],
  sfd_screen_width: function() { return SFD.page().deviceWidth(); },
  sfd_screen_height__deps: ['$SFD'],
  sfd_screen_height: function() { return SFD.page().deviceHeight(); },
  sfd_pixel_ratio: function() { return window.devicePixelRatio || 1; },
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
  // A browser's timer fires a millisecond or two late, later still behind
  // the page's own rendering: a long wait is cut short by 2 ms and ended by
  // a run of messages (which no browser clamps) at its very deadline.
  sfd_wait__deps: ['$SFD'],
  sfd_wait: function(delay) {
    return Asyncify.handleSleep((wakeUp) => {
      const page = SFD.page();
      if (page.events.length) {
        setTimeout(wakeUp, 0);
        return;
      }
      const deadline = performance.now() + delay;
      let timer = 0;
      let finished = false;
      const done = () => {
        if (finished)
          return;
        finished = true;
        clearTimeout(timer);
        page.wake = null;
        wakeUp();
      };
      if (!SFD.channel) {
        SFD.channel = new MessageChannel();
        SFD.channel.port1.onmessage = () => SFD.onMessage && SFD.onMessage();
      }
      const spin = () => {
        if (finished)
          return;
        if (performance.now() >= deadline) {
          SFD.onMessage = null;
          done();
          return;
        }
        SFD.onMessage = spin;
        SFD.channel.port2.postMessage(0);
      };
      if (delay > 8)
        timer = setTimeout(spin, Math.floor(delay - 2));
      else if (delay >= 0)
        timer = setTimeout(done, Math.ceil(delay));
      page.wake = () => {
        SFD.onMessage = null;
        done();
      };
    });
  },
  sfd_query_arguments__deps: ['$stringToNewUTF8'],
  sfd_query_arguments: function() {
    const words = [];
    // The address may carry parameters of other sites' (a tracker's): only
    // the show's own options are taken.
    new URLSearchParams(location.search).forEach(function(value, name) {
      if (name !== 'start-at' && name !== 'gentle')
        return;
      words.push('--' + name);
      if (value !== '')
        words.push(value);
    });
    return stringToNewUTF8(words.join('\n'));
  },
  sfd_page_url__deps: ['$stringToNewUTF8'],
  sfd_page_url: function(name) { return stringToNewUTF8(new URL(UTF8ToString(name), document.baseURI).href); },

  sfd_fetch_track__deps: ['$SFD', 'malloc'],
  sfd_fetch_track: function(url, limit, bytesOut, sizeOut, textOut, textSize) {
    return Asyncify.handleAsync(async () => {
      HEAP32[bytesOut >> 2] = 0;
      HEAP32[sizeOut >> 2] = 0;
      let response;
      try {
        response = await SFD.page().fetchTrack(UTF8ToString(url));
      } catch (e) {
        stringToUTF8('the request failed: ' + e.message, textOut, textSize);
        return 0;
      }
      stringToUTF8('HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''), textOut,
        textSize);
      if (!response.ok)
        return response.status;
      const chunks = [];
      let total = 0;
      try {
        const reader = response.body.getReader();
        for (;;) {
          const part = await reader.read();
          if (part.done)
            break;
          chunks.push(part.value);
          total += part.value.length;
          if (total > limit) {
            reader.cancel();
            break;
          }
        }
      } catch (e) {
        stringToUTF8('the transfer broke off: ' + e.message, textOut, textSize);
        return 0;
      }
      // Past the limit the bytes are not kept: the size alone refuses them.
      HEAP32[sizeOut >> 2] = total;
      if (total > limit)
        return response.status;
      const data = _malloc(Math.max(total, 1));
      let at = data;
      for (const chunk of chunks) {
        HEAPU8.set(chunk, at);
        at += chunk.length;
      }
      HEAP32[bytesOut >> 2] = data;
      return response.status;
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
  sfd_track_play__deps: ['$SFD'],
  sfd_track_play: function(id, from) {
    const track = SFD.tracks[id];
    const audio = SFD.page().audio;
    if (track.source)
      track.source.stop();
    const source = audio.createBufferSource();
    source.buffer = track.buffer;
    source.connect(audio.destination);
    source.start(0, Math.min(from, track.buffer.duration));
    track.source = source;
    SFD.page().playing.add(source);
  },
  sfd_track_free__deps: ['$SFD'],
  sfd_track_free: function(id) {
    const track = SFD.tracks[id];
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
