// The browser's side of the web edition: the canvases and text the drawing
// layer draws with, and the page's services the web back end asks for (its
// size, its events, the wait, the track, the error box). The page's script
// (site/page.js) hands the module its `page`: the canvas, the audio
// context, the event queue and the dialogs.
mergeInto(LibraryManager.library, {
  $SFD: {
    canvases: [],
    layouts: [],
    tracks: [],
    measure: null,
    channel: null,
    onMessage: null,
    add: function(table, value) {
      let index = table.indexOf(null);
      if (index < 0) {
        index = table.length;
        table.push(value);
      } else {
        table[index] = value;
      }
      return index;
    },
    color: function(c) {
      return 'rgb(' + (c & 255) + ',' + ((c >> 8) & 255) + ',' + ((c >> 16) & 255) + ')';
    },
    page: function() { return Module['page']; },
    // The family the page registers a face of ours under: a name no face of
    // the machine's has, so that ours are drawn whatever the machine has.
    family: function(name) { return 'sfd ' + name; },
    context: function() {
      if (!SFD.measure)
        SFD.measure = new OffscreenCanvas(1, 1).getContext('2d');
      return SFD.measure;
    },
  },

  sfd_canvas_new__deps: ['$SFD'],
  sfd_canvas_new: function(width, height) {
    const canvas = new OffscreenCanvas(Math.max(width, 1), Math.max(height, 1));
    return SFD.add(SFD.canvases, { canvas: canvas, ctx: canvas.getContext('2d', { alpha: false }) });
  },
  sfd_canvas_page__deps: ['$SFD'],
  sfd_canvas_page: function(width, height) {
    const page = SFD.page();
    const canvas = page.canvas;
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    if (!page.ctx)
      page.ctx = canvas.getContext('2d', { alpha: false });
    return SFD.add(SFD.canvases, { canvas: canvas, ctx: page.ctx });
  },
  sfd_canvas_free__deps: ['$SFD'],
  sfd_canvas_free: function(h) {
    if (h >= 0)
      SFD.canvases[h] = null;
  },
  sfd_canvas_read__deps: ['$SFD'],
  sfd_canvas_read: function(h, data, stride) {
    const c = SFD.canvases[h];
    const w = c.canvas.width, height = c.canvas.height;
    const rgba = c.ctx.getImageData(0, 0, w, height).data;
    for (let y = 0; y < height; ++y) {
      let out = data + y * stride;
      let at = y * w * 4;
      for (let x = 0; x < w; ++x, at += 4, out += 4) {
        HEAPU8[out] = rgba[at + 2];
        HEAPU8[out + 1] = rgba[at + 1];
        HEAPU8[out + 2] = rgba[at];
        HEAPU8[out + 3] = 0;
      }
    }
  },
  sfd_canvas_write__deps: ['$SFD'],
  sfd_canvas_write: function(h, data, stride) {
    const c = SFD.canvases[h];
    const w = c.canvas.width, height = c.canvas.height;
    const image = c.ctx.createImageData(w, height);
    const rgba = image.data;
    for (let y = 0; y < height; ++y) {
      let from = data + y * stride;
      let at = y * w * 4;
      for (let x = 0; x < w; ++x, at += 4, from += 4) {
        rgba[at] = HEAPU8[from + 2];
        rgba[at + 1] = HEAPU8[from + 1];
        rgba[at + 2] = HEAPU8[from];
        rgba[at + 3] = 255;
      }
    }
    c.ctx.putImageData(image, 0, 0);
  },
  sfd_canvas_write_keyed__deps: ['$SFD'],
  sfd_canvas_write_keyed: function(h, pixels, key) {
    const old = SFD.canvases[h];
    const w = old.canvas.width, height = old.canvas.height;
    const canvas = new OffscreenCanvas(w, height);
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(w, height);
    const rgba = image.data;
    key >>>= 0;
    for (let i = 0; i < w * height; ++i) {
      const p = HEAPU32[(pixels >> 2) + i];
      if (p === key)
        continue;
      rgba[i * 4] = (p >> 16) & 255;
      rgba[i * 4 + 1] = (p >> 8) & 255;
      rgba[i * 4 + 2] = p & 255;
      rgba[i * 4 + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
    SFD.canvases[h] = { canvas: canvas, ctx: ctx };
  },

  sfd_save__deps: ['$SFD'],
  sfd_save: function(h) { SFD.canvases[h].ctx.save(); },
  sfd_restore__deps: ['$SFD'],
  sfd_restore: function(h) { SFD.canvases[h].ctx.restore(); },
  sfd_clip_rects__deps: ['$SFD'],
  sfd_clip_rects: function(h, rects, count, evenOdd) {
    const ctx = SFD.canvases[h].ctx;
    ctx.beginPath();
    for (let i = 0; i < count; ++i) {
      const r = (rects >> 2) + i * 4;
      ctx.rect(HEAP32[r], HEAP32[r + 1], HEAP32[r + 2] - HEAP32[r], HEAP32[r + 3] - HEAP32[r + 1]);
    }
    ctx.clip(evenOdd ? 'evenodd' : 'nonzero');
  },
  sfd_scale__deps: ['$SFD'],
  sfd_scale: function(h, f) { SFD.canvases[h].ctx.scale(f, f); },
  sfd_translate__deps: ['$SFD'],
  sfd_translate: function(h, x, y) { SFD.canvases[h].ctx.translate(x, y); },
  sfd_fill_all__deps: ['$SFD'],
  sfd_fill_all: function(h, color) {
    const c = SFD.canvases[h];
    c.ctx.save();
    c.ctx.setTransform(1, 0, 0, 1, 0, 0);
    c.ctx.fillStyle = SFD.color(color);
    c.ctx.fillRect(0, 0, c.canvas.width, c.canvas.height);
    c.ctx.restore();
  },
  sfd_fill_rects__deps: ['$SFD'],
  sfd_fill_rects: function(h, rects, count, color) {
    if (count <= 0)
      return;
    const ctx = SFD.canvases[h].ctx;
    ctx.fillStyle = SFD.color(color);
    ctx.beginPath();
    for (let i = 0; i < count; ++i) {
      const r = (rects >> 2) + i * 4;
      ctx.rect(HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
    }
    ctx.fill();
  },
  sfd_draw_canvas__deps: ['$SFD'],
  sfd_draw_canvas: function(h, source, x, y) {
    const ctx = SFD.canvases[h].ctx;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(SFD.canvases[source].canvas, x, y);
  },
  sfd_disc__deps: ['$SFD'],
  sfd_disc: function(h, x, y, radius, color) {
    const ctx = SFD.canvases[h].ctx;
    ctx.fillStyle = SFD.color(color);
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, 2 * Math.PI);
    ctx.fill();
  },
  sfd_segment__deps: ['$SFD'],
  sfd_segment: function(h, x1, y1, x2, y2, width, color) {
    const ctx = SFD.canvases[h].ctx;
    ctx.save();
    ctx.strokeStyle = SFD.color(color);
    ctx.lineWidth = width;
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
    ctx.restore();
  },

  sfd_add_face__deps: ['$SFD'],
  sfd_add_face: function(family, bold, bytes, size) {
    return Asyncify.handleAsync(async () => {
      try {
        const face = new FontFace(SFD.family(UTF8ToString(family)), HEAPU8.slice(bytes, bytes + size),
          { weight: bold ? '700' : '400' });
        await face.load();
        document.fonts.add(face);
        return 1;
      } catch (e) {
        console.error('SFD: the browser refused a face: ' + e);
        return 0;
      }
    });
  },
  sfd_layout_new__deps: ['$SFD'],
  sfd_layout_new: function() { return SFD.add(SFD.layouts, { lines: [], font: '', ascent: 0, lineHeight: 0 }); },
  sfd_layout_free__deps: ['$SFD'],
  sfd_layout_free: function(id) { SFD.layouts[id] = null; },
  // Laid out as pango lays out with hinted metrics: each glyph's advance a
  // whole number of pixels (its kerning with the next included), lines
  // broken at spaces to the wrap width, each line centred in it.
  sfd_layout_update__deps: ['$SFD'],
  sfd_layout_update: function(id, text, family, pixels, bold, wrap, insideWords, centred, widthOut, heightOut) {
    const layout = SFD.layouts[id];
    const ctx = SFD.context();
    const font = (bold ? 'bold ' : '') + pixels + 'px "' + SFD.family(UTF8ToString(family)) + '", sans-serif';
    ctx.font = font;
    const metrics = ctx.measureText('Hg');
    const ascent = Math.ceil(metrics.fontBoundingBoxAscent);
    const descent = Math.ceil(metrics.fontBoundingBoxDescent);
    const place = (line) => {
      const chars = Array.from(line);
      const xs = [];
      let x = 0, before = 0, prefix = '';
      for (const ch of chars) {
        xs.push(x);
        prefix += ch;
        const w = ctx.measureText(prefix).width;
        x += Math.round(w - before);
        before = w;
      }
      return { chars: chars, xs: xs, width: x };
    };
    const widthOf = (words) => place(words).width;
    const lines = [];
    for (const paragraph of UTF8ToString(text).split('\n')) {
      if (wrap < 0) {
        lines.push(place(paragraph));
        continue;
      }
      const words = paragraph.split(' ');
      let current = '';
      for (const word of words) {
        const tried = current === '' ? word : current + ' ' + word;
        if (current !== '' && widthOf(tried) > wrap) {
          lines.push(place(current));
          current = word;
        } else {
          current = tried;
        }
        while (insideWords && widthOf(current) > wrap && Array.from(current).length > 1) {
          const chars = Array.from(current);
          let n = chars.length - 1;
          while (n > 1 && widthOf(chars.slice(0, n).join('')) > wrap)
            --n;
          lines.push(place(chars.slice(0, n).join('')));
          current = chars.slice(n).join('');
        }
      }
      lines.push(place(current));
    }
    let width = 0;
    for (const line of lines)
      width = Math.max(width, line.width);
    const box = wrap < 0 ? width : wrap;
    for (const line of lines)
      line.left = centred ? Math.floor((box - line.width) / 2) : 0;
    layout.lines = lines;
    layout.font = font;
    layout.ascent = ascent;
    layout.lineHeight = ascent + descent;
    HEAP32[widthOut >> 2] = width;
    HEAP32[heightOut >> 2] = lines.length * (ascent + descent);
  },
  sfd_layout_draw__deps: ['$SFD'],
  sfd_layout_draw: function(h, id, x, y, color) {
    const ctx = SFD.canvases[h].ctx;
    const layout = SFD.layouts[id];
    ctx.font = layout.font;
    ctx.fillStyle = SFD.color(color);
    ctx.textBaseline = 'alphabetic';
    let baseline = y + layout.ascent;
    for (const line of layout.lines) {
      for (let i = 0; i < line.chars.length; ++i)
        ctx.fillText(line.chars[i], x + line.left + line.xs[i], baseline);
      baseline += layout.lineHeight;
    }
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
