// Turns an answer frame ({"ok": RESULT} or {"err": TEXT}) into the settlement of a request.

export const MALFORMED_ANSWER = 'The host sent an answer that is neither a result nor an error.';

export function settle(
  answer: unknown,
  resolve: (value: unknown) => void,
  reject: (reason: string) => void,
): void {
  if (answer !== null && typeof answer === 'object') {
    const frame = answer as Record<string, unknown>;
    if ('err' in frame) {
      reject(errorText(frame.err));
      return;
    }
    if ('ok' in frame) {
      resolve(frame.ok === undefined ? null : frame.ok);
      return;
    }
  }
  reject(MALFORMED_ANSWER);
}

export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string')
    return (err as { message: string }).message;
  try {
    return JSON.stringify(err) ?? String(err);
  } catch {
    return String(err);
  }
}
