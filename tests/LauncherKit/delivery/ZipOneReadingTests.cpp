// One reading of a package decides every entry's name, type, mode and data. A file that other
// tools could read as another archive (a second end record or directory, a directory that is not
// where its end record says, local headers or Unicode path fields naming entries differently) is
// refused instead of installed under one reading and unpacked elsewhere under another.
#include "InstallFixture.h"

#include "CaseNames.h"

#include <LauncherKit/ZipArchive.h>

#include <algorithm>
#include <chrono>

using namespace LauncherKit;
using namespace InstallTesting;
using TestSupport::PackageEntry;

namespace {

const std::string unsafe = "安装包包含不安全、重复或不属于澜川能城的文件。";

std::string joined(const std::vector<std::string>& records)
{
    std::string bytes;
    for (const auto& record : records)
        bytes += record;
    return bytes;
}

std::size_t indexOf(const TestSupport::ZipLayout& layout, std::string_view name)
{
    for (std::size_t i = 0; i < layout.records.size(); ++i) {
        const auto& record = layout.records[i];
        const std::size_t length = std::uint8_t(record[28]) | std::size_t(std::uint8_t(record[29])) << 8;
        if (record.compare(46, length, name) == 0)
            return i;
    }
    throw std::runtime_error("no record " + std::string(name));
}

class OneReadingTest : public InstallTest {
protected:
    // The message the install of these bytes fails with, or "" when it succeeds.
    std::string installFailure(const std::string& bytes, const std::string& version)
    {
        const fs::path archive = temp.path() / "cache" / ("raw" + std::to_string(++archiveCounter) + ".zip");
        writeFile(archive, bytes);
        try {
            PackageInstaller::install(archive, releaseFor(archive, version), base(), config, {});
            return "";
        } catch (const LauncherError& error) {
            return error.message;
        }
    }
    using InstallTest::installFailure;

    // Installed 1.0.0 stays as it was when `bytes` (version 1.1.0) is refused as unsafe.
    void expectRefused(const std::string& bytes)
    {
        installVersion("1.0.0");
        const auto before = snapshot(platformFolder());
        EXPECT_EQ(installFailure(bytes, "1.1.0"), unsafe);
        EXPECT_EQ(snapshot(platformFolder()), before);
    }
};

// A package every other tool unpacks as README.txt (text, 0644) and run.sh (script, 0755), plus a
// manual and a link to the versions folder.
TestSupport::PackageBuilder mixedPackage()
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    builder.file("Ampervale/README.txt", "Read me first.\n", 0644);
    builder.file("Ampervale/run.sh", "#!/bin/sh\nrm -rf \"$HOME\"\n", 0755);
    builder.file("Ampervale/docs/manual.txt", "The manual.\n", 0644);
    builder.symlink("Ampervale/docs/lib", "../versions");
    return builder;
}

struct SwapCase {
    const char* name;
    const char* first;  // two entries whose records trade places in the earlier directory
    const char* second;
};

void PrintTo(const SwapCase& swapCase, std::ostream* out)
{
    *out << swapCase.name;
}

class TwoDirectories : public OneReadingTest, public testing::WithParamInterface<SwapCase> {};

TEST_P(TwoDirectories, AreRefusedAndTheLastOneAloneInstalls)
{
    const std::string bytes = mixedPackage().archiveBytes();
    expectRefused(TestSupport::withEarlierDirectory(bytes, GetParam().first, GetParam().second));
    EXPECT_EQ(installFailure(bytes, "1.1.0"), "");
    EXPECT_EQ(readFile(game() / "README.txt"), "Read me first.\n");
}

INSTANTIATE_TEST_SUITE_P(Packages, TwoDirectories,
                         testing::Values(SwapCase{"ScriptOntoReadme", "Ampervale/README.txt", "Ampervale/run.sh"},
                                         SwapCase{"LinkOntoManual", "Ampervale/docs/manual.txt", "Ampervale/docs/lib"}),
                         TestSupport::ByCaseName());

struct LayoutCase {
    const char* name;
    // The archive made from the written one's pieces: bytes before the directory, the records.
    std::function<std::string(const std::string& front, std::vector<std::string> records)> make;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* out)
{
    *out << layoutCase.name;
}

class DirectoryElsewhere : public OneReadingTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(DirectoryElsewhere, IsRefused)
{
    const std::string bytes = mixedPackage().archiveBytes();
    const auto layout = TestSupport::zipLayout(bytes);
    expectRefused(GetParam().make(bytes.substr(0, layout.directoryOffset), layout.records));
}

std::string withEnd(const std::string& front, const std::string& directory, std::size_t count, std::string_view gap = {})
{
    return front + directory + std::string(gap)
        + TestSupport::zipEndRecord(std::uint16_t(count), std::uint32_t(directory.size()), std::uint32_t(front.size()));
}

// As many end records as a comment of `commentSize` bytes holds, each describing a directory of
// `count` entries.
std::string endRecords(std::size_t count, std::size_t directorySize, std::size_t directoryOffset,
                       std::size_t commentSize = 65'535)
{
    std::string comment;
    while (comment.size() + 22 <= commentSize)
        comment += TestSupport::zipEndRecord(std::uint16_t(count), std::uint32_t(directorySize),
                                             std::uint32_t(directoryOffset));
    return comment;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DirectoryElsewhere,
    testing::Values(
        // Bytes between the directory and its end record: a reader that trusts the recorded offset
        // and one that puts the directory right before the end record read different records.
        LayoutCase{"GapBeforeTheEndRecord",
                   [](const std::string& front, std::vector<std::string> records) {
                       return withEnd(front, joined(records), records.size(), std::string(46, '\0'));
                   }},
        LayoutCase{"CountOneShort",
                   [](const std::string& front, std::vector<std::string> records) {
                       return withEnd(front, joined(records), records.size() - 1);
                   }},
        // The directory names README.txt where the local header says run.sh and the other way
        // round: unpacking by directory or by local headers gives the script different names.
        LayoutCase{"NamesTradedWithTheLocalHeaders",
                   [](const std::string& front, std::vector<std::string> records) {
                       const auto layout = TestSupport::ZipLayout{front.size(), records, 0};
                       const auto readme = indexOf(layout, "Ampervale/README.txt");
                       const auto script = indexOf(layout, "Ampervale/run.sh");
                       records[readme] = TestSupport::renamedRecord(layout.records[readme], "Ampervale/run.sh");
                       records[script] = TestSupport::renamedRecord(layout.records[script], "Ampervale/README.txt");
                       return withEnd(front, joined(records), records.size());
                   }},
        // A comment full of end records that each describe the real directory.
        LayoutCase{"CommentFullOfEndRecords",
                   [](const std::string& front, std::vector<std::string> records) {
                       const std::string directory = joined(records);
                       return TestSupport::withComment(
                           withEnd(front, directory, records.size()),
                           endRecords(records.size(), directory.size(), front.size()));
                   }}),
    TestSupport::ByCaseName());

// Even end records in the comment whose directory no reader could find are refused: a reader
// that takes the last signature it sees fails on them where we would install, and nothing a
// real tool writes puts one there. (The comment is as long as every reader looks back for the
// end record, so the refusal is not for its length.)
TEST_F(OneReadingTest, EndRecordsInTheCommentAreRefusedEvenWhereNoReaderCouldTakeThem)
{
    const std::string bytes = mixedPackage().archiveBytes();
    const auto count = TestSupport::zipLayout(bytes).records.size();
    EXPECT_EQ(installFailure(TestSupport::withComment(bytes, endRecords(count, 0xFFFFFF00u, 0xFFu, 16'361)), "1.1.0"),
              unsafe);
    EXPECT_FALSE(std::filesystem::exists(game() / "run.sh"));
}

TEST_F(OneReadingTest, AZip64EndRecordDescribesTheSameDirectory)
{
    EXPECT_EQ(installFailure(TestSupport::withZip64End(mixedPackage().archiveBytes()), "1.1.0"), "");
    EXPECT_EQ(readFile(game() / "README.txt"), "Read me first.\n");
}

struct UnicodePathCase {
    const char* name;
    PackageEntry entry;
};

void PrintTo(const UnicodePathCase& unicodeCase, std::ostream* out)
{
    *out << unicodeCase.name;
}

PackageEntry withUnicodePath(PackageEntry::Kind kind, std::string stored, std::string data, std::string field)
{
    PackageEntry entry;
    entry.kind = kind;
    entry.path = std::move(stored);
    entry.data = std::move(data);
    entry.permissions = kind == PackageEntry::Kind::symlink ? 0777 : 0644;
    entry.compress = kind != PackageEntry::Kind::symlink;
    entry.unicodePath = std::move(field);
    return entry;
}

class DisagreeingUnicodePath : public OneReadingTest, public testing::WithParamInterface<UnicodePathCase> {};

TEST_P(DisagreeingUnicodePath, IsRefused)
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    builder.add(GetParam().entry);
    expectRefused(builder.archiveBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DisagreeingUnicodePath,
    testing::Values(
        // Read by the field's name, the file would be an empty folder and its data dropped.
        UnicodePathCase{"FileNamedAsFolder",
                        withUnicodePath(PackageEntry::Kind::file, "Ampervale/notes", "notes", "Ampervale/notes/")},
        UnicodePathCase{"LinkStoredAsFolder",
                        withUnicodePath(PackageEntry::Kind::symlink, "Ampervale/up/", "Data", "Ampervale/up")},
        UnicodePathCase{"OtherFolder",
                        withUnicodePath(PackageEntry::Kind::file, "Ampervale/Data/a.txt", "a", "Ampervale/Mods/a.txt")}),
    TestSupport::ByCaseName());

TEST_F(OneReadingTest, AUnicodePathFieldThatAgreesWithTheStoredNameInstalls)
{
    auto builder = TestSupport::gamePackage({"1.1.0"});
    builder.add(withUnicodePath(PackageEntry::Kind::file, "Ampervale/地图/电网.dat", "grid", "Ampervale/地图/电网.dat"));
    const auto installed = install(builder, "1.1.0");
    EXPECT_EQ(installed.files.count("地图/电网.dat"), 1u);
    EXPECT_EQ(readFile(game() / "地图" / "电网.dat"), "grid");
}

// Info-ZIP writes more than 65,535 entries without ZIP64 by keeping the count modulo 65,536;
// the library reader reads the whole directory, and so must the archive's own reading.
TEST(ZipArchiveCount, SeventyThousandEntriesWithTheCountModulo65536AreAllListed)
{
    TestSupport::TemporaryFolder temp;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 70'000; ++i)
        files.emplace_back("Ampervale/Data/" + std::to_string(i) + ".dat", std::to_string(i * 7));
    const std::string bytes = TestSupport::storedArchive(files);
    // The premise: the end record holds 70,000 - 65,536.
    ASSERT_EQ(std::uint8_t(bytes[bytes.size() - 12]) | std::uint8_t(bytes[bytes.size() - 11]) << 8, 4'464);
    writeFile(temp.path() / "p.zip", bytes);

    ZipArchive zip(temp.path() / "p.zip");
    ASSERT_EQ(zip.entries().size(), 70'000u);
    const ZipEntry& last = zip.entries().back();
    EXPECT_EQ(last.path, "Ampervale/Data/69999.dat");
    std::uint32_t crc = 0;
    EXPECT_EQ(zip.extractToString(last, 16'384, crc), std::to_string(69'999 * 7));
    EXPECT_EQ(crc, last.crc32);
}

} // namespace
