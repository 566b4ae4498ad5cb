import { chooseSizeText, wholeKbRunText } from "./failures";
import { chosenSizeCount, isWholeKb, sizeLimitInUse, type AppState, type Processing } from "./store";

// How a run is shown: the run button, the progress figures and the time taken.

export interface RunButtonState {
  label: string;
  enabled: boolean;
}

// A limit in use that the native side cannot read stops a run before it is asked for.
export const sizeLimitStopsRun = (state: AppState) => sizeLimitInUse(state) && !isWholeKb(state.targetKb);

export function runButtonState(state: AppState): RunButtonState {
  const { droppedFiles, formatOnly, processing } = state;
  // A list a run has already taken is offered again as what it is: a repeat.
  const alreadyRun = !state.dropWaiting && processing.total > 0;
  const label = processing.isRunning
    ? "処理中..."
    : droppedFiles.length === 0
      ? "ファイルをドロップしてください"
      : alreadyRun
        ? `もう一度 ${droppedFiles.length} 件を書き出す`
        : `${droppedFiles.length} 件を書き出す`;
  const enabled =
    droppedFiles.length > 0 &&
    (formatOnly || chosenSizeCount(state) > 0) &&
    !sizeLimitStopsRun(state) &&
    !processing.isRunning;
  return { label, enabled };
}

// Automatic mode shows the button too while a dropped list waits that no run has taken: after a
// stopped or refused run, or while no size is chosen.
export function showsRunButton(state: AppState): boolean {
  return !state.autoConvert || (state.dropWaiting && !state.processing.isRunning);
}

// Files wait for a run: a drop no run has taken yet, or in manual mode any list (the button runs it).
function listWaits(state: AppState): boolean {
  const { dropWaiting, autoConvert, droppedFiles, processing } = state;
  return !processing.isRunning && droppedFiles.length > 0 && (dropWaiting || !autoConvert);
}

export function waitsForSize(state: AppState): boolean {
  return listWaits(state) && !state.formatOnly && chosenSizeCount(state) === 0;
}

// Why waiting files cannot run, told in the run card; null when nothing stops them.
export function runWaitReason(state: AppState): string | null {
  if (waitsForSize(state)) return chooseSizeText;
  if (listWaits(state) && sizeLimitStopsRun(state)) return wholeKbRunText;
  return null;
}

// Files dropped during the run, waiting for the run after it.
export function queuedCount(state: AppState): number {
  return state.processing.isRunning && state.dropWaiting ? state.droppedFiles.length : 0;
}

export const cancelLabel = (p: Processing) => (p.cancelling ? "中止しています..." : "中止");

// Outputs a batch wrote: its `done` counts the failed jobs too.
export const writtenCount = (done: number, errorCount: number) => Math.max(0, done - errorCount);

// The counts at the head of the run card. After the run "完了" counts written outputs only;
// the failed ones are the red error count beside it.
export function countsText(p: Processing): string {
  const written = writtenCount(p.done, p.errors.length);
  if (p.isRunning) return `完了 ${p.done} 枚 / スキップ ${p.skipped} 枚 / 残り ${p.total - p.done} 枚`;
  if (p.cancelled) return `中止しました: 完了 ${written} 枚 / 未処理 ${p.total - p.done} 枚`;
  return `完了 ${written} 枚 / スキップ ${p.skipped} 枚`;
}

export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.round((done * 100) / total) : 0;
}

// 1234 ms -> "1.23秒", 1500 -> "1.5秒", 2000 -> "2秒", 9999 -> "10秒", 12500 -> "13秒".
export function durationText(elapsedMs: number): string {
  if (elapsedMs / 1000 < 10) {
    // Whole hundredths first, so halves round up without binary surprises.
    const hundredths = Math.round(elapsedMs / 10);
    const text = (hundredths / 100).toFixed(2).replace(/0+$/, "").replace(/\.$/, "");
    return `${text}秒`;
  }
  return `${Math.round(elapsedMs / 1000)}秒`;
}
