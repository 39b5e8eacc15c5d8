#!/usr/bin/env python3
"""Prints the ten slowest tests of a run of scripts/test.sh.

Reads the reports the run left in REPORTS: CTest's JUnit files (ctest*.xml),
Vitest's JSON (vitest.json) and Playwright's JSON (e2e*.json). A report that
is missing (its group did not run) or unreadable is passed over with a note.
"""
import json
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def ctest(path):
    for case in ET.parse(path).getroot().iter("testcase"):
        yield float(case.get("time") or 0), "C++", case.get("name", "?")


def vitest(path):
    data = json.loads(path.read_text())
    for result in data.get("testResults", []):
        file = Path(result.get("name", "?")).name
        for a in result.get("assertionResults", []):
            yield (a.get("duration") or 0) / 1000, "UI unit", f"{file}: {a.get('fullName') or a.get('title')}"


def playwright(path):
    def walk(suite, trail):
        title = suite.get("title", "")
        here = trail + [title] if title and not title.endswith(".ts") else trail
        file = suite.get("file") or ""
        for spec in suite.get("specs", []):
            for test in spec.get("tests", []):
                secs = sum(r.get("duration", 0) for r in test.get("results", [])) / 1000
                yield secs, "End-to-end", f"{Path(spec.get('file') or file).name}: {' > '.join(here + [spec['title']])}"
        for child in suite.get("suites", []):
            yield from walk(child, here)

    for suite in json.loads(path.read_text()).get("suites", []):
        yield from walk(suite, [])


def main(folder):
    folder = Path(folder)
    readers = [(p, ctest) for p in sorted(folder.glob("ctest*.xml"))]
    readers += [(p, vitest) for p in sorted(folder.glob("vitest.json"))]
    readers += [(p, playwright) for p in sorted(folder.glob("e2e*.json"))]
    times = []
    for path, reader in readers:
        try:
            times.extend(reader(path))
        except (OSError, ValueError, ET.ParseError) as e:
            print(f"  (could not read {path.name}: {e})")
    if not times:
        print("=== No test reports to rank")
        return
    print("=== The ten slowest tests")
    for secs, group, name in sorted(times, key=lambda t: -t[0])[:10]:
        print(f"  {secs:7.1f} s  {group:<10}  {name}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
