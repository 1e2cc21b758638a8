#!/usr/bin/env python3
"""The floor check against small source trees: a use of every floor from every other, in the
sources and in their tests, upward failing and downward passing; each other wrong-way use it must
catch, planted alone in a tree that otherwise passes; the uses that point down, which it must let
through; and the real tree, which passes."""
import importlib.util
import itertools
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-floors.py"
spec = importlib.util.spec_from_file_location("check_floors", SCRIPT)
check_floors = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_floors)

ROOT = Path(__file__).resolve().parents[2]

# The floors, lowest first, as the architecture orders them: LauncherKit's core, net and
# delivery, then the window's platform, model, shared, components, pages and shell; and the
# picture decoding, a floor of its own below the components (Qt Gui alone, nothing of the window
# or of LauncherKit).
ORDER = ["core", "net", "delivery", "platform", "model", "shared", "components", "pages", "shell"]
FLOORS = ORDER + ["decoding"]


def may_use(user: str, used: str) -> bool:
    if "decoding" in (user, used):
        return used == "decoding" and user in ("decoding", "components", "pages", "shell")
    return ORDER.index(used) <= ORDER.index(user)


# A tree with files of each floor, each using the floors below it in every way the check reads.
BASE = {
    "LauncherKit/include/LauncherKit/JSONValue.h": "#pragma once\n#include <string>\n",
    "LauncherKit/include/LauncherKit/APIClient.h": "#pragma once\n#include <LauncherKit/JSONValue.h>\n",
    "LauncherKit/include/LauncherKit/PackageInstaller.h": "#pragma once\n",
    "LauncherKit/src/core/JSONValue.cpp": "#include <LauncherKit/JSONValue.h>\n",
    "LauncherKit/src/core/FileOperations.h": "#pragma once\n",
    "LauncherKit/src/net/APIClient.cpp": '#include <LauncherKit/APIClient.h>\n#include "../core/FileOperations.h"\n',
    "LauncherKit/src/delivery/PackageInstaller.cpp": "#include <LauncherKit/PackageInstaller.h>\n#include <LauncherKit/APIClient.h>\n",
    "LauncherKit/src/delivery/Zip.cpp": '#include "../core/FileOperations.h"\n#include <LauncherKit/JSONValue.h>\n#include <zip.h>\n',
    "Corvane/platform/Keychain.h": "#pragma once\n#include <QString>\n#include <LauncherKit/JSONValue.h>\n",
    "Corvane/model/LauncherModel.h": '#pragma once\n#include "platform/Keychain.h"\n#include "Keychain.h"\n',
    "Corvane/shared/Launcher.h": '#pragma once\n#include "model/LauncherModel.h"\n',
    "Corvane/components/Palette.h": '#pragma once\n#include "Launcher.h"\n#include "../model/LauncherModel.h"\n',
    "Corvane/components/DisplayRules.h": "#pragma once\n",
    "Corvane/components/RemotePicture.h": '#pragma once\n#include "PictureStreams.h"\n#include "DisplayRules.h"\n',
    "Corvane/components/decoding/PictureStreams.h": "#pragma once\n#include <QByteArray>\n#include <QSize>\n",
    "Corvane/components/decoding/PictureStreams.cpp":
        '#include "PictureStreams.h"\n#include <QtGui/QImageReader>\n#include <QtCore/QBuffer>\n#include <QtEndian>\n'
        "#include <QImage>\n#include <qimage.h>\n#include <QGuiApplication>\n#include <algorithm>\n",
    "Corvane/components/Panel.qml": "import QtQuick\nimport Corvane.Components\nimport Corvane.Shared\nItem {}\n",
    "Corvane/pages/game/GameViewModel.h": '#pragma once\n#include "Palette.h"\n#include "model/LauncherModel.h"\n',
    "Corvane/pages/game/GameView.qml": 'import QtQuick\nimport Corvane.Pages\nimport Corvane.Components\nPanel {}\n',
    "Corvane/shell/Shell.h": '#pragma once\n#include "GameViewModel.h"\n',
    "Corvane/shell/main.cpp": '#include "Shell.h"\nQ_IMPORT_QML_PLUGIN(CorvanePlugin)\n',
    "Corvane/shell/Main.qml": 'import QtQuick\nimport Corvane\nimport Corvane.Pages\n'
                              'Loader { source: Qt.resolvedUrl("../Pages/pages/game/GameView.qml") }\n',
    # The test platform may open the whole window; the tests of a floor use it and that floor.
    "tests/support/QmlWindow.h": '#pragma once\n#include "shell/Shell.h"\n#include "Shell.h"\n',
    "tests/support/Probe.h": "#pragma once\n",
    "tests/Corvane/WindowTest.h": '#pragma once\n#include "QmlWindow.h"\n#include "Shell.h"\n',
    "tests/Corvane/model/ModelHarness.h": '#pragma once\n#include "model/LauncherModel.h"\n#include "QmlWindow.h"\n',
    "tests/Corvane/components/PanelWindowTests.cpp":
        '#include "WindowTest.h"\n#include "ModelHarness.h"\n#include "Palette.h"\n'
        'const char* qml = "import QtQuick\\nimport Corvane.Components\\nPanel {}";\n',
    "tests/LauncherKit/net/ClientTests.cpp": '#include "Probe.h"\n#include <LauncherKit/APIClient.h>\n',
}
CHECKED = [name for name in BASE if not name.startswith(("tests/support/", "tests/Corvane/WindowTest"))]

# Where a file of each floor goes, in the sources and in their tests.
SOURCE_FOLDER = {
    "core": "LauncherKit/src/core", "net": "LauncherKit/src/net", "delivery": "LauncherKit/src/delivery",
    "platform": "Corvane/platform", "model": "Corvane/model", "shared": "Corvane/shared",
    "components": "Corvane/components", "pages": "Corvane/pages/game", "shell": "Corvane/shell",
    "decoding": "Corvane/components/decoding",
}
TEST_FOLDER = {floor: "tests/" + folder.replace("/src/", "/") for floor, folder in SOURCE_FOLDER.items()}
# A header of each floor of BASE, as an include names it.
HEADER = {
    "core": "<LauncherKit/JSONValue.h>", "net": "<LauncherKit/APIClient.h>",
    "delivery": "<LauncherKit/PackageInstaller.h>", "platform": '"platform/Keychain.h"',
    "model": '"model/LauncherModel.h"', "shared": '"shared/Launcher.h"', "components": '"Palette.h"',
    "pages": '"pages/game/GameViewModel.h"', "shell": '"Shell.h"', "decoding": '"PictureStreams.h"',
}
MODULE = {"shared": "Corvane.Shared", "components": "Corvane.Components", "pages": "Corvane.Pages", "shell": "Corvane"}

# Each case adds (or replaces) one file; `fault` is part of the line the check must print, or
# None where the use points down and must pass.
CASES = [
    ("relative include of the shell from components", "Corvane/components/Avatar.cpp",
     '#include "../shell/Shell.h"\n', "components uses \"../shell/Shell.h\", of shell"),
    ("relative include of a page from the model", "Corvane/model/Refresh.cpp",
     '#include "../pages/game/GameViewModel.h"\n', "model uses"),
    ("two imports on one line", "Corvane/shared/Theme.qml",
     "import QtQuick; import Corvane.Components\nItem {}\n", "shared uses import Corvane.Components"),
    ("folder import of pages in components", "Corvane/components/Sheet.qml",
     'import QtQuick\nimport "../pages/game"\nItem {}\n', "components uses import \"../pages/game\", of pages"),
    ("folder import in single quotes", "Corvane/components/Sheet.qml",
     "import QtQuick\nimport '../pages/game'\nItem {}\n", "components uses import '../pages/game', of pages"),
    ("resource address of a page in components", "Corvane/components/Sheet.qml",
     'import QtQuick\nLoader { source: Qt.resolvedUrl("../../Pages/pages/game/GameView.qml") }\n', "components uses"),
    ("resource address in single quotes", "Corvane/components/Sheet.qml",
     "import QtQuick\nLoader { source: Qt.resolvedUrl('../../Pages/pages/game/GameView.qml') }\n",
     "components uses \"../../Pages/pages/game/GameView.qml\", of pages"),
    ("a module no floor has", "Corvane/pages/game/Other.qml",
     "import QtQuick\nimport Corvane.Shell\nItem {}\n", "no module of a floor"),
    ("shell plugin imported below the shell", "Corvane/components/Plugins.cpp",
     "Q_IMPORT_QML_PLUGIN(CorvanePlugin)\n", "components uses the QML plugin CorvanePlugin, of shell"),
    ("Qt header in LauncherKit", "LauncherKit/src/core/Text.cpp",
     "#include <QString>\n", "LauncherKit includes the Qt header QString"),
    ("Qt module header in LauncherKit", "LauncherKit/src/core/Text.cpp",
     "#include <QtCore>\n", "LauncherKit includes the Qt header QtCore"),
    ("Qt's global header in LauncherKit", "LauncherKit/src/net/Net.cpp",
     "#include <QtGlobal>\n", "LauncherKit includes the Qt header QtGlobal"),
    ("Qt's byte-order header in LauncherKit", "LauncherKit/src/delivery/Zip.cpp",
     "#include <QtEndian>\n", "LauncherKit includes the Qt header QtEndian"),
    ("Qt header by module folder in LauncherKit", "LauncherKit/src/net/Net.cpp",
     "#include <QtCore/qglobal.h>\n", "LauncherKit includes the Qt header QtCore/qglobal.h"),
    ("QCoro in LauncherKit", "LauncherKit/src/net/Net.cpp",
     "#include <QCoroTask>\n", "LauncherKit includes the Qt header QCoroTask"),
    ("Qt header in a LauncherKit test", "tests/LauncherKit/core/TextTests.cpp",
     "#include <QString>\n", "LauncherKit includes the Qt header QString"),
    ("window header in LauncherKit", "LauncherKit/src/core/Model.cpp",
     '#include "../../../Corvane/model/LauncherModel.h"\n', "core uses"),
    ("window header by bare name in LauncherKit", "LauncherKit/src/core/Model.cpp",
     '#include "LauncherModel.h"\n', "core uses \"LauncherModel.h\", of model"),
    ("relative include of delivery from core", "LauncherKit/src/core/Archive.cpp",
     '#include "../delivery/Zip.cpp"\n', "core uses \"../delivery/Zip.cpp\", of delivery"),
    ("a header that a delivery source opens with, from net", "LauncherKit/src/net/Fetch.cpp",
     ("#include <LauncherKit/DownloadService.h>\n",
      {"LauncherKit/include/LauncherKit/DownloadService.h": "#pragma once\n",
       "LauncherKit/src/delivery/DownloadJob.cpp": "#include <LauncherKit/DownloadService.h>\n"}),
     "net uses \"LauncherKit/DownloadService.h\", of delivery"),
    ("a header of its own that includes net, from core", "LauncherKit/src/core/Login.cpp",
     ("#include <LauncherKit/Session.h>\n",
      {"LauncherKit/include/LauncherKit/Session.h": "#pragma once\n#include <LauncherKit/APIClient.h>\n"}),
     "core uses \"LauncherKit/Session.h\", of net"),
    ("a test's header from the window", "Corvane/model/Probe.cpp",
     '#include "../../tests/support/Probe.h"\n', "outside the floors"),
    ("the test platform by name from the window", "Corvane/model/Probe.cpp",
     '#include "QmlWindow.h"\n', "outside the floors"),
    ("the shell module in a test's QML string", "tests/Corvane/components/AvatarWindowTests.cpp",
     'const auto qml = QStringLiteral("import QtQuick\\nimport Corvane\\n" "Window {}");\n',
     "components uses import Corvane, of shell"),
    ("the pages module in a test's raw QML", "tests/Corvane/shared/ThemeTests.cpp",
     'const char* qml = R"(\nimport QtQuick\nimport Corvane.Pages\nItem {}\n)";\n',
     "shared uses import Corvane.Pages, of pages"),
    ("a test's QML file importing a higher module", "tests/Corvane/components/Gallery.qml",
     "import QtQuick\nimport Corvane.Components\nimport Corvane.Pages\nItem {}\n",
     "components uses import Corvane.Pages, of pages"),
    ("a test of the shell's header by bare name from pages", "tests/Corvane/pages/game/FrameTests.cpp",
     '#include "FrameTest.h"\n',
     "pages uses \"FrameTest.h\", of shell"),
    ("the shell's header by bare name in angle brackets in a page test", "tests/Corvane/pages/game/FrameTests.cpp",
     ("#include <FrameViewModel.h>\n", {"Corvane/shell/FrameViewModel.h": "#pragma once\n"}),
     "pages uses \"FrameViewModel.h\", of shell"),
    ("a page's header by bare name in angle brackets in a component test",
     "tests/Corvane/components/FrameTests.cpp", "#include <GameViewModel.h>\n",
     "components uses \"GameViewModel.h\", of pages"),
    ("the shell's header by bare name in angle brackets in a page", "Corvane/pages/game/Frame.cpp",
     "#include <Shell.h>\n", "pages uses \"Shell.h\", of shell"),
    ("the shell plugin imported in a test below the shell", "tests/Corvane/pages/PagesTestMain.cpp",
     "Q_IMPORT_QML_PLUGIN(CorvanePlugin)\n", "pages uses the QML plugin CorvanePlugin, of shell"),
    # The picture decoding is a floor of its own below the components, with Qt Core and Qt Gui
    # alone, in its sources and in its tests.
    ("a component's header by relative include in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     '#include "PictureStreams.h"\n#include "../DisplayRules.h"\n',
     "decoding uses \"../DisplayRules.h\", of components"),
    ("the modal panel by relative include in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     ('#include "PictureStreams.h"\n#include "../ModalPanel.h"\n', {"Corvane/components/ModalPanel.h": "#pragma once\n"}),
     "decoding uses \"../ModalPanel.h\", of components"),
    ("Qt Quick by its folder in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     '#include "PictureStreams.h"\n#include <QtQuick/QQuickItem>\n', "decoding includes QtQuick/QQuickItem"),
    ("Qt QML by its folder in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     '#include "PictureStreams.h"\n#include <QtQml/QQmlEngine>\n', "decoding includes QtQml/QQmlEngine"),
    ("Qt Widgets by its folder in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     "#include <QtWidgets/QWidget>\n", "decoding includes QtWidgets/QWidget"),
    ("a Qt Quick class by bare name in the decoding", "Corvane/components/decoding/PictureStreams.cpp",
     "#include <QQuickItem>\n", "decoding includes QQuickItem"),
    ("a component's header in a decoding test", "tests/Corvane/components/decoding/PictureStreamsTests.cpp",
     '#include "PictureStreams.h"\n#include "DisplayRules.h"\n', "decoding uses \"DisplayRules.h\", of components"),
    ("Qt Quick by its folder in a decoding test", "tests/Corvane/components/decoding/PictureStreamsTests.cpp",
     "#include <QtQuick/QQuickItem>\n", "decoding includes QtQuick/QQuickItem"),
    # Wrong-way QML in the forms strings, JavaScript and resource addresses take.
    ("a page's address in a template literal in components", "Corvane/components/Sheet.qml",
     "import QtQuick\nLoader { source: `qrc:/Corvane/Pages/pages/game/GameView.qml` }\n",
     "components uses \"qrc:/Corvane/Pages/pages/game/GameView.qml\", of pages"),
    ("a page's relative address built in a template literal in components", "Corvane/components/Sheet.qml",
     "import QtQuick\nLoader {\n    property string page: \"game\"\n"
     "    source: Qt.resolvedUrl(`../../Pages/pages/${page}/GameView.qml`)\n}\n",
     "components uses \"../../Pages/pages/${page}/GameView.qml\", of pages"),
    ("a page's address in a template literal in a component test", "tests/Corvane/components/Gallery.qml",
     "import QtQuick\nLoader { property string page; source: `qrc:/Corvane/Pages/pages/${page}/View.qml` }\n",
     "components uses \"qrc:/Corvane/Pages/pages/${page}/View.qml\", of pages"),
    ("the pages module in createQmlObject in components", "Corvane/components/Sheet.qml",
     "import QtQuick\nItem {\n    Component.onCompleted: Qt.createQmlObject('import Corvane.Pages; GameView {}', this)\n}\n",
     "Sheet.qml:3: components uses import Corvane.Pages, of pages"),
    ("the pages module in createQmlObject in a component test", "tests/Corvane/components/Gallery.qml",
     "import QtQuick\nItem {\n    Component.onCompleted: Qt.createQmlObject(\"import QtQuick\\nimport Corvane.Pages\\nGameView {}\", this)\n}\n",
     "Gallery.qml:3: components uses import Corvane.Pages, of pages"),
    ("a JavaScript import of the pages module in components", "Corvane/components/sheet.js",
     ".pragma library\n.import Corvane.Pages 1.0 as Pages\n", "sheet.js:2: components uses import Corvane.Pages, of pages"),
    ("a JavaScript import of the pages module in a component test", "tests/Corvane/components/gallery.js",
     ".import QtQuick 2.0 as Quick\n.import Corvane.Pages 1.0 as Pages\n",
     "gallery.js:2: components uses import Corvane.Pages, of pages"),
    ("the pages module's resource folder imported in components", "Corvane/components/Sheet.qml",
     'import QtQuick\nimport "qrc:/Corvane/Pages"\nItem {}\n', "components uses import \"qrc:/Corvane/Pages\", of pages"),
    ("the pages module's resource folder imported in a component test", "tests/Corvane/components/Gallery.qml",
     "import QtQuick\nimport 'qrc:/Corvane/Pages'\nItem {}\n", "components uses import 'qrc:/Corvane/Pages', of pages"),
    ("the pages module's resource folder in a component test's string", "tests/Corvane/components/GalleryTests.cpp",
     'const char* qml = "import QtQuick\\nimport \\"qrc:/Corvane/Pages\\"\\nItem {}";\n',
     "components uses \"qrc:/Corvane/Pages\", of pages"),
    ("the shell's QML by resource address in a component test", "tests/Corvane/components/FrameWindowTests.cpp",
     'engine.load(QUrl(QStringLiteral("qrc:/Corvane/shell/Main.qml")));\n',
     "components uses \"qrc:/Corvane/shell/Main.qml\", of shell"),
    ("the shell's QML by resource path in components", "Corvane/components/Avatar.cpp",
     'QFile main(QStringLiteral(":/Corvane/shell/Main.qml"));\n', "components uses \":/Corvane/shell/Main.qml\", of shell"),
    ("the pages module after an escaped tab in a component test", "tests/Corvane/components/AvatarWindowTests.cpp",
     'const char* qml = "import QtQuick\\nimport\\tCorvane.Pages\\nItem {}";\n', "components uses import Corvane.Pages, of pages"),
    ("the pages module after an escaped tab in components", "Corvane/components/Avatar.cpp",
     'const char* qml = "import QtQuick\\n\\timport\\tCorvane.Pages\\n";\n', "components uses import Corvane.Pages, of pages"),
    # Uses that point down pass.
    ("components using shared, model and LauncherKit", "Corvane/components/Avatar.cpp",
     '#include "Launcher.h"\n#include "model/LauncherModel.h"\n#include <LauncherKit/JSONValue.h>\n#include <QImage>\n', None),
    ("pages importing components and shared", "Corvane/pages/game/Other.qml",
     "import QtQuick\nimport QtQuick.Controls\nimport Corvane.Components\nimport Corvane.Shared\nItem {}\n", None),
    ("generated and system headers", "Corvane/model/Clock.cpp",
     '#include "Clock.moc"\n#include "ui_clock.h"\n#include <sys/stat.h>\n#include <zip.h>\n', None),
    ("a lower floor's header by bare name in angle brackets", "tests/Corvane/pages/game/GameTests.cpp",
     "#include <GameViewModel.h>\n#include <Palette.h>\n#include <LauncherModel.h>\n", None),
    ("a commented import is no import", "Corvane/components/Note.qml",
     "import QtQuick\n// import Corvane\nItem {}\n", None),
    ("a test naming a module in a comment", "tests/Corvane/components/NoteTests.cpp",
     "// Unlike the window's own QML, this probe needs no import Corvane.\n", None),
    ("the decoding using Qt Core and Qt Gui", "Corvane/components/decoding/PictureDecoding.cpp",
     '#include "PictureStreams.h"\n#include <QtGui/QImageReader>\n#include <QtCore/qendian.h>\n#include <QtMath>\n'
     "#include <QGuiApplication>\n#include <QOpenGLContext>\n#include <QTextDocument>\n#include <qimagereader.h>\n"
     "#include <cstring>\n", None),
    ("a decoding test using the test platform", "tests/Corvane/components/decoding/PictureStreamsTests.cpp",
     '#include "PictureStreams.h"\n#include "Probe.h"\n#include <QtGui/QImage>\n', None),
    ("the components' pictures in a template literal", "Corvane/components/Symbol.qml",
     "import QtQuick\nImage { property string name; source: `qrc:/Corvane/resources/icons/${name}.svg` }\n", None),
    ("a page making QML of the components", "Corvane/pages/game/Other.qml",
     "import QtQuick\nItem {\n    Component.onCompleted: Qt.createQmlObject('import QtQuick; import Corvane.Components; Panel {}', this)\n}\n",
     None),
    ("a page's JavaScript importing the components and a file beside it", "Corvane/pages/game/helpers.js",
     ('.pragma library\n.import Corvane.Components 1.0 as Components\n.import "format.js" as Format\n',
      {"Corvane/pages/game/format.js": ".pragma library\n"}), None),
    ("a page importing the components' resource folder", "Corvane/pages/game/Other.qml",
     'import QtQuick\nimport "qrc:/Corvane/Components"\nItem {}\n', None),
    ("the shell loading its own QML and the components' pictures", "Corvane/shell/Shell.cpp",
     'QUrl main(QStringLiteral("qrc:/Corvane/shell/Main.qml"));\nQIcon icon(QStringLiteral(":/Corvane/resources/images/Logo.svg"));\n'
     'engine.addImportPath(QStringLiteral("qrc:/"));\n', None),
    ("a page test loading a page and its own QML from the resources", "tests/Corvane/pages/game/GameWindowTests.cpp",
     'QUrl page("qrc:/Corvane/Pages/pages/game/GameView.qml");\nQUrl own(QStringLiteral("qrc:/page-test.qml"));\n', None),
    ("a component test's QML with a tab before the components module", "tests/Corvane/components/NoteTests.cpp",
     'const char* qml = "import QtQuick\\nimport\\tCorvane.Components\\nItem {}";\n', None),
    ("a test using the test platform and the window fixture", "tests/Corvane/pages/game/GameWindowTests.cpp",
     '#include "WindowTest.h"\n#include "QmlWindow.h"\n#include "Probe.h"\n#include "ModelHarness.h"\n', None),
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
        write(self.root, {"tests/Corvane/shell/FrameTest.h": '#pragma once\n#include "Shell.h"\n'})

    def tearDown(self):
        self.folder.cleanup()

    def planted(self, files: dict):
        """The faults of BASE with `files` added, which are removed again afterwards."""
        write(self.root, files)
        try:
            return check_floors.check(self.root)[0]
        finally:
            for name in files:
                (self.root / name).unlink()
            write(self.root, BASE)

    def test_a_tree_whose_uses_all_point_down_passes(self):
        faults, files = check_floors.check(self.root)
        self.assertEqual(faults, [])
        self.assertEqual(files, len(CHECKED) + 1)
        self.assertEqual(check_floors.main(["check-floors.py", str(self.root)]), 0)

    def test_the_table_holds_every_floor(self):
        self.assertEqual(set(check_floors.MAY_USE), set(FLOORS))

    def test_every_floor_using_every_other_fails_upward_and_passes_downward(self):
        for user, used in itertools.product(FLOORS, FLOORS):
            upward = not may_use(user, used)
            plants = {"source": SOURCE_FOLDER[user] + "/Planted.cpp", "test": TEST_FOLDER[user] + "/PlantedTests.cpp"}
            for kind, path in plants.items():
                with self.subTest(f"{kind} of {user} including {used}"):
                    faults = self.planted({path: f"#include {HEADER[used]}\n"})
                    if upward:
                        self.assertEqual(len(faults), 1, faults)
                        self.assertTrue(faults[0].startswith(path + ":1: "), faults)
                        self.assertIn(f"{user} uses", faults[0])
                        self.assertTrue(faults[0].endswith(f", of {used}"), faults)
                    else:
                        self.assertEqual(faults, [])
            if used not in MODULE or user not in MODULE and user != "decoding":
                continue
            imports = {
                "test's QML": (TEST_FOLDER[user] + "/PlantedTests.cpp",
                               f'const char* qml = "import QtQuick\\nimport {MODULE[used]}\\nItem {{}}";\n'),
            }
            if user in MODULE:
                imports["QML"] = (SOURCE_FOLDER[user] + "/Planted.qml", f"import QtQuick\nimport {MODULE[used]}\nItem {{}}\n")
            for kind, (path, text) in imports.items():
                with self.subTest(f"{kind} of {user} importing {used}"):
                    faults = self.planted({path: text})
                    if upward:
                        self.assertEqual(faults, [f"{path}:2: {user} uses import {MODULE[used]}, of {used}"]
                                         if kind == "QML" else
                                         [f"{path}:1: {user} uses import {MODULE[used]}, of {used}"])
                    else:
                        self.assertEqual(faults, [])

    def test_each_wrong_way_use_fails_and_each_downward_use_passes(self):
        for name, path, text, fault in CASES:
            with self.subTest(name):
                files = {}
                if isinstance(text, tuple):
                    text, files = text
                faults = self.planted({**files, path: text})
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(path + ":"), faults)
                    self.assertIn(fault, faults[0])

    def test_the_real_tree_passes(self):
        faults, files = check_floors.check(ROOT)
        self.assertEqual(faults, [])
        self.assertGreater(files, 0)

    def test_the_check_fails_the_run_and_names_the_file(self):
        write(self.root, {"Corvane/components/Avatar.cpp": '#include "../shell/Shell.h"\n'})
        self.assertEqual(check_floors.main(["check-floors.py", str(self.root)]), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
