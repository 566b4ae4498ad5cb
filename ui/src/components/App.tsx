import { useEffect, useRef, useState } from "preact/hooks";
import type { Bridge } from "../bridge";
import { listenForBatch, startAutomaticRuns } from "../run";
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
import { TimingCard } from "./TimingCard";

export function App({ store, bridge }: { store: AppStore; bridge: Bridge }) {
  return (
    <AppContext.Provider value={{ store, bridge }}>
      <Page store={store} bridge={bridge} />
    </AppContext.Provider>
  );
}

function Page({ store, bridge }: { store: AppStore; bridge: Bridge }) {
  const page = useRef<HTMLDivElement>(null);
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

  useEffect(
    () => applyTheme(theme, document.documentElement, window.matchMedia?.(systemDarkQuery) ?? null),
    [theme],
  );

  return (
    <>
      <div class="page" ref={page}>
        <Header />
        <section class="card settings-card">
          <SizeSelection />
          <div class="settings-right">
            <FormatQuality />
            <OptionsPanel />
          </div>
        </section>
        <TimingCard />
        <DropZone />
        <RunControl />
        <ProgressCard />
        <footer class="footer">
          <button type="button" class="link-button" onClick={() => setLicencesOpen(true)}>
            ライセンス情報
          </button>
        </footer>
      </div>
      {licencesOpen && <LicenceDialog onClose={() => setLicencesOpen(false)} />}
    </>
  );
}
