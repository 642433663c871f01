// The benchmark's browser run: the web edition in Debian's Chromium,
// headless, at 1920 x 1080, against the site served from 127.0.0.1. The
// cue delays come from the page's own trace, the CPU share from the
// renderer's /proc entries in the busy part (from 26 s after the sequence
// start to the show's end, as the desktop's cpu_share_busy_1080p), and the
// time from navigation to the end of the first caption's paint from the
// trace's clock (performance.now(), counted from the navigation). The
// figures are added to the results file beside the desktop program's.
//
//   node web_bench.js SITE_DIR RESULTS_JSON
'use strict';

const { Browser, serve } = require('../tests/web/browser.js');
const { kProbeSource, kCaptionCues, captionsAgainstSong } = require('../tests/web/av_probe.js');
const fs = require('fs');

const [site, resultsFile] = process.argv.slice(2);

// The program's own timeline, as its trace recorded it: every timer started
// in Timer6's first tick (up to the next tick or paint), with the interval
// it was started with.
function sequenceCues(trace) {
  const cues = [];
  let i = trace.findIndex((r) => r[0] === 'tick' && r[1] === 'Timer6');
  if (i < 0)
    return cues;
  for (++i; i < trace.length && trace[i][0] !== 'tick' && trace[i][0] !== 'paint'; ++i) {
    if (trace[i][0] === 'start')
      cues.push([trace[i][1], trace[i][3]]);
  }
  return cues;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// When the first caption's paint ended, on the trace's clock (ms from the
// navigation); 0 until then.
const kFirstCaptionPainted = `(() => {
  const t = globalThis.sfdTrace || [];
  const i = t.findIndex((r) => r[0] === 'tick' && r[1] === 'Timer6');
  const paint = i < 0 ? null : t.slice(i).find((r) => r[0] === 'paint');
  return paint ? paint[2] / 1000 : 0;
})()`;

// CPU seconds of the browser's processes below `root` whose command line
// has `type` (all of them for none).
function cpuSeconds(root, type) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name))
      continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent))
        children.set(parent, []);
      children.get(parent).push({ pid: Number(name), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (e) {
    }
  }
  let total = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      let cmdline = '';
      try {
        cmdline = fs.readFileSync('/proc/' + child.pid + '/cmdline', 'utf8');
      } catch (e) {
      }
      if (!type || cmdline.includes('--type=' + type))
        total += child.ticks;
      visit(child.pid);
    }
  };
  visit(root);
  return total / 100;
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

(async () => {
  const server = await serve(site);
  const browser = new Browser({});
  const figures = [];
  try {
    const tab = await browser.open();
    await tab.send('Emulation.setDeviceMetricsOverride', { width: 1920, height: 1080, deviceScaleFactor: 1,
      mobile: false });
    // The captions against the song as heard (tests/web/av_probe.js).
    await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: kProbeSource });

    // Navigation to the first caption, five times.
    const firsts = [];
    for (let run = 0; run < 5; ++run) {
      await tab.navigate(server.origin + '/run' + run + '/index.html');
      const at = await tab.waitFor(kFirstCaptionPainted, 30, 'the first caption');
      firsts.push(at);
      await sleep(300);
    }

    // The same on a cold cache over a slow line (1.4 Mbit/s down, 40 ms
    // away), where the card's progress is all there is to see for seconds.
    await tab.send('Network.enable');
    await tab.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
      downloadThroughput: 1.4e6 / 8, uploadThroughput: 0.7e6 / 8 });
    await tab.navigate(server.origin + '/slow/index.html');
    const slow = await tab.waitFor(kFirstCaptionPainted, 90, 'the first caption at 1.4 Mbit/s');
    await tab.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1,
      uploadThroughput: -1 });

    // A whole show, ended by Escape after its last cue.
    await tab.navigate(server.origin + '/index.html');
    const sequence = await tab.waitFor(`(() => {
      const tick = (globalThis.sfdTrace || []).find((r) => r[0] === 'tick' && r[1] === 'Timer6');
      return tick ? tick[4] : 0;
    })()`, 30, 'the sequence start');
    const busyFrom = (sequence + 26e6) / 1000;
    await tab.waitFor('performance.now() > ' + busyFrom, 60, 'the busy part');
    const start = { at: await tab.evaluate('performance.now()'), renderer: cpuSeconds(browser.process.pid, 'renderer'),
      all: cpuSeconds(browser.process.pid) };
    await tab.waitFor("sfdTrace.some((r) => r[0] === 'tick' && r[1] === 'Timer36')", 120, 'the last cue');
    const end = { at: await tab.evaluate('performance.now()'), renderer: cpuSeconds(browser.process.pid, 'renderer'),
      all: cpuSeconds(browser.process.pid) };
    const trace = await tab.evaluate("sfdTrace.filter((r) => ['tick', 'start', 'paint'].includes(r[0]))");
    const inStep = await tab.evaluate(captionsAgainstSong(kCaptionCues.slice(0, 5)));
    const cues = sequenceCues(trace);
    await tab.key('Escape', 'Escape', 27);
    await tab.waitFor("sfdPage.state === 'ended'", 10, 'the end');

    // The same headless browser holding the page still, at its end card,
    // costs a share of a core of its own, which no drawing can save: the
    // show's share is held against the desktop's above it.
    await sleep(1000);
    const idleStart = { at: Date.now(), renderer: cpuSeconds(browser.process.pid, 'renderer') };
    await sleep(10000);
    const idle = (cpuSeconds(browser.process.pid, 'renderer') - idleStart.renderer) / ((Date.now() - idleStart.at) / 1000);

    const delays = [];
    const missing = [];
    if (!cues.length)
      missing.push('every cue timer (none started with the sequence)');
    for (const [timer, interval] of cues) {
      const tick = trace.find((r) => r[0] === 'tick' && r[1] === timer && r[4] >= sequence);
      if (tick)
        delays.push((tick[4] - (sequence + interval * 1000)) / 1000);
      else
        missing.push(timer);
    }
    const seconds = (end.at - start.at) / 1000;
    const maxDelay = missing.length ? null : Math.max(...delays);
    const median = percentile(firsts, 0.5);
    const previous = fs.existsSync(resultsFile) ? JSON.parse(fs.readFileSync(resultsFile, 'utf8')) : [];
    const desktop = previous.find((f) => f.name === 'cpu_share_busy_1080p');
    const renderer = (end.renderer - start.renderer) / seconds;
    const againstDesktop = desktop && desktop.value > 0 ? (renderer - idle) / desktop.value : null;
    figures.push(
      { name: 'web_cue_delay_max_ms', value: maxDelay, unit: 'ms', goal: '< 4', met: maxDelay !== null && maxDelay < 4 },
      { name: 'web_cue_delay_p99_ms', value: percentile(delays, 0.99), unit: 'ms', goal: '-', met: true },
      { name: 'web_cpu_share_busy_1080p_renderer', value: renderer, unit: 'core', goal: '-', met: true },
      { name: 'web_cpu_share_still_page_renderer', value: idle, unit: 'core', goal: '-', met: true },
      { name: 'web_cpu_share_above_still_vs_desktop', value: againstDesktop, unit: 'x', goal: '<= 5',
        met: againstDesktop !== null && againstDesktop <= 5 },
      { name: 'web_cpu_share_busy_1080p_browser', value: (end.all - start.all) / seconds, unit: 'core', goal: '-',
        met: true },
      { name: 'web_navigation_to_first_caption_ms', value: median, unit: 'ms', goal: '< 1000', met: median < 1000 },
      { name: 'web_navigation_to_first_caption_1400kbits_ms', value: slow, unit: 'ms', goal: '-', met: true });
    const offs = inStep.map((r) => Math.abs(r[3]));
    const worst = offs.length === 5 ? Math.max(...offs) : null;
    figures.push({ name: 'web_caption_minus_cue_song_max_ms', value: worst, unit: 'ms', goal: '<= 20',
      met: worst !== null && worst <= 20 });
    for (const f of figures)
      console.log(f.name.padEnd(40) + ' ' + (f.value === null ? '-' : f.value.toFixed(3)) + ' ' + f.unit +
        '   goal ' + f.goal + (f.met ? '' : '   NOT MET'));
    if (desktop)
      console.log('(the desktop program in this run: cpu_share_busy_1080p ' + desktop.value + ' core)');
    console.log('cue delays (ms): ' + delays.map((d) => d.toFixed(1)).join(' '));
    console.log('first five captions seen minus cue, song time (ms): ' + inStep.map((r) => r[3].toFixed(1)).join(' '));
    console.log('navigation to first caption, each run (ms): ' + firsts.map((f) => f.toFixed(0)).join(' '));
    if (missing.length)
      console.log('cues that never ticked: ' + missing.join(' '));
    const kept = previous.filter((f) => !f.name.startsWith('web_'));
    fs.writeFileSync(resultsFile, '[\n' + kept.concat(figures).map((f) => '  ' + JSON.stringify(f)).join(',\n') + '\n]\n');
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((e) => {
  console.error('the browser run failed: ' + (e && e.stack || e));
  process.exit(1);
});
