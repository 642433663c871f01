// A WebSocket client of the least kind (RFC 6455: text messages, the
// server's pings, a close), enough to speak WebDriver BiDi to Firefox:
// Node has none built in before version 22.
'use strict';

const crypto = require('crypto');
const http = require('http');

const kGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

class WebSocket {
  constructor(socket, head) {
    this.socket = socket;
    this.onmessage = () => {};
    this.onclose = () => {};
    this.fragments = [];
    let buffered = head;
    const closed = () => {
      this.closed = true;
      this.onclose();
    };
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let frame;
      while ((frame = this.parse(buffered))) {
        buffered = buffered.subarray(frame.end);
        this.receive(frame);
      }
    });
    socket.on('close', closed);
    socket.on('error', () => {});
  }

  // One frame from the front of `bytes`, or null until all of it came.
  parse(bytes) {
    if (bytes.length < 2)
      return null;
    let length = bytes[1] & 127;
    let at = 2;
    if (length === 126) {
      if (bytes.length < 4)
        return null;
      length = bytes.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (bytes.length < 10)
        return null;
      length = Number(bytes.readBigUInt64BE(2));
      at = 10;
    }
    const masked = bytes[1] & 128;
    const mask = masked ? bytes.subarray(at, at + 4) : null;
    if (masked)
      at += 4;
    if (bytes.length < at + length)
      return null;
    const payload = Buffer.from(bytes.subarray(at, at + length));
    if (mask)
      payload.forEach((b, i) => (payload[i] = b ^ mask[i & 3]));
    return { fin: !!(bytes[0] & 128), opcode: bytes[0] & 15, payload, end: at + length };
  }

  receive(frame) {
    if (frame.opcode === 9) {
      this.write(10, frame.payload);
    } else if (frame.opcode === 8) {
      if (!this.closing)
        this.write(8, frame.payload.subarray(0, 2));
      this.socket.end();
    } else if (frame.opcode <= 2) {
      this.fragments.push(frame.payload);
      if (frame.fin) {
        const message = Buffer.concat(this.fragments).toString();
        this.fragments = [];
        this.onmessage(message);
      }
    }
  }

  // A client's frames are masked.
  write(opcode, payload) {
    if (this.closed)
      return;
    const mask = crypto.randomBytes(4);
    const length = payload.length;
    const head = length < 126 ? Buffer.from([128 | opcode, 128 | length])
      : length < 65536 ? Buffer.from([128 | opcode, 128 | 126, length >> 8, length & 255])
        : Buffer.concat([Buffer.from([128 | opcode, 128 | 127]), (() => {
          const b = Buffer.alloc(8);
          b.writeBigUInt64BE(BigInt(length));
          return b;
        })()]);
    const body = Buffer.from(payload);
    body.forEach((b, i) => (body[i] = b ^ mask[i & 3]));
    this.socket.write(Buffer.concat([head, mask, body]));
  }

  send(text) { this.write(1, Buffer.from(text)); }

  close() {
    this.closing = true;
    this.write(8, Buffer.from([0x03, 0xe8]));
    setTimeout(() => this.socket.destroy(), 1000).unref();
  }
}

function connect(url) {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const request = http.request(url.replace(/^ws:/, 'http:'), {
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' },
    });
    request.on('upgrade', (response, socket, head) => {
      const accept = crypto.createHash('sha1').update(key + kGuid).digest('base64');
      if (response.headers['sec-websocket-accept'] !== accept) {
        socket.destroy();
        reject(new Error('the server did not accept the WebSocket'));
        return;
      }
      socket.setNoDelay(true);
      resolve(new WebSocket(socket, head));
    });
    request.on('response', (response) => reject(new Error('no WebSocket: HTTP ' + response.statusCode)));
    request.on('error', reject);
    request.end();
  });
}

module.exports = { connect };
