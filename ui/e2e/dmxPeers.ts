// Pseudo-terminals standing in for DMX USB Pro interfaces on both sides of a
// show: one plays a console sending DMX (received-DMX messages, label 5), the
// other takes the show's output and notes when each message arrived.
import { spawn, type ChildProcess } from 'node:child_process';

export interface DmxInputPeer {
  /** The port the core opens ("serial-" + path is its device id). */
  path: string;
  stop(): void;
}

export interface TimedMessage {
  /** Wall clock, ms since 1970, when the message's last byte was read. */
  at: number;
  label: number;
  data: Buffer;
}

export interface DmxOutputPeer {
  path: string;
  /** Everything the core wrote, as it came. */
  bytes(): Buffer;
  messages(): TimedMessage[];
  stop(): void;
}

/**
 * Sends `looks` over and over, each as `hold` consecutive messages (channel 1
 * first, the rest 0). Writes block while the port's queue is full, so once
 * the core reads, one message leaves per read: the recorder, which reads one
 * packet per tick, sees every message in order.
 */
const INPUT_SCRIPT = `
import json, os, pty, sys, tty
looks, hold = json.loads(sys.argv[1]), int(sys.argv[2])
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
def message(levels):
    data = bytes([0, 0]) + bytes(levels + [0] * (512 - len(levels)))
    return bytes([0x7E, 5, len(data) & 0xFF, len(data) >> 8]) + data + bytes([0xE7])
frames = [message(look) for look in looks]
i = 0
while True:
    out = frames[(i // hold) % len(frames)]
    while out:
        out = out[os.write(m, out):]
    i += 1
`;

/** Reads what the core writes and prints each chunk with the time it came. */
const OUTPUT_SCRIPT = `
import os, pty, select, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
while True:
    r, _, _ = select.select([m, sys.stdin], [], [])
    if sys.stdin in r and not sys.stdin.buffer.read1(1):
        break
    if m in r:
        try:
            data = os.read(m, 65536)
        except OSError:
            break
        sys.stdout.write("%.3f %s\\n" % (time.time() * 1000, data.hex()))
        sys.stdout.flush()
`;

function startPython(script: string, args: string[]): Promise<{ child: ChildProcess; path: string; lines: () => string[] }> {
  const child = spawn('python3', ['-c', script, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (out += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('The pseudo-terminal did not start.')), 5000);
    const look = () => {
      const nl = out.indexOf('\n');
      if (nl < 0) return;
      clearTimeout(timer);
      child.stdout!.off('data', look);
      resolve({ child, path: out.slice(0, nl), lines: () => out.split('\n').slice(1, -1) });
    };
    child.stdout!.on('data', look);
    child.once('exit', () => reject(new Error('The pseudo-terminal helper exited.')));
  });
}

export async function startDmxInputPeer(looks: number[][], hold: number): Promise<DmxInputPeer> {
  const { child, path } = await startPython(INPUT_SCRIPT, [JSON.stringify(looks), String(hold)]);
  return { path, stop: () => child.kill() };
}

export async function startDmxOutputPeer(): Promise<DmxOutputPeer> {
  const { child, path, lines } = await startPython(OUTPUT_SCRIPT, []);
  return {
    path,
    bytes: () => Buffer.concat(lines().map((line) => Buffer.from(line.split(' ')[1], 'hex'))),
    messages: () => {
      // Messages may be split over chunks: each is stamped with the chunk that completed it.
      const out: TimedMessage[] = [];
      let pending = Buffer.alloc(0);
      for (const line of lines()) {
        const [at, hex] = line.split(' ');
        pending = Buffer.concat([pending, Buffer.from(hex, 'hex')]);
        let i = 0;
        while (i + 4 <= pending.length) {
          if (pending[i] !== 0x7e) {
            i++;
            continue;
          }
          const length = pending[i + 2] | (pending[i + 3] << 8);
          const end = i + 4 + length;
          if (end >= pending.length) break;
          if (pending[end] !== 0xe7) {
            i++;
            continue;
          }
          out.push({ at: Number(at), label: pending[i + 1], data: pending.subarray(i + 4, end) });
          i = end + 1;
        }
        pending = pending.subarray(i);
      }
      return out;
    },
    stop: () => {
      child.stdin!.end();
      child.kill();
    },
  };
}
