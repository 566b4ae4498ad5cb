import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["dist/", "node_modules/"]),
  // A disable comment that no longer silences anything fails the check, so none outlives its reason.
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  tseslint.configs.recommended,
  // The page and its development stand-in run in the window's browser engine.
  { files: ["src/**", "dev/fake-bridge.js"], languageOptions: { globals: globals.browser } },
  // Builds, scripts and tests run under Node (the tests with a browser-like document too).
  { files: ["*.{js,mjs,ts}", "dev/*.mjs"], languageOptions: { globals: globals.node } },
  { files: ["tests/**"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
]);
