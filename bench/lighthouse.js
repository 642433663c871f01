// Lighthouse's scores of the web edition, desktop and mobile presets, in
// Debian's Chromium against the site served from 127.0.0.1 as docs/web.md
// configures a server (precompressed, named by content, kept for good),
// with a sound output as a user's machine has (a private PulseAudio's null
// sink): without one, the browser's first audio context blocks the page
// for a second looking for a device. Added to the results file beside the
// other figures.
//
//   node lighthouse.js LIGHTHOUSE_CLI SITE_DIR RESULTS_JSON
'use strict';

const { serve } = require('../tests/web/browser.js');
const { startSoundServer } = require('../tests/web/sound_server.js');
const { execFile } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [cli, site, resultsFile] = process.argv.slice(2);
// The goals: performance, accessibility, best practices, SEO.
const kGoals = { desktop: [90, 100, 100, 100], mobile: [70, 100, 100, 100] };
const kCategories = ['performance', 'accessibility', 'best-practices', 'seo'];

function run(origin, preset, out, sound) {
  const args = [origin + '/index.html', '--quiet', '--output=json', '--output-path=' + out,
    '--chrome-flags=--headless=new --disable-gpu' + (process.getuid() === 0 ? ' --no-sandbox' : '')];
  if (preset === 'desktop')
    args.push('--preset=desktop');
  return new Promise((resolve, reject) => {
    execFile(cli, args, { env: { ...process.env, ...sound, CHROME_PATH: '/usr/bin/chromium' }, timeout: 300e3 },
      (error, stdout, stderr) => (error ? reject(new Error(preset + ': ' + (stderr || error.message))) : resolve()));
  });
}

(async () => {
  const server = await serve(site);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sfd-lighthouse-'));
  const figures = [];
  let pulse = null;
  try {
    const sound = await startSoundServer(path.join(dir, 'pulse'));
    pulse = sound.server;
    for (const preset of ['desktop', 'mobile']) {
      const out = path.join(dir, preset + '.json');
      await run(server.origin, preset, out, sound.env);
      const report = JSON.parse(fs.readFileSync(out, 'utf8'));
      kCategories.forEach((id, i) => {
        const score = Math.round(report.categories[id].score * 100);
        figures.push({ name: 'web_lighthouse_' + preset + '_' + id.replace('-', '_'), value: score, unit: '',
          goal: '>= ' + kGoals[preset][i], met: score >= kGoals[preset][i] });
      });
      const failed = Object.values(report.audits).filter((a) => a.score !== null && a.score < 0.9 &&
        !['informative', 'notApplicable', 'manual'].includes(a.scoreDisplayMode));
      const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'speed-index',
        'cumulative-layout-shift'].map((id) => id + ' ' + report.audits[id].displayValue);
      console.log(preset + ' (' + metrics.join(', ') + '): ' + failed.map((a) => a.id + (a.displayValue ? ' (' + a.displayValue + ')' : '')).join(', '));
    }
    for (const f of figures)
      console.log(f.name.padEnd(40) + ' ' + f.value + '   goal ' + f.goal + (f.met ? '' : '   NOT MET'));
    const previous = fs.existsSync(resultsFile) ? JSON.parse(fs.readFileSync(resultsFile, 'utf8')) : [];
    const kept = previous.filter((f) => !f.name.startsWith('web_lighthouse_'));
    fs.writeFileSync(resultsFile, '[\n' + kept.concat(figures).map((f) => '  ' + JSON.stringify(f)).join(',\n') + '\n]\n');
  } finally {
    if (pulse)
      process.kill(-pulse.pid, 'SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
    await server.close();
  }
})().catch((e) => {
  console.error('the Lighthouse run failed: ' + (e && e.stack || e));
  process.exit(1);
});
