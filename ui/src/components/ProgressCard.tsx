import { useEffect, useState } from "preact/hooks";
import { openFolder, type ErrorEntry } from "../bridge";
import { failureKind } from "../failures";
import { commonParent } from "../run";
import { countsText, durationText, progressPercent, runWaitReason } from "../runDisplay";
import { useAppState, useServices } from "./context";

export function ProgressCard() {
  const p = useAppState((s) => s.processing);
  const waitReason = useAppState(runWaitReason);
  const [errorsOpen, setErrorsOpen] = useState(false);
  // Each run's list starts closed.
  useEffect(() => {
    if (p.isRunning) setErrorsOpen(false);
  }, [p.isRunning]);

  const counted = p.isRunning || p.done > 0 || p.cancelled;
  const percent = progressPercent(p.done, p.total);
  const finished = !p.isRunning;
  return (
    <>
      {/* Present from the start, so that the start of a run is announced, and its end. */}
      <div class="visually-hidden" role="status">
        {p.isRunning ? `変換中: ${p.total} 枚` : counted ? countsText(p) : ""}
      </div>
      {p.failure !== "" && <RunAlert text={p.failure} />}
      {waitReason !== null && <RunAlert text={waitReason} />}
      {counted && (
        <section class="card progress-card" aria-label="変換の進み具合">
          <div class="progress-line">
            <span class="progress-counts">
              {countsText(p)}
              {finished && p.elapsedMs > 0 && <span class="elapsed">処理時間: {durationText(p.elapsedMs)}</span>}
              {finished && p.errors.length > 0 && (
                <button
                  type="button"
                  class={errorsOpen ? "error-count open" : "error-count"}
                  aria-expanded={errorsOpen}
                  aria-controls="error-list"
                  onClick={() => setErrorsOpen(!errorsOpen)}
                >
                  エラー {p.errors.length}
                </button>
              )}
            </span>
            <span class="percent">{percent}%</span>
          </div>
          <div
            class="progress-track"
            role="progressbar"
            aria-label="進み具合"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div class={p.cancelled ? "progress-fill stopped" : "progress-fill"} style={{ width: `${percent}%` }} />
          </div>
          {p.isRunning ? (
            // The line is kept (empty) until the first file is named, so nothing shifts.
            <div class={p.currentFile ? "detail-line" : "detail-line placeholder"}>
              {p.currentFile && <span class="ellipsis">処理中: {p.currentFile}</span>}
            </div>
          ) : (
            p.outputDirs.length > 0 && <OutputFolders folders={p.outputDirs} />
          )}
          {finished && errorsOpen && p.errors.length > 0 && <ErrorList errors={p.errors} />}
        </section>
      )}
      {finished && p.warnings.length > 0 && (
        <ul class="warning" role="status" aria-label="サイズ上限を超えたファイル">
          {p.warnings.map((entry, i) => (
            <li key={i} title={entry.file}>
              {fileName(entry.file)}: {entry.reason}
            </li>
          ))}
        </ul>
      )}
      {finished && p.adobeRgbCount > 0 && (
        <div class="warning" role="status">
          AdobeRGB などの広色域画像 {p.adobeRgbCount} 枚を sRGB に変換しました。
        </div>
      )}
    </>
  );
}

// The most folders named one by one; beyond them the card tells their number and the folder
// that holds them all.
const mostFoldersListed = 3;

function OpenButton({ path, name }: { path: string; name: string }) {
  const { bridge } = useServices();
  return (
    <button
      type="button"
      class="small-button"
      aria-label={`${name}を開く`}
      onClick={() => openFolder(bridge, path).catch((err) => console.error("open_folder failed:", err))}
    >
      📂 開く
    </button>
  );
}

function OutputFolders({ folders }: { folders: string[] }) {
  const listed = folders.length <= mostFoldersListed ? folders : folders.slice(0, mostFoldersListed - 1);
  const parent = commonParent(folders);
  return (
    <ul class="output-folders" aria-label="出力先">
      {listed.map((folder) => (
        <li class="detail-line" key={folder}>
          <span class="ellipsis" title={folder}>
            出力先: {folder}
          </span>
          <OpenButton path={folder} name={fileName(folder)} />
        </li>
      ))}
      {listed.length < folders.length && (
        <li class="detail-line">
          <span class="ellipsis" title={parent}>
            ほか {folders.length - listed.length} 個（全 {folders.length} 個のフォルダーの親: {parent}）
          </span>
          {parent !== "" && <OpenButton path={parent} name="親フォルダー" />}
        </li>
      )}
    </ul>
  );
}

function RunAlert({ text }: { text: string }) {
  return (
    <div class="run-failure" role="alert">
      {text}
    </div>
  );
}

const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

function ErrorRow({ entry }: { entry: ErrorEntry }) {
  const kind = failureKind(entry.reason, entry.kind);
  return (
    <li>
      <span class="error-file" title={entry.file}>
        {fileName(entry.file)}
      </span>
      <span class="error-reason">
        {kind && <span class="error-kind">{kind}: </span>}
        {entry.reason}
      </span>
    </li>
  );
}

// One row per failed job, selectable so the reasons can be copied.
function ErrorList({ errors }: { errors: ErrorEntry[] }) {
  return (
    <ul id="error-list" class="error-list" aria-label="エラーになったファイル">
      {errors.map((entry, i) => (
        <ErrorRow key={i} entry={entry} />
      ))}
    </ul>
  );
}
