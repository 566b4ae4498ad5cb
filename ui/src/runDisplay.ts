import type { AppState } from "./store";

// How a run is shown: the run button, the progress figures and the time taken.

export interface RunButtonState {
  label: string;
  enabled: boolean;
}

export function runButtonState(state: AppState): RunButtonState {
  const { droppedFiles, formatOnly, selectedSizes, processing } = state;
  const label = processing.isRunning
    ? "処理中..."
    : droppedFiles.length > 0
      ? `${droppedFiles.length} 件を書き出す`
      : "ファイルをドロップしてください";
  const enabled =
    droppedFiles.length > 0 && (formatOnly || selectedSizes.length > 0) && !processing.isRunning;
  return { label, enabled };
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
