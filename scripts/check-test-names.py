#!/usr/bin/env python3
"""Fails when a test's name, as ctest prints it, does not select that test with `ctest -R`.

    check-test-names.py [build folder]

Reads the test list of the build (`ctest --show-only=json-v1`, which runs nothing) and holds
each name against itself as the regular expression `ctest -R` makes of it. A name with a space,
"#" or brackets in it (a parameterised case printed with its value) selects nothing.
"""
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def unselectable(names):
    """The names that `ctest -R <name>` would not select."""
    found = []
    for name in names:
        try:
            selects = re.search(name, name) is not None
        except re.error:
            selects = False
        if not selects or re.search(r"[\s#]", name):
            found.append(name)
    return found


def test_names(build: Path):
    """The names ctest gives the build's tests. ctest writes its log into the folder it lists, so
    it lists a copy of the build's test files: a run that this check is part of keeps its log."""
    with tempfile.TemporaryDirectory() as scratch:
        for path in build.rglob("CTestTestfile.cmake"):
            copy = Path(scratch) / path.relative_to(build)
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, copy)
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=scratch, check=True, capture_output=True, text=True)
    return [test["name"] for test in json.loads(listing.stdout)["tests"]]


def main(argv):
    names = test_names(Path(argv[1] if len(argv) > 1 else ".").resolve())
    bad = unselectable(names)
    for name in bad:
        print(f"not selected by ctest -R as printed: {name}")
    if bad:
        print(f"{len(bad)} of {len(names)} test names select nothing as printed", file=sys.stderr)
        return 1
    print(f"{len(names)} test names, each selects itself")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
