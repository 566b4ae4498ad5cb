import { licenceRows } from "../licences";

export function LicenceDialog({ onClose }: { onClose: () => void }) {
  return (
    <div
      class="overlay"
      onClick={(e) => {
        // Only the dimmed area closes the dialog, never a click inside the panel.
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="licence-title">
        <div class="dialog-header">
          <h2 id="licence-title">オープンソースライセンス</h2>
          <button type="button" class="close-button" aria-label="閉じる" onClick={onClose}>
            ✕
          </button>
        </div>
        <div class="dialog-body">
          <p>Pixmoor は以下のオープンソースライブラリを使用しています。</p>
          <table class="licence-table">
            <thead>
              <tr>
                <th>ライブラリ</th>
                <th>ライセンス</th>
                <th>URL</th>
              </tr>
            </thead>
            <tbody>
              {licenceRows.map((row) => (
                <tr key={row.name}>
                  <td>{row.name}</td>
                  <td>{row.licence}</td>
                  <td class="url">{row.url}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p class="footnote">
            各ライブラリはそれぞれのライセンス条項に従って使用しています。条項の全文は各プロジェクトの URL
            で確認できます。Pixmoor 本体の著作権は開発元に帰属し、上記ライブラリのライセンスとは別に扱われます。
          </p>
        </div>
      </div>
    </div>
  );
}
