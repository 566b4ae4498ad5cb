import { getSettingsPath, settingsStore, type Bridge } from "./bridge";
import type { AppFields, AppStore } from "./store";

export const keptFields = ["autoConvert", "autoOpenFolder", "theme", "selectedSizes", "customSizes"] as const;
type KeptField = (typeof keptFields)[number];

const fallbackPath = "settings.json";

// Reads the kept fields once and then writes each of them on every change.
// Returns the function that stops the writing.
export function startSettings(store: AppStore, bridge: Bridge): () => void {
  let path = fallbackPath;

  const write = async (key: KeptField) => {
    try {
      const rid = await settingsStore.load(bridge, path);
      await settingsStore.set(bridge, rid, key, store.getState()[key]);
      await settingsStore.save(bridge, rid);
    } catch {
      // The page keeps its value; the next change tries again.
    }
  };

  const stopWriting = store.subscribe((state, previous) => {
    if (!state.settingsLoaded) return;
    // The first write after the read puts every kept field into the file, so a
    // first start creates it with all defaults and early edits are not lost.
    const changed = previous.settingsLoaded
      ? keptFields.filter((key) => state[key] !== previous[key])
      : keptFields;
    for (const key of changed) void write(key);
  });

  void readSettings(store, bridge, (found) => (path = found)).finally(() =>
    store.getState().setSettingsLoaded(true),
  );

  return stopWriting;
}

async function readSettings(store: AppStore, bridge: Bridge, usePath: (path: string) => void): Promise<void> {
  try {
    const path = await getSettingsPath(bridge);
    usePath(path);
    const rid = await settingsStore.load(bridge, path);
    const read = async (key: keyof AppFields) => {
      const [value, exists] = await settingsStore.get(bridge, rid, key);
      return exists ? value : undefined;
    };
    const actions = store.getState();

    const autoConvert = await read("autoConvert");
    if (autoConvert != null) actions.setAutoConvert(autoConvert as boolean);

    const autoOpenFolder = await read("autoOpenFolder");
    if (autoOpenFolder != null) actions.setAutoOpenFolder(autoOpenFolder as boolean);

    const theme = await read("theme");
    if (theme) actions.setTheme(theme as string);

    const customSizes = await read("customSizes");
    if (Array.isArray(customSizes)) actions.setCustomSizes(customSizes);

    // An empty stored selection would leave nothing ticked; the default stays instead.
    const selectedSizes = await read("selectedSizes");
    if (Array.isArray(selectedSizes) && selectedSizes.length > 0) actions.setSelectedSizes(selectedSizes);
  } catch {
    // Whatever was not read keeps its default.
  }
}
