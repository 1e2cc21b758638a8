// The package installer: a valid install, hostile and broken packages, reinstalls over the
// player's folders, cancellation, free space and the lock.
#include "InstallFixture.h"
#include "RawZip.h"

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/InstallationLock.h>

#include <sys/stat.h>

using namespace LauncherKit;
using namespace InstallTesting;
using TestSupport::PackageBuilder;
using TestSupport::PackageEntry;

namespace {

// Exact failure messages shared by several cases below; each check compares the installer's full
// text.
const std::string unsafe = "安装包包含不安全、重复或不属于澜川能城的文件。";
const std::string badLink = "安装包链接无效。";
const std::string linkOutside = "安装包链接指向游戏目录外部。";
const std::string throughLink = "安装包试图通过链接写入文件。";
const std::string missingProgram = "安装包缺少主程序或版本文件，当前平台配置为 macOS 客户端。";
const std::string wrongVersion = "安装包版本与服务器发布版本不一致。";
const std::string loopOrDangling = "安装包包含循环或失效链接。";
const std::string extractMismatch = "解压文件校验失败，原有安装已保留。";

// A file entry whose path and data are used verbatim, with mode 0644, for cases that then set
// recorded size, CRC or stored name by hand.
PackageEntry raw(std::string path, std::string data)
{
    PackageEntry e;
    e.path = std::move(path);
    e.data = std::move(data);
    e.permissions = 0644;
    return e;
}

// A link entry whose data is its target, stored uncompressed with mode 0777.
PackageEntry rawLink(std::string path, std::string target)
{
    PackageEntry e = raw(std::move(path), std::move(target));
    e.kind = PackageEntry::Kind::symlink;
    e.permissions = 0777;
    e.compress = false;
    return e;
}

} // namespace

TEST_F(InstallTest, InstallsAValidPackageWithItsReceiptPermissionsLinksAndProgress)
{
    auto builder = TestSupport::gamePackage({"1.2.0"});
    builder.symlink("Ampervale/Data/current", "grid.dat");
    builder.symlink("Ampervale/Ampervale.app/Contents/MacOS/Launcher", "Ampervale");
    // permissions.reset() leaves this entry with no mode at all, which the installer turns into
    // 0644 as checked further down.
    builder.add(raw("Ampervale/Data/no-mode.txt", "x")).entry("Ampervale/Data/no-mode.txt").permissions.reset();
    builder.file("Ampervale/Data/empty", "");
    builder.file("Ampervale/Data/tool", "#", 06777); // set-ID bits and write access for everyone
    builder.folder("Ampervale/Empty Folder/");
    builder.file("Ampervale/Data/say \"hi\"", "quoted"); // escaped in the receipt's JSON

    std::vector<InstallProgress> reports;
    auto archive = writeArchive(builder);
    auto release = releaseFor(archive, "1.2.0");
    auto installed = PackageInstaller::install(archive, release, base(), config,
                                               [&](const InstallProgress& p) { reports.push_back(p); });

    EXPECT_EQ(installed.version, "1.2.0");
    EXPECT_EQ(installed.platform, GamePlatform::macOS);
    EXPECT_EQ(installed.packageHash, release.sha256);
    // The receipt lists files by SHA-256 hex and links as "symlink:" plus their target, with paths
    // relative to the game folder; folders such as Empty Folder are not listed.
    const std::map<std::string, std::string> expectedFiles = {
        {"Ampervale.app/Contents/Info.plist", TestSupport::sha256Hex(TestSupport::infoPlist("Ampervale"))},
        {"Ampervale.app/Contents/MacOS/Ampervale",
         TestSupport::sha256Hex(TestSupport::machO64Header() + std::string(4096, '\x90'))},
        {"Ampervale.app/Contents/MacOS/Launcher", "symlink:Ampervale"},
        {"Data/current", "symlink:grid.dat"},
        {"Data/empty", TestSupport::sha256Hex("")},
        {"Data/say \"hi\"", TestSupport::sha256Hex("quoted")},
        {"Data/grid.dat", TestSupport::sha256Hex(std::string(20000, 'g'))},
        {"Data/no-mode.txt", TestSupport::sha256Hex("x")},
        {"Data/readme.txt", TestSupport::sha256Hex("澜川能城\n")},
        {"Data/tool", TestSupport::sha256Hex("#")},
        {"versions/Ampervale_versions.dll", TestSupport::sha256Hex("1.2.0\n")},
    };
    EXPECT_EQ(installed.files, expectedFiles);

    // On disk: the receipt as returned, modes from the archive (0644 without any), links as stored.
    auto onDisk = PackageInstaller::receipt(game());
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->files, installed.files);
    EXPECT_EQ(onDisk->packageHash, installed.packageHash);
    auto tree = snapshot(game());
    // A snapshot value is a 64-digit hash, a space and the decimal mode, so substr(65) is the
    // mode: 493 is 0755, 384 is 0600, 420 is 0644.
    EXPECT_EQ(tree["Ampervale.app/Contents/MacOS/Ampervale"].substr(65), "493"); // 0755
    EXPECT_EQ(tree["Data/readme.txt"].substr(65), "384");                          // 0600
    EXPECT_EQ(tree["Data/no-mode.txt"].substr(65), "420");                         // 0644
    EXPECT_EQ(tree["Data/current"], "link:grid.dat");
    struct stat tool {};
    ASSERT_EQ(::stat((game() / "Data" / "tool").c_str(), &tool), 0);
    // 06777 in the package ends as 0755: both set-ID bits and group and other write access are
    // dropped; stat is used because snapshot masks modes to 0777.
    EXPECT_EQ(tool.st_mode & 07777, 0755u); // neither kept from a package
    EXPECT_EQ(tree["Empty Folder"], "dir");
    // Reading through the link returns grid.dat's content, so the stored target resolves inside
    // Data.
    EXPECT_EQ(readFile(game() / "Data" / "current"), std::string(20000, 'g'));

    // Nothing else is left beside the game folder, and the lock is free again.
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(platformFolder()))
        names.insert(item.path().filename().string());
    // With no earlier install there is no previous copy, so only the lock file and the game folder
    // remain.
    EXPECT_EQ(names, (std::set<std::string>{".corvane-install.lock", "Ampervale"}));
    // Taking the lock again does not throw only if the install released it.
    EXPECT_NO_THROW(InstallationLock(platformFolder(), false));

    // At least the hash stage, one install stage and the final stage; fractions must never
    // decrease on the way from 0 to 1.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), InstallProgress("校验安装包 SHA-256…", 0));
    EXPECT_EQ(reports.back(), InstallProgress("安装完成", 1));
    EXPECT_TRUE(reports[1].stage.starts_with("安装 "));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);

    // verify returns the number of receipt entries it checked, here all 11 listed above.
    EXPECT_EQ(PackageInstaller::verify(game(), {}), expectedFiles.size());
    const auto written = PackageInstaller::receipt(game());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->files, installed.files);
    EXPECT_EQ(written->version, installed.version);
    EXPECT_EQ(written->packageHash, installed.packageHash);
    // The written timestamp must round-trip to within a microsecond of the one returned by
    // install.
    EXPECT_NEAR(secondsSinceReferenceDate(written->installedAt), secondsSinceReferenceDate(installed.installedAt),
                1e-6);
}

TEST_F(InstallTest, AcceptsAVersionFileWithByteOrderMarkAndLineBreakAndLinksThatStayInside)
{
    auto builder = TestSupport::gamePackage({"3.1.4"});
    // A leading byte order mark, a space and a CRLF line break around the version still match the
    // release version 3.1.4.
    builder.entry("Ampervale/versions/Ampervale_versions.dll").data = "\xEF\xBB\xBF 3.1.4\r\n";
    builder.folder("Ampervale/lib/");
    builder.file("Ampervale/lib/x", "lib");
    // From Data, ../lib/x resolves to lib/x inside the game folder, so this link is accepted.
    builder.symlink("Ampervale/Data/x", "../lib/x");
    // Names are compared lower-cased, not case-folded: these two are different files.
    builder.file("Ampervale/Data/Ma\xC3\x9F" "e", "sharp s");
    builder.file("Ampervale/Data/MASSE", "double s");
    EXPECT_EQ(installFailure(builder, "3.1.4"), "");
    EXPECT_EQ(readFile(game() / "Data" / "x"), "lib");
    EXPECT_EQ(readFile(game() / "Data" / "Ma\xC3\x9F" "e"), "sharp s");
    EXPECT_EQ(readFile(game() / "Data" / "MASSE"), "double s");
}

TEST_F(InstallTest, RefusesHostileAndBrokenPackagesLeavingTheInstalledGameUntouched)
{
    installVersion("1.0.0");
    // Every case must leave the platform folder exactly as this 1.0.0 install left it.
    const auto before = snapshot(platformFolder());

    struct Case {
        const char* name;
        std::function<void(PackageBuilder&)> change;
        std::string message;
    };
    // Each case starts from a valid 2.0.0 package and applies one change; where a case combines
    // faults, the order of entries in the archive decides which message is reported.
    const std::vector<Case> cases = {
        {"parent path", [](auto& b) { b.add(raw("Ampervale/../evil", "x")); }, unsafe},
        {"absolute path", [](auto& b) { b.add(raw("/tmp/evil", "x")); }, unsafe},
        {"foreign top folder", [](auto& b) { b.add(raw("Other/x", "x")); }, unsafe},
        {"top folder in another case", [](auto& b) { b.add(raw("ampervale/x", "x")); }, unsafe},
        {"bare top folder name", [](auto& b) { b.add(raw("Ampervale", "x")); }, unsafe},
        {"backslash", [](auto& b) { b.add(raw("Ampervale\\..\\evil", "x")); }, unsafe},
        {"same name in another case", [](auto& b) { b.file("Ampervale/A", "1").folder("Ampervale/a/"); }, unsafe},
        {"composed and decomposed name",
         [](auto& b) { b.file("Ampervale/caf\xC3\xA9", "1").file("Ampervale/cafe\xCC\x81", "2"); }, unsafe},
        {"exact duplicate",
         [](auto& b) {
             b.file("Ampervale/Data/dup", "1");
             auto e = raw("Ampervale/Data/duq", "2");
             // storedName makes two entries carry the same name in the archive, so both unpack to
             // Ampervale/Data/dup.
             e.storedName = "Ampervale/Data/dup";
             b.add(e);
         },
         unsafe},
        {"receipt inside", [](auto& b) { b.file("Ampervale/.corvane-install.json", "{}"); }, unsafe},
        {"a repeated name before a broken link: the first in archive order decides",
         [](auto& b) { b.file("Ampervale/Data/Grid.dat", "2").symlink("Ampervale/l", "/abs"); }, unsafe},
        {"a broken link before a repeated name",
         [](auto& b) { b.symlink("Ampervale/l", "/abs").file("Ampervale/Data/Grid.dat", "2"); }, badLink},
        {"a repeated name after an unsafe one",
         [](auto& b) { b.add(raw("Ampervale/../x", "1")).file("Ampervale/Data/Grid.dat", "2"); }, unsafe},
        {"absolute link", [](auto& b) { b.symlink("Ampervale/l", "/usr/lib/x"); }, badLink},
        {"empty link", [](auto& b) { b.symlink("Ampervale/l", ""); }, badLink},
        {"link with a colon", [](auto& b) { b.symlink("Ampervale/l", "C:x"); }, badLink},
        {"link with a backslash", [](auto& b) { b.symlink("Ampervale/l", "..\\x"); }, badLink},
        {"link not UTF-8", [](auto& b) { b.symlink("Ampervale/l", "a\xFF"); }, badLink},
        {"link too long", [](auto& b) { b.symlink("Ampervale/l", std::string(4097, 'a')); }, badLink},
        {"link with a wrong CRC",
         [](auto& b) {
             // A link whose recorded CRC does not match its target is refused as a bad link, not
             // as an extraction mismatch.
             auto e = rawLink("Ampervale/l", "Data");
             e.recordedCRC = 1;
             b.add(e);
         },
         badLink},
        {"link climbing out", [](auto& b) { b.symlink("Ampervale/Data/l", "../../etc"); }, linkOutside},
        {"link chaining out through a link to the top folder",
         [](auto& b) { b.symlink("Ampervale/d", ".").symlink("Ampervale/e", "d/../.."); }, linkOutside},
        {"link chaining out on disk",
         [](auto& b) { b.symlink("Ampervale/d", ".").symlink("Ampervale/e", "d/.."); }, loopOrDangling},
        {"link loop", [](auto& b) { b.symlink("Ampervale/l1", "l2").symlink("Ampervale/l2", "l1"); }, loopOrDangling},
        {"dangling link", [](auto& b) { b.symlink("Ampervale/l", "missing"); }, loopOrDangling},
        {"entry below a link",
         [](auto& b) { b.symlink("Ampervale/lib", "Data").file("Ampervale/LIB/x", "through the link"); }, throughLink},
        {"entry deep below one of many links",
         [](auto& b) {
             // Fifty links, and a file below L7, which differs from the link l7 only in case, so
             // the write through one link among many is still caught.
             for (int i = 0; i < 50; ++i)
                 b.symlink("Ampervale/Data/l" + std::to_string(i), "grid.dat");
             b.file("Ampervale/Data/L7/sub/x", "through the link");
         },
         throughLink},
        {"zip bomb: more data than declared",
         [](auto& b) {
             // 8 << 20 is 8 MiB of data against a recorded 100 bytes; producing more than declared
             // has its own size message.
             auto e = raw("Ampervale/Data/bomb", std::string(8 << 20, '\0'));
             e.recordedSize = 100;
             b.add(e);
         },
         "安装包文件大小异常。"},
        {"less data than declared",
         [](auto& b) {
             // Five bytes against 50 declared ends in the extraction mismatch, unlike the oversize
             // case above.
             auto e = raw("Ampervale/Data/short", "short");
             e.recordedSize = 50;
             b.add(e);
         },
         extractMismatch},
        {"wrong CRC",
         [](auto& b) {
             // Matching size but a wrong CRC also ends in the extraction mismatch.
             auto e = raw("Ampervale/Data/crc", "content");
             e.recordedCRC = 0xDEADBEEF;
             b.add(e);
         },
         extractMismatch},
        // Unpacked by several readers at once, the failure reported is still the first in
        // archive order, whichever reader comes to it first.
        {"two bad files, the one with too much data first",
         [](auto& b) {
             // The oversize entry comes first and 200 small files lie between it and the bad-CRC
             // entry, so a reader reaching the CRC entry first must not change the reported
             // message.
             auto bomb = raw("Ampervale/Data/bomb", std::string(8 << 20, 'b'));
             bomb.recordedSize = 100;
             b.add(bomb);
             for (int i = 0; i < 200; ++i)
                 b.file("Ampervale/Data/between" + std::to_string(i), "x");
             auto crc = raw("Ampervale/Data/crc", "content");
             crc.recordedCRC = 0xDEADBEEF;
             b.add(crc);
         },
         "安装包文件大小异常。"},
        {"two bad files, the one with the wrong CRC first",
         [](auto& b) {
             // Fifty 100,000-byte files come before the 4 MiB bad-CRC entry, and the small
             // oversize entry after it must not be reported instead.
             for (int i = 0; i < 50; ++i)
                 b.file("Ampervale/Data/before" + std::to_string(i), std::string(100000, 'p'));
             auto crc = raw("Ampervale/Data/crc", std::string(4 << 20, 'c'));
             crc.recordedCRC = 0xDEADBEEF;
             b.add(crc);
             auto bomb = raw("Ampervale/Data/bomb", "small");
             bomb.recordedSize = 1;
             b.add(bomb);
         },
         extractMismatch},
        {"expanded size above 100 GiB",
         [](auto& b) {
             // 26 × 0xFFFFFFF0 is 111,669,149,280 bytes, above 100 GiB (107,374,182,400); 25 would
             // total 107,374,182,000 and stay below, so 26 is the fewest entries that exceed the
             // limit.
             for (int i = 0; i < 26; ++i) {
                 auto e = raw("Ampervale/Data/huge" + std::to_string(i), "x");
                 e.recordedSize = 0xFFFFFFF0u;
                 b.add(e);
             }
         },
         "安装包展开体积异常。"},
        {"no Info.plist", [](auto& b) { b.remove("Ampervale/Ampervale.app/Contents/Info.plist"); }, missingProgram},
        {"no version file", [](auto& b) { b.remove("Ampervale/versions/Ampervale_versions.dll"); }, missingProgram},
        {"version file is a folder",
         [](auto& b) {
             // A folder at the version file's path counts as a missing version file.
             b.remove("Ampervale/versions/Ampervale_versions.dll");
             b.folder("Ampervale/versions/Ampervale_versions.dll/");
         },
         missingProgram},
        {"version file of 257 bytes",
         [](auto& b) { b.entry("Ampervale/versions/Ampervale_versions.dll").data = "2.0.0" + std::string(252, ' '); },
         missingProgram},
        {"other version", [](auto& b) { b.entry("Ampervale/versions/Ampervale_versions.dll").data = "2.0.1"; },
         wrongVersion},
        {"version file with a wrong CRC",
         [](auto& b) { b.entry("Ampervale/versions/Ampervale_versions.dll").recordedCRC = 5; }, wrongVersion},
        {"no executable", [](auto& b) { b.remove("Ampervale/Ampervale.app/Contents/MacOS/Ampervale"); },
         "Mac 游戏主程序缺失或不可执行。"},
        {"32-bit executable",
         [](auto& b) {
             b.entry("Ampervale/Ampervale.app/Contents/MacOS/Ampervale").data = std::string("\xCE\xFA\xED\xFE", 4) + "rest";
         },
         "游戏主程序不是可运行的 Mac 客户端。"},
        {"script executable",
         [](auto& b) { b.entry("Ampervale/Ampervale.app/Contents/MacOS/Ampervale").data = "#!/bin/sh\nexit 0\n"; },
         "游戏主程序不是可运行的 Mac 客户端。"},
        {"package type not APPL",
         [](auto& b) {
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data = TestSupport::infoPlist("Ampervale", "BNDL");
         },
         "Mac 游戏应用结构无效。"},
        {"NUL inside the executable name",
         [](auto& b) {
             // The embedded NUL needs the length-taking string constructor; built from a C string
             // the name would end at it.
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data =
                 TestSupport::infoPlist(std::string("Amper\0vale", 10));
         },
         "Mac 游戏应用结构无效。"},
        {"NUL inside the package type",
         [](auto& b) {
             // Same construction for a NUL at the end of the package type.
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data =
                 TestSupport::infoPlist("Ampervale", std::string("APPL\0", 5));
         },
         "Mac 游戏应用结构无效。"},
        {"Info.plist nested 300,000 levels deep",
         [](auto& b) {
             // Deeply nested input must end in the same structure message as any other invalid
             // Info.plist.
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data = TestSupport::nestedInfoPlist(300'000);
         },
         "Mac 游戏应用结构无效。"},
        {"Info.plist opening 200,000 arrays inside quoted attribute values",
         [](auto& b) {
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data = TestSupport::quotedAttributeInfoPlist(200'000);
         },
         "Mac 游戏应用结构无效。"},
        {"binary Info.plist of 26 arrays each holding the next twice",
         [](auto& b) {
             // Each of 26 arrays holds the next twice, so unfolding every reference would reach
             // the last array 2^26 times; the installer must still answer with the structure
             // message.
             b.entry("Ampervale/Ampervale.app/Contents/Info.plist").data = TestSupport::doublingBinaryInfoPlist(26);
         },
         "Mac 游戏应用结构无效。"},
    };
    // A fresh builder per case keeps changes from piling up, and SCOPED_TRACE names the case in
    // any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = TestSupport::gamePackage({"2.0.0"});
        c.change(builder);
        EXPECT_EQ(installFailure(builder, "2.0.0"), c.message);
        EXPECT_EQ(snapshot(platformFolder()), before);
    }
}

TEST_F(InstallTest, ADamagedArchiveIsDeletedBeforeAnythingIsUnpacked)
{
    installVersion("1.0.0");
    const auto before = snapshot(platformFolder());
    // Pass 0 breaks the expected hash, pass 1 the expected size; either must delete the cached
    // archive and leave the installed game as it was.
    for (int which = 0; which < 2; ++which) {
        auto archive = writeArchive(TestSupport::gamePackage({"2.0.0"}));
        auto release = releaseFor(archive, "2.0.0");
        // Swapping the first hex digit between a and b always yields a hash different from the
        // real one.
        if (which == 0)
            release.sha256[0] = release.sha256[0] == 'a' ? 'b' : 'a';
        else
            release.size += 1;
        try {
            PackageInstaller::install(archive, release, base(), config, {});
            ADD_FAILURE() << "installed";
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.message, "安装包完整性校验失败，已删除损坏的缓存，请重新下载。");
        }
        // The damaged archive is removed from the cache, so the next attempt downloads it again.
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_EQ(snapshot(platformFolder()), before);
    }
}

TEST_F(InstallTest, EntryCountBoundaries)
{
    // 200,000 entries pass the count check (this package then lacks its main program);
    // one more is refused before any other check. Written directly (empty stored files, a ZIP64
    // end record), not through the archive library, which takes minutes for so many entries.
    for (std::size_t count : {std::size_t(200'000), std::size_t(200'001)}) {
        // Entries left as default are empty stored files; ZIP64 is needed because the classic ZIP
        // end record cannot count more than 65,535 entries.
        TestSupport::RawZip zip;
        zip.zip64 = true;
        zip.entries.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            zip.entries[i].name = "Ampervale/f" + std::to_string(i);
        const auto archive = temp.path() / ("entries" + std::to_string(count) + ".zip");
        writeFile(archive, zip.bytes());
        try {
            PackageInstaller::install(archive, releaseFor(archive, "1.0.0"), base(), config, {});
            ADD_FAILURE() << "installed";
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.message, count == 200'000 ? missingProgram : "安装包文件数量异常。");
        }
    }
    // An archive without entries (written by hand: libzip writes no empty archives).
    auto archive = temp.path() / "empty.zip";
    writeFile(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    try {
        PackageInstaller::install(archive, releaseFor(archive, "1.0.0"), base(), config, {});
        ADD_FAILURE() << "installed";
    } catch (const LauncherError& error) {
        // An archive with no entries gets the same count message as one with too many.
        EXPECT_EQ(error.message, "安装包文件数量异常。");
    }
}

TEST_F(InstallTest, ReinstallKeepsThePlayersFoldersAndThePreviousCopy)
{
    auto first = TestSupport::gamePackage({"1.0.0"});
    // Protected entries of a package are neither written nor recorded.
    first.file("Ampervale/Saves/default.sav", "from the package");
    first.file("Ampervale/AmpervaleData/Downloads/pkg.bin", "from the package");
    auto installed = install(first, "1.0.0");
    EXPECT_FALSE(fs::exists(game() / "Saves"));
    EXPECT_FALSE(fs::exists(game() / "AmpervaleData" / "Downloads"));
    // No path in the receipt may be a protected one.
    for (const auto& [path, value] : installed.files)
        EXPECT_FALSE(PackageInstaller::isProtected(path)) << path;

    writeFile(game() / "Saves" / "slot1.sav", "player save");
    writeFile(game() / "Mods" / "m" / "main.lua", "mod");
    // A link among the player's mods must come through the reinstall still a link.
    fs::create_symlink("main.lua", game() / "Mods" / "m" / "alias.lua");
    writeFile(game() / "AmpervaleData" / "Downloads" / "d.bin", "download");
    writeFile(game() / "AmpervaleData" / "Saves" / "cloud.sav", "cloud");
    // Snapshots of the four player folders, compared before and after each reinstall.
    const auto playerFolders = [&] {
        std::map<std::string, std::map<std::string, std::string>> folders;
        for (const char* path : {"Saves", "Mods", "AmpervaleData/Downloads", "AmpervaleData/Saves"})
            folders[path] = snapshot(game() / path);
        return folders;
    };
    const auto before = playerFolders();

    auto second = TestSupport::gamePackage({"1.1.0"});
    second.file("Ampervale/Mods/official.lua", "not written over the player's mods");
    // Mods is protected, so the package's official.lua is neither written over the player's mods
    // nor recorded.
    auto updated = install(second, "1.1.0");
    EXPECT_EQ(playerFolders(), before);
    EXPECT_EQ(updated.files.count("Mods/official.lua"), 0u);
    // The replaced 1.0.0 game becomes the previous copy.
    ASSERT_TRUE(PackageInstaller::receipt(previous()).has_value());
    EXPECT_EQ(PackageInstaller::receipt(previous())->version, "1.0.0");
    EXPECT_EQ(PackageInstaller::verify(game(), {}), updated.files.size());

    // A third install replaces the previous copy, which now holds 1.1.0, and the player's folders
    // carry over again.
    installVersion("1.2.0");
    EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.2.0");
    EXPECT_EQ(PackageInstaller::receipt(previous())->version, "1.1.0");
    EXPECT_EQ(playerFolders(), before);
}

TEST_F(InstallTest, RefusesFoldersItDidNotInstallOrThatAreLinks)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"game folder without a receipt", [&] { writeFile(game() / "own.txt", "mine"); },
         "目标目录已有未受此启动器管理的文件，请选择其他安装目录。"},
        {"receipt that is not valid",
         [&] {
             installVersion("1.0.0");
             writeFile(game() / ".corvane-install.json", "{\"version\":\"1\"}");
         },
         "目标目录已有未受此启动器管理的文件，请选择其他安装目录。"},
        {"protected folder that is a link",
         [&] {
             installVersion("1.0.0");
             fs::create_directories(temp.path() / "elsewhere");
             fs::create_directory_symlink(temp.path() / "elsewhere", game() / "Saves");
         },
         "安装路径不能包含符号链接。"},
        {"previous copy that is not ours",
         [&] {
             installVersion("1.0.0");
             // An unknown file in the previous copy stops the install before anything is moved.
             writeFile(previous() / "unknown", "?");
         },
         "恢复目录包含未知文件，已保留现有安装。"},
        {"platform folder that is a link",
         [&] {
             fs::create_directories(temp.path() / "real");
             fs::create_directories(base());
             // The link is at the platform folder itself, one level below games.
             fs::create_directory_symlink(temp.path() / "real", platformFolder());
         },
         "安装路径不能包含符号链接。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty games directory and removes the link target left by the
        // last case.
        fs::remove_all(base());
        fs::remove_all(temp.path() / "real");
        c.prepare();
        // Apart from the lock file, nothing under the games directory may change, whichever
        // refusal is hit.
        auto before = snapshot(base());
        before.erase("macOS/.corvane-install.lock");
        EXPECT_EQ(installFailure(TestSupport::gamePackage({"2.0.0"}), "2.0.0"), c.message);
        auto after = snapshot(base());
        after.erase("macOS/.corvane-install.lock"); // created on first use and kept
        EXPECT_EQ(after, before);
    }
}

TEST_F(InstallTest, CancellingDuringExtractionLeavesTheOldGameAndFreesTheLock)
{
    installVersion("1.0.0");
    const auto before = snapshot(platformFolder());
    auto builder = TestSupport::gamePackage({"2.0.0"});
    // Twenty 300,000-byte files give extraction enough work to be stopped partway.
    for (int i = 0; i < 20; ++i)
        builder.file("Ampervale/Data/bulk" + std::to_string(i), std::string(300'000, char('a' + i)));
    std::stop_source stop;
    bool sawExtraction = false;
    EXPECT_THROW(install(builder, "2.0.0",
                         [&](const InstallProgress& p) {
                             if (p.stage.starts_with("安装 ")) {
                                 sawExtraction = true;
                                 // Stop is requested from the first install-stage report, so
                                 // cancellation arrives during extraction rather than before it.
                                 stop.request_stop();
                             }
                         },
                         stop.get_token()),
                 OperationCancelled);
    EXPECT_TRUE(sawExtraction);
    EXPECT_EQ(snapshot(platformFolder()), before);
    EXPECT_NO_THROW(InstallationLock(platformFolder(), false));
}

TEST_F(InstallTest, FreeSpaceMustCoverTheExpandedSizeAndAQuarterGigabyte)
{
    const auto builder = TestSupport::gamePackage({"1.0.0"});
    // The expanded size is the plain sum of every entry's data in the builder.
    std::uint64_t expanded = 0;
    for (const auto& e : builder.entries())
        expanded += e.data.size();
    // Required space is that sum plus 268,435,456 bytes; the message's 268.5 MB is above the 268.4
    // MB this margin alone formats to, as the format test shows.
    const std::uint64_t required = expanded + 268'435'456;

    // One byte short, with no second value, fails and creates no game folder.
    PackageInstaller::setVolumeCapacityProbe([&](const fs::path&) {
        return PackageInstaller::VolumeCapacity{required - 1, std::nullopt};
    });
    EXPECT_EQ(installFailure(builder, "1.0.0"), "磁盘空间不足，请至少预留 268.5 MB 的可用空间。");
    EXPECT_FALSE(fs::exists(game()));

    // An important-use capacity of 0 falls back to the plain capacity.
    PackageInstaller::setVolumeCapacityProbe([&](const fs::path&) {
        // With the first value 0 the second value, again one byte short, is what gets checked, so
        // the install still fails.
        return PackageInstaller::VolumeCapacity{0, required - 1};
    });
    EXPECT_NE(installFailure(builder, "1.0.0"), "");

    // Exactly the required amount is enough: the check accepts equality.
    PackageInstaller::setVolumeCapacityProbe([&](const fs::path&) {
        return PackageInstaller::VolumeCapacity{required, std::nullopt};
    });
    EXPECT_EQ(installFailure(builder, "1.0.0"), "");
}

TEST(PackageInstallerFormat, FileSizesInDecimalUnits)
{
    // Decimal units, rounded half up: 1,499 gives 1 KB and 1,500 gives 2 KB; 999,500 rounds into
    // the next unit as 1 MB; MB shows one decimal (1,250,000 is 1.3 MB), GB two (1,234,567,890 is
    // 1.23 GB), and zero decimals are dropped, as in 2 GB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "Zero KB"},         {1, "1 byte"},          {999, "999 bytes"},        {1000, "1 KB"},
        {1499, "1 KB"},         {1500, "2 KB"},         {999'499, "999 KB"},       {999'500, "1 MB"},
        {268'435'456, "268.4 MB"}, {1'000'000, "1 MB"}, {1'250'000, "1.3 MB"},     {1'234'567'890, "1.23 GB"},
        {2'000'000'000, "2 GB"}, {107'642'617'856, "107.64 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(PackageInstaller::formattedFileSize(bytes), text) << bytes;
}

TEST_F(InstallTest, ASecondInstallWhileTheLockIsHeldFailsAtOnce)
{
    // While this lock is held, an install fails at once with the busy message and creates no game
    // folder.
    InstallationLock held(platformFolder(), true);
    EXPECT_EQ(installFailure(TestSupport::gamePackage({"1.0.0"}), "1.0.0"),
              "另一个启动器正在处理此游戏目录，请稍后重试。");
    EXPECT_FALSE(fs::exists(game()));
}

TEST(PackageInstallerProtected, MatchesWholePathPartsExactly)
{
    // The list has a fixed order, beginning with Mods and ending with AmpervaleData/Downloads.
    EXPECT_EQ(PackageInstaller::protectedPaths().size(), 14u);
    EXPECT_EQ(PackageInstaller::protectedPaths()[0], "Mods");
    EXPECT_EQ(PackageInstaller::protectedPaths()[13], "AmpervaleData/Downloads");
    // Matching is by whole path parts and by case: a protected entry covers everything below it,
    // while mods, Mods2, a bare AmpervaleData and a Mods below Data are not protected.
    for (const char* path : {"Mods", "Mods/a", "AmpervaleData/User_Data/x/y", "Downloads"})
        EXPECT_TRUE(PackageInstaller::isProtected(path)) << path;
    for (const char* path : {"mods", "Mods2", "ModsX/a", "AmpervaleData", "Data/Mods", "AmpervaleData/mods"})
        EXPECT_FALSE(PackageInstaller::isProtected(path)) << path;
}

TEST_F(InstallTest, TheWindowsTestPlatformLooksForItsOwnMainProgramInItsOwnFolder)
{
    // On windowsTest the macOS package lacks the main program; once Ampervale.exe is added at the
    // top folder, the game installs under games/windowsTest and the macOS game path stays absent.
    config.packagePlatform = GamePlatform::windowsTest;
    auto builder = TestSupport::gamePackage({"1.0.0"});
    EXPECT_EQ(installFailure(builder, "1.0.0"), "安装包缺少主程序或版本文件，当前平台配置为 Windows 下载测试。");
    builder.file("Ampervale/Ampervale.exe", "MZ");
    EXPECT_EQ(installFailure(builder, "1.0.0"), "");
    EXPECT_TRUE(fs::exists(base() / "windowsTest" / "Ampervale" / "Ampervale.exe"));
    EXPECT_FALSE(fs::exists(game()));
}
