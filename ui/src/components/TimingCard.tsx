import { useActions, useAppState } from "./context";

export function TimingCard() {
  const autoConvert = useAppState((s) => s.autoConvert);
  const autoOpenFolder = useAppState((s) => s.autoOpenFolder);
  const { setAutoConvert, setAutoOpenFolder } = useActions();
  return (
    <section class="section timing" aria-labelledby="timing-label">
      <div class="timing-row" role="radiogroup" aria-labelledby="timing-label">
        <span class="timing-label" id="timing-label">
          変換タイミング:
        </span>
        <label class="radio">
          <input type="radio" name="timing" checked={autoConvert} onChange={() => setAutoConvert(true)} />
          <span>ドロップしたらすぐ変換（推奨）</span>
        </label>
        <label class="radio">
          <input type="radio" name="timing" checked={!autoConvert} onChange={() => setAutoConvert(false)} />
          <span>変換ボタンを押して開始</span>
        </label>
      </div>
      <label class="check">
        <input
          type="checkbox"
          checked={autoOpenFolder}
          onChange={(e) => setAutoOpenFolder(e.currentTarget.checked)}
        />
        <span>完了後に出力フォルダを自動で開く</span>
      </label>
    </section>
  );
}
