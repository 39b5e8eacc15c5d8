// Desktop front end: WebKit's script message handler "orbelune" (the variant
// with a reply) carries requests; the shell calls window.__orbeluneEvent in
// every window for events (files dropped on a window go to that window only).
import { errorText, settle } from './answer';
import { EventHub } from './events';
import type { Args, Bridge } from './types';

export interface ScriptMessageHandler {
  postMessage(message: string): unknown;
}

export interface EventTarget {
  __orbeluneEvent?: (name: string, payload: unknown) => void;
}

export const NO_REPLY = 'The desktop shell did not answer the request.';

export function createDesktopBridge(handler: ScriptMessageHandler, target: EventTarget): Bridge {
  const hub = new EventHub();
  target.__orbeluneEvent = (name, payload) => hub.dispatch(name, payload);

  return {
    invoke<T>(cmd: string, args: Args = {}): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        let reply: unknown;
        try {
          reply = handler.postMessage(JSON.stringify({ cmd, args }));
        } catch (err) {
          reject(errorText(err));
          return;
        }
        if (!isThenable(reply)) {
          reject(NO_REPLY);
          return;
        }
        reply.then(
          (value) => {
            // The reply is the answer's JSON text; accept an already parsed object too.
            let answer = value;
            if (typeof value === 'string') {
              try {
                answer = JSON.parse(value);
              } catch {
                answer = undefined;
              }
            }
            settle(answer, resolve as (v: unknown) => void, reject);
          },
          (err: unknown) => reject(errorText(err)),
        );
      });
    },
    listen: (event, handler) => hub.listen(event, handler),
    emitLocal: (event, payload) => hub.dispatch(event, payload),
  };
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return value !== null && typeof value === 'object' && typeof (value as { then?: unknown }).then === 'function';
}
