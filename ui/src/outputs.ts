import { openDialog, type Bridge } from "./bridge";
import type { AppStore } from "./store";

// The destination chosen in the system's folder dialog; a cancelled dialog changes nothing.
export async function chooseOutputFolder(store: AppStore, bridge: Bridge): Promise<void> {
  let chosen: string[];
  try {
    chosen = await openDialog(bridge, { directory: true, multiple: false, title: "出力先のフォルダー" });
  } catch (err) {
    console.error("the folder dialog failed:", err);
    return;
  }
  if (chosen.length > 0 && chosen[0]!.startsWith("/")) store.getState().setOutputDir(chosen[0]!);
}
