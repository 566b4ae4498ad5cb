import table from "./licences.json";

export interface LicenceRow {
  name: string;
  licence: string;
  url: string;
}

// Set by the page build (build.mjs) from the build's own list: the libraries CMake links into
// the program and the packages package.json bundles. Absent (a page built on its own), every
// library of the table is shown.
declare const __LINKED_LIBRARIES__: string[] | undefined;

type Rows = Record<string, LicenceRow[]>;

export function licenceRowsFor(libraries: readonly string[], packages: readonly string[]): LicenceRow[] {
  const rows = [
    ...libraries.flatMap((key) => (table.libraries as Rows)[key] ?? []),
    ...packages.flatMap((key) => (table.packages as Rows)[key] ?? []),
  ];
  // A library brought by two others (the AV1 decoders) is named once.
  return rows.filter((row, i) => rows.findIndex((other) => other.name === row.name) === i);
}

const linked = typeof __LINKED_LIBRARIES__ === "undefined" ? Object.keys(table.libraries) : __LINKED_LIBRARIES__;

export const licenceRows: LicenceRow[] = licenceRowsFor(linked, Object.keys(table.packages));
