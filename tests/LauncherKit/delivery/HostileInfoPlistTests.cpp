// Info.plist texts that once took the whole launcher down instead of being refused: an empty
// element whose attribute the reader refuses, where the XML parser still reports the element's
// end after being stopped. Each must be refused with the application check's message, both by
// the install and by the check before every start of the installed game.
#include "InstallFixture.h"
#include "CaseNames.h"

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

const std::string structure = "Mac 游戏应用结构无效。";

struct PlistCase {
    const char* name;
    std::string text;
};

void PrintTo(const PlistCase& plistCase, std::ostream* out)
{
    *out << plistCase.name;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

const PlistCase cases[] = {
    {"EmptyPlistRootWithBracket", "<plist a=\"]\"/>"},
    {"EmptyPlistRootWithOpeningBracket", "<plist a=\"[\"/>"},
    {"EmptyPlistRootWithDoubleQuote", "<plist a='\"'/>"},
    {"EmptyPlistRootWithSingleQuote", "<plist a=\"'\"/>"},
    {"EmptyPlistRootWithGreaterThan", "<plist a=\">\"/>"},
    {"EmptyPlistRootWithEscapedLessThan", "<plist a=\"&lt;\"/>"},
    {"EmptyDictRootWithBracket", "<dict a=\"]\"/>"},
    {"EmptyRootAfterDeclaration", head + "<plist version=\"1.0\" a=\"]\"/>\n"},
    {"EmptyValueInsideTheDictionary",
     head + "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Ampervale</string>"
            "<key>CFBundlePackageType</key><string>APPL</string><key>X</key><true a=\"]\"/></dict></plist>"},
};

class RefusedInfoPlist : public InstallTest, public testing::WithParamInterface<PlistCase> {
protected:
    fs::path installedPlist() const { return game() / "Ampervale.app" / "Contents" / "Info.plist"; }
};

TEST_P(RefusedInfoPlist, IsRefusedAtInstallAndBeforeEveryStart)
{
    installVersion("1.0.0");
    const auto before = snapshot(platformFolder());

    TestSupport::PackageBuilder hostile;
    hostile.folder("Ampervale/");
    hostile.file("Ampervale/Ampervale.app/Contents/Info.plist", GetParam().text);
    hostile.file("Ampervale/Ampervale.app/Contents/MacOS/Ampervale", TestSupport::machO64Header(), 0755);
    hostile.file("Ampervale/" + config.versionFile, "1.1.0\n");
    EXPECT_EQ(installFailure(hostile, "1.1.0"), structure);
    EXPECT_EQ(snapshot(platformFolder()), before);

    // The installed game's Info.plist changed after the install.
    writeFile(installedPlist(), GetParam().text);
    try {
        PackageInstaller::macExecutable(game(), config.macApplicationName);
        ADD_FAILURE() << "the application check passed";
    } catch (const LauncherError& error) {
        EXPECT_EQ(error.message, structure);
    }
}

INSTANTIATE_TEST_SUITE_P(AttributeRefusedInAnEmptyElement, RefusedInfoPlist, testing::ValuesIn(cases),
                         TestSupport::ByCaseName());

} // namespace
