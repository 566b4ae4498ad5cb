import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Bridge } from "../bridge";
import { cancelRun, listenForBatch, startAutomaticRuns } from "../run";
import { startSettings } from "../settings";
import type { AppStore } from "../store";
import { applyTheme, systemDarkQuery } from "../theme";
import { fitWindowOnce } from "../windowFit";
import { AppContext, useAppState } from "./context";
import { DropZone } from "./DropZone";
import { FormatQuality } from "./FormatQuality";
import { Header } from "./Header";
import { LicenceDialog } from "./LicenceDialog";
import { OptionsPanel } from "./OptionsPanel";
import { ProgressCard } from "./ProgressCard";
import { RunControl } from "./RunControl";
import { SizeSelection } from "./SizeSelection";
import { OutputCard } from "./OutputCard";
import { TimingCard } from "./TimingCard";

export function App({ store, bridge }: { store: AppStore; bridge: Bridge }) {
  return (
    <AppContext.Provider value={{ store, bridge }}>
      <Page store={store} bridge={bridge} />
    </AppContext.Provider>
  );
}

// True while the element is below the window's bottom edge: the run dock, which sits right
// above it, is then held at that edge over the settings.
function useBelowWindow(element: { current: HTMLElement | null }): boolean {
  const [below, setBelow] = useState(false);
  useEffect(() => {
    if (!element.current || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(([entry]) =>
      setBelow(!!entry && !entry.isIntersecting && entry.boundingClientRect.top > 0),
    );
    observer.observe(element.current);
    return () => observer.disconnect();
  }, [element]);
  return below;
}

// Keeps the dock's height in a style variable of the document, so that whatever is scrolled
// into view (the focus moving on with Tab, for one) stops above the dock instead of under it.
function useDockHeight(dock: { current: HTMLElement | null }) {
  useEffect(() => {
    if (!dock.current || typeof ResizeObserver === "undefined") return;
    const root = document.documentElement;
    const observer = new ResizeObserver(([entry]) => {
      if (entry) root.style.setProperty("--dock-height", `${Math.ceil(entry.target.getBoundingClientRect().height)}px`);
    });
    observer.observe(dock.current);
    return () => {
      observer.disconnect();
      root.style.removeProperty("--dock-height");
    };
  }, [dock]);
}

// A control the focus moves to under the dock is scrolled up above it. The style variable above
// does that for what the engine scrolls into view itself; WebKit's focus does not heed it.
function useFocusAboveDock(dock: { current: HTMLElement | null }) {
  useEffect(() => {
    const onFocus = (event: FocusEvent) => {
      const target = event.target;
      if (!dock.current || !(target instanceof Element) || !target.closest(".settings-card")) return;
      const hidden = target.getBoundingClientRect().bottom - dock.current.getBoundingClientRect().top;
      if (hidden > 0) window.scrollBy(0, hidden + 8);
    };
    document.addEventListener("focusin", onFocus);
    return () => document.removeEventListener("focusin", onFocus);
  }, [dock]);
}

function Page({ store, bridge }: { store: AppStore; bridge: Bridge }) {
  const page = useRef<HTMLDivElement>(null);
  const footer = useRef<HTMLElement>(null);
  const dock = useRef<HTMLDivElement>(null);
  const dockCovers = useBelowWindow(footer);
  useDockHeight(dock);
  useFocusAboveDock(dock);
  const [licencesOpen, setLicencesOpen] = useState(false);
  const theme = useAppState((s) => s.theme);

  useEffect(() => {
    const stops = [
      startSettings(store, bridge),
      listenForBatch(bridge, store),
      startAutomaticRuns(store, bridge),
      fitWindowOnce(bridge, () => page.current?.scrollHeight ?? 0),
    ];
    return () => stops.forEach((stop) => stop());
  }, [store, bridge]);

  // Esc asks a running batch to stop, unless something on top (the dialog, a tooltip) took it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || licencesOpen) return;
      if (!store.getState().processing.isRunning) return;
      e.preventDefault();
      void cancelRun(store, bridge);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [store, bridge, licencesOpen]);

  // Before the paint: restored settings never show one frame in the other theme. Until they are
  // read the root keeps the marker the window put there from the saved theme, so a page saved
  // dark never shows light first.
  const settingsLoaded = useAppState((s) => s.settingsLoaded);
  useLayoutEffect(() => {
    if (!settingsLoaded) return;
    return applyTheme(theme, document.documentElement, window.matchMedia?.(systemDarkQuery) ?? null);
  }, [theme, settingsLoaded]);

  return (
    <>
      <div class="page" ref={page}>
        <Header />
        {/* Two columns, everything in view at the window's smallest size: what size and when to
            run on the left, what to write on the right. */}
        <main class="page-main">
          <section class="card settings-card">
            <div class="settings-left">
              <SizeSelection />
              <TimingCard />
              <OutputCard />
            </div>
            <div class="settings-right">
              <FormatQuality />
              <OptionsPanel />
            </div>
          </section>
          {/* Where files go in and results come out: held at the window's bottom edge while the
              settings above it scroll, so a run and its result are always in view. It takes at
              most half the window, scrolling within beyond that, so the settings keep the rest. */}
          <div class={dockCovers ? "run-dock covering" : "run-dock"} ref={dock}>
            <div class="run-dock-content">
              <DropZone />
              <RunControl />
              <ProgressCard />
            </div>
          </div>
        </main>
        <footer class="footer" ref={footer}>
          <button type="button" class="link-button" onClick={() => setLicencesOpen(true)}>
            ライセンス情報
          </button>
        </footer>
      </div>
      {licencesOpen && <LicenceDialog onClose={() => setLicencesOpen(false)} />}
    </>
  );
}
