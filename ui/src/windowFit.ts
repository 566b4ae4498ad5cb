import { setWindowSize, type Bridge } from "./bridge";

export const windowWidth = 760;
const minHeight = 680;
const maxHeight = 900;
// Fonts and layout settle shortly after the first paint; measure after that.
export const fitDelayMs = 100;

export function windowHeightFor(contentHeight: number): number {
  return Math.min(maxHeight, Math.max(minHeight, Math.ceil(contentHeight) + 20));
}

// Fits the window to the page once; later growth scrolls instead.
export function fitWindowOnce(bridge: Bridge, measureContent: () => number): () => void {
  const timer = setTimeout(() => {
    setWindowSize(bridge, windowWidth, windowHeightFor(measureContent())).catch((err) =>
      console.error("set_size failed:", err),
    );
  }, fitDelayMs);
  return () => clearTimeout(timer);
}
