// One class on the root element switches every dark style at once.
export const darkMarker = "dark";

export const systemDarkQuery = "(prefers-color-scheme: dark)";

// Applies `theme` to `root`; anything other than "light" or "dark" follows the
// system preference, live, until the returned function is called.
export function applyTheme(theme: string, root: HTMLElement, systemDark: MediaQueryList | null): () => void {
  if (theme === "dark" || theme === "light") {
    root.classList.toggle(darkMarker, theme === "dark");
    return () => {};
  }
  const follow = () => root.classList.toggle(darkMarker, systemDark?.matches ?? false);
  follow();
  systemDark?.addEventListener("change", follow);
  return () => systemDark?.removeEventListener("change", follow);
}
