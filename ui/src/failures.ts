// Every failure the page tells the user about, in the words it shows.

// The native side refuses a request it cannot read with a text starting like this.
const unreadableRequestPrefix = "invalid args";

export function runRefusedText(nativeText: string): string {
  return nativeText.startsWith(unreadableRequestPrefix)
    ? `設定が正しくありません: ${nativeText}`
    : `変換を開始できませんでした: ${nativeText}`;
}

export const cancelFailedText = (nativeText: string) => `中止できませんでした: ${nativeText}`;

export const dropFailedText = (nativeText: string) => `ドロップしたファイルを読み込めませんでした: ${nativeText}`;

export const noImagesText = "画像ファイルが見つかりませんでした";

export const chooseSizeText = "サイズを選択してください";

// Beside the size-limit field, and in the run card when a run is asked for with such a limit.
export const wholeKbFieldText = "0 以上の整数で入力してください";
export const wholeKbRunText = "サイズ上限は 0 以上の整数（KB）で入力してください";

// A rejection carries a plain string; anything else is shown as its own text.
export const failureText = (err: unknown) => (typeof err === "string" ? err : String(err));
