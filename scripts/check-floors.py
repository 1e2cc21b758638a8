#!/usr/bin/env python3
"""Fails when a source file uses a floor above its own.

The build keeps includes by bare name or by folder in line (each floor's library sees only the
include folders of the floors below it), but a relative include ("../shell/Shell.h"), a QML
import of a higher module (`import Corvane` from components/) or a relative QML path resolves
wherever it points. This check reads every C++ include, QML import and relative QML address in
Corvane/ and LauncherKit/, works out which floor it lands in, and holds it against the table.

    check-floors.py [source root]      (the folder that holds Corvane/ and LauncherKit/)

Prints one line per wrong-way use and exits with 1 when there is any.
"""
import posixpath
import re
import sys
from pathlib import Path

# Which floors each floor may use, its own included. LauncherKit is below every floor of the
# window; the window's floors, highest first: shell, pages, components, shared, model, platform.
MAY_USE = {
    "shell": {"shell", "pages", "components", "shared", "model", "platform", "LauncherKit"},
    "pages": {"pages", "components", "shared", "model", "platform", "LauncherKit"},
    "components": {"components", "shared", "model", "platform", "LauncherKit"},
    "shared": {"shared", "model", "platform", "LauncherKit"},
    "model": {"model", "platform", "LauncherKit"},
    "platform": {"platform", "LauncherKit"},
    "LauncherKit": {"LauncherKit"},
}
WINDOW_FLOORS = ("shell", "pages", "components", "shared", "model", "platform")

# The QML module of each floor, and its plugin's name for Q_IMPORT_QML_PLUGIN.
QML_MODULES = {
    "Corvane": "shell",
    "Corvane.Pages": "pages",
    "Corvane.Components": "components",
    "Corvane.Shared": "shared",
}
QML_PLUGINS = {uri.replace(".", "_") + "Plugin": floor for uri, floor in QML_MODULES.items()}

# Where a floor's QML lands in the resources: the module's folder, then the file's path from
# Corvane/ (qt_add_qml_module keeps it). A relative address in QML resolves against that.
QRC_PREFIX = {
    "shell": "/Corvane",
    "pages": "/Corvane/Pages",
    "components": "/Corvane/Components",
    "shared": "/Corvane/Shared",
}

CPP_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl"}
QML_SUFFIXES = {".qml", ".js", ".mjs"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PLUGIN = re.compile(r"\bQ_IMPORT_QML_PLUGIN\s*\(\s*(\w+)\s*\)")
QML_IMPORT = re.compile(r'^\s*import\s+("[^"]*"|[\w.]+)')
QML_ADDRESS = re.compile(r'"((?:\.\.?/|qrc:/|:/)[^"]*)"')
# Qt's headers (<QString>, <QtCore/qglobal.h>, <qpa/...>), QCoro's and QtKeychain's.
QT_HEADER = re.compile(r"^(Qt\w*/|Q[A-Z]\w*(\.h)?$|QCoro|qcoro|qt[56]keychain/|qpa/|private/q|q[a-z0-9_]+\.h$)")


def floor_of(root: Path, path: Path):
    """The floor a file or folder of the source tree belongs to; None outside the floors."""
    try:
        parts = path.resolve().relative_to(root).parts
    except ValueError:
        return None
    if parts and parts[0] == "LauncherKit":
        return "LauncherKit"
    if len(parts) >= 2 and parts[0] == "Corvane" and parts[1] in WINDOW_FLOORS:
        return parts[1]
    return None


class Sources:
    def __init__(self, root: Path):
        self.root = root.resolve()
        self.files = []
        for top in ("Corvane", "LauncherKit"):
            folder = self.root / top
            if folder.is_dir():
                self.files += sorted(p for p in folder.rglob("*") if p.is_file())
        # Headers by bare name: the build puts each floor's folders on the include path.
        self.by_name = {}
        for path in self.files:
            if path.suffix in CPP_SUFFIXES:
                self.by_name.setdefault(path.name, []).append(path)

    def relative(self, path: Path) -> str:
        return path.relative_to(self.root).as_posix()

    def include_targets(self, source: Path, name: str, quoted: bool):
        """The files an include may name: beside the source (quoted), from a folder the build
        searches, or by bare name anywhere in the floors. Empty for system and generated headers."""
        if quoted:
            beside = source.parent / name
            if beside.is_file():
                return [beside]
        for base in (self.root / "Corvane", self.root / "LauncherKit" / "include", self.root / "LauncherKit" / "src"):
            candidate = base / name
            if candidate.is_file():
                return [candidate]
        if quoted and "/" not in name:
            return self.by_name.get(name, [])
        return []

    def qml_targets(self, source: Path, address: str):
        """What a quoted import or a relative address in QML names: resolved against the file's
        folder in the source tree and against its folder in the resources."""
        targets = []
        if not address.startswith(("qrc:", ":/")):
            targets.append(source.parent / address)
        floor = floor_of(self.root, source)
        if floor in QRC_PREFIX:
            from_corvane = source.parent.relative_to(self.root / "Corvane").as_posix()
            if address.startswith(("qrc:", ":/")):
                resource = posixpath.normpath(address.split(":", 1)[1] if address.startswith("qrc:") else address[1:])
            else:
                resource = posixpath.normpath(posixpath.join(QRC_PREFIX[floor], from_corvane, address))
            targets.append(self.resource_file(resource))
        return [t for t in targets if t is not None and t.exists()]

    def resource_file(self, resource: str):
        """The source file behind a resource path of the window's modules, if any."""
        for floor, prefix in QRC_PREFIX.items():
            rest = resource[len(prefix):].lstrip("/") if resource.startswith(prefix + "/") else ""
            if rest.split("/")[0] == floor:
                return self.root / "Corvane" / rest
        return None


def check(root: Path):
    sources = Sources(root)
    faults = []

    def judge(path: Path, line: int, floor: str, used: str, what: str):
        if used not in MAY_USE[floor]:
            faults.append(f"{sources.relative(path)}:{line}: {floor} uses {what}, of {used}")

    for path in sources.files:
        floor = floor_of(sources.root, path)
        if floor is None:
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except UnicodeDecodeError:
            continue
        lines = text.splitlines()
        if path.suffix in CPP_SUFFIXES:
            for number, line in enumerate(lines, 1):
                if match := INCLUDE.match(line):
                    quoted, name = match.group(1) == '"', match.group(2).strip()
                    if floor == "LauncherKit" and QT_HEADER.match(name):
                        faults.append(f"{sources.relative(path)}:{number}: LauncherKit includes the Qt header {name}")
                        continue
                    targets = sources.include_targets(path, name, quoted)
                    floors = {floor_of(sources.root, t) for t in targets}
                    if not targets:
                        continue
                    if floors == {None}:
                        faults.append(f"{sources.relative(path)}:{number}: {floor} includes {name}, outside the floors")
                    elif not any(f in MAY_USE[floor] for f in floors if f):
                        judge(path, number, floor, sorted(f for f in floors if f)[0], f'"{name}"')
                for plugin in PLUGIN.findall(line):
                    if plugin in QML_PLUGINS:
                        judge(path, number, floor, QML_PLUGINS[plugin], f"the QML plugin {plugin}")
        elif path.suffix in QML_SUFFIXES:
            for number, line in enumerate(lines, 1):
                for statement in line.split(";"):
                    if match := QML_IMPORT.match(statement):
                        module = match.group(1)
                        if module.startswith('"'):
                            address = module.strip('"')
                            for target in sources.qml_targets(path, address):
                                used = floor_of(sources.root, target)
                                if used is None:
                                    faults.append(f"{sources.relative(path)}:{number}: {floor} imports {module}, outside the floors")
                                else:
                                    judge(path, number, floor, used, f"import {module}")
                        elif module in QML_MODULES:
                            judge(path, number, floor, QML_MODULES[module], f"import {module}")
                        elif module.split(".")[0] == "Corvane":
                            faults.append(f"{sources.relative(path)}:{number}: {floor} imports {module}, no module of a floor")
                if QML_IMPORT.match(line):
                    continue
                for address in QML_ADDRESS.findall(line):
                    for target in sources.qml_targets(path, address):
                        used = floor_of(sources.root, target)
                        if used is not None:
                            judge(path, number, floor, used, f'"{address}"')
    return list(dict.fromkeys(faults)), len(sources.files)


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    faults, files = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} wrong-way uses: a floor may use only the floors below it "
              "(shell > pages > components > shared > model > platform > LauncherKit)", file=sys.stderr)
        return 1
    print(f"{files} files, every include and import points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
