// The Canvas 2D engine's side in the browser: the canvases the program
// draws into, the faces registered with the page, and the text laid out and
// drawn in them. The window's pixels are the page's own canvas, which the
// page's script hands the module in its `page`.
mergeInto(LibraryManager.library, {
  // Puts a value in the first free slot of a table of handles.
  $sfdAdd: function(table, value) {
    let index = table.indexOf(null);
    if (index < 0) {
      index = table.length;
      table.push(value);
    } else {
      table[index] = value;
    }
    return index;
  },
  $SfdCanvas__deps: ['$sfdAdd'],
  $SfdCanvas: {
    canvases: [],
    layouts: [],
    measure: null,
    add: function(table, value) { return sfdAdd(table, value); },
    color: function(c) {
      return 'rgb(' + (c & 255) + ',' + ((c >> 8) & 255) + ',' + ((c >> 16) & 255) + ')';
    },
    page: function() { return Module['page']; },
    // The family the page registers a face of ours under: a name no face of
    // the machine's has, so that ours are drawn whatever the machine has.
    family: function(name) { return 'sfd ' + name; },
    context: function() {
      if (!SfdCanvas.measure)
        SfdCanvas.measure = new OffscreenCanvas(1, 1).getContext('2d');
      return SfdCanvas.measure;
    },
  },

  sfd_canvas_new__deps: ['$SfdCanvas'],
  sfd_canvas_new: function(width, height) {
    const canvas = new OffscreenCanvas(Math.max(width, 1), Math.max(height, 1));
    return SfdCanvas.add(SfdCanvas.canvases, { canvas: canvas, ctx: canvas.getContext('2d', { alpha: false }) });
  },
  sfd_canvas_page__deps: ['$SfdCanvas'],
  sfd_canvas_page: function(width, height) {
    const page = SfdCanvas.page();
    const canvas = page.canvas;
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    if (!page.ctx)
      page.ctx = canvas.getContext('2d', { alpha: false });
    return SfdCanvas.add(SfdCanvas.canvases, { canvas: canvas, ctx: page.ctx });
  },
  sfd_canvas_free__deps: ['$SfdCanvas'],
  sfd_canvas_free: function(h) {
    if (h >= 0)
      SfdCanvas.canvases[h] = null;
  },
  sfd_canvas_read__deps: ['$SfdCanvas'],
  sfd_canvas_read: function(h, data, stride) {
    const c = SfdCanvas.canvases[h];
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
  sfd_canvas_write__deps: ['$SfdCanvas'],
  sfd_canvas_write: function(h, data, stride) {
    const c = SfdCanvas.canvases[h];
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
  sfd_picture_new__deps: ['$SfdCanvas'],
  sfd_picture_new: function(pixels, width, height) {
    const canvas = new OffscreenCanvas(Math.max(width, 1), Math.max(height, 1));
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(canvas.width, canvas.height);
    const rgba = image.data;
    for (let i = 0; i < width * height; ++i) {
      const p = HEAPU32[(pixels >> 2) + i];
      if ((p >>> 24) === 0)
        continue;
      rgba[i * 4] = (p >> 16) & 255;
      rgba[i * 4 + 1] = (p >> 8) & 255;
      rgba[i * 4 + 2] = p & 255;
      rgba[i * 4 + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
    return SfdCanvas.add(SfdCanvas.canvases, { canvas: canvas, ctx: ctx });
  },

  sfd_save__deps: ['$SfdCanvas'],
  sfd_save: function(h) { SfdCanvas.canvases[h].ctx.save(); },
  sfd_restore__deps: ['$SfdCanvas'],
  sfd_restore: function(h) { SfdCanvas.canvases[h].ctx.restore(); },
  sfd_clip_rects__deps: ['$SfdCanvas'],
  sfd_clip_rects: function(h, rects, count, evenOdd) {
    const ctx = SfdCanvas.canvases[h].ctx;
    ctx.beginPath();
    for (let i = 0; i < count; ++i) {
      const r = (rects >> 2) + i * 4;
      ctx.rect(HEAP32[r], HEAP32[r + 1], HEAP32[r + 2] - HEAP32[r], HEAP32[r + 3] - HEAP32[r + 1]);
    }
    ctx.clip(evenOdd ? 'evenodd' : 'nonzero');
  },
  sfd_scale__deps: ['$SfdCanvas'],
  sfd_scale: function(h, f) { SfdCanvas.canvases[h].ctx.scale(f, f); },
  sfd_translate__deps: ['$SfdCanvas'],
  sfd_translate: function(h, x, y) { SfdCanvas.canvases[h].ctx.translate(x, y); },
  sfd_fill_all__deps: ['$SfdCanvas'],
  sfd_fill_all: function(h, color) {
    const c = SfdCanvas.canvases[h];
    c.ctx.save();
    c.ctx.setTransform(1, 0, 0, 1, 0, 0);
    c.ctx.fillStyle = SfdCanvas.color(color);
    c.ctx.fillRect(0, 0, c.canvas.width, c.canvas.height);
    c.ctx.restore();
  },
  sfd_fill_rects__deps: ['$SfdCanvas'],
  sfd_fill_rects: function(h, rects, count, color) {
    if (count <= 0)
      return;
    const ctx = SfdCanvas.canvases[h].ctx;
    ctx.fillStyle = SfdCanvas.color(color);
    ctx.beginPath();
    for (let i = 0; i < count; ++i) {
      const r = (rects >> 2) + i * 4;
      ctx.rect(HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
    }
    ctx.fill();
  },
  sfd_draw_canvas__deps: ['$SfdCanvas'],
  sfd_draw_canvas: function(h, source, x, y) {
    const ctx = SfdCanvas.canvases[h].ctx;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(SfdCanvas.canvases[source].canvas, x, y);
  },
  sfd_disc__deps: ['$SfdCanvas'],
  sfd_disc: function(h, x, y, radius, color) {
    const ctx = SfdCanvas.canvases[h].ctx;
    ctx.fillStyle = SfdCanvas.color(color);
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, 2 * Math.PI);
    ctx.fill();
  },
  sfd_segment__deps: ['$SfdCanvas'],
  sfd_segment: function(h, x1, y1, x2, y2, width, color) {
    const ctx = SfdCanvas.canvases[h].ctx;
    ctx.save();
    ctx.strokeStyle = SfdCanvas.color(color);
    ctx.lineWidth = width;
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
    ctx.restore();
  },

  sfd_add_face__deps: ['$SfdCanvas'],
  sfd_add_face: function(family, bold, bytes, size) {
    return Asyncify.handleAsync(async () => {
      try {
        const face = new FontFace(SfdCanvas.family(UTF8ToString(family)), HEAPU8.slice(bytes, bytes + size),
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
  sfd_layout_new__deps: ['$SfdCanvas'],
  sfd_layout_new: function() { return SfdCanvas.add(SfdCanvas.layouts, { lines: [], font: '', ascent: 0, lineHeight: 0 }); },
  sfd_layout_free__deps: ['$SfdCanvas'],
  sfd_layout_free: function(id) { SfdCanvas.layouts[id] = null; },
  // Laid out as pango lays out with hinted metrics: each glyph's advance a
  // whole number of pixels (its kerning with the next included), lines
  // broken at spaces to the wrap width, each line centred in it.
  sfd_layout_update__deps: ['$SfdCanvas'],
  sfd_layout_update: function(id, text, family, pixels, bold, wrap, insideWords, centred, widthOut, heightOut) {
    const layout = SfdCanvas.layouts[id];
    const ctx = SfdCanvas.context();
    const font = (bold ? 'bold ' : '') + pixels + 'px "' + SfdCanvas.family(UTF8ToString(family)) + '", sans-serif';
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
  sfd_layout_draw__deps: ['$SfdCanvas'],
  sfd_layout_draw: function(h, id, x, y, color) {
    const ctx = SfdCanvas.canvases[h].ctx;
    const layout = SfdCanvas.layouts[id];
    ctx.font = layout.font;
    ctx.fillStyle = SfdCanvas.color(color);
    ctx.textBaseline = 'alphabetic';
    let baseline = y + layout.ascent;
    for (const line of layout.lines) {
      for (let i = 0; i < line.chars.length; ++i)
        ctx.fillText(line.chars[i], x + line.left + line.xs[i], baseline);
      baseline += layout.lineHeight;
    }
  },
});
