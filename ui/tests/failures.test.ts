import { describe, expect, it } from "vitest";
import { failureKind } from "../src/failures";

describe("the kind of a file's failure", () => {
  it.each([
    ["JPEG decode: Corrupt JPEG data: premature end of data segment", "壊れているか途中で切れたファイル"],
    ["JPEG decode: Premature end of JPEG file", "壊れているか途中で切れたファイル"],
    ["PNG decode: file ends before the image data", "壊れているか途中で切れたファイル"],
    ["WebP decode: not enough data", "壊れているか途中で切れたファイル"],
    ["TIFF decode: TIFFFillStrip: Read error at scanline 4", "壊れているか途中で切れたファイル"],
    ["AVIF decode: BMFF parsing failed", "壊れているか途中で切れたファイル"],
    ["The image format could not be determined", "対応していない形式（画像として読めないファイル）"],
    ["Image too large to decode: 30000x30000 needs 2.5 GiB, above the 512 MiB limit", "大きすぎる画像"],
    ["AVIF decode: image too large (40000x40000)", "大きすぎる画像"],
    ["No space left on device (os error 28)", "空き容量不足"],
    ["Permission denied (os error 13)", "書き込めないフォルダー（アクセスが許可されていません）"],
    ["Read-only file system (os error 30)", "書き込めないフォルダー（アクセスが許可されていません）"],
    ["No such file or directory (os error 2)", "見つからないファイル"],
    ["HEIF decode: out of memory", "メモリ不足"],
    ["HEIF decode: Invalid input: No 'ftyp' box", "読み込めない画像（壊れているか、対応していない形式）"],
    ["WebPEncode failed: error_code=6", "書き出しに失敗しました"],
    ["Internal error", null],
  ])("%s", (text, kind) => {
    expect(failureKind(text)).toBe(kind);
  });
});

describe("a failure of a kind the native side names", () => {
  it.each([
    // The same text, told apart by the kind alone.
    ["The image format could not be determined", "empty_file", "空のファイル"],
    ["AVIF decode: Invalid ftyp", "empty_file", "空のファイル"],
    ["File too large to read: 3.0 GiB, above the 768 MiB limit for its format", "file_too_large", "大きすぎるファイル"],
    ["Image too large to decode: 30000x30000 needs 2.5 GiB, above the 512 MiB limit", "image_too_large", "大きすぎる画像"],
    // A kind the page has no words for, or none, goes by the text.
    ["JPEG decode: the file has more than 100 scans", "too_many_scans", "読み込めない画像（壊れているか、対応していない形式）"],
    ["The image format could not be determined", null, "対応していない形式（画像として読めないファイル）"],
  ])("%s (%s)", (text, kind, shown) => {
    expect(failureKind(text, kind)).toBe(shown);
  });
});
