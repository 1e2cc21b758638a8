// A file that another entry of the package needs as its folder is refused before anything is
// written, the same way every time: unpacked side by side, the two would fail one way or another
// depending on which got there first.
#include "InstallFixture.h"

#include "CaseNames.h"

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

struct OrderCase {
    const char* name;
    std::vector<std::string> files; // added in this order
};

void PrintTo(const OrderCase& orderCase, std::ostream* out)
{
    *out << orderCase.name;
}

class FileNeededAsFolder : public InstallTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(FileNeededAsFolder, IsRefusedAsARepetitionInEveryRun)
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    for (const auto& path : GetParam().files)
        builder.file(path, "bytes of " + path);
    const fs::path archive = writeArchive(builder);
    const auto release = releaseFor(archive, "1.1.0");
    std::map<std::string, int> outcomes;
    for (int run = 0; run < 100; ++run) {
        try {
            PackageInstaller::install(archive, release, base(), config, {});
            ++outcomes["installed"];
        } catch (const LauncherError& error) {
            ++outcomes[error.message];
        } catch (const std::exception& error) {
            ++outcomes[std::string("system: ") + error.what()];
        }
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"安装包包含不安全、重复或不属于澜川能城的文件。", 100}}));
    EXPECT_FALSE(fs::exists(game()));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, FileNeededAsFolder,
    testing::Values(OrderCase{"FileFirst", {"Ampervale/Data/blk", "Ampervale/Data/blk/x"}},
                    OrderCase{"FileBelowItFirst", {"Ampervale/Data/blk/x", "Ampervale/Data/blk"}},
                    OrderCase{"OtherCaseDeeperBelow", {"Ampervale/Data/BLK", "Ampervale/Data/blk/sub/x"}}),
    TestSupport::ByCaseName());

} // namespace
