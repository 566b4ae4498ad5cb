import { describe, expect, it } from "vitest";
import { applyTheme, darkMarker } from "../src/theme";

// A system colour-scheme preference that tests can flip.
class SystemPreference extends EventTarget {
  constructor(public matches: boolean) {
    super();
  }
  flip(dark: boolean) {
    this.matches = dark;
    this.dispatchEvent(new Event("change"));
  }
}

const isDark = (root: HTMLElement) => root.classList.contains(darkMarker);

function setup(systemDark: boolean) {
  const root = document.createElement("html");
  const system = new SystemPreference(systemDark);
  return { root, system, apply: (theme: string) => applyTheme(theme, root, system as unknown as MediaQueryList) };
}

describe("theme", () => {
  it.each([
    { theme: "dark", systemDark: false, dark: true },
    { theme: "light", systemDark: true, dark: false },
    { theme: "auto", systemDark: true, dark: true },
    { theme: "auto", systemDark: false, dark: false },
    { theme: "sepia", systemDark: true, dark: true },
  ])("$theme with the system dark=$systemDark shows dark=$dark", ({ theme, systemDark, dark }) => {
    const { root, apply } = setup(systemDark);
    apply(theme);
    expect(isDark(root)).toBe(dark);
    expect(root.className).toBe(dark ? darkMarker : "");
  });

  it("follows the system while automatic and stops after another choice", () => {
    const { root, system, apply } = setup(false);
    const stopFollowing = apply("auto");
    system.flip(true);
    expect(isDark(root)).toBe(true);
    system.flip(false);
    expect(isDark(root)).toBe(false);

    stopFollowing();
    apply("light");
    system.flip(true);
    expect(isDark(root)).toBe(false);
  });

  it("a fixed theme ignores the system", () => {
    const { root, system, apply } = setup(false);
    apply("dark");
    system.flip(false);
    expect(isDark(root)).toBe(true);
  });
});
