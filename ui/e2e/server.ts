// Starts `orbelune-design serve --port 0` with its data and settings in a
// temporary folder, waits for the URL line and stops it again.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export interface CoreServer {
  /** http://127.0.0.1:PORT/?token=TOKEN as printed by the server. */
  url: string;
  origin: string;
  port: number;
  token: string;
  home: string;
  /** Everything the server printed so far, for diagnosis. */
  output(): string;
  stop(): Promise<void>;
  /** Ends the process with SIGKILL, as a crash would; its folders stay. */
  kill(): Promise<void>;
}

export interface ServerOptions {
  /** A home folder of an earlier run to start in again; the caller removes it. */
  home?: string;
  /** More command-line arguments after `serve --port 0` (a file to open). */
  args?: string[];
  /** A command the core runs under (["ip", "netns", "exec", NS] puts it in a network namespace). */
  prefix?: string[];
}

const HERE = dirname(fileURLToPath(import.meta.url));
export const DEFAULT_BINARY = resolve(HERE, '../../build/orbelune-design');
const URL_LINE = /^(http:\/\/127\.0\.0\.1:(\d+))\/\?token=([^\s&]+)$/m;
const START_TIMEOUT_MS = 20_000;

export function binaryPath(): string {
  return process.env.ORB_BINARY || DEFAULT_BINARY;
}

export async function startServer(options: ServerOptions = {}): Promise<CoreServer> {
  const binary = binaryPath();
  if (!existsSync(binary))
    throw new Error(`The core executable is missing at ${binary}. Build it (cmake --build build) or set ORB_BINARY.`);

  const home = options.home ?? mkdtempSync(join(tmpdir(), 'orb-e2e-'));
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const [key, sub] of [
    ['HOME', 'home'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_STATE_HOME', 'state'],
  ]) {
    env[key] = join(home, sub);
    mkdirSync(env[key]!, { recursive: true });
  }
  // Browser mode, never a desktop window.
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;

  const command = [...(options.prefix ?? []), binary, 'serve', '--port', '0', ...(options.args ?? [])];
  const child = spawn(command[0], command.slice(1), { env, cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => (out += d));
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (out += d));

  const stop = () => stopChild(child).finally(() => {
    if (!options.home) rmSync(home, { recursive: true, force: true });
  });
  const kill = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise<void>((r) => child.once('exit', () => r()));
    child.kill('SIGKILL');
    await exited;
  };

  try {
    const match = await new Promise<RegExpMatchArray>((resolveLine, reject) => {
      const timer = setTimeout(() => reject(new Error(`No URL line within ${START_TIMEOUT_MS} ms.`)), START_TIMEOUT_MS);
      const look = () => {
        const m = out.match(URL_LINE);
        if (m) {
          clearTimeout(timer);
          resolveLine(m);
        }
      };
      child.stdout!.on('data', look);
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`The core exited (code ${code}, signal ${signal}) before printing its URL.`));
      });
      child.once('error', (err) => {
        clearTimeout(timer);
        reject(err);
      });
      look();
    });
    return {
      url: match[0],
      origin: match[1],
      port: Number(match[2]),
      token: match[3],
      home,
      output: () => out,
      stop,
      kill,
    };
  } catch (err) {
    await stop();
    throw new Error(`${(err as Error).message}\n--- output of ${binary} ---\n${out}`);
  }
}

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((r) => child.once('exit', () => r()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}
