// The file hash and the macOS application check.
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/InfoPlist.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>

#include "PackageBuilder.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <sys/stat.h>
#include <fstream>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and truncates any earlier content. The stream is a temporary, so
// it is closed and flushed at the end of its statement, before the permissions are set. Setting
// them afterwards gives the exact mode whatever the umask. The default is 0644, so a file is not
// executable unless a caller asks.
void writeFile(const fs::path& file, std::string_view data, fs::perms permissions = fs::perms(0644))
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
    fs::permissions(file, permissions);
}

// Builds a string from raw byte values, so headers with high bytes or bytes that are not
// characters are written exactly as listed.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

} // namespace

TEST(PackageHash, DigestsMatchTheContentAcrossChunkBoundaries)
{
    TestSupport::TemporaryFolder temp;
    // Three MiB plus 17 bytes. For any power-of-two chunk size up to 1 MiB, the data fills several
    // whole chunks and ends in a partial one.
    std::string big(3 * 1'048'576 + 17, '\0');
    // The i / 1000 term makes bytes at the same offset in different chunks differ. Byte 0 is 0,
    // but byte 1,048,576 is 7,340,032 + 1,048, which is 24 modulo 256. A digest that mixed up or
    // reread a chunk would therefore come out wrong.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 1000);
    // The empty string takes the path where the first read already finds nothing, and "abc" is
    // shorter than any chunk.
    for (const std::string& data : {std::string(), std::string("abc"), big}) {
        writeFile(temp.path() / "f", data);
        EXPECT_EQ(PackageInstaller::hash(temp.path() / "f"), TestSupport::sha256Hex(data));
    }
    // The empty file is also checked against a fixed literal, so the test does not rest only on
    // TestSupport::sha256Hex agreeing with the installer.
    writeFile(temp.path() / "empty", "");
    EXPECT_EQ(PackageInstaller::hash(temp.path() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PackageHash, FailsWithTheSystemErrorOrTheCancellation)
{
    TestSupport::TemporaryFolder temp;
    // A missing file surfaces as the library's filesystem_error, not as a LauncherError with a
    // player-facing message.
    EXPECT_THROW(PackageInstaller::hash(temp.path() / "missing"), fs::filesystem_error);
    writeFile(temp.path() / "f", "data");
    // The stop is requested before the call, so the file is readable and only the token can make
    // hash throw OperationCancelled.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PackageInstaller::hash(temp.path() / "f", stop.get_token()), OperationCancelled);
}

// Each test starts from a minimal bundle: an Info.plist naming Ampervale, and an executable with
// its x bits. Tests then damage one part of it.
class MacExecutable : public testing::Test {
protected:
    TestSupport::TemporaryFolder temp;
    fs::path game() const { return temp.path() / "Ampervale"; }
    fs::path contents() const { return game() / "Ampervale.app" / "Contents"; }

    void SetUp() override
    {
        writeFile(contents() / "Info.plist", TestSupport::infoPlist("Ampervale"));
        writeFile(contents() / "MacOS" / "Ampervale", TestSupport::machO64Header(), fs::perms(0755));
    }

    // Returns "" when macExecutable accepts the bundle, after also checking that it resolved to
    // Contents/MacOS/Ampervale. Otherwise it returns the LauncherError's message. Any other
    // exception type escapes and fails the test.
    std::string failure()
    {
        try {
            auto executable = PackageInstaller::macExecutable(game(), "Ampervale.app");
            EXPECT_EQ(executable, contents() / "MacOS" / "Ampervale");
            return "";
        } catch (const LauncherError& error) {
            return error.message;
        }
    }
};

TEST_F(MacExecutable, AcceptsEveryPublishedHeaderAndNoOther)
{
    struct Case {
        std::string header;
        bool accepted;
    };
    // Each header is paired with whether the check must accept it. Only the first six entries are
    // accepted.
    const Case cases[] = {
        {bytes({0xCF, 0xFA, 0xED, 0xFE}), true},  {bytes({0xFE, 0xED, 0xFA, 0xCF}), true},
        {bytes({0xCA, 0xFE, 0xBA, 0xBE}), true},  {bytes({0xBE, 0xBA, 0xFE, 0xCA}), true},
        {bytes({0xCA, 0xFE, 0xBA, 0xBF}), true},  {bytes({0xBF, 0xBA, 0xFE, 0xCA}), true},
        {bytes({0xFE, 0xED, 0xFA, 0xCE}), false}, // 32-bit Mach-O
        {bytes({0xCE, 0xFA, 0xED, 0xFE}), false}, // 32-bit Mach-O, swapped
        {"#!/bin/sh\necho hi\n", false},
        {bytes({0xCF, 0xFA, 0xED}), false},       // shorter than four bytes
        {"", false},
        {"\x7f" "ELF\x02\x01\x01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.header));
        // Every case is written with mode 0755 into the same place, so only the first bytes decide
        // the outcome.
        writeFile(contents() / "MacOS" / "Ampervale", c.header, fs::perms(0755));
        EXPECT_EQ(failure(), c.accepted ? "" : "游戏主程序不是可运行的 Mac 客户端。");
    }
}

// Writes the property list in libplist's binary form rather than XML, so the reader must handle
// both forms.
TEST_F(MacExecutable, ReadsABinaryPropertyList)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string("Ampervale"));
    plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("APPL"));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    plist_free(dict);
    writeFile(contents() / "Info.plist", std::string(data, length));
    std::free(data);
    EXPECT_EQ(failure(), "");
}

// The messages fall into two groups: a broken Info.plist or bundle layout gives the structure
// message, and a bad main program gives the not-executable message.
TEST_F(MacExecutable, RefusesABrokenBundle)
{
    const std::string structure = "Mac 游戏应用结构无效。";
    const std::string notExecutable = "Mac 游戏主程序缺失或不可执行。";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message;
    };
    const Case cases[] = {
        {"no Info.plist", [&] { fs::remove(contents() / "Info.plist"); }, structure},
        {"not a plist", [&] { writeFile(contents() / "Info.plist", "not a plist"); }, structure},
        {"plist is an array",
         [&] { writeFile(contents() / "Info.plist", "<plist version=\"1.0\"><array/></plist>"); }, structure},
        {"package type", [&] { writeFile(contents() / "Info.plist", TestSupport::infoPlist("Ampervale", "FMWK")); },
         structure},
        {"name with a slash", [&] { writeFile(contents() / "Info.plist", TestSupport::infoPlist("sub/Ampervale")); },
         structure},
        {"name ..", [&] { writeFile(contents() / "Info.plist", TestSupport::infoPlist("..")); }, structure},
        {"binary plist nested 300,000 levels deep",
         [&] { writeFile(contents() / "Info.plist", TestSupport::nestedBinaryInfoPlist(300'000)); }, structure},
        {"binary plist holding itself",
         [&] { writeFile(contents() / "Info.plist", TestSupport::nestedBinaryInfoPlist(3, true)); }, structure},
        {"200,000 arrays opened inside quoted attribute values",
         [&] { writeFile(contents() / "Info.plist", TestSupport::quotedAttributeInfoPlist(200'000)); }, structure},
        {"binary plist of 26 arrays each holding the next twice",
         [&] { writeFile(contents() / "Info.plist", TestSupport::doublingBinaryInfoPlist(26)); }, structure},
        {"Info.plist is a named pipe",
         [&] {
             // Opening a FIFO for reading blocks until a writer appears. The check has to refuse
             // it by its type, or this case would hang.
             fs::remove(contents() / "Info.plist");
             ASSERT_EQ(::mkfifo((contents() / "Info.plist").c_str(), 0644), 0);
         },
         structure},
        {"Info.plist of 1 GiB",
         [&] {
             // Sparse: the check must refuse it by its size, not by reading it.
             fs::resize_file(contents() / "Info.plist", 1ULL << 30);
         },
         structure},
        {"missing executable", [&] { fs::remove(contents() / "MacOS" / "Ampervale"); }, notExecutable},
        {"not executable",
         [&] { fs::permissions(contents() / "MacOS" / "Ampervale", fs::perms(0644)); }, notExecutable},
        {"a folder", [&] {
             // A folder in place of the executable exists but is not a regular file.
             fs::remove(contents() / "MacOS" / "Ampervale");
             fs::create_directory(contents() / "MacOS" / "Ampervale");
         }, notExecutable},
        {"link out of the bundle", [&] {
             // The link is absolute and points outside the bundle, to a valid header with x bits,
             // so only the escape can cause the refusal.
             writeFile(temp.path() / "outside", TestSupport::machO64Header(), fs::perms(0755));
             fs::remove(contents() / "MacOS" / "Ampervale");
             fs::create_symlink(temp.path() / "outside", contents() / "MacOS" / "Ampervale");
         }, notExecutable},
    };
    // The whole game folder is rebuilt before each case, so the damage from one case never carries
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        SetUp();
        c.damage();
        EXPECT_EQ(failure(), c.message);
    }
}

TEST(InfoPlist, BoundsNestingInBothFormsAndRefusesTextsHoldingNUL)
{
    // With depth n, the text holds n − 1 nested arrays around <true/>, so n levels sit below
    // <plist>. The comment holding <dict><dict> must not be counted.
    const auto xml = [](std::size_t depth) {
        std::string inner;
        for (std::size_t i = 1; i < depth; ++i)
            inner = "<array>" + inner + "</array>";
        return "<?xml version=\"1.0\"?><!-- <dict><dict> --><plist>" + inner + "<true/></plist>";
    };
    // The bound is inclusive: exactly maxDepth levels pass, and one more fails.
    EXPECT_TRUE(InfoPlist::withinBounds(xml(InfoPlist::maxDepth)));
    EXPECT_FALSE(InfoPlist::withinBounds(xml(InfoPlist::maxDepth + 1)));
    // The dictionary holds the arrays: one level more than their count.
    EXPECT_TRUE(InfoPlist::withinBounds(TestSupport::nestedBinaryInfoPlist(InfoPlist::maxDepth - 1)));
    // The binary plist's dictionary adds a level, so maxDepth arrays make maxDepth + 1 levels and
    // fail.
    EXPECT_FALSE(InfoPlist::withinBounds(TestSupport::nestedBinaryInfoPlist(InfoPlist::maxDepth)));

    const std::map<std::string, std::string> expected = {{"CFBundleExecutable", "Ampervale"},
                                                         {"CFBundlePackageType", "APPL"}};
    // A requested key that is absent is simply left out of the map. It does not make the whole
    // result fail.
    EXPECT_EQ(InfoPlist::strings(TestSupport::nestedBinaryInfoPlist(5), {"CFBundleExecutable", "CFBundlePackageType",
                                                                          "CFBundleIdentifier"}),
              expected);
    EXPECT_EQ(InfoPlist::strings(TestSupport::nestedInfoPlist(5), {"CFBundleExecutable", "CFBundlePackageType"}),
              expected);
    // The game process layer reads the bundle identifier through the same reader.
    const auto withNUL = TestSupport::infoPlist("Ampervale", "APPL", std::string("com.example\0x", 13));
    // The length 13 keeps the embedded NUL ("com.example" is 11 bytes, then NUL and "x"). A wanted
    // text holding NUL makes the whole result nullopt, not just drops that key.
    EXPECT_EQ(InfoPlist::strings(withNUL, {"CFBundleIdentifier"}), std::nullopt);
}

TEST(InfoPlist, XMLPassesOnlyWhereThePropertyListParserReadsTheSameElements)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string doctype = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    // Wraps a fragment as the value of key X, after the two keys the reader is asked for.
    const auto plist = [](std::string_view inner) {
        return "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Ampervale</string>"
               "<key>CFBundlePackageType</key><string>APPL</string><key>X</key>"
            + std::string(inner) + "</dict></plist>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"the usual form", head + doctype + plist("<true/>"), true},
        {"markup inside a comment, CDATA and an attribute",
         head + plist("<!-- <array><array> --><array a=\"1\"><string><![CDATA[<array>]]></string></array>"), true},
        // libplist would nest here: the attribute value hides the element's end from a plain scan.
        {"a quoted \"/>\" in an attribute", head + plist("<array a=\"/>\"></array>"), false},
        {"a quote inside a single-quoted attribute", head + plist("<array a='\"'></array>"), false},
        {"a quote in a DOCTYPE identifier",
         head + "<!DOCTYPE plist SYSTEM '\"'>" + plist("<!-- \" --><true/>"), false},
        {"a bracket in a DOCTYPE identifier", head + "<!DOCTYPE plist SYSTEM '['>" + plist("<true/>"), false},
        {"an internal DOCTYPE subset",
         head + "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + plist("<string>&b;</string>"),
         false},
        {"an undeclared entity", head + doctype + plist("<string>&a;</string>"), false},
        {"a processing instruction", head + plist("<?x \"?><!-- \"?><array><array> --><true/>"), false},
        {"not UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + plist("<string>caf\xE9</string>"), false},
        {"not well-formed", head + plist("<array>"), false},
        {"200,000 arrays opened inside quoted attribute values", TestSupport::quotedAttributeInfoPlist(200'000),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Acceptance must match exactly. Texts that libplist could read differently from a plain
        // element scan are refused even when they look harmless.
        EXPECT_EQ(InfoPlist::withinBounds(c.text), c.accepted);
        if (c.accepted) {
            // Every accepted text must also yield the executable name, so passing the bound
            // implies that the same elements are read.
            EXPECT_EQ(InfoPlist::strings(c.text, {"CFBundleExecutable"})->at("CFBundleExecutable"), "Ampervale");
        }
    }
}

TEST(InfoPlist, BinaryFormIsCountedAsTheParserCopiesEveryReference)
{
    // 2^levels + 5 nodes: the dictionary, its three keys, two texts and the chain.
    EXPECT_TRUE(InfoPlist::withinBounds(TestSupport::doublingBinaryInfoPlist(18)));
    // With 2^levels + 5 nodes, the bound on expanded nodes lies between 262,149 (18 levels) and
    // 524,293 (19 levels).
    EXPECT_FALSE(InfoPlist::withinBounds(TestSupport::doublingBinaryInfoPlist(19)));
    // Under 256 bytes on disk, yet 2^26 + 5 nodes once every reference is copied. strings must
    // refuse it without expanding it.
    EXPECT_LT(TestSupport::doublingBinaryInfoPlist(26).size(), 256u);
    EXPECT_EQ(InfoPlist::strings(TestSupport::doublingBinaryInfoPlist(26), {"CFBundleExecutable"}), std::nullopt);

    // One text of 1 MiB, referred to `times` times by an array.
    const auto sharedText = [](int times) {
        // Every entry of the array is the same four-byte reference, so one text is counted `times`
        // times.
        std::string array(1, char(0xA0 | times));
        for (int i = 0; i < times; ++i)
            array += std::string("\0\0\0\x07", 4);
        // The text's header gives a length that matches the 1 << 20 'a' bytes appended after it.
        std::string text = {char(0x5F), char(0x12), 0, 0x10, 0, 0};
        return TestSupport::binaryInfoPlist({array, text + std::string(1 << 20, 'a')}, 4);
    };
    // With the 54 bytes of the other texts, four copies pass the bound.
    EXPECT_TRUE(InfoPlist::withinBounds(sharedText(3)));
    // Three references make 3 MiB + 54 bytes of copied text and pass. Four make 4 MiB + 54 and
    // fail, so the byte bound lies between the two.
    EXPECT_FALSE(InfoPlist::withinBounds(sharedText(4)));
}

TEST_F(MacExecutable, AcceptsALinkThatStaysInsideTheBundle)
{
    // The relative link stays within MacOS and leads to a valid executable. Unlike the absolute
    // link that leaves the bundle, it is accepted.
    fs::rename(contents() / "MacOS" / "Ampervale", contents() / "MacOS" / "Ampervale-arm64");
    fs::create_symlink("Ampervale-arm64", contents() / "MacOS" / "Ampervale");
    EXPECT_EQ(failure(), "");
}
