// Debian's Chromium, headless, driven through the DevTools protocol over
// the pipe it offers (--remote-debugging-pipe: JSON messages ended by a NUL
// byte on descriptors 3 and 4), and a static server of the site on
// 127.0.0.1 with routes of the test's own. Both end with the test,
// whatever its outcome.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg',
  '.png': 'image/png',
};

// As docs/web.md's server configuration keeps them: a file named by its
// content for good, the page asked for again each time, the track a day.
// What a case answers itself is never kept.
function cacheControl(name, route) {
  if (route !== undefined)
    return 'no-store';
  if (/\.[0-9a-f]{16}\.(js|css|wasm|png)$/.test(name))
    return 'public, max-age=31536000, immutable';
  return name === 'skullfizz.mp3' ? 'public, max-age=86400' : 'no-cache';
}

// Serves `site` at /<scenario>/<file>; routes[scenario][file] stands in
// for a file: bytes, a number for a status with no body, or a function
// that answers (request, response) itself, however badly. A file's .gz
// beside it is sent instead where the request accepts gzip, as a static
// server configured as docs/web.md says would. `requests` lists what was
// asked for and how it was answered. Closing ends every connection,
// answered or not.
function serve(site, routes = {}) {
  const sockets = new Set();
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const parts = url.pathname.split('/').filter((p) => p);
    const scenario = parts.length > 1 ? parts[0] : '';
    const name = parts.length ? parts[parts.length - 1] : 'index.html';
    const route = (routes[scenario] || {})[name];
    if (typeof route === 'function') {
      route(request, response);
      return;
    }
    if (typeof route === 'number') {
      response.writeHead(route);
      response.end();
      return;
    }
    let body = route;
    const head = {
      'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream',
      'Cache-Control': cacheControl(name, route),
    };
    if (body === undefined) {
      const file = path.join(site, path.basename(name));
      if (!fs.existsSync(file)) {
        requests.push({ name, status: 404 });
        response.writeHead(404);
        response.end();
        return;
      }
      const accepted = /\bgzip\b/.test(request.headers['accept-encoding'] || '');
      head.Vary = 'Accept-Encoding';
      if (accepted && fs.existsSync(file + '.gz')) {
        body = fs.readFileSync(file + '.gz');
        head['Content-Encoding'] = 'gzip';
      } else {
        body = fs.readFileSync(file);
      }
    }
    requests.push({ name, status: 200, encoding: head['Content-Encoding'] || '' });
    response.writeHead(200, head);
    response.end(body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      origin: 'http://127.0.0.1:' + server.address().port,
      requests,
      close: () => new Promise((r) => {
        server.close(r);
        for (const socket of sockets)
          socket.destroy();
      }),
    }));
  });
}

class Browser {
  constructor(options = {}) {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sfd-chromium-'));
    const args = [
      '--headless=new', '--remote-debugging-pipe', '--user-data-dir=' + this.profile,
      '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--mute-audio',
      '--window-size=' + (options.width || 800) + ',' + (options.height || 600),
      '--force-device-scale-factor=' + (options.scale || 1),
    ];
    if (options.autoplay !== false)
      args.push('--autoplay-policy=no-user-gesture-required');
    if (process.getuid && process.getuid() === 0)
      args.push('--no-sandbox');
    args.push('about:blank');
    this.process = spawn(options.executable || '/usr/bin/chromium', args,
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.process.stderr.on('data', (d) => (this.stderr = (this.stderr + d).slice(-20000)));
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffered = Buffer.alloc(0);
    this.process.stdio[4].on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let end;
      while ((end = buffered.indexOf(0)) >= 0) {
        const message = JSON.parse(buffered.subarray(0, end).toString());
        buffered = buffered.subarray(end + 1);
        this.dispatch(message);
      }
    });
  }

  dispatch(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error)
        reject(new Error(message.error.message));
      else
        resolve(message.result);
      return;
    }
    for (const listener of this.listeners)
      listener(message);
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId)
      message.sessionId = sessionId;
    this.process.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // A new tab, its session, and the page's console lines.
  async open() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const tab = new Tab(this, sessionId, targetId);
    this.listeners.push((m) => {
      if (m.sessionId === sessionId && m.method === 'Runtime.consoleAPICalled')
        tab.console.push(m.params.args.map((a) => a.value).join(' '));
      if (m.sessionId === sessionId && m.method === 'Runtime.exceptionThrown')
        tab.console.push('exception: ' + JSON.stringify(m.params.exceptionDetails.exception || {}));
    });
    await tab.send('Page.enable');
    await tab.send('Runtime.enable');
    return tab;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]);
    } catch (e) {
    }
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 5000);
    if (this.process.exitCode === null && this.process.signalCode === null)
      await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// A page of either browser (this file's Tab, firefox.js's Firefox), over
// its own evaluate().
class Page {
  // Polls the expression until it is true, or fails after `seconds`.
  async waitFor(expression, seconds, what) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value)
        return value;
      if (Date.now() > end)
        throw new Error('timed out waiting for ' + (what || expression));
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}

// A request's answer; a page that does not answer within 30 s is hung.
function unlessHung(request) {
  let timer = null;
  const hung = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('the page hangs')), 30000);
  });
  return Promise.race([request, hung]).finally(() => clearTimeout(timer));
}

class Tab extends Page {
  constructor(browser, sessionId, targetId) {
    super();
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.console = [];
  }
  send(method, params) { return this.browser.send(method, params, this.sessionId); }

  // Returns once the page has loaded.
  async navigate(url) {
    const loaded = new Promise((resolve) => {
      const listener = (m) => {
        if (m.sessionId === this.sessionId && m.method === 'Page.loadEventFired') {
          this.browser.listeners.splice(this.browser.listeners.indexOf(listener), 1);
          resolve();
        }
      };
      this.browser.listeners.push(listener);
    });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of an expression in the page, promises awaited.
  // `gesture`: as if the user had just acted (full screen asks for it).
  async evaluate(expression, gesture = false) {
    const result = await unlessHung(this.send('Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true, userGesture: gesture }));
    if (result.exceptionDetails)
      throw new Error('in the page: ' + JSON.stringify(result.exceptionDetails.exception || result.exceptionDetails));
    return result.result.value;
  }

  // A key pressed and let go; Enter types its character too, as a button
  // takes it.
  async key(key, code, keyCode) {
    const text = key === 'Enter' ? '\r' : undefined;
    await this.send('Input.dispatchKeyEvent',
      { type: text ? 'keyDown' : 'rawKeyDown', key, code, text, windowsVirtualKeyCode: keyCode,
        nativeVirtualKeyCode: keyCode });
    await this.send('Input.dispatchKeyEvent',
      { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
  }

  async click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased'])
      await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }

  // What is on screen: { width, height, pixels } with 0x00RRGGBB words.
  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return decodePng(Buffer.from(data, 'base64'));
  }
}

// An 8-bit RGB or RGBA PNG, as Chromium writes its screenshots.
function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      if (body[8] !== 8 || !channels)
        throw new Error('an unexpected PNG');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
  }
  const pixels = new Uint32Array(width * height);
  for (let i = 0; i < width * height; ++i)
    pixels[i] = (rows[i * channels] << 16) | (rows[i * channels + 1] << 8) | rows[i * channels + 2];
  return { width, height, pixels };
}

module.exports = { Browser, Page, serve, decodePng, unlessHung };
