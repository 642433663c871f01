// What the page shows against what it plays, measured from outside the
// program: a script put in before the page's own records every buffer
// source's start and stop and, at every frame the browser draws, the audio
// context's output timestamp; the program's trace gives the paint of each
// caption. Song time as heard at a moment is then the context's time being
// output then, less where the playing source put the song's start.
'use strict';

// Runs in the page before anything else (Page.addScriptToEvaluateOnNewDocument,
// or a preload script).
const kProbeSource = `(() => {
  if (globalThis.sfdProbe)
    return;
  const probe = globalThis.sfdProbe = { sources: [], stamps: [], frames: [], context: null };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(when, offset) {
    const at = Math.max(when || 0, this.context.currentTime);
    this.sfdProbe = { zero: at - (offset || 0), from: at, until: Infinity };
    probe.sources.push(this.sfdProbe);
    probe.context = this.context;
    return start.apply(this, arguments);
  };
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.stop = function(when) {
    if (this.sfdProbe)
      this.sfdProbe.until = Math.min(this.sfdProbe.until, Math.max(when || 0, this.context.currentTime));
    return stop.apply(this, arguments);
  };
  const frame = (t) => {
    const now = performance.now();
    probe.frames.push(now);
    if (probe.context && probe.context.getOutputTimestamp) {
      const ts = probe.context.getOutputTimestamp();
      if (ts.performanceTime > 0)
        probe.stamps.push([ts.contextTime, ts.performanceTime]);
    }
    if (probe.frames.length > 20000) {
      probe.frames.splice(0, 10000);
      probe.stamps.splice(0, Math.max(0, probe.stamps.length - 10000));
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // Song time (s) heard at performance time p (ms), or null.
  probe.songAt = (p) => {
    let stamp = null;
    for (const s of probe.stamps) {
      if (s[1] <= p && (!stamp || s[1] > stamp[1]))
        stamp = s;
    }
    if (!stamp)
      return null;
    const heard = stamp[0] + (p - stamp[1]) / 1000;
    // The source playing then, or before any plays, the first to come.
    let source = probe.sources[0] || null;
    for (const s of probe.sources) {
      if (s.from <= heard + 1e-4 && heard < s.until)
        source = s;
    }
    return source ? heard - source.zero : null;
  };
  // The first frame the browser drew at or after p: when a paint is seen.
  probe.seenAt = (p) => probe.frames.find((f) => f >= p) ?? null;
})();`;

// The first five captions' cues: the timer whose first tick shows each,
// and its song time in ms (its interval from the sequence start).
const kCaptionCues = [['Timer6', 0], ['Timer7', 1700], ['Timer8', 3922], ['Timer9', 10312], ['Timer10', 11737],
  ['Timer11', 13338], ['Timer12', 15233]];

// For each cue of `cues` that has been painted and seen: [timer, cue ms,
// song ms when seen, seen - cue]. Evaluated in the page.
const captionsAgainstSong = (cues) => `(() => {
  const trace = globalThis.sfdTrace || [];
  const out = [];
  for (const [timer, cue] of ${JSON.stringify(cues)}) {
    const i = trace.findIndex((r) => r[0] === 'tick' && r[1] === timer);
    if (i < 0)
      continue;
    const paint = trace.slice(i).find((r) => r[0] === 'paint');
    if (!paint)
      continue;
    const seen = sfdProbe.seenAt(paint[2] / 1000);
    const song = seen === null ? null : sfdProbe.songAt(seen);
    if (song === null)
      continue;
    out.push([timer, cue, song * 1000, song * 1000 - cue]);
  }
  return out;
})()`;

module.exports = { kProbeSource, kCaptionCues, captionsAgainstSong };
