// A private PulseAudio with a null sink, in a folder of the caller's, for
// a browser that needs a sound output (Firefox's audio context never runs
// without one, and Chromium's first one blocks its page for a second while
// it looks for a device). Resolves to the server and the environment that
// points a client at it; the caller kills the server's group.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

async function startSoundServer(dir) {
  fs.mkdirSync(path.join(dir, 'runtime'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'client.conf'), 'autospawn = no\n');
  const socket = path.join(dir, 'native');
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '--log-target=stderr', '-L', 'module-native-protocol-unix socket=' + socket + ' auth-anonymous=1',
    '-L', 'module-null-sink sink_name=sfd_null'], { stdio: 'ignore', detached: true,
    env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
      PULSE_RUNTIME_PATH: path.join(dir, 'runtime'), PULSE_STATE_PATH: path.join(dir, 'state'),
      PULSE_CLIENTCONFIG: path.join(dir, 'client.conf') } });
  const end = Date.now() + 20000;
  while (!fs.existsSync(socket)) {
    if (server.exitCode !== null || Date.now() > end) {
      try {
        process.kill(-server.pid, 'SIGKILL');
      } catch (e) {
      }
      throw new Error('pulseaudio did not start');
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return { server, env: { PULSE_SERVER: 'unix:' + socket, PULSE_CLIENTCONFIG: path.join(dir, 'client.conf') } };
}

module.exports = { startSoundServer };
