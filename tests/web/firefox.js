// Debian's Firefox ESR, headless, driven over WebDriver BiDi (Debian has no
// geckodriver): started with a fresh profile kept off the network, in a
// process group of its own that is killed whole when the test ends.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { connect } = require('./websocket.js');
const { startSoundServer } = require('./sound_server.js');
const { Page, decodePng, unlessHung } = require('./browser.js');

const kExecutable = process.env.SFD_WEB_FIREFOX || '/usr/bin/firefox-esr';

// Nothing of the browser's own reaches out (updates, telemetry, safe
// browsing, the captive portal check), and sound may start without a
// gesture.
const kPrefs = {
  'app.update.enabled': false,
  'app.update.auto': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.aboutwelcome.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'datareporting.healthreport.uploadEnabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'extensions.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.blocklist.enabled': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'browser.newtabpage.enabled': false,
  'media.autoplay.default': 0,
  'media.autoplay.blocking_policy': 0,
};

// The keys the tests press, as WebDriver names them.
const kKeys = { Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004' };

class Firefox extends Page {
  // Resolves once the browser listens and a session is open.
  static async start(options = {}) {
    const firefox = new Firefox();
    try {
      await firefox.launch(options);
    } catch (e) {
      await firefox.close();
      throw e;
    }
    return firefox;
  }

  // A private sound server with a null sink: without a sound device
  // Firefox's audio context never runs.
  async startSound() {
    const { server, env } = await startSoundServer(path.join(this.profile, 'pulse'));
    this.pulse = server;
    this.watch(this.pulse);
    return env;
  }

  // Should the test itself be killed, a watcher ends the child's group.
  watch(child) {
    this.watchers = this.watchers || [];
    this.watchers.push(spawn('sh', ['-c', 'while kill -0 ' + process.pid + ' 2>/dev/null; do sleep 1; done; kill -9 -' +
      child.pid + ' 2>/dev/null'], { stdio: 'ignore', detached: true }));
    this.watchers[this.watchers.length - 1].unref();
  }

  async launch(options) {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sfd-firefox-'));
    // Without one, no server at all, whatever the machine runs.
    const sound = options.sound === false ? { PULSE_SERVER: 'unix:' + path.join(this.profile, 'no-sound') }
      : await this.startSound();
    fs.writeFileSync(path.join(this.profile, 'user.js'), Object.entries({ ...kPrefs, ...(options.prefs || {}) })
      .map(([k, v]) => 'user_pref(' + JSON.stringify(k) + ', ' + JSON.stringify(v) + ');\n').join(''));
    this.width = options.width || 800;
    this.height = options.height || 600;
    this.process = spawn(kExecutable, ['--headless', '--remote-debugging-port=0', '--profile', this.profile,
      '-no-remote', '--window-size=' + this.width + ',' + this.height, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true,
      env: { ...process.env, ...sound, MOZ_CRASHREPORTER_DISABLE: '1' } });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    this.watch(this.process);
    this.stderr = '';
    const address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('Firefox did not listen within 60 s:\n' + this.stderr)), 60000);
      this.process.stderr.on('data', (d) => {
        this.stderr = (this.stderr + d).slice(-20000);
        const m = /WebDriver BiDi listening on (ws:\/\/[^\s]+)/.exec(this.stderr);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      this.process.on('exit', (code) => reject(new Error('Firefox quit (' + code + '):\n' + this.stderr)));
    });
    this.socket = await connect(address + '/session');
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.socket.onmessage = (text) => this.dispatch(JSON.parse(text));
    this.socket.onclose = () => {
      for (const { reject } of this.pending.values())
        reject(new Error('the session closed'));
      this.pending.clear();
    };
    await this.send('session.new', { capabilities: {} });
    const { contexts } = await this.send('browsingContext.getTree', {});
    this.context = contexts[0].context;
    this.console = [];
    await this.send('session.subscribe', { events: ['log.entryAdded'] });
    this.listeners.push((m) => {
      if (m.method === 'log.entryAdded')
        this.console.push(m.params.text);
    });
    await this.send('browsingContext.setViewport',
      { context: this.context, viewport: { width: this.width, height: this.height } });
  }

  dispatch(message) {
    if (message.id !== undefined && this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.type === 'error')
        reject(new Error(message.error + ': ' + message.message));
      else
        resolve(message.result);
      return;
    }
    for (const listener of this.listeners)
      listener(message);
  }

  send(method, params) {
    const id = this.nextId++;
    this.socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // Returns once the page has loaded.
  async navigate(url) {
    await this.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
  }

  // The value of an expression in the page, promises awaited, as JSON
  // carries it. `gesture`: as if the user had just acted.
  async evaluate(expression, gesture = false) {
    const result = await unlessHung(this.send('script.evaluate', {
      expression: '(async () => JSON.stringify(await (' + expression + ')))()',
      target: { context: this.context }, awaitPromise: true, resultOwnership: 'none', userActivation: gesture,
    }));
    if (result.type === 'exception')
      throw new Error('in the page: ' + result.exceptionDetails.text);
    return result.result.type === 'string' ? JSON.parse(result.result.value) : undefined;
  }

  async key(key) {
    await this.send('input.performActions', { context: this.context, actions: [{ type: 'key', id: 'keyboard',
      actions: [{ type: 'keyDown', value: kKeys[key] || key }, { type: 'keyUp', value: kKeys[key] || key }] }] });
  }

  async click(x, y) {
    await this.send('input.performActions', { context: this.context, actions: [{ type: 'pointer', id: 'mouse',
      parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  }

  // What is on screen: { width, height, pixels } with 0x00RRGGBB words.
  async screenshot() {
    const { data } = await this.send('browsingContext.captureScreenshot', { context: this.context });
    return decodePng(Buffer.from(data, 'base64'));
  }

  // The session ends, then the browser; whatever of it is left, with its
  // children, is killed as a group.
  async close() {
    await this.closeBrowser();
    if (this.pulse) {
      const ended = new Promise((r) => this.pulse.on('exit', r));
      if (this.pulse.exitCode === null && this.pulse.signalCode === null) {
        process.kill(-this.pulse.pid, 'SIGKILL');
        await ended;
      }
    }
    // Their groups are gone: a watcher must not outlive them.
    for (const watcher of this.watchers || [])
      watcher.kill('SIGKILL');
    if (this.profile)
      fs.rmSync(this.profile, { recursive: true, force: true });
  }

  async closeBrowser() {
    if (!this.process)
      return;
    if (this.socket && !this.socket.closed) {
      await Promise.race([this.send('browser.close', {}).catch(() => {}), new Promise((r) => setTimeout(r, 3000))]);
      this.socket.close();
    }
    const group = () => {
      try {
        process.kill(-this.process.pid, 'SIGKILL');
      } catch (e) {
      }
    };
    if (this.process.exitCode === null && this.process.signalCode === null) {
      const timer = setTimeout(group, 5000);
      await this.exited;
      clearTimeout(timer);
    }
    // Its content processes may outlive the parent.
    group();
  }
}

module.exports = { Firefox };
