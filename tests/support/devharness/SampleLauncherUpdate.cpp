/*
 * Builds a one-file ZIP in memory, serves it from the package host, and scripts a manifest whose
 * hash, size and URL all come from those same bytes.
 */
#include "SampleLauncherUpdate.h"

#include "PackageBuilder.h"

namespace DevHarness {

std::string sampleLauncherUpdateURL(const TestSupport::TestPlatform& platform)
{
    // Adds the stable channel query to the manifest's path on the platform's address.
    return platform.url(std::string(sampleLauncherUpdatePath) + "?channel=stable");
}

void scriptLauncherUpdate(TestSupport::TestPlatform& platform, TestSupport::PackageHost& packages)
{
    TestSupport::PackageBuilder builder;
    builder.folder("Corvane.app/");
    builder.file("Corvane.app/README.txt", "Corvane 1.1.0\n");
    std::string bytes = builder.archiveBytes();
    // The hash and size are taken before the bytes are moved into the package host, which leaves
    // this string in an unspecified state.
    const std::string sha256 = TestSupport::sha256Hex(bytes);
    const std::size_t size = bytes.size();
    const std::string path = std::string("/packages/Corvane-") + sampleLauncherVersion + ".zip";
    packages.serve(path, std::move(bytes));
    platform.on("GET", sampleLauncherUpdatePath,
                TestSupport::Reply::json(R"({"platform":"macos","enabled":true,"version":")"
                                         + std::string(sampleLauncherVersion) + R"(","sha256":")" + sha256
                                         + R"(","size":)" + std::to_string(size) + R"(,"package_url":")"
                                         + packages.url(path)
                                         + R"(","notes":"- 设置页可检查启动器更新\n- 修复若干问题"})"));
}

} // namespace DevHarness
