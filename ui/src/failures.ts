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

// Beside the custom size field when "追加" is given a number out of range.
export const customSizeRangeText = "1〜10000 の整数で入力してください";

// Beside the size-limit field, and in the run card when a run is asked for with such a limit.
export const wholeKbFieldText = "0 以上の整数で入力してください";
export const wholeKbRunText = "サイズ上限は 0 以上の整数（KB）で入力してください";

// A rejection carries a plain string; anything else is shown as its own text.
export const failureText = (err: unknown) => (typeof err === "string" ? err : String(err));

// The kind of a file's failure in the page's words, told before the native text (which stays
// as it is: logs and scripts read it). Known by the kind the native side gives it, else by the
// text's start or a system error inside it; the first rule that matches wins. Null when the
// failure is of no known kind.
const namedKinds: Record<string, string> = {
  empty_file: "空のファイル",
  image_too_large: "大きすぎる画像",
  file_too_large: "大きすぎるファイル",
};

const failureKinds: { test: RegExp; kind: string }[] = [
  { test: /^Image too large to decode|^\w+ decode: image too large/, kind: "大きすぎる画像" },
  { test: /No space left on device|Disk quota exceeded/, kind: "空き容量不足" },
  { test: /Permission denied|Read-only file system|Operation not permitted/, kind: "書き込めないフォルダー（アクセスが許可されていません）" },
  { test: /No such file or directory/, kind: "見つからないファイル" },
  { test: /File too large/, kind: "大きすぎるファイル" },
  // A file of no known image format (an empty one has a kind of its own).
  { test: /^The image format could not be determined/, kind: "対応していない形式（画像として読めないファイル）" },
  {
    test: /^\w+ decode: .*(Premature end|premature end|Corrupt|corrupt|not enough data|ends before|Read error|truncated|BMFF parsing)/,
    kind: "壊れているか途中で切れたファイル",
  },
  { test: /^\w+ decode: .*empty image|has no pixels/, kind: "画素のない画像" },
  { test: /[Oo]ut of memory/, kind: "メモリ不足" },
  { test: /^\w+ decode:/, kind: "読み込めない画像（壊れているか、対応していない形式）" },
  { test: /encode|Encode/, kind: "書き出しに失敗しました" },
];

export function failureKind(nativeText: string, nativeKind?: string | null): string | null {
  const named = nativeKind ? namedKinds[nativeKind] : undefined;
  return named ?? failureKinds.find((rule) => rule.test.test(nativeText))?.kind ?? null;
}
