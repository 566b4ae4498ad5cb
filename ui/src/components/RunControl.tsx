import { cancelRun, startRun } from "../run";
import { cancelLabel, queuedCount, runButtonState, showsRunButton } from "../runDisplay";
import { useAppState, useServices } from "./context";

export function RunControl() {
  const { store, bridge } = useServices();
  const autoConvert = useAppState((s) => s.autoConvert);
  const isRunning = useAppState((s) => s.processing.isRunning);
  const showsButton = useAppState(showsRunButton);
  const label = useAppState((s) => runButtonState(s).label);
  const enabled = useAppState((s) => runButtonState(s).enabled);

  const run = showsButton ? (
    <button
      type="button"
      class="run-button"
      disabled={!enabled}
      onClick={() => void startRun(store.getState().droppedFiles, store, bridge)}
    >
      {label}
    </button>
  ) : autoConvert && isRunning ? (
    <div class="run-button busy" role="status" aria-disabled="true">
      処理中...
    </div>
  ) : null;

  if (!isRunning) return run && <div class="run-control">{run}</div>;
  return (
    <div class="run-control">
      {run}
      <Queued />
      <CancelButton />
    </div>
  );
}

function Queued() {
  const count = useAppState(queuedCount);
  return count > 0 ? (
    <span class="queued" role="status">
      待機中 {count} 件
    </span>
  ) : null;
}

function CancelButton() {
  const { store, bridge } = useServices();
  const processing = useAppState((s) => s.processing);
  return (
    <button
      type="button"
      class="cancel-button"
      disabled={processing.cancelling}
      onClick={() => void cancelRun(store, bridge)}
    >
      {cancelLabel(processing)}
    </button>
  );
}
