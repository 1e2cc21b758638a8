// Entry names are judged by the bytes the archive stores, not by the ZIP reader's guess of their
// encoding: a control byte or a byte that is not UTF-8 refuses the package instead of arriving
// renamed (CP437 turns 0x01 into "☺" and 0xFF into a no-break space), and an accepted name is
// installed and recorded byte for byte.
#include "InstallFixture.h"

#include <LauncherKit/ZipArchive.h>

using namespace LauncherKit;
using namespace InstallTesting;
using TestSupport::PackageEntry;

namespace {

const std::string unsafe = "安装包包含不安全、重复或不属于澜川能城的文件。";

// A file whose central-directory name is "Ampervale/Data/a" + middle + "b.txt" exactly as given,
// written under a plain ASCII name of the same length, with the archive's UTF-8 flag or without.
PackageEntry storedAs(std::string_view middle, bool utf8Flag = true)
{
    PackageEntry entry;
    entry.path = "Ampervale/Data/a" + std::string(middle.size(), 'x') + "b.txt";
    entry.data = "payload";
    entry.permissions = 0644;
    entry.storedName = "Ampervale/Data/a" + std::string(middle) + "b.txt";
    entry.utf8Flag = utf8Flag;
    return entry;
}

struct NameCase {
    const char* name;
    std::string middle; // the stored bytes between "a" and "b.txt"
    bool utf8Flag = true;
};

void PrintTo(const NameCase& nameCase, std::ostream* out)
{
    *out << nameCase.name;
}

std::string caseName(const testing::TestParamInfo<NameCase>& info)
{
    return info.param.name;
}

class RefusedStoredName : public InstallTest, public testing::WithParamInterface<NameCase> {};

TEST_P(RefusedStoredName, RefusesThePackageAndLeavesTheInstallAsItWas)
{
    installVersion("1.0.0");
    const auto before = snapshot(platformFolder());

    auto builder = TestSupport::gamePackage({"1.1.0"});
    builder.add(storedAs(GetParam().middle, GetParam().utf8Flag));
    EXPECT_EQ(installFailure(builder, "1.1.0"), unsafe);
    EXPECT_EQ(snapshot(platformFolder()), before);
    EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.0.0");
}

INSTANTIATE_TEST_SUITE_P(
    ControlOrNotUTF8, RefusedStoredName,
    testing::Values(NameCase{"Nul", std::string(1, '\0')}, NameCase{"StartOfHeading", "\x01"},
                    NameCase{"UnitSeparator", "\x1f"}, NameCase{"LatinOneByte", "\xff"},
                    NameCase{"LoneContinuationByte", "\x80"}, NameCase{"CutThreeByteSequence", "\xe5\x9c"},
                    // Code page 437 to some unpackers, Latin-1 to others.
                    NameCase{"LatinOneByteWithoutUTF8Flag", "\xe9", false}),
    caseName);

class AcceptedStoredName : public InstallTest, public testing::WithParamInterface<NameCase> {};

TEST_P(AcceptedStoredName, InstallsAndRecordsTheNameByteForByte)
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    const PackageEntry entry = storedAs(GetParam().middle, GetParam().utf8Flag);
    builder.add(entry);
    const auto installed = install(builder, "1.1.0");

    const std::string relative = entry.storedName->substr(std::string("Ampervale/").size());
    EXPECT_EQ(installed.files.count(relative), 1u);
    EXPECT_EQ(PackageInstaller::receipt(game())->files.count(relative), 1u);
    EXPECT_EQ(readFile(game() / relative), "payload");
    EXPECT_EQ(PackageInstaller::verify(game(), {}), installed.files.size());
}

// Chinese stored as UTF-8 under the archive's UTF-8 flag, and without it as Info-ZIP's zip
// writes it (unzip, bsdtar and 7z read those bytes as UTF-8), and the C1 control U+0085, which
// safe paths allow.
INSTANTIATE_TEST_SUITE_P(UTF8, AcceptedStoredName,
                         testing::Values(NameCase{"ChineseFlaggedAsUTF8", "\xe5\x9c\xb0\xe5\x9b\xbe"},
                                         NameCase{"ChineseWithoutUTF8Flag", "\xe5\x9c\xb0\xe5\x9b\xbe", false},
                                         NameCase{"NextLineC1Control", "\xc2\x85"}),
                         caseName);

TEST_F(InstallTest, ChineseNamesFlaggedAsUTF8StillInstall)
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    builder.file("Ampervale/地图/电网.dat", "grid");
    const auto installed = install(builder, "1.1.0");
    EXPECT_EQ(installed.files.count("地图/电网.dat"), 1u);
    EXPECT_EQ(readFile(game() / "地图" / "电网.dat"), "grid");
}

// An Info-ZIP Unicode path field (0x7075) names the entry differently from its stored name; some
// tools report the field's name, others the stored one. Neither wins: the archive is refused.
TEST(ZipArchiveNames, AUnicodePathFieldThatNamesAnotherPathRefusesTheArchive)
{
    TestSupport::TemporaryFolder temp;
    const auto file = temp.path() / "p.zip";
    PackageEntry entry;
    entry.path = "Ampervale/x.txt";
    entry.data = "payload";
    entry.unicodePath = "Ampervale/../../evil.txt";
    TestSupport::PackageBuilder().add(entry).write(file);
    EXPECT_THROW(ZipArchive{file}, ZipAmbiguityError);
}

} // namespace
