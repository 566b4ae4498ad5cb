import { useState } from "preact/hooks";
import { chooseOutputFolder } from "../outputs";
import { nameTemplateFault, type IfExists } from "../store";
import { useActions, useAppState, useServices } from "./context";

const ifExistsChoices: { value: IfExists; label: string }[] = [
  { value: "overwrite", label: "上書き" },
  { value: "skip", label: "スキップ" },
  { value: "number", label: "番号を付ける" },
];

// Where outputs go, what they are called and what happens to files already there. Only a
// template that can name a file reaches the store; one being typed that cannot is shown with why.
export function OutputCard() {
  const { store, bridge } = useServices();
  const outputDir = useAppState((s) => s.outputDir);
  const includeSubfolders = useAppState((s) => s.includeSubfolders);
  const nameTemplate = useAppState((s) => s.nameTemplate);
  const ifExists = useAppState((s) => s.ifExists);
  const keepDates = useAppState((s) => s.keepDates);
  const { setOutputDir, setIncludeSubfolders, setNameTemplate, setIfExists, setKeepDates } = useActions();
  const [typedTemplate, setTypedTemplate] = useState<string | null>(null);
  const [typedFolder, setTypedFolder] = useState<string | null>(null);
  const templateText = typedTemplate ?? nameTemplate;
  const templateFault = nameTemplateFault(templateText);
  const folderText = typedFolder ?? outputDir;
  const folderFault = folderText !== "" && !folderText.startsWith("/") ? "フォルダーは / から始まるパスで指定してください" : "";
  const chosen = outputDir !== "";

  return (
    <section class="section outputs" aria-labelledby="outputs-label">
      <div class="timing-row" role="radiogroup" aria-labelledby="outputs-label">
        <span class="timing-label" id="outputs-label">
          出力先:
        </span>
        <label class="radio">
          <input type="radio" name="output-place" checked={!chosen} onChange={() => setOutputDir("")} />
          <span>元画像と同じ場所</span>
        </label>
        <label class="radio">
          <input
            type="radio"
            name="output-place"
            checked={chosen}
            onChange={() => void chooseOutputFolder(store, bridge)}
          />
          <span>フォルダーを指定</span>
        </label>
        <div class="output-folder-row">
          <input
            type="text"
            class="output-folder"
            aria-label="出力先のフォルダー"
            placeholder="/home/..."
            value={folderText}
            onInput={(e) => {
              const text = e.currentTarget.value.trim();
              setTypedFolder(text);
              if (text === "" || text.startsWith("/")) setOutputDir(text);
            }}
            onBlur={() => setTypedFolder(null)}
          />
          <button type="button" class="small-button" onClick={() => void chooseOutputFolder(store, bridge)}>
            選択
          </button>
        </div>
        {folderFault && (
          <p class="field-error" role="alert">
            {folderFault}
          </p>
        )}
      </div>
      <label class="check">
        <input
          type="checkbox"
          checked={includeSubfolders}
          onChange={(e) => setIncludeSubfolders(e.currentTarget.checked)}
        />
        <span>サブフォルダーも含める</span>
      </label>
      <label class="output-name">
        <span>ファイル名:</span>
        <input
          type="text"
          aria-label="ファイル名のテンプレート"
          aria-invalid={templateFault !== ""}
          value={templateText}
          onInput={(e) => {
            const text = e.currentTarget.value;
            setTypedTemplate(text);
            if (nameTemplateFault(text) === "") setNameTemplate(text);
          }}
          onBlur={() => setTypedTemplate(null)}
        />
      </label>
      {templateFault && (
        <p class="field-error" role="alert">
          {templateFault}
        </p>
      )}
      <label class="output-name">
        <span>同名のファイルがあるとき:</span>
        <select value={ifExists} onChange={(e) => setIfExists(e.currentTarget.value as IfExists)}>
          {ifExistsChoices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <label class="check">
        <input type="checkbox" checked={keepDates} onChange={(e) => setKeepDates(e.currentTarget.checked)} />
        <span>更新日時を元画像と同じにする</span>
      </label>
    </section>
  );
}
