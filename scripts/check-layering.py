#!/usr/bin/env python3
"""Checks the include direction of src/: app -> shell -> commands -> processing -> platform -> base.

A file may include project headers from its own folder and from folders below it, never from a
folder above. processing/, platform/ and base/ also never include the JSON library: the window,
the page and JSON stay above the pipeline. Prints every offending line; exits 1 when there is one.
"""
import pathlib
import re
import sys

RANK = {"app": 5, "shell": 4, "commands": 3, "processing": 2, "platform": 1, "base": 0}
NO_JSON = {"processing", "platform", "base"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

src = pathlib.Path(__file__).resolve().parent.parent / "src"
faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".hpp"):
        continue
    folder = path.relative_to(src).parts[0]
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quote, header = match.groups()
        target = header.split("/")[0]
        where = f"src/{path.relative_to(src)}:{number}: {line.strip()}"
        if quote == '"' and target in RANK and RANK[target] > RANK[folder]:
            faults.append(f"{where}  ({folder}/ must not include {target}/)")
        if folder in NO_JSON and header.startswith("nlohmann/"):
            faults.append(f"{where}  ({folder}/ must not know JSON)")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
