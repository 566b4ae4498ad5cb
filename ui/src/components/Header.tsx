import { useActions, useAppState } from "./context";

const themeChoices = [
  { value: "auto", label: "自動" },
  { value: "light", label: "ライト" },
  { value: "dark", label: "ダーク" },
] as const;

export function Header() {
  const theme = useAppState((s) => s.theme);
  const helpMode = useAppState((s) => s.helpMode);
  const { setTheme, setHelpMode } = useActions();
  return (
    <header class="header">
      <h1 class="product">Pixmoor</h1>
      <div class="header-tools">
        <div class="segmented" role="group" aria-label="テーマ">
          {themeChoices.map((choice) => (
            <button
              type="button"
              class={theme === choice.value ? "segment chosen" : "segment"}
              aria-pressed={theme === choice.value}
              onClick={() => setTheme(choice.value)}
            >
              {choice.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          class={helpMode ? "help-toggle on" : "help-toggle"}
          aria-pressed={helpMode}
          onClick={() => setHelpMode(!helpMode)}
        >
          <span class="help-toggle-mark">?</span>
          <span>解説モード</span>
          <span class="help-toggle-dot" />
        </button>
      </div>
    </header>
  );
}
