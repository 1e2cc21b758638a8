/*
 * Exercises SafePath, which judges relative path texts, checks that a path lies under a base
 * folder, and refuses install locations that pass through a symbolic link. The validity table and
 * the length test cover the text rules. The containment tests compare paths as text and never
 * touch the disk. The symlink fixture builds real links under a fresh temporary folder and
 * inspects the LauncherError that rejectSymlinkAncestors throws. Each fixture test gets its own
 * folder, removed in TearDown, so links made by one test never reach another.
 */
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SafePath.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

// One row of the validity table: a path text and whether isValid should accept it.
struct ValidityCase {
    std::string path;
    bool valid;
};

// Builds count copies of piece, used to reach the length limit exactly in UTF-8 bytes.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(SafePathIsValid, Table)
{
    // A part may begin with a dot or a space but may not end with either, and may not be empty,
    // "." or "..". Backslashes, "C:", C0 controls and DEL are refused, and the text must be
    // well-formed UTF-8.
    const ValidityCase cases[] = {
        {"Game.app/Contents/MacOS/Game", true},
        {"Game.app/", true},              // one trailing slash is set aside
        {"Game.app//", false},            // the second leaves an empty part
        {"a//b", false},
        {"", false},
        {"/abs/path", false},
        {"./a", false},
        {"../a", false},
        {"a/./b", false},
        {"a/../b", false},
        {"a/..", false},
        {".hidden/file", true},           // only a part's end is tested
        {" lead/x", true},
        {"a. b/c .d", true},
        {"folder./x", false},
        {"folder /x", false},
        {"x/name.", false},
        {"a\\b", false},
        {"C:/x", false},
        {"a\tb", false},
        {"a\x1f" "b", false},            // U+001F, the last control below the space
        {"a b", true},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\xc2\x85" "b", true},          // U+0085 is not one of the rejected controls
        {"存档/玩家数据/地图", true},
        {"bad\xff", false},               // not UTF-8 at all
        {"\xc0\xaf", false},              // overlong "/"
    };
    // The path is streamed with each failure so the failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(SafePath::isValid(c.path), c.valid) << "path: " << c.path;
}

TEST(SafePathIsValid, LengthCountsUTF8Bytes)
{
    // The limit is 1024 bytes: 1024 passes, 1025 fails.
    EXPECT_TRUE(SafePath::isValid(repeated("a", 1024)));
    EXPECT_FALSE(SafePath::isValid(repeated("a", 1025)));
    // Each "地" is three UTF-8 bytes, so 341 copies make 1023 bytes and 342 make 1026: the limit
    // counts bytes, not characters.
    EXPECT_TRUE(SafePath::isValid(repeated("地", 341)));  // 1023 bytes
    EXPECT_FALSE(SafePath::isValid(repeated("地", 342))); // 1026 bytes
    // A trailing slash counts towards the limit before it is set aside.
    EXPECT_FALSE(SafePath::isValid(repeated("a", 1024) + "/"));
}

TEST(SafePathContained, Table)
{
    // Every case is absolute and is compared to this base.
    const fs::path base = "/games/macOS";
    struct Case {
        fs::path path;
        bool contained;
    } const cases[] = {
        {"/games/macOS", true},
        {"/games/macOS/", true},
        {"/games/macOS/Game.app/Contents", true},
        {"/games/macOS/./a/./b", true},
        {"/games/macOS/a/../b", true},
        {"/games/macOS2", false},
        {"/games/macOS2/file", false},
        {"/games/macOS/../macOS2/x", false},
        {"/games/macOS/..", false},
        {"/games/macos/x", false}, // letter case counts
        {"/games", false},
    };
    // "/games/macOS2" shows that containment goes by whole path parts, not by string prefix. ".."
    // is folded before comparing, so "a/../b" stays inside while "../macOS2/x" leaves.
    for (const auto& c : cases)
        EXPECT_EQ(SafePath::contained(c.path, base), c.contained) << "path: " << c.path;
    // The base is normalised as well: a "." part and a trailing slash in it do not change the
    // result.
    EXPECT_TRUE(SafePath::contained("/games/macOS/x", "/games/./macOS/"));
}

TEST(SafePathContained, EverythingAbsoluteIsInsideTheRoot)
{
    // With "/" as the base, every absolute path counts as contained, including the root itself.
    EXPECT_TRUE(SafePath::contained("/", "/"));
    EXPECT_TRUE(SafePath::contained("/games/macOS", "/"));
}

class SafePathSymlinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // A random suffix keeps repeated or parallel runs from sharing a folder.
        root = fs::temp_directory_path() / ("safepath-" + std::to_string(random()));
        fs::create_directories(root / "real" / "inner");
    }
    void TearDown() override
    {
        // The error_code overload means a failed cleanup never throws out of TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Returns true when rejectSymlinkAncestors throws LauncherError. Any other exception escapes
    // and fails the test.
    static bool rejected(const fs::path& location)
    {
        try {
            SafePath::rejectSymlinkAncestors(location);
            return false;
        } catch (const LauncherError& error) {
            // The error carries only a message: code is empty and status is 0.
            EXPECT_EQ(error.message, "安装路径不能包含符号链接。");
            EXPECT_EQ(error.code, "");
            EXPECT_EQ(error.status, 0);
            return true;
        }
    }

    fs::path root;
};

TEST_F(SafePathSymlinks, OrdinaryAndMissingFoldersPass)
{
    EXPECT_FALSE(rejected(root / "real" / "inner"));
    // Parts that do not exist yet are not links, so a location below them passes.
    EXPECT_FALSE(rejected(root / "real" / "inner" / "not" / "yet" / "there"));
    EXPECT_FALSE(rejected("/"));
    EXPECT_FALSE(rejected(fs::path("/tmp")));
}

TEST_F(SafePathSymlinks, LinkAnywhereOnTheWayFails)
{
    // One link under root; the three checks below reach it at different depths.
    fs::create_directory_symlink(root / "real", root / "link");
    EXPECT_TRUE(rejected(root / "link"));                          // the location itself
    EXPECT_TRUE(rejected(root / "link" / "inner"));                // its parent
    EXPECT_TRUE(rejected(root / "link" / "inner" / "missing" / "x")); // further up
    // A dangling link is still a link.
    fs::create_symlink(root / "nowhere", root / "dangling");
    // The dangling link's target does not exist, yet the link itself is still found.
    EXPECT_TRUE(rejected(root / "dangling" / "x"));
    // A relative link too.
    fs::create_directory_symlink("real", root / "relative");
    // A link with a relative target is refused as well.
    EXPECT_TRUE(rejected(root / "relative"));
}

TEST_F(SafePathSymlinks, SystemLinkExceptionIsByExactPathOnly)
{
    // Pointing where the system's /var points does not make any other link acceptable.
    fs::create_directory(root / "sub");
    // This link points where the system's var link leads, but its own path is not the excepted
    // one, so it is refused.
    fs::create_directory_symlink("/private/var", root / "sub" / "var");
    EXPECT_TRUE(rejected(root / "sub" / "var" / "x"));
}

TEST_F(SafePathSymlinks, DotPartsAreRemovedBeforeTheWalk)
{
    fs::create_directory_symlink(root / "real", root / "link");
    // The "." part is dropped, leaving the plain real/inner, which has no link.
    EXPECT_FALSE(rejected(root / "real" / "." / "inner"));
    // Folding ".." against "real" leaves root/link/inner, whose link part is then found.
    EXPECT_TRUE(rejected(root / "real" / ".." / "link" / "inner"));
}
