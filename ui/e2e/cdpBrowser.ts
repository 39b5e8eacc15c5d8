// Chromium driven over its own DevTools pipe, without Playwright attached.
// A page Playwright drives stays "visible" whatever happens to it (another
// tab in front, its window minimized), so what a hidden page does can only be
// seen in a browser Playwright does not hold: headless Chromium hides a tab
// behind another one and a minimized window, as a desktop browser does.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Readable, Writable } from 'node:stream';
import { builtAsset } from './editorSupport';

type Params = Record<string, unknown>;
type Message = { id?: number; method?: string; params?: Params; sessionId?: string; result?: Params; error?: { message: string } };

export interface CdpBrowser {
  send<T = Params>(method: string, params?: Params, sessionId?: string): Promise<T>;
  /** Calls `handler` for every event of that name. */
  on(method: string, handler: (params: Params, sessionId?: string) => void): void;
  /** A new tab in the browser's window, brought to the front. */
  newTab(url: string): Promise<CdpPage>;
  close(): Promise<void>;
}

export interface CdpPage {
  readonly targetId: string;
  readonly sessionId: string;
  /** The value of a JavaScript expression in the page (awaited when it is a promise). */
  evaluate<T>(expression: string): Promise<T>;
  /** Polls `expression` until it is truthy. */
  waitFor(expression: string, timeoutMs?: number): Promise<void>;
  /** A mouse wheel turn at (x, y), sideways by deltaX px. */
  wheel(x: number, y: number, deltaX: number): Promise<void>;
  /** With `dist`, the page's assets come from that UI build (see builtAsset). */
  serveUiFrom(origin: string, dist: string): Promise<void>;
  close(): Promise<void>;
}

const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic', '--headless', '--window-size=1440,900'];

export async function launchCdpBrowser(): Promise<CdpBrowser> {
  const profile = mkdtempSync(join(tmpdir(), 'orb-cdp-'));
  const child: ChildProcess = spawn(process.env.ORB_CHROMIUM || '/usr/bin/chromium', [...ARGS, '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const toBrowser = child.stdio[3] as Writable;
  const fromBrowser = child.stdio[4] as Readable;
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: Params) => void; reject: (e: Error) => void }>();
  const handlers = new Map<string, ((params: Params, sessionId?: string) => void)[]>();
  let rest = Buffer.alloc(0);
  // Messages on the pipe end with a NUL byte.
  fromBrowser.on('data', (chunk: Buffer) => {
    rest = Buffer.concat([rest, chunk]);
    for (let end = rest.indexOf(0); end >= 0; end = rest.indexOf(0)) {
      const message = JSON.parse(rest.subarray(0, end).toString('utf8')) as Message;
      rest = rest.subarray(end + 1);
      if (message.id !== undefined) {
        const waiter = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) waiter?.reject(new Error(message.error.message));
        else waiter?.resolve(message.result ?? {});
      } else if (message.method) {
        for (const handler of handlers.get(message.method) ?? []) handler(message.params ?? {}, message.sessionId);
      }
    }
  });
  const exited = new Promise<void>((r) => child.once('exit', () => r()));
  const send = <T = Params>(method: string, params: Params = {}, sessionId?: string): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (v: Params) => void, reject });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    });
  const on = (method: string, handler: (params: Params, sessionId?: string) => void) => handlers.set(method, [...(handlers.get(method) ?? []), handler]);

  const pageOf = (targetId: string, sessionId: string): CdpPage => {
    const evaluate = async <T,>(expression: string): Promise<T> => {
      const r = await send<{ result: { value: T }; exceptionDetails?: { text: string; exception?: { description?: string } } }>(
        'Runtime.evaluate',
        { expression, awaitPromise: true, returnByValue: true },
        sessionId,
      );
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
      return r.result.value;
    };
    return {
      targetId,
      sessionId,
      evaluate,
      async waitFor(expression, timeoutMs = 15_000) {
        const until = Date.now() + timeoutMs;
        while (!(await evaluate<boolean>(`!!(${expression})`).catch(() => false))) {
          if (Date.now() > until) throw new Error(`Timed out waiting for ${expression}`);
          await new Promise((r) => setTimeout(r, 100));
        }
      },
      async wheel(x, y, deltaX) {
        await send('Input.dispatchMouseEvent', { type: 'mouseWheel', x, y, deltaX, deltaY: 0 }, sessionId);
      },
      async serveUiFrom(origin, dist) {
        on('Fetch.requestPaused', (params, from) => {
          if (from !== sessionId) return;
          const file = builtAsset(dist, (params.request as { url: string }).url);
          // Never the core's own file instead: the page would quietly run the old UI.
          if (!file) void send('Fetch.failRequest', { requestId: params.requestId, errorReason: 'Aborted' }, sessionId);
          else
            void send(
              'Fetch.fulfillRequest',
              { requestId: params.requestId, responseCode: 200, responseHeaders: [{ name: 'Content-Type', value: file.contentType }], body: file.body.toString('base64') },
              sessionId,
            );
        });
        await send('Fetch.enable', { patterns: [{ urlPattern: `${origin}/assets/*` }] }, sessionId);
      },
      async close() {
        await send('Target.closeTarget', { targetId });
      },
    };
  };

  return {
    send,
    on,
    async newTab(url) {
      const { targetId } = await send<{ targetId: string }>('Target.createTarget', { url: 'about:blank', newWindow: false });
      const { sessionId } = await send<{ sessionId: string }>('Target.attachToTarget', { targetId, flatten: true });
      await send('Runtime.enable', {}, sessionId);
      await send('Performance.enable', {}, sessionId);
      await send('Target.activateTarget', { targetId });
      const page = pageOf(targetId, sessionId);
      if (url !== 'about:blank') await send('Page.navigate', { url }, sessionId);
      return page;
    },
    async close() {
      await Promise.race([send('Browser.close').catch(() => undefined), exited]);
      toBrowser.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
