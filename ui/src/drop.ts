import { createStore, type StoreApi } from "zustand/vanilla";
import {
  events,
  expandPaths,
  openDialog,
  subscribe,
  type Bridge,
  type DropPayload,
  type ExpandResult,
} from "./bridge";
import { dropFailedText, failureText } from "./failures";
import type { AppStore } from "./store";

// The drop zone's own flags; the file list itself lives in the app store.
export interface DropFlags {
  dragging: boolean;
  loading: boolean;
  heicNotice: boolean;
  // The last drop held no image file at all.
  noImages: boolean;
  // Why the last drop could not be read; empty when it was.
  failure: string;
}
export type DropFlagStore = StoreApi<DropFlags>;

export const createDropFlags = (): DropFlagStore =>
  createStore<DropFlags>()(() => ({ dragging: false, loading: false, heicNotice: false, noImages: false, failure: "" }));

const notAFileList = "expand_paths answered something other than a file list";

// Only a whole answer counts: anything else (an empty object, null, a list holding something
// other than paths) would be taken as no files, or worse as the dropped folders themselves.
function isExpandResult(answer: unknown): answer is ExpandResult {
  if (typeof answer !== "object" || answer === null) return false;
  const { files, heic_count: heicCount } = answer as Partial<ExpandResult>;
  return (
    Array.isArray(files) &&
    files.every((file) => typeof file === "string") &&
    Number.isInteger(heicCount) &&
    (heicCount as number) >= 0
  );
}

// A drop becomes the waiting list (see queueDroppedFiles). If the native side cannot expand the
// paths, the drop says why and the list stays as it was: dropped folders are never files to run.
export async function takeDrop(paths: string[], app: AppStore, flags: DropFlagStore, bridge: Bridge): Promise<void> {
  flags.setState({ dragging: false, loading: true, heicNotice: false, noImages: false, failure: "" });
  // A new drop is a new attempt: what the last one failed with no longer stands.
  if (!app.getState().processing.isRunning) app.getState().setProcessing({ failure: "" });
  let result: ExpandResult;
  try {
    const answer = await expandPaths(bridge, paths, app.getState().includeSubfolders);
    if (!isExpandResult(answer)) throw notAFileList;
    result = answer;
  } catch (err) {
    console.error("expand_paths failed:", err);
    flags.setState({ loading: false, failure: dropFailedText(failureText(err)) });
    return;
  }
  // Files and HEIC count at once: a new list starts an automatic run, and that run reports the count.
  app.getState().queueDroppedFiles(result.files, result.heic_count, paths);
  // Only HEIC files is told by the HEIC notice itself.
  flags.setState({
    loading: false,
    heicNotice: result.heic_count > 0,
    noImages: result.files.length === 0 && result.heic_count === 0,
  });
}

// Files or folders chosen in the system's dialog are taken exactly as a drop of them; a
// cancelled dialog changes nothing.
export async function chooseAndTake(
  what: "files" | "folders",
  app: AppStore,
  flags: DropFlagStore,
  bridge: Bridge,
): Promise<void> {
  let paths: string[];
  try {
    paths = await openDialog(bridge, { directory: what === "folders", multiple: true });
  } catch (err) {
    console.error("the file dialog failed:", err);
    return;
  }
  if (paths.length === 0) return;
  await settingsRead(app);
  await takeDrop(paths, app, flags, bridge);
}

export function clearDrop(app: AppStore, flags: DropFlagStore): void {
  const state = app.getState();
  state.setDroppedFiles([]);
  state.setHeicSkipped(0);
  state.setDropWaiting(false);
  flags.setState({ heicNotice: false, noImages: false, failure: "" });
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
