import { createStore, type StoreApi } from "zustand/vanilla";
import { subscribe, type Bridge } from "./bridge";
import type { AppStore } from "./store";

// The dropped list as a strip of names with small pictures. The pictures are made natively
// (make_thumbnails), off the page's thread, for the first files shown only; each arrives as an
// event as soon as it is made.

// The files the strip names one by one; the rest are counted.
export const stripLength = 50;

// The strip shows pictures in a 36-pixel box; they are made at twice that for sharp screens.
export const thumbnailEdge = 72;

export const thumbnailEvent = "thumbnail://ready";

export interface ThumbnailPayload {
  file: string;
  width: number;
  height: number;
  // Packed 8-bit RGB in base64; empty when the file could not be read.
  rgb: string;
  error: string | null;
}

// Per file shown: its picture, or why there is none.
export type Thumbnails = Record<string, ThumbnailPayload>;
export type ThumbnailStore = StoreApi<Thumbnails>;

export const createThumbnailStore = (): ThumbnailStore => createStore<Thumbnails>()(() => ({}));

export const stripFiles = (files: string[]) => files.slice(0, stripLength);

// Every time the list changes: what is no longer shown is forgotten, and the files shown without
// a picture are asked for. The call ends the one before it natively (a new drop need not wait
// for the old list's pictures); an empty list only ends it.
export function followDroppedFiles(app: AppStore, thumbnails: ThumbnailStore, bridge: Bridge): () => void {
  const ask = (files: string[]) => {
    const shown = stripFiles(files);
    const kept = thumbnails.getState();
    const still: Thumbnails = {};
    for (const file of shown) if (kept[file]) still[file] = kept[file]!;
    thumbnails.setState(still, true);
    const missing = shown.filter((file) => !still[file]);
    // Nothing to ask for and nothing being made for a list no longer shown: no call.
    if (missing.length === 0 && shown.length > 0) return;
    bridge
      .invoke("make_thumbnails", { files: missing, size: thumbnailEdge })
      .catch((err) => console.error("make_thumbnails failed:", err));
  };
  const stopEvents = subscribe<ThumbnailPayload>(bridge, thumbnailEvent, (payload) => {
    // Only for a file shown now: a picture made for a list since replaced is dropped.
    if (!stripFiles(app.getState().droppedFiles).includes(payload.file)) return;
    thumbnails.setState({ [payload.file]: payload });
  });
  if (app.getState().droppedFiles.length > 0) ask(app.getState().droppedFiles);
  const stopList = app.subscribe((state, previous) => {
    if (state.droppedFiles !== previous.droppedFiles) ask(state.droppedFiles);
  });
  return () => {
    stopEvents();
    stopList();
  };
}

// The picture's pixels as the canvas takes them: RGBA, opaque.
export function rgbaPixels(rgb: string, width: number, height: number): Uint8ClampedArray<ArrayBuffer> | null {
  const bytes = atob(rgb);
  if (width <= 0 || height <= 0 || bytes.length !== width * height * 3) return null;
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0, o = 0; i < bytes.length; i += 3, o += 4) {
    rgba[o] = bytes.charCodeAt(i);
    rgba[o + 1] = bytes.charCodeAt(i + 1);
    rgba[o + 2] = bytes.charCodeAt(i + 2);
    rgba[o + 3] = 255;
  }
  return rgba;
}
