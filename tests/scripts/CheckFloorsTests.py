#!/usr/bin/env python3
"""The floor check against small source trees: each wrong-way use it must catch, planted alone
in a tree that otherwise passes, and the uses that point down, which it must let through."""
import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-floors.py"
spec = importlib.util.spec_from_file_location("check_floors", SCRIPT)
check_floors = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_floors)

# A tree with one file of each floor, each using the floors below it in every way the check reads.
BASE = {
    "LauncherKit/include/LauncherKit/JSONValue.h": "#pragma once\n#include <string>\n",
    "LauncherKit/src/core/FileOperations.h": "#pragma once\n",
    "LauncherKit/src/delivery/Zip.cpp": '#include "../core/FileOperations.h"\n#include <LauncherKit/JSONValue.h>\n#include <zip.h>\n',
    "Corvane/platform/Keychain.h": "#pragma once\n#include <QString>\n#include <LauncherKit/JSONValue.h>\n",
    "Corvane/model/LauncherModel.h": '#pragma once\n#include "platform/Keychain.h"\n#include "Keychain.h"\n',
    "Corvane/shared/Launcher.h": '#pragma once\n#include "model/LauncherModel.h"\n',
    "Corvane/components/Palette.h": '#pragma once\n#include "Launcher.h"\n#include "../model/LauncherModel.h"\n',
    "Corvane/components/Panel.qml": "import QtQuick\nimport Corvane.Components\nimport Corvane.Shared\nItem {}\n",
    "Corvane/pages/game/GameViewModel.h": '#pragma once\n#include "Palette.h"\n#include "model/LauncherModel.h"\n',
    "Corvane/pages/game/GameView.qml": 'import QtQuick\nimport Corvane.Pages\nimport Corvane.Components\nPanel {}\n',
    "Corvane/shell/Shell.h": '#pragma once\n#include "GameViewModel.h"\n',
    "Corvane/shell/main.cpp": '#include "Shell.h"\nQ_IMPORT_QML_PLUGIN(CorvanePlugin)\n',
    "Corvane/shell/Main.qml": 'import QtQuick\nimport Corvane\nimport Corvane.Pages\n'
                              'Loader { source: Qt.resolvedUrl("../Pages/pages/game/GameView.qml") }\n',
}

# Each case adds (or replaces) one file; `fault` is part of the line the check must print, or
# None where the use points down and must pass.
CASES = [
    ("relative include of the shell from components", "Corvane/components/Avatar.cpp",
     '#include "../shell/Shell.h"\n', "components uses \"../shell/Shell.h\", of shell"),
    ("relative include of a page from the model", "Corvane/model/Refresh.cpp",
     '#include "../pages/game/GameViewModel.h"\n', "model uses"),
    ("folder include of the shell from pages", "Corvane/pages/game/Game.cpp",
     '#include "shell/Shell.h"\n', "pages uses \"shell/Shell.h\", of shell"),
    ("bare include of the shell from shared", "Corvane/shared/Open.cpp",
     '#include "Shell.h"\n', "shared uses \"Shell.h\", of shell"),
    ("platform reaching the model", "Corvane/platform/Folders.cpp",
     '#include "model/LauncherModel.h"\n', "platform uses \"model/LauncherModel.h\", of model"),
    ("shell module imported in components", "Corvane/components/Sheet.qml",
     "import QtQuick\nimport Corvane\nItem {}\n", "components uses import Corvane, of shell"),
    ("pages module imported in components", "Corvane/components/Sheet.qml",
     "import QtQuick\nimport Corvane.Pages 1.0\nItem {}\n", "components uses import Corvane.Pages, of pages"),
    ("two imports on one line", "Corvane/shared/Theme.qml",
     "import QtQuick; import Corvane.Components\nItem {}\n", "shared uses import Corvane.Components"),
    ("folder import of pages in components", "Corvane/components/Sheet.qml",
     'import QtQuick\nimport "../pages/game"\nItem {}\n', "components uses import \"../pages/game\", of pages"),
    ("resource address of a page in components", "Corvane/components/Sheet.qml",
     'import QtQuick\nLoader { source: Qt.resolvedUrl("../../Pages/pages/game/GameView.qml") }\n', "components uses"),
    ("a module no floor has", "Corvane/pages/game/Other.qml",
     "import QtQuick\nimport Corvane.Shell\nItem {}\n", "no module of a floor"),
    ("shell plugin imported below the shell", "Corvane/components/Plugins.cpp",
     "Q_IMPORT_QML_PLUGIN(CorvanePlugin)\n", "components uses the QML plugin CorvanePlugin, of shell"),
    ("Qt header in LauncherKit", "LauncherKit/src/core/Text.cpp",
     "#include <QString>\n", "LauncherKit includes the Qt header QString"),
    ("Qt header by module folder in LauncherKit", "LauncherKit/src/net/Net.cpp",
     "#include <QtCore/qglobal.h>\n", "LauncherKit includes the Qt header QtCore/qglobal.h"),
    ("QCoro in LauncherKit", "LauncherKit/src/net/Net.cpp",
     "#include <QCoroTask>\n", "LauncherKit includes the Qt header QCoroTask"),
    ("window header in LauncherKit", "LauncherKit/src/core/Model.cpp",
     '#include "../../../Corvane/model/LauncherModel.h"\n', "LauncherKit uses"),
    ("window header by bare name in LauncherKit", "LauncherKit/src/core/Model.cpp",
     '#include "LauncherModel.h"\n', "LauncherKit uses \"LauncherModel.h\", of model"),
    ("a test's header from the window", "Corvane/model/Probe.cpp",
     '#include "../../tests/support/Probe.h"\n', "outside the floors"),
    # Uses that point down pass.
    ("components using shared, model and LauncherKit", "Corvane/components/Avatar.cpp",
     '#include "Launcher.h"\n#include "model/LauncherModel.h"\n#include <LauncherKit/JSONValue.h>\n#include <QImage>\n', None),
    ("pages importing components and shared", "Corvane/pages/game/Other.qml",
     "import QtQuick\nimport QtQuick.Controls\nimport Corvane.Components\nimport Corvane.Shared\nItem {}\n", None),
    ("generated and system headers", "Corvane/model/Clock.cpp",
     '#include "Clock.moc"\n#include "ui_clock.h"\n#include <sys/stat.h>\n', None),
    ("a commented import is no import", "Corvane/components/Note.qml",
     "import QtQuick\n// import Corvane\nItem {}\n", None),
]


def write(root: Path, files: dict):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class CheckFloorsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = Path(self.folder.name)
        write(self.root, BASE)
        (self.root / "tests/support").mkdir(parents=True)
        (self.root / "tests/support/Probe.h").write_text("#pragma once\n")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_tree_whose_uses_all_point_down_passes(self):
        faults, files = check_floors.check(self.root)
        self.assertEqual(faults, [])
        self.assertEqual(files, len(BASE))
        self.assertEqual(check_floors.main(["check-floors.py", str(self.root)]), 0)

    def test_each_wrong_way_use_fails_and_each_downward_use_passes(self):
        for name, path, text, fault in CASES:
            with self.subTest(name):
                write(self.root, BASE)
                planted = self.root / path
                planted.parent.mkdir(parents=True, exist_ok=True)
                planted.write_text(text, encoding="utf-8")
                try:
                    faults, _ = check_floors.check(self.root)
                finally:
                    planted.unlink()
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(path + ":"), faults)
                    self.assertIn(fault, faults[0])

    def test_the_check_fails_the_run_and_names_the_file(self):
        write(self.root, {"Corvane/components/Avatar.cpp": '#include "../shell/Shell.h"\n'})
        self.assertEqual(check_floors.main(["check-floors.py", str(self.root)]), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
