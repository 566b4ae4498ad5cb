import { createStore, type StoreApi } from "zustand/vanilla";
import { events, expandPaths, subscribe, type Bridge, type DropPayload } from "./bridge";
import type { AppStore } from "./store";

// The drop zone's own flags; the file list itself lives in the app store.
export interface DropFlags {
  dragging: boolean;
  loading: boolean;
  heicNotice: boolean;
}
export type DropFlagStore = StoreApi<DropFlags>;

export const createDropFlags = (): DropFlagStore =>
  createStore<DropFlags>()(() => ({ dragging: false, loading: false, heicNotice: false }));

// A drop replaces the waiting list. If the native side cannot expand the paths,
// the raw paths are taken so the run can report per-file errors for them.
export async function takeDrop(paths: string[], app: AppStore, flags: DropFlagStore, bridge: Bridge): Promise<void> {
  flags.setState({ dragging: false, loading: true, heicNotice: false });
  try {
    const result = await expandPaths(bridge, paths);
    const state = app.getState();
    // The count first: a new list starts an automatic run at once, and that run reports it.
    state.setHeicSkipped(result.heic_count);
    state.setDroppedFiles(result.files);
    if (result.heic_count > 0) flags.setState({ heicNotice: true });
  } catch (err) {
    console.error("expand_paths failed:", err);
    app.getState().setDroppedFiles([...paths]);
  } finally {
    flags.setState({ loading: false });
  }
}

export function clearDrop(app: AppStore, flags: DropFlagStore): void {
  const state = app.getState();
  state.setDroppedFiles([]);
  state.setHeicSkipped(0);
  flags.setState({ heicNotice: false });
}

// Resolves once the kept settings have been read (or failed to be read).
function settingsRead(app: AppStore): Promise<void> {
  if (app.getState().settingsLoaded) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = app.subscribe((state) => {
      if (!state.settingsLoaded) return;
      stop();
      resolve();
    });
  });
}

export function listenForDrops(bridge: Bridge, app: AppStore, flags: DropFlagStore): () => void {
  const notDragging = () => flags.setState({ dragging: false });
  const stops = [
    subscribe(bridge, events.dragEnter, notDragging),
    subscribe(bridge, events.dragLeave, notDragging),
    subscribe(bridge, events.dragOver, () => flags.setState({ dragging: true })),
    // A drop that arrives before the settings are read (files opened with the program, or a
    // very early drop) waits for them, so that it runs with the user's choices, not the defaults.
    subscribe<DropPayload>(bridge, events.dragDrop, (payload) =>
      void settingsRead(app).then(() => takeDrop(payload.paths, app, flags, bridge)),
    ),
  ];
  return () => stops.forEach((stop) => stop());
}
