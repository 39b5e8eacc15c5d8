// The UI store: a persistent key → string map kept by the core, shared by every
// window. Loaded whole at start, read synchronously from memory, written through.
import { errorText } from '../bridge/answer';
import type { Args } from '../bridge';
import { COMMAND } from '../bridge/commands';

type Invoke = <T>(cmd: string, args?: Args) => Promise<T>;

export class UiStore {
  private readonly data = new Map<string, string>();
  // Keys written while a load was under way: the load must not bring back their old values.
  private readonly touched = new Set<string>();
  private loadedOnce = false;

  constructor(private readonly invoke: Invoke) {}

  get loaded(): boolean {
    return this.loadedOnce;
  }

  /** Replaces the memory copy with the stored map. A failure leaves the store as it was and is rethrown as text. */
  async load(): Promise<void> {
    this.touched.clear();
    const all = await this.invoke<unknown>(COMMAND.storeLoad);
    if (all === null || typeof all !== 'object' || Array.isArray(all)) throw 'The UI store answered something that is not an object.';
    const kept = new Map<string, string | undefined>();
    for (const key of this.touched) kept.set(key, this.data.get(key));
    this.data.clear();
    for (const [key, value] of Object.entries(all as Record<string, unknown>)) {
      if (typeof value === 'string') this.data.set(key, value);
    }
    for (const [key, value] of kept) {
      if (value === undefined) this.data.delete(key);
      else this.data.set(key, value);
    }
    this.loadedOnce = true;
  }

  get(key: string): string | null {
    return this.data.get(key) ?? null;
  }

  keys(): string[] {
    return [...this.data.keys()];
  }

  /** Updates memory at once; the returned promise settles when the core has stored it. */
  set(key: string, value: string): Promise<void> {
    this.data.set(key, value);
    this.touched.add(key);
    return this.write(key, value);
  }

  remove(key: string): Promise<void> {
    this.data.delete(key);
    this.touched.add(key);
    return this.write(key, null);
  }

  private async write(key: string, value: string | null): Promise<void> {
    try {
      await this.invoke<null>(COMMAND.storeSet, { key, value });
    } catch (err) {
      throw errorText(err);
    }
  }
}
