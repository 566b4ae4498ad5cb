// The only module that knows how the page reaches the native half. The shell
// injects `window.__PIXMOOR__` before any page script runs; everything else in
// the page talks to the `Bridge` interface so tests can hand in a fake.

export type Unlisten = () => void;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __PIXMOOR__?: Bridge;
  }
}

const missingBridgeText = "the Pixmoor bridge is not available";

// Looked up on every call rather than once, so a page opened in a plain
// browser still renders and each call simply rejects.
export const windowBridge: Bridge = {
  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const bridge = window.__PIXMOOR__;
    return bridge ? bridge.invoke<T>(cmd, args) : Promise.reject(missingBridgeText);
  },
  listen<T>(name: string, handler: (payload: T) => void): Promise<Unlisten> {
    const bridge = window.__PIXMOOR__;
    return bridge ? bridge.listen<T>(name, handler) : Promise.reject(missingBridgeText);
  },
};

export const events = {
  dragEnter: "pixmoor://drag-enter",
  dragOver: "pixmoor://drag-over",
  dragDrop: "pixmoor://drag-drop",
  dragLeave: "pixmoor://drag-leave",
  progress: "resize://progress",
  complete: "resize://complete",
} as const;

export interface DropPayload {
  paths: string[];
  position?: { x: number; y: number };
}

export interface ExpandResult {
  files: string[];
  heic_count: number;
}

export interface ProgressPayload {
  done: number;
  total: number;
  current_file: string;
}

export interface ErrorEntry {
  file: string;
  reason: string;
  // What kind of failure, where the native side names it ("empty_file", "image_too_large",
  // "file_too_large", "too_many_scans"); null or absent otherwise, and in warnings.
  kind?: string | null;
}

export interface CompletePayload {
  done: number;
  skipped: number;
  errors: ErrorEntry[];
  elapsed_ms: number;
  adobe_rgb_count: number;
  // True when the batch was stopped by `cancel_resize`; absent from a native side without it.
  cancelled?: boolean;
  // Outputs written, but not as asked (over the size limit); absent from a native side without it.
  warnings?: ErrorEntry[];
  // Of `skipped`, the outputs not written because a file stood at their name.
  skipped_existing?: number;
}

export interface ResizeRequest {
  files: string[];
  sizes: number[];
  output_format: string;
  quality_mode: string;
  quality: number;
  target_kb: number;
  jpeg_opts: { progressive: boolean; chroma_subsampling: string };
  png_opts: { compression: number };
  webp_opts: { lossless: boolean };
  avif_opts: { speed: number };
  resample: string;
  keep_metadata: string;
  heic_skipped: number;
  format_only: boolean;
  // Optional keys; null or absent keeps the default (beside each input, "{name}", overwrite).
  output_dir?: string | null;
  source_roots?: string[];
  name_template?: string;
  if_exists?: "overwrite" | "skip" | "number";
  keep_dates?: boolean;
  // "long_edge" when absent; "width", "height", "percent" read `sizes`, "fit" and "fill" `boxes`.
  resize_mode?: "long_edge" | "width" | "height" | "fit" | "fill" | "percent";
  boxes?: [number, number][];
  jxl_opts?: { effort: number; lossless: boolean; recompress_jpeg: boolean };
}

export const expandPaths = (bridge: Bridge, paths: string[], recursive = false) =>
  bridge.invoke<ExpandResult>("expand_paths", recursive ? { paths, recursive } : { paths });

export const resizeImages = (bridge: Bridge, req: ResizeRequest) =>
  bridge.invoke<null>("resize_images", { req });

export const cancelResize = (bridge: Bridge) => bridge.invoke<null>("cancel_resize", {});

export const openFolder = (bridge: Bridge, path: string) =>
  bridge.invoke<null>("open_folder", { path });

// The system's dialog: absolute paths, an empty list when cancelled.
export interface DialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}
export const openDialog = (bridge: Bridge, options: DialogOptions) =>
  bridge.invoke<string[]>("plugin:dialog|open", { ...options });

export const getSettingsPath = (bridge: Bridge) => bridge.invoke<string>("get_settings_path", {});

export const settingsStore = {
  load: (bridge: Bridge, path: string) => bridge.invoke<number>("plugin:store|load", { path }),
  get: (bridge: Bridge, rid: number, key: string) =>
    bridge.invoke<[unknown, boolean]>("plugin:store|get", { rid, key }),
  set: (bridge: Bridge, rid: number, key: string, value: unknown) =>
    bridge.invoke<null>("plugin:store|set", { rid, key, value }),
  save: (bridge: Bridge, rid: number) => bridge.invoke<null>("plugin:store|save", { rid }),
};

export const setWindowSize = (bridge: Bridge, width: number, height: number) =>
  bridge.invoke<null>("plugin:window|set_size", { width, height });

// Subscribes now and returns a synchronous unsubscribe. The bridge hands the
// unlisten function back asynchronously, so an unsubscribe that comes first is
// remembered and carried out as soon as the subscription exists.
export function subscribe<T>(bridge: Bridge, name: string, handler: (payload: T) => void): Unlisten {
  let unlisten: Unlisten | null = null;
  let cancelled = false;
  bridge.listen<T>(name, handler).then(
    (fn) => {
      if (cancelled) fn();
      else unlisten = fn;
    },
    (err) => console.error(`listen ${name} failed:`, err),
  );
  return () => {
    cancelled = true;
    unlisten?.();
    unlisten = null;
  };
}
