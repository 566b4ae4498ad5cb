import { useEffect, useRef } from "preact/hooks";
import { licenceRows } from "../licences";

// A modal dialog holds the keyboard: focus moves in when it opens, Tab cycles inside it, Esc
// closes it, and focus goes back to where it was.
function useModalFocus(onClose: () => void) {
  const panel = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  // The latest handler, so a re-render of the page does not move the focus again.
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        close.current();
      } else if (e.key === "Tab") {
        const inside = Array.from(panel.current?.querySelectorAll<HTMLElement>("button, [tabindex='0']") ?? []);
        const [first, last] = [inside[0], inside[inside.length - 1]];
        const leaving = e.shiftKey ? document.activeElement === first : document.activeElement === last;
        if (leaving || !panel.current?.contains(document.activeElement)) {
          e.preventDefault();
          (e.shiftKey ? last : first)?.focus();
        }
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus();
    };
  }, []);
  return { panel, closeButton };
}

export function LicenceDialog({ onClose }: { onClose: () => void }) {
  const { panel, closeButton } = useModalFocus(onClose);
  return (
    <div
      class="overlay"
      onClick={(e) => {
        // Only the dimmed area closes the dialog, never a click inside the panel.
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="licence-title" ref={panel}>
        <div class="dialog-header">
          <h2 id="licence-title">オープンソースライセンス</h2>
          <button type="button" class="close-button" aria-label="閉じる" onClick={onClose} ref={closeButton}>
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
