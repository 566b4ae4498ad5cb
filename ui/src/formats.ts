// The output formats in menu order. The label also names the folder the native
// side writes a batch into, so the page can predict it.
export const outputFormats = [
  { value: "jpeg", label: "JPEG" },
  { value: "png", label: "PNG" },
  { value: "webp", label: "WebP" },
  { value: "avif", label: "AVIF" },
  { value: "jxl", label: "JXL" },
] as const;

export type OutputFormat = (typeof outputFormats)[number]["value"];

// A value outside the table (the page sends none) has always been labelled as AVIF.
const unknownFormatEntry = outputFormats.find((entry) => entry.value === "avif")!;

export function formatLabel(format: string): string {
  return (outputFormats.find((entry) => entry.value === format) ?? unknownFormatEntry).label;
}
