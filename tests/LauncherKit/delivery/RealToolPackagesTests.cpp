// Packages as the common packers make them, beside the refusal tables: a game folder holding
// non-ASCII names, links, an empty folder and a script, packed at test time by Info-ZIP's zip in
// its common forms, bsdtar (to a file and to a pipe), 7z and Python's zipfile, and as archivers
// of other systems write them (names in GBK beside Unicode path fields, UTF-8 names without the
// flag from NTFS and other hosts, names decomposed as macOS folders hold them). Each installs,
// and the installed game is what unzip, bsdtar and 7z unpack from the same archive: names, types,
// data, link targets and x bits.
#include "InstallFixture.h"

#include "CaseNames.h"

#include <cstdlib>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

// The game of version 2.0.0 with what makers' folders hold beyond plain files; with
// `decomposed`, also Latin, Korean and Japanese names as a macOS folder holds them (NFD).
TestSupport::PackageBuilder makersFolder(bool decomposed)
{
    auto builder = TestSupport::gamePackage({"2.0.0"});
    builder.file("Ampervale/数据/说明.txt", "说明：澜川能城\n");
    builder.folder("Ampervale/数据/空文件夹/");
    builder.file("Ampervale/run.sh", "#!/bin/sh\necho 澜川能城\n", 0755);
    builder.symlink("Ampervale/Data/current", "grid.dat");
    builder.symlink("Ampervale/数据/最新说明", "说明.txt");
    if (decomposed) {
        // "Café/한국어/ダウンロード.txt", decomposed.
        builder.file("Ampervale/Cafe\xcc\x81/\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8"
                     "\xe1\x84\x8b\xe1\x85\xa5/\xe3\x82\xbf\xe3\x82\x99\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\xad\xe3\x83\xbc"
                     "\xe3\x83\x88\xe3\x82\x99.txt",
                     "macOS\n");
    }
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

// An archive as archivers of other systems write one, to standard output: every folder and file
// of "Ampervale" (links followed, as those systems have none), deflated, with DOS attributes only,
// under the host system and "version needed" given as arguments; names stored as UTF-8 without
// the UTF-8 flag, or ("gbk") in code page 936 with an Info-ZIP Unicode path field (0x7075: version
// 1, the CRC-32 of the stored name, the UTF-8 name) in both headers, as archivers on a Chinese
// Windows system write them.
constexpr const char* otherSystemsArchiver = R"(
import os, struct, sys, zlib
host, names, needed = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
paths = []
for folder, folders, files in os.walk("Ampervale"):
    folders.sort()
    paths.append(folder + "/")
    paths.extend(os.path.join(folder, name) for name in sorted(files))
out, directory = bytearray(), bytearray()
for path in paths:
    folder = path.endswith("/")
    data = b"" if folder else open(path, "rb").read()
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = b"" if folder else packer.compress(data) + packer.flush()
    stored = path.encode("gbk" if names == "gbk" else "utf-8")
    extra = b""
    if names == "gbk" and not path.isascii():
        field = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + path.encode()
        extra = struct.pack("<HH", 0x7075, len(field)) + field
    fields = struct.pack("<HHHHHIIIHH", needed, 0, 0 if folder else 8, 0, 0x21, zlib.crc32(data), len(packed),
                         len(data), len(stored), len(extra))
    directory += struct.pack("<IBB", 0x02014B50, 20, host) + fields
    directory += struct.pack("<HHHII", 0, 0, 0, 0x10 if folder else 0x20, len(out)) + stored + extra
    out += struct.pack("<I", 0x04034B50) + fields + stored + extra + packed
count = len(paths)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), len(out), 0)
sys.stdout.buffer.write(bytes(out + directory + end))
)";

std::string otherSystem(int host, const char* names, int versionNeeded = 20)
{
    return "python3 -c '" + std::string(otherSystemsArchiver) + "' " + std::to_string(host) + " " + names + " "
        + std::to_string(versionNeeded) + " > \"$OUT\"";
}

struct ToolCase {
    const char* name;
    // Run in the folder that holds "Ampervale"; writes the archive to $OUT.
    std::string command;
    bool decomposedNames = false; // the folder holds decomposed names too
    // Else it packs no x bits, so the package is a Windows game's (whose main program needs none).
    bool keepsModes = true;
};

void PrintTo(const ToolCase& tool, std::ostream* out)
{
    *out << tool.name;
}

class RealToolPackage : public InstallTest, public testing::WithParamInterface<ToolCase> {};

TEST_P(RealToolPackage, InstallsWhatUnzipBsdtarAnd7zUnpack)
{
    const fs::path tree = temp.path() / "tree";
    auto folder = makersFolder(GetParam().decomposedNames);
    if (!GetParam().keepsModes) {
        folder.file("Ampervale/Ampervale.exe", "MZ");
        config.packagePlatform = GamePlatform::windowsTest;
    }
    writeTree(folder, tree);
    const fs::path archive = temp.path() / "cache" / "made.zip";
    fs::create_directories(archive.parent_path());
    const fs::path script = temp.path() / "pack.sh";
    ASSERT_EQ(run(script, "cd '" + tree.string() + "'\nOUT='" + archive.string() + "'\n" + GetParam().command), 0);

    PackageInstaller::install(archive, releaseFor(archive, "2.0.0"), base(), config, {});

    const fs::path byUnzip = temp.path() / "unzip", byBsdtar = temp.path() / "bsdtar", by7z = temp.path() / "7z";
    fs::create_directories(byBsdtar);
    // A UTF-8 locale, as the players' systems have: unzip writes a Unicode path field's name
    // only there.
    const std::string locale = "export LC_ALL=C.UTF-8\n";
    ASSERT_EQ(run(script, locale + "unzip -qq '" + archive.string() + "' -d '" + byUnzip.string() + "'"), 0);
    ASSERT_EQ(run(script, locale + "bsdtar -xf '" + archive.string() + "' -C '" + byBsdtar.string() + "'"), 0);
    ASSERT_EQ(run(script, locale + "7z x -y '-o" + by7z.string() + "' '" + archive.string() + "'"), 0);
    const fs::path game = PackageInstaller::gameRoot(base(), config.packagePlatform);
    const auto installed = unpacked(game);
    EXPECT_EQ(installed, unpacked(byUnzip / "Ampervale"));
    EXPECT_EQ(installed, unpacked(byBsdtar / "Ampervale"));
    EXPECT_EQ(installed, unpacked(by7z / "Ampervale"));
    // The premise: the non-ASCII names arrived as written, and the script may run.
    EXPECT_EQ(readFile(game / "数据" / "说明.txt"), "说明：澜川能城\n");
    if (GetParam().keepsModes) {
        EXPECT_EQ(installed.at("run.sh").back(), 'x');
    }
    if (GetParam().decomposedNames) {
        EXPECT_EQ(installed.count("Cafe\xcc\x81"), 1u);
    }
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
                    ToolCase{"PythonStoredToAPipe", "python3 -c '" + std::string(pythonStoredToAPipe) + "' | cat > \"$OUT\""},
                    // Info-ZIP's zip keeps the bytes of a macOS folder's decomposed names.
                    ToolCase{"InfoZipDecomposedNames", "zip -ry \"$OUT\" Ampervale", true},
                    ToolCase{"WindowsGBKNamesWithUnicodePathFields", otherSystem(0, "gbk"), false, false},
                    ToolCase{"UnflaggedUTF8NamesFromNTFS", otherSystem(11, "utf8"), false, false},
                    ToolCase{"UnflaggedUTF8NamesFromTOPS20", otherSystem(10, "utf8"), false, false},
                    ToolCase{"UnflaggedUTF8NamesFromVFAT", otherSystem(14, "utf8"), false, false},
                    ToolCase{"UnflaggedUTF8NamesFromOSX", otherSystem(19, "utf8"), true, false},
                    ToolCase{"VersionNeeded46", otherSystem(11, "utf8", 46), false, false}),
    TestSupport::ByCaseName());

} // namespace
