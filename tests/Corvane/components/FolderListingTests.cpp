// The own folder panel's listing: what it shows, where it starts, and the new folder's name rules.
#include "CaseNames.h"
#include "FolderListing.h"
#include "Unprivileged.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Paths go through std::string in both directions, so the non-ASCII folder names depend on the
// narrow encoding being UTF-8.
QString text(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path pathOf(const QString& text) { return fs::path(text.toStdString()); }

class FolderListingTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory with four visible folders, one hidden folder and
    // one regular file.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = fs::path(scratch.path().toStdString());
        for (const char* folder : {"b", "A", "c", ".hidden", "游戏库"})
            fs::create_directory(root / folder);
        std::ofstream(root / "file.txt") << "not a folder";
    }

    QTemporaryDir scratch;
    fs::path root;
    FolderListing listing;
};

TEST_F(FolderListingTest, ShowsSubFoldersOnlyInOrderWithoutHiddenOnes)
{
    listing.show(QUrl::fromLocalFile(text(root)));
    EXPECT_EQ(pathOf(listing.folder()), root);
    // Only visible directories are listed: the hidden folder and file.txt are left out, and the
    // order is A, b, c, then the non-ASCII name.
    EXPECT_EQ(listing.folders(), (QStringList{"A", "b", "c", "游戏库"}));
    EXPECT_TRUE(listing.error().isEmpty());
}

TEST_F(FolderListingTest, StartsAtTheNearestFolderThatExists)
{
    // A path that does not exist falls back to its nearest existing ancestor, a file falls back to
    // the folder that holds it, and an empty URL gives the home directory.
    listing.show(QUrl::fromLocalFile(text(root / "游戏库" / "gone" / "deeper")));
    EXPECT_EQ(pathOf(listing.folder()), root / "游戏库");
    listing.show(QUrl::fromLocalFile(text(root / "file.txt")));
    EXPECT_EQ(pathOf(listing.folder()), root);
    listing.show(QUrl());
    EXPECT_EQ(listing.folder(), QDir::homePath());
}

TEST_F(FolderListingTest, GoesIntoSubFoldersAndUpToTheTop)
{
    listing.show(QUrl::fromLocalFile(text(root)));
    // enter refuses a file, the parent entry and a path that climbs out through "..", and the
    // current folder stays unchanged after each refusal.
    EXPECT_FALSE(listing.enter(QStringLiteral("file.txt")));
    EXPECT_FALSE(listing.enter(QStringLiteral("..")));
    EXPECT_FALSE(listing.enter(QStringLiteral("游戏库/../..")));
    EXPECT_EQ(pathOf(listing.folder()), root);
    ASSERT_TRUE(listing.enter(QStringLiteral("游戏库")));
    EXPECT_EQ(pathOf(listing.folder()), root / "游戏库");
    EXPECT_TRUE(listing.folders().isEmpty());
    ASSERT_TRUE(listing.up());
    EXPECT_EQ(pathOf(listing.folder()), root);
    // Keeps going up until up() returns false, which must happen at "/".
    while (listing.up()) {
    }
    EXPECT_EQ(listing.folder(), QStringLiteral("/"));
    EXPECT_FALSE(listing.hasParent());
}

struct NameCase {
    const char* name;
    const char* typed;
    bool made;
    const char* error; // how the error starts
};

class NewFolderNameTest : public FolderListingTest, public ::testing::WithParamInterface<NameCase> {};

// On success the trimmed name exists as a directory and the listing has moved into it; on refusal
// the directory's entry count is unchanged, the listing stays at root, and the error starts with
// the case's prefix.
TEST_P(NewFolderNameTest, MakesOneFolderOrSaysWhyNot)
{
    const NameCase& c = GetParam();
    listing.show(QUrl::fromLocalFile(text(root)));
    const auto before = std::distance(fs::directory_iterator(root), fs::directory_iterator());
    EXPECT_EQ(listing.createFolder(QString::fromUtf8(c.typed)), c.made);
    if (c.made) {
        // Trimmed the same way the listing is expected to trim it: "  Games 2  " becomes "Games
        // 2".
        const fs::path made = root / QString::fromUtf8(c.typed).trimmed().toStdString();
        EXPECT_TRUE(fs::is_directory(made));
        EXPECT_EQ(pathOf(listing.folder()), made) << "the panel did not go into the new folder";
        EXPECT_TRUE(listing.error().isEmpty());
    } else {
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), before);
        EXPECT_EQ(pathOf(listing.folder()), root);
        EXPECT_TRUE(listing.error().startsWith(QString::fromUtf8(c.error))) << listing.error().toStdString();
    }
}

const NameCase names[] = {
    {"Chinese", "新目录", true, ""},
    {"SpacesAroundTrimmed", "  Games 2  ", true, ""},
    {"Empty", "", false, "请输入文件夹名称"},
    {"OnlySpaces", "   ", false, "请输入文件夹名称"},
    {"Slash", "a/b", false, "文件夹名称不能包含"},
    {"Dot", ".", false, "文件夹名称不能包含"},
    {"DotDot", "..", false, "文件夹名称不能包含"},
    {"ExistingFolder", "游戏库", false, "已有同名的文件或文件夹"},
    {"ExistingFile", "file.txt", false, "已有同名的文件或文件夹"},
};
INSTANTIATE_TEST_SUITE_P(Names, NewFolderNameTest, ::testing::ValuesIn(names), TestSupport::ByCaseName());

// In a folder the player may not write, the refusal says so and the panel stays where it was.
TEST_F(FolderListingTest, FolderThatCannotBeWrittenSaysWhy)
{
    const fs::path shut = root / "shut";
    fs::create_directory(shut);
    ::chmod(shut.c_str(), 0555);
    EXPECT_TRUE(TestSupport::runUnprivileged(root, [&] {
        FolderListing inShut;
        inShut.show(QUrl::fromLocalFile(text(shut)));
        EXPECT_FALSE(inShut.createFolder(QStringLiteral("新目录")));
        EXPECT_TRUE(inShut.error().startsWith(QStringLiteral("无法创建文件夹："))) << inShut.error().toStdString();
        EXPECT_EQ(pathOf(inShut.folder()), shut);
        EXPECT_FALSE(fs::exists(shut / "新目录"));
    }));
    ::chmod(shut.c_str(), 0755);
}

} // namespace
