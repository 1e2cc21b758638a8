// Packages as the common packers make them, beside the refusal tables: a game folder holding
// non-ASCII names, links, an empty folder and a script, packed at test time by Info-ZIP's zip in
// its common forms, bsdtar (to a file and to a pipe), 7z and Python's zipfile. Each installs, and
// the installed game is what unzip, bsdtar and 7z unpack from the same archive: names, types,
// data, link targets and x bits.
#include "InstallFixture.h"

#include "CaseNames.h"

#include <cstdlib>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

// The game of version 2.0.0 with what makers' folders hold beyond plain files.
TestSupport::PackageBuilder makersFolder()
{
    auto builder = TestSupport::gamePackage({"2.0.0"});
    builder.file("Ampervale/数据/说明.txt", "说明：澜川能城\n");
    builder.folder("Ampervale/数据/空文件夹/");
    builder.file("Ampervale/run.sh", "#!/bin/sh\necho 澜川能城\n", 0755);
    builder.symlink("Ampervale/Data/current", "grid.dat");
    builder.symlink("Ampervale/数据/最新说明", "说明.txt");
    return builder;
}

// Everything below a folder: relative path -> "dir", "link:<target>" or the file's content hash
// and whether its owner may run it. The receipt is the installer's own.
std::map<std::string, std::string> unpacked(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (auto [path, kind] : snapshot(folder)) {
        if (path == ".corvane-install.json")
            continue;
        if (kind != "dir" && !kind.starts_with("link:")) {
            const auto mode = std::stoul(kind.substr(kind.find(' ') + 1));
            kind = kind.substr(0, kind.find(' ')) + ((mode & 0100) ? " x" : " -");
        }
        tree[path] = kind;
    }
    return tree;
}

// The command's exit status, a pipeline's failing anywhere included.
int run(const fs::path& script, const std::string& command)
{
    writeFile(script, "set -e -o pipefail\n" + command + "\n");
    return std::system(("bash '" + script.string() + "' >/dev/null").c_str());
}

// Python's zipfile writing to standard output, which it cannot seek: every entry stored, with a
// data descriptor; links as the files they point to.
constexpr const char* pythonStoredToAPipe = R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_STORED) as archive:
    for folder, folders, files in os.walk("Ampervale"):
        archive.write(folder)
        for name in files:
            archive.write(os.path.join(folder, name))
)";

struct ToolCase {
    const char* name;
    // Run in the folder that holds "Ampervale"; writes the archive to $OUT.
    std::string command;
};

void PrintTo(const ToolCase& tool, std::ostream* out)
{
    *out << tool.name;
}

class RealToolPackage : public InstallTest, public testing::WithParamInterface<ToolCase> {};

TEST_P(RealToolPackage, InstallsWhatUnzipBsdtarAnd7zUnpack)
{
    const fs::path tree = temp.path() / "tree";
    writeTree(makersFolder(), tree);
    const fs::path archive = temp.path() / "cache" / "made.zip";
    fs::create_directories(archive.parent_path());
    const fs::path script = temp.path() / "pack.sh";
    ASSERT_EQ(run(script, "cd '" + tree.string() + "'\nOUT='" + archive.string() + "'\n" + GetParam().command), 0);

    PackageInstaller::install(archive, releaseFor(archive, "2.0.0"), base(), config, {});

    const fs::path byUnzip = temp.path() / "unzip", byBsdtar = temp.path() / "bsdtar", by7z = temp.path() / "7z";
    fs::create_directories(byBsdtar);
    ASSERT_EQ(run(script, "unzip -qq '" + archive.string() + "' -d '" + byUnzip.string() + "'"), 0);
    ASSERT_EQ(run(script, "bsdtar -xf '" + archive.string() + "' -C '" + byBsdtar.string() + "'"), 0);
    ASSERT_EQ(run(script, "7z x -y '-o" + by7z.string() + "' '" + archive.string() + "'"), 0);
    const auto installed = unpacked(game());
    EXPECT_EQ(installed, unpacked(byUnzip / "Ampervale"));
    EXPECT_EQ(installed, unpacked(byBsdtar / "Ampervale"));
    EXPECT_EQ(installed, unpacked(by7z / "Ampervale"));
    // The premise: the non-ASCII names arrived as written, and the script may run.
    EXPECT_EQ(readFile(game() / "数据" / "说明.txt"), "说明：澜川能城\n");
    EXPECT_EQ(installed.at("run.sh").back(), 'x');
}

// Info-ZIP's zip stores a non-ASCII name as its UTF-8 bytes without the UTF-8 flag; -y keeps
// links as links (without it they are packed as the files they point to; to a pipe it cannot
// store them).
INSTANTIATE_TEST_SUITE_P(
    Packers, RealToolPackage,
    testing::Values(ToolCase{"InfoZipRecursive", "zip -r \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipKeepingLinks", "zip -ry \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipForcedZip64", "zip -ry -fz \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipStored", "zip -ry -0 \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipBestCompression", "zip -ry -9 \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipWithoutFolderEntries", "zip -ry -D \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipWithoutExtraAttributes", "zip -ry -X \"$OUT\" Ampervale"},
                    ToolCase{"InfoZipToAPipe", "zip -r - Ampervale | cat > \"$OUT\""},
                    ToolCase{"InfoZipStoredToAPipe", "zip -r -0 - Ampervale | cat > \"$OUT\""},
                    ToolCase{"InfoZipWithComments",
                             "yes '每个文件的说明' | zip -ry -c \"$OUT\" Ampervale || test $? = 141\necho '澜川能城游戏包' | zip -z \"$OUT\""},
                    ToolCase{"BsdtarToAFile", "bsdtar --format zip -cf \"$OUT\" Ampervale"},
                    ToolCase{"BsdtarToAPipe", "bsdtar --format zip -cf - Ampervale | cat > \"$OUT\""},
                    ToolCase{"SevenZip", "7z a -tzip \"$OUT\" Ampervale"},
                    ToolCase{"SevenZipStored", "7z a -tzip -mx0 \"$OUT\" Ampervale"},
                    ToolCase{"PythonZipfile", "python3 -m zipfile -c \"$OUT\" Ampervale"},
                    // Stored entries with data descriptors, as packers write them where they cannot
                    // seek back.
                    ToolCase{"BsdtarStoredToAPipe",
                             "bsdtar --format zip --options zip:compression=store -cf - Ampervale | cat > \"$OUT\""},
                    ToolCase{"PythonStoredToAPipe", "python3 -c '" + std::string(pythonStoredToAPipe) + "' | cat > \"$OUT\""}),
    TestSupport::ByCaseName());

} // namespace
