// A WebSocket client on a bare TCP connection, for driving the harness's bridge socket from Node
// (Node 20 has no WebSocket client) with full control over the bytes sent.

import { randomBytes } from 'node:crypto';
import { connect, type Socket } from 'node:net';

export interface Frame {
  opcode: number;
  payload: Buffer;
}

/** A raw connection that sends an upgrade request and then speaks masked frames. */
export class RawClient {
  private buffer = Buffer.alloc(0);
  private waiters: Array<() => void> = [];
  ended = false;

  private constructor(private readonly socket: Socket) {
    socket.on('data', (data) => {
      this.buffer = Buffer.concat([this.buffer, data]);
      this.wake();
    });
    socket.on('close', () => {
      this.ended = true;
      this.wake();
    });
  }

  static async open(port: number): Promise<RawClient> {
    const socket = connect(port, '127.0.0.1');
    socket.setNoDelay(true);
    await new Promise((done, fail) => socket.once('connect', done).once('error', fail));
    return new RawClient(socket);
  }

  private wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  private async until<T>(take: () => T | undefined): Promise<T> {
    for (;;) {
      const value = take();
      if (value !== undefined) return value;
      if (this.ended) throw new Error('the connection ended');
      await new Promise<void>((done) => this.waiters.push(done));
    }
  }

  /** Sends a request head and returns the status line and headers of the answer. */
  async handshake(target: string, headers: Record<string, string>): Promise<{ status: number; headers: Record<string, string> }> {
    const lines = [`GET ${target} HTTP/1.1`, 'Host: 127.0.0.1', ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`), '', ''];
    this.socket.write(lines.join('\r\n'));
    const head = await this.until(() => {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return undefined;
      const text = this.buffer.subarray(0, end).toString('latin1');
      this.buffer = this.buffer.subarray(end + 4);
      return text;
    });
    const [statusLine, ...rest] = head.split('\r\n');
    const parsed: Record<string, string> = {};
    for (const line of rest) {
      const colon = line.indexOf(':');
      parsed[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
    }
    return { status: Number(statusLine.split(' ')[1]), headers: parsed };
  }

  send(opcode: number, payload: Buffer | string) {
    const body = typeof payload === 'string' ? Buffer.from(payload) : payload;
    const mask = randomBytes(4);
    let head: Buffer;
    if (body.length < 126) {
      head = Buffer.from([0x80 | opcode, 0x80 | body.length]);
    } else if (body.length <= 0xffff) {
      head = Buffer.from([0x80 | opcode, 0x80 | 126, body.length >> 8, body.length & 0xff]);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(body.length), 2);
    }
    const masked = Buffer.from(body.map((byte, i) => byte ^ mask[i & 3]));
    this.socket.write(Buffer.concat([head, mask, masked]));
  }

  writeRaw(bytes: Buffer) {
    this.socket.write(bytes);
  }

  sendJson(value: unknown) {
    this.send(0x1, JSON.stringify(value));
  }

  /** The next frame from the server (unmasked). */
  async frame(): Promise<Frame> {
    return this.until(() => {
      if (this.buffer.length < 2) return undefined;
      let length = this.buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return undefined;
        length = this.buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return undefined;
        length = Number(this.buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (this.buffer.length < offset + length) return undefined;
      const frame = { opcode: this.buffer[0] & 0x0f, payload: Buffer.from(this.buffer.subarray(offset, offset + length)) };
      this.buffer = this.buffer.subarray(offset + length);
      return frame;
    });
  }

  async json(): Promise<Record<string, unknown>> {
    const frame = await this.frame();
    if (frame.opcode !== 0x1) throw new Error(`a frame with opcode ${frame.opcode} where a text was expected`);
    return JSON.parse(frame.payload.toString('utf8')) as Record<string, unknown>;
  }

  destroy() {
    this.socket.destroy();
  }
}
