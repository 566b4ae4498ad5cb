import type { Bridge } from "../src/bridge";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// A bridge with the shell's shape: handlers answer commands (a thrown string
// becomes the rejection text), unknown commands reject, and `emit` delivers
// events to listeners the way the shell does.
export class FakeBridge implements Bridge {
  calls: Call[] = [];
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private handlers: Record<string, Handler> = {}) {}

  handle(cmd: string, handler: Handler): this {
    this.handlers[cmd] = handler;
    return this;
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args) as T);
    } catch (err) {
      return Promise.reject(err);
    }
  }

  listen<T>(name: string, handler: (payload: T) => void): Promise<() => void> {
    const set = this.listeners.get(name) ?? new Set();
    this.listeners.set(name, set);
    const wrapped = handler as (payload: unknown) => void;
    set.add(wrapped);
    return Promise.resolve(() => set.delete(wrapped));
  }

  emit(name: string, payload: unknown): void {
    for (const handler of this.listeners.get(name) ?? []) handler(payload);
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

// The shell's settings store over one in-memory file: `file` is null while the
// file does not exist; every save snapshots the shared copy into `saves`.
export class FakeSettingsFile {
  copy: Record<string, unknown> | null = null;
  file: Record<string, unknown> | null;
  saves: { path: string; content: Record<string, unknown> }[] = [];
  loadedPaths: string[] = [];

  constructor(initial: Record<string, unknown> | null = null) {
    this.file = initial;
  }

  install(bridge: FakeBridge, settingsPath = "/opt/pixmoor/settings.json"): FakeBridge {
    return bridge
      .handle("get_settings_path", () => settingsPath)
      .handle("plugin:store|load", ({ path }) => {
        this.loadedPaths.push(path as string);
        this.copy ??= { ...(this.file ?? {}) };
        return 7;
      })
      .handle("plugin:store|get", ({ key }) => {
        const copy = this.copy ?? {};
        const k = key as string;
        return k in copy ? [copy[k], true] : [null, false];
      })
      .handle("plugin:store|set", ({ key, value }) => {
        this.copy![key as string] = value;
        return null;
      })
      .handle("plugin:store|save", () => {
        this.file = { ...this.copy };
        this.saves.push({ path: this.loadedPaths.at(-1)!, content: this.file });
        return null;
      });
  }
}

// Lets every queued promise callback run (several hops deep).
export async function settle(): Promise<void> {
  for (let i = 0; i < 200; i++) await Promise.resolve();
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
