#!/usr/bin/env python3
"""Fails when a source or test file uses a floor above its own.

The build keeps includes by bare name or by folder in line (each floor's library sees only the
include folders of the floors below it), but a relative include ("../shell/Shell.h"), a Qt
header named by its module's folder (<QtQuick/QQuickItem>: Qt's include root is on every path),
a QML import of a higher module (`import Corvane` from components/) or a relative or resource
address in QML resolves wherever it points, and LauncherKit's three libraries share one include
folder. This check reads every C++ include, QML and JavaScript import and relative or resource
address in Corvane/, LauncherKit/ and tests/ (and the QML and resource addresses that strings
carry: a C++ file's, a template literal's, Qt.createQmlObject's), works out which floor it lands
in, and holds it against the table.

    check-floors.py [source root]      (the folder that holds Corvane/, LauncherKit/ and tests/)

The picture decoding (Corvane/components/decoding/) is a floor of its own below the components:
it uses Qt Core and Qt Gui alone, and nothing of the window or of LauncherKit.

A test file belongs to the floor its folder mirrors (tests/Corvane/components/ to components,
tests/Corvane/components/decoding/ to decoding, tests/LauncherKit/net/ to net) and may use what
that floor may, and the test platform: the folders of tests/ that mirror no floor
(tests/support/, the window fixture in tests/Corvane/).

Prints one line per wrong-way use and exits with 1 when there is any.
"""
import posixpath
import re
import sys
from pathlib import Path

# LauncherKit's floors, lowest first; every floor of the window but the decoding is above all three.
KIT_FLOORS = ("core", "net", "delivery")
# The window's floors, highest first: shell, pages, components, decoding, shared, model, platform.
WINDOW_FLOORS = ("shell", "pages", "components", "decoding", "shared", "model", "platform")
# A floor in a folder of another floor's: its folder within that floor's.
INNER_FLOORS = {("components", "decoding"): "decoding"}

# Which floors each floor may use, its own included.
MAY_USE = {
    "shell": {"shell", "pages", "components", "decoding", "shared", "model", "platform", *KIT_FLOORS},
    "pages": {"pages", "components", "decoding", "shared", "model", "platform", *KIT_FLOORS},
    "components": {"components", "decoding", "shared", "model", "platform", *KIT_FLOORS},
    # Pictures in, pixels out: the window and the fuzz target link it alike.
    "decoding": {"decoding"},
    "shared": {"shared", "model", "platform", *KIT_FLOORS},
    "model": {"model", "platform", *KIT_FLOORS},
    "platform": {"platform", *KIT_FLOORS},
    "delivery": {"delivery", "net", "core"},
    "net": {"net", "core"},
    "core": {"core"},
}

# The QML module of each floor, and its plugin's name for Q_IMPORT_QML_PLUGIN.
QML_MODULES = {
    "Corvane": "shell",
    "Corvane.Pages": "pages",
    "Corvane.Components": "components",
    "Corvane.Shared": "shared",
}
QML_PLUGINS = {uri.replace(".", "_") + "Plugin": floor for uri, floor in QML_MODULES.items()}

# Where a floor's QML lands in the resources: the module's folder, then the file's path from
# Corvane/ (qt_add_qml_module keeps it). A relative address in QML resolves against that; what
# lies in a module's folder (its qmldir, a folder of it) is that module's floor's.
QRC_PREFIX = {
    "shell": "/Corvane",
    "pages": "/Corvane/Pages",
    "components": "/Corvane/Components",
    "shared": "/Corvane/Shared",
}
# The pictures, symbols and fonts every view shows: the components' library carries them.
QRC_FOLDERS = {"/Corvane/resources": "components"}

CPP_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl"}
QML_SUFFIXES = {".qml", ".js", ".mjs"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PUBLIC_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]LauncherKit/([^>"]+)[>"]', re.M)
FIRST_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
PLUGIN = re.compile(r"\bQ_IMPORT_QML_PLUGIN\s*\(\s*(\w+)\s*\)")
# A QML import, or a JavaScript file's `.import`.
QML_IMPORT = re.compile(r"""^\s*\.?import\s+("[^"]*"|'[^']*'|[\w.]+)""")
# A relative or resource address in a QML or JavaScript string, template literals included.
QML_ADDRESS = re.compile(r"""(["'`])((?:\.\.?/|qrc:/|:/).*?)\1""")
# A resource address in a C++ string (a relative one there depends on the working folder).
CPP_RESOURCE = re.compile(r"""(?:\bqrc:|(?<=["'`(]):)(/[^"'`\s\\)]*)""")
# An import of one of the window's modules in QML that a string carries (a C++ file's, or one a
# QML file hands to Qt.createQmlObject): at the start of a line (a raw string, a template
# literal), or after a string's opening quote, an escaped line end or tab, or a semicolon; the
# words apart by blanks, tabs or their escapes.
_BLANK = r"(?:[ \t]|\\[nrt])"
STRING_QML_IMPORT = re.compile(
    r"(?:^|[\"'`;]|\\[nrt])" + _BLANK + r"*\.?import" + _BLANK + r"+(Corvane(?:\.\w+)*)\b", re.M)
# Qt's headers (<QString>, <QtCore>, <QtEndian>, <QtCore/qglobal.h>, <qpa/...>), QCoro's and
# QtKeychain's.
QT_HEADER = re.compile(r"^(Qt|Q[A-Z]\w*(\.h)?$|QCoro|qcoro|qt[56]keychain/|qpa/|private/q|q[a-z0-9_]+\.h$)")
# Of those, what is neither Qt Core's nor Qt Gui's (the build finds a bare name only in a module
# the target links, but any module by its folder).
NOT_CORE_OR_GUI = re.compile(r"""^(
    Qt(?!Core/|Gui/)\w+/                                         # another module's folder
  | Qt(Quick|Qml|Widgets|Network|Svg|DBus|Concurrent|Test)\w*$   # another module's own header
  | (private/|qpa/)?(                                            # the window's modules' classes
        Q(Quick|Qml|JS|SG|Widget|Application|Network|Svg|DBus|Test)
      | q(quick|qml|js(?!on)|sg|widget|application|network|svg|dbus))   # (qjson*.h are Core's)
  | QCoro|qcoro|qt[56]keychain/)""", re.X)


def rank(floor: str) -> int:
    """Higher for a higher floor (only to pick one floor out of several)."""
    order = KIT_FLOORS + tuple(reversed(WINDOW_FLOORS))
    return order.index(floor)


class Sources:
    def __init__(self, root: Path):
        self.root = root.resolve()
        self.files = []
        for top in ("Corvane", "LauncherKit", "tests"):
            folder = self.root / top
            if folder.is_dir():
                self.files += sorted(p for p in folder.rglob("*") if p.is_file())
        # Headers by bare name: the build puts each floor's folders (and the test platform's)
        # on the include path.
        self.by_name = {}
        for path in self.files:
            if path.suffix in CPP_SUFFIXES:
                self.by_name.setdefault(path.name, []).append(path)
        self.public_floors = {}

    def relative(self, path: Path) -> str:
        return path.relative_to(self.root).as_posix()

    def parts(self, path: Path):
        try:
            return path.resolve().relative_to(self.root).parts
        except ValueError:
            return None

    def is_test(self, path: Path) -> bool:
        parts = self.parts(path)
        return bool(parts) and parts[0] == "tests"

    def floor_of(self, path: Path):
        """The floor a file of the sources or of their tests belongs to; None outside the floors
        (the test platform is outside them)."""
        parts = self.parts(path)
        if not parts:
            return None
        if parts[0] == "tests":
            parts = parts[1:]
            if len(parts) >= 3 and parts[0] == "LauncherKit" and parts[1] in KIT_FLOORS:
                return parts[1]
            if len(parts) >= 3 and parts[0] == "Corvane" and parts[1] in WINDOW_FLOORS:
                return self.window_floor(parts)
            return None
        if parts[0] == "LauncherKit":
            if len(parts) >= 3 and parts[1] == "src" and parts[2] in KIT_FLOORS:
                return parts[2]
            if len(parts) >= 4 and parts[1] == "include":
                return self.public_floor(self.root / Path(*parts))
            return "core"
        if len(parts) >= 2 and parts[0] == "Corvane" and parts[1] in WINDOW_FLOORS:
            return self.window_floor(parts)
        return None

    @staticmethod
    def window_floor(parts) -> str:
        """The floor of a path under Corvane/: its first folder's, or a floor's within it."""
        if len(parts) >= 3 and (parts[1], parts[2]) in INNER_FLOORS:
            return INNER_FLOORS[(parts[1], parts[2])]
        return parts[1]

    def public_floor(self, header: Path) -> str:
        """The floor of a header of LauncherKit's shared include folder: the highest of the floors
        of its implementation (the source of the same name; without one, the sources that open
        with it) and of the headers it includes itself; core when it has none of these."""
        if header in self.public_floors:
            return self.public_floors[header]
        self.public_floors[header] = "core"  # an include cycle ends here
        name = posixpath.relpath(header.as_posix(), (self.root / "LauncherKit" / "include").as_posix())
        sources = self.root / "LauncherKit" / "src"
        floors = ["core"]
        implementations = [floor for floor in KIT_FLOORS if (sources / floor / (header.stem + ".cpp")).is_file()]
        if not implementations:
            for floor in KIT_FLOORS:
                for source in sorted((sources / floor).glob("*.cpp")):
                    first = FIRST_INCLUDE.search(self.read(source))
                    if first and first.group(1) == name:
                        implementations.append(floor)
        floors += implementations
        for used in PUBLIC_INCLUDE.findall(self.read(header)):
            target = self.root / "LauncherKit" / "include" / "LauncherKit" / used
            if target.is_file():
                floors.append(self.public_floor(target))
        floor = max(floors, key=rank)
        self.public_floors[header] = floor
        return floor

    @staticmethod
    def read(path: Path) -> str:
        try:
            return path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            return ""

    def include_targets(self, source: Path, name: str, quoted: bool):
        """The files an include may name: beside the source (quoted), from a folder the build
        searches, or by bare name anywhere in the floors and the test platform, in quotes or in
        angle brackets alike (the build's include folders serve both). Empty for system and
        generated headers."""
        if quoted:
            beside = source.parent / name
            if beside.is_file():
                return [beside]
        bases = [self.root / "Corvane", self.root / "LauncherKit" / "include", self.root / "LauncherKit" / "src"]
        if self.is_test(source):
            bases += [self.root / "tests" / "support", self.root / "tests" / "Corvane", self.root / "tests"]
        for base in bases:
            candidate = base / name
            if candidate.is_file():
                return [candidate]
        if "/" not in name:
            return self.by_name.get(name, [])
        return []

    def address_uses(self, source: Path, address: str):
        """What a quoted import or an address in QML names, as (floor, file) pairs, the floor None
        for a file outside the floors: a relative address resolved against the file's folder in
        the source tree and, for the window's own QML, against its folder in the resources; a
        resource address by where it lies in the resources. An address that a template literal
        builds counts up to the folder of its first substitution."""
        if "${" in address:
            address = address[:address.index("${")]
            address = address[:address.rfind("/") + 1]
        uses = []
        if address.startswith(("qrc:", ":/")):
            resource = address.split(":", 1)[1]
        else:
            target = source.parent / address
            if target.exists():
                uses.append((self.floor_of(target), target))
            floor = self.floor_of(source)
            if floor not in QRC_PREFIX or self.is_test(source):
                return uses
            from_corvane = source.parent.relative_to(self.root / "Corvane").as_posix()
            resource = posixpath.join(QRC_PREFIX[floor], from_corvane, address)
        used = resource_floor(resource)
        if used is not None:
            uses.append((used, None))
        return uses


def resource_floor(resource: str):
    """The floor whose library carries a resource path; None outside the window's modules."""
    resource = posixpath.normpath("/" + resource.lstrip("/"))

    def within(folder: str) -> bool:
        return resource == folder or resource.startswith(folder + "/")

    for folder, floor in QRC_FOLDERS.items():
        if within(folder):
            return floor
    # The deepest module folder it lies in: /Corvane/Pages/... is the pages', not the shell's.
    return max((floor for floor, prefix in QRC_PREFIX.items() if within(prefix)),
               key=lambda floor: len(QRC_PREFIX[floor]), default=None)


def check(root: Path):
    sources = Sources(root)
    faults = []
    checked = 0

    def judge(path: Path, line: int, floor: str, used: str, what: str):
        if used not in MAY_USE[floor]:
            faults.append(f"{sources.relative(path)}:{line}: {floor} uses {what}, of {used}")

    def judge_use(path: Path, line: int, floor: str, used, target, what: str):
        if used is not None:
            judge(path, line, floor, used, what)
        elif not (sources.is_test(path) and sources.is_test(target)):
            # The test platform is the tests' own; nothing else outside the floors is.
            faults.append(f"{sources.relative(path)}:{line}: {floor} uses {what}, outside the floors")

    def judge_module(path: Path, line: int, floor: str, module: str):
        if module in QML_MODULES:
            judge(path, line, floor, QML_MODULES[module], f"import {module}")
        elif module.split(".")[0] == "Corvane":
            faults.append(f"{sources.relative(path)}:{line}: {floor} imports {module}, no module of a floor")

    for path in sources.files:
        floor = sources.floor_of(path)
        if floor is None or path.suffix not in CPP_SUFFIXES | QML_SUFFIXES:
            continue
        checked += 1
        text = sources.read(path)
        lines = text.splitlines()

        def line_of(offset: int) -> int:
            return text.count("\n", 0, offset) + 1

        if path.suffix in CPP_SUFFIXES:
            for number, line in enumerate(lines, 1):
                if match := INCLUDE.match(line):
                    quoted, name = match.group(1) == '"', match.group(2).strip()
                    if floor in KIT_FLOORS and QT_HEADER.match(name):
                        faults.append(f"{sources.relative(path)}:{number}: LauncherKit includes the Qt header {name}")
                        continue
                    if floor == "decoding" and NOT_CORE_OR_GUI.match(name):
                        faults.append(f"{sources.relative(path)}:{number}: decoding includes {name}, "
                                      "of neither Qt Core nor Qt Gui")
                        continue
                    targets = sources.include_targets(path, name, quoted)
                    if not targets:
                        continue
                    floors = {sources.floor_of(t) for t in targets}
                    if floors == {None}:
                        judge_use(path, number, floor, None, targets[0], f'"{name}"')
                    elif not any(f in MAY_USE[floor] for f in floors if f):
                        judge(path, number, floor, min((f for f in floors if f), key=rank), f'"{name}"')
                for plugin in PLUGIN.findall(line):
                    if plugin in QML_PLUGINS:
                        judge(path, number, floor, QML_PLUGINS[plugin], f"the QML plugin {plugin}")
            for match in CPP_RESOURCE.finditer(text):
                used = resource_floor(match.group(1))
                if used is not None:
                    judge(path, line_of(match.start()), floor, used, f'"{match.group(0)}"')
        else:
            for number, line in enumerate(lines, 1):
                for statement in line.split(";"):
                    if match := QML_IMPORT.match(statement):
                        module = match.group(1)
                        if module[0] in "\"'":
                            for used, target in sources.address_uses(path, module[1:-1]):
                                judge_use(path, number, floor, used, target, f"import {module}")
                        else:
                            judge_module(path, number, floor, module)
                if QML_IMPORT.match(line):
                    continue
                for _, address in QML_ADDRESS.findall(line):
                    for used, _ in sources.address_uses(path, address):
                        if used is not None:
                            judge(path, number, floor, used, f'"{address}"')
        for match in STRING_QML_IMPORT.finditer(text):
            judge_module(path, line_of(match.start(1)), floor, match.group(1))
    return list(dict.fromkeys(faults)), checked


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    faults, files = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} wrong-way uses: a floor may use only the floors below it "
              "(shell > pages > components > shared > model > platform > delivery > net > core; "
              "components > decoding, which uses Qt Core and Qt Gui alone), "
              "and its tests only those and the test platform", file=sys.stderr)
        return 1
    print(f"{files} files, every include and import points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
