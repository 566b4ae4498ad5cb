import { getSettingsPath, settingsStore, type Bridge } from "./bridge";
import { outputFormats } from "./formats";
import { nameTemplateFault, resizeModes, type AppFields, type Box, type AppState, type AppStore, type AvifOpts, type JpegOpts, type JxlOpts, type PngOpts, type WebpOpts } from "./store";

type Actions = AppState;

// How a stored value is put back into the page. The first five are applied as stored (a
// hand-edited theme is kept and written back unchanged); the others only when the value is one
// the page offers, so a damaged or later file never puts a choice on screen that no control shows.
interface KeptSetting {
  key: keyof AppFields;
  apply(value: unknown, actions: Actions): void;
}

const isOneOf =
  <T extends string>(choices: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === "string" && (choices as readonly string[]).includes(value);

const isWholeIn = (least: number, most: number) => (value: unknown): value is number =>
  Number.isInteger(value) && (value as number) >= least && (value as number) <= most;

const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";

// A stored list is taken when every member is right; otherwise the default stays.
const isListOf =
  <T>(member: (v: unknown) => v is T) =>
  (value: unknown): value is T[] =>
    Array.isArray(value) && value.every(member);

const isBox = (value: unknown): value is Box =>
  Array.isArray(value) && value.length === 2 && value.every(isWholeIn(1, 10000));

const isFolderChoice = (value: unknown): value is string =>
  typeof value === "string" && (value === "" || value.startsWith("/"));

const isNameTemplate = (value: unknown): value is string => typeof value === "string" && nameTemplateFault(value) === "";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// Takes from a stored record the members that are right; the others keep their value.
function recordMembers<T extends object>(value: unknown, members: { [K in keyof T]: (v: unknown) => boolean }): Partial<T> {
  if (!isRecord(value)) return {};
  const taken: Partial<T> = {};
  for (const name of Object.keys(members) as (keyof T)[]) {
    const member = value[name as string];
    if (members[name](member)) taken[name] = member as T[keyof T];
  }
  return taken;
}

function applyIf<T>(check: (value: unknown) => value is T, set: (actions: Actions, value: T) => void) {
  return (value: unknown, actions: Actions) => {
    if (check(value)) set(actions, value);
  };
}

export const keptSettings: readonly KeptSetting[] = [
  { key: "autoConvert", apply: (v, a) => v != null && a.setAutoConvert(v as boolean) },
  { key: "autoOpenFolder", apply: (v, a) => v != null && a.setAutoOpenFolder(v as boolean) },
  { key: "theme", apply: (v, a) => v && a.setTheme(v as string) },
  { key: "customSizes", apply: (v, a) => Array.isArray(v) && a.setCustomSizes(v) },
  // An empty stored selection would leave nothing ticked; the default stays instead.
  { key: "selectedSizes", apply: (v, a) => Array.isArray(v) && v.length > 0 && a.setSelectedSizes(v) },
  { key: "formatOnly", apply: applyIf(isBoolean, (a, v) => a.setFormatOnly(v)) },
  {
    key: "outputFormat",
    apply: applyIf(isOneOf(outputFormats.map((f) => f.value)), (a, v) => a.setOutputFormat(v)),
  },
  { key: "qualityMode", apply: applyIf(isOneOf(["quality", "filesize"] as const), (a, v) => a.setQualityMode(v)) },
  { key: "quality", apply: applyIf(isWholeIn(1, 100), (a, v) => a.setQuality(v)) },
  { key: "targetKb", apply: applyIf(isWholeIn(0, 0xffffffff), (a, v) => a.setTargetKb(v)) },
  { key: "resample", apply: applyIf(isOneOf(["lanczos3", "bilinear"] as const), (a, v) => a.setResample(v)) },
  {
    key: "keepMetadata",
    apply: applyIf(isOneOf(["all", "strip_gps", "none"] as const), (a, v) => a.setKeepMetadata(v)),
  },
  {
    key: "jpegOpts",
    apply: (v, a) =>
      a.setJpegOpts(
        recordMembers<JpegOpts>(v, { progressive: isBoolean, chroma_subsampling: isOneOf(["4:2:2", "4:2:0", "4:4:4"]) }),
      ),
  },
  { key: "pngOpts", apply: (v, a) => a.setPngOpts(recordMembers<PngOpts>(v, { compression: isWholeIn(0, 9) })) },
  { key: "webpOpts", apply: (v, a) => a.setWebpOpts(recordMembers<WebpOpts>(v, { lossless: isBoolean })) },
  { key: "avifOpts", apply: (v, a) => a.setAvifOpts(recordMembers<AvifOpts>(v, { speed: isWholeIn(1, 10) })) },
  // A folder is kept as stored; the native side refuses one that is gone, and says so.
  { key: "outputDir", apply: applyIf(isFolderChoice, (a, v) => a.setOutputDir(v)) },
  { key: "includeSubfolders", apply: applyIf(isBoolean, (a, v) => a.setIncludeSubfolders(v)) },
  { key: "nameTemplate", apply: applyIf(isNameTemplate, (a, v) => a.setNameTemplate(v)) },
  { key: "ifExists", apply: applyIf(isOneOf(["overwrite", "skip", "number"] as const), (a, v) => a.setIfExists(v)) },
  { key: "keepDates", apply: applyIf(isBoolean, (a, v) => a.setKeepDates(v)) },
  { key: "resizeMode", apply: applyIf(isOneOf(resizeModes.map((m) => m.value)), (a, v) => a.setResizeMode(v)) },
  { key: "selectedBoxes", apply: applyIf(isListOf(isBox), (a, v) => a.setSelectedBoxes(v)) },
  { key: "customBoxes", apply: applyIf(isListOf(isBox), (a, v) => a.setCustomBoxes(v)) },
  { key: "selectedPercents", apply: applyIf(isListOf(isWholeIn(1, 100)), (a, v) => a.setSelectedPercents(v)) },
  { key: "customPercents", apply: applyIf(isListOf(isWholeIn(1, 100)), (a, v) => a.setCustomPercents(v)) },
  {
    key: "jxlOpts",
    apply: (v, a) =>
      a.setJxlOpts(recordMembers<JxlOpts>(v, { effort: isWholeIn(1, 9), lossless: isBoolean, recompress_jpeg: isBoolean })),
  },
];

export const keptFields = keptSettings.map((setting) => setting.key);

const fallbackPath = "settings.json";

// Reads the kept fields once and then writes each of them on every change.
// Returns the function that stops the writing.
export function startSettings(store: AppStore, bridge: Bridge): () => void {
  let path = fallbackPath;

  const write = async (key: keyof AppFields) => {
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
    for (const setting of keptSettings) {
      const [value, exists] = await settingsStore.get(bridge, rid, setting.key);
      if (exists) setting.apply(value, store.getState());
    }
  } catch {
    // Whatever was not read keeps its default.
  }
}
