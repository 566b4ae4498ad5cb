import { startRun } from "../run";
import { runButtonState } from "../runDisplay";
import { useAppState, useServices } from "./context";

export function RunControl() {
  const { store, bridge } = useServices();
  const autoConvert = useAppState((s) => s.autoConvert);
  const isRunning = useAppState((s) => s.processing.isRunning);
  const label = useAppState((s) => runButtonState(s).label);
  const enabled = useAppState((s) => runButtonState(s).enabled);

  if (autoConvert) {
    return isRunning ? (
      <div class="run-button busy" aria-disabled="true">
        処理中...
      </div>
    ) : null;
  }
  return (
    <button
      type="button"
      class="run-button"
      disabled={!enabled}
      onClick={() => void startRun(store.getState().droppedFiles, store, bridge)}
    >
      {label}
    </button>
  );
}
