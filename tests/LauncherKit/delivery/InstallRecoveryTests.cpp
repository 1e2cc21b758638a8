// Recovery of a swap that was interrupted, and the leftovers of a killed install.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include "CaseNames.h"
#include "InstallFixture.h"
#include "Unprivileged.h"

#include <LauncherKit/InstallationLock.h>

#include <sys/stat.h>

using namespace LauncherKit;
using namespace InstallTesting;

namespace {

// The state a kill between the two renames of the swap leaves: the old game moved to the
// previous copy, the new one still in its staging folder, and the hidden trash of the deleted
// older copy half removed.
void simulateKillDuringSwap(const fs::path& platform)
{
    const fs::path staging = platform / ".install-0F6B2C1E-4D3A-4B8C-9E7F-123456789ABC";
    writeFile(staging / "Ampervale" / "Data" / "half.bin", "partly unpacked");
    writeFile(platform / ".corvane-trash-8A0B4D6E-1F2A-4C3B-8D9E-0A1B2C3D4E5F" / "old" / "x", "trash");
    fs::rename(platform / "Ampervale", platform / "Ampervale.previous");
}

std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> result;
    for (const auto& item : fs::directory_iterator(folder))
        result.insert(item.path().filename().string());
    return result;
}

} // namespace

TEST_F(InstallTest, RecoveryAfterAKillBetweenTheTwoRenamesOfTheSwap)
{
    installVersion("1.0.0");
    const auto installed = snapshot(game());
    simulateKillDuringSwap(platformFolder());
    ASSERT_FALSE(fs::exists(game()));

    PackageInstaller::recover(game());
    EXPECT_EQ(snapshot(game()), installed);
    EXPECT_EQ(names(platformFolder()), (std::set<std::string>{".corvane-install.lock", "Ampervale"}));
    EXPECT_EQ(PackageInstaller::verify(game(), {}), PackageInstaller::receipt(game())->files.size());

    // Nothing moves when the game folder is there.
    installVersion("1.1.0");
    const auto current = snapshot(game());
    PackageInstaller::recover(game());
    EXPECT_EQ(snapshot(game()), current);
    EXPECT_EQ(PackageInstaller::receipt(previousCopy())->version, "1.0.0");

    // The game folder written with a final "/" names the same folder.
    fs::remove_all(previousCopy());
    simulateKillDuringSwap(platformFolder());
    PackageInstaller::recover(game() / "");
    EXPECT_EQ(snapshot(game()), current);
    EXPECT_EQ(names(platformFolder()), (std::set<std::string>{".corvane-install.lock", "Ampervale"}));
}

TEST_F(InstallTest, AnInstallRepairsAnInterruptedSwapFirst)
{
    installVersion("1.0.0");
    simulateKillDuringSwap(platformFolder());

    installVersion("2.0.0");
    EXPECT_EQ(PackageInstaller::receipt(game())->version, "2.0.0");
    EXPECT_EQ(PackageInstaller::receipt(previousCopy())->version, "1.0.0");
    EXPECT_EQ(names(platformFolder()),
              (std::set<std::string>{".corvane-install.lock", "Ampervale", "Ampervale.previous"}));
}

TEST_F(InstallTest, RecoveryLeavesAPreviousCopyItCannotVouchFor)
{
    installVersion("1.0.0");
    fs::rename(game(), previousCopy());
    writeFile(previousCopy() / ".corvane-install.json", "not a receipt");
    PackageInstaller::recover(game());
    EXPECT_FALSE(fs::exists(game()));
    EXPECT_TRUE(fs::exists(previousCopy()));

    // Recovery takes the exclusive lock like an install.
    InstallationLock verifying(platformFolder(), true);
    EXPECT_THROW(PackageInstaller::recover(game()), LauncherError);
}

TEST_F(InstallTest, RecoveryNeverReplacesWhatLiesAtTheGameFolderPath)
{
    // A game folder that appears between the check and the move (here: a dangling link, which
    // counts as absent) is never replaced by the recovery.
    installVersion("1.0.0");
    fs::rename(game(), previousCopy());
    fs::create_symlink("nowhere", game());
    EXPECT_THROW(PackageInstaller::recover(game()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(game())));
    EXPECT_TRUE(PackageInstaller::receipt(previousCopy()).has_value());
}

namespace {

struct GiveBackCase {
    const char* name;
    std::function<void(const fs::path& game)> sinceTheKill; // what the player did meanwhile
    std::map<std::string, unsigned> modes;                  // what the recovery leaves
};

void PrintTo(const GiveBackCase& c, std::ostream* out)
{
    *out << c.name;
}

class ItemsOpenedForACopy : public testing::TestWithParam<GiveBackCase> {};

} // namespace

// The player's shut items that a killed copy had opened: the recovery gives back only what is
// still the item the copy opened (there, the same file, not behind a link) with the mode the
// copy gave it, so a change of the player's since is never undone. The record goes either way.
TEST_P(ItemsOpenedForACopy, GetTheirModesBackOnlyWhereNothingChangedSince)
{
    TestSupport::TemporaryFolder temp;
    const fs::path game = temp.path() / "macOS" / "Ampervale";
    const fs::path record = temp.path() / "macOS" / ".corvane-opened-items.json";
    writeFile(game / "Mods" / "WriteOnly" / "notes.txt", "only written");
    fs::create_directories(game / "Mods" / "Closed");
    // A copy that ends with these open, as a killed one does, leaves them listed.
    const auto copy = TestSupport::runInChild([&] {
        InstallFileSystem::OpenedItems opened(record);
        for (const auto& [item, mode, openedMode] : std::vector<std::tuple<const char*, unsigned, unsigned>>{
                 {"Mods/Closed", 0, 0500}, {"Mods/WriteOnly", 0300, 0700}, {"Mods/WriteOnly/notes.txt", 0200, 0600}}) {
            struct stat info {};
            if (::lstat((game / item).c_str(), &info) != 0)
                throw std::runtime_error("no item");
            opened.add(game / item, info.st_ino, mode, openedMode);
            if (::chmod((game / item).c_str(), openedMode) != 0)
                throw std::runtime_error("not opened");
        }
        ::_exit(0);
    });
    ASSERT_EQ(copy, TestSupport::ChildEnding::finished);
    ASSERT_TRUE(fs::exists(record));
    GetParam().sinceTheKill(game);

    InstallFileSystem::giveBackOpenedItems(record, [](std::string_view) { return true; });
    EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
    std::map<std::string, unsigned> modes;
    for (const char* item : {"Mods/Closed", "Mods/WriteOnly", "Mods/WriteOnly/notes.txt"}) {
        struct stat info {};
        if (::stat((game / item).c_str(), &info) == 0)
            modes[item] = info.st_mode & 07777;
    }
    EXPECT_EQ(modes, GetParam().modes);
    std::error_code ignored;
    fs::permissions(game / "Mods" / "Closed", fs::perms::owner_all, fs::perm_options::add, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, ItemsOpenedForACopy,
    testing::Values(
        GiveBackCase{"AsTheCopyLeftThem", [](const fs::path&) {},
                     {{"Mods/Closed", 0}, {"Mods/WriteOnly", 0300}, {"Mods/WriteOnly/notes.txt", 0200}}},
        GiveBackCase{"OneChangedByThePlayer", [](const fs::path& game) { fs::permissions(game / "Mods" / "Closed", fs::perms(0750)); },
                     {{"Mods/Closed", 0750}, {"Mods/WriteOnly", 0300}, {"Mods/WriteOnly/notes.txt", 0200}}},
        GiveBackCase{"OneReplacedByANewFolderOfTheOpenedMode",
                     [](const fs::path& game) {
                         // Made while the old one is there, so it cannot take the old one's inode.
                         fs::create_directory(game / "Mods" / "New");
                         fs::permissions(game / "Mods" / "New", fs::perms(0500));
                         fs::remove(game / "Mods" / "Closed");
                         fs::rename(game / "Mods" / "New", game / "Mods" / "Closed");
                     },
                     {{"Mods/Closed", 0500}, {"Mods/WriteOnly", 0300}, {"Mods/WriteOnly/notes.txt", 0200}}},
        GiveBackCase{"OneRemoved", [](const fs::path& game) { fs::remove_all(game / "Mods" / "WriteOnly"); },
                     {{"Mods/Closed", 0}}},
        GiveBackCase{"OneMovedBehindALink",
                     [](const fs::path& game) {
                         fs::rename(game / "Mods" / "WriteOnly", game / "Elsewhere");
                         fs::create_directory_symlink("../Elsewhere", game / "Mods" / "WriteOnly");
                     },
                     {{"Mods/Closed", 0}, {"Mods/WriteOnly", 0700}, {"Mods/WriteOnly/notes.txt", 0600}}},
        GiveBackCase{"ARecordThatDoesNotRead",
                     [](const fs::path& game) { writeFile(game.parent_path() / ".corvane-opened-items.json", "{\"items\":"); },
                     {{"Mods/Closed", 0500}, {"Mods/WriteOnly", 0700}, {"Mods/WriteOnly/notes.txt", 0600}}}),
    TestSupport::ByCaseName());

namespace {

// One item a record lists: its path from the platform folder, the mode it claims the item had
// and the mode it claims the copy opened it to (the item's inode is looked up).
struct Listed {
    const char* path;
    unsigned mode;
    unsigned opened;
};

struct TamperCase {
    const char* name;
    std::vector<Listed> items;
    unsigned recordMode = 0600;
    bool anotherUsersRecord = false; // written into a games folder that everyone may write (1777)
    bool folderInItsPlace = false;   // a folder where the record would go, and no record
};

void PrintTo(const TamperCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string hexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

unsigned modeOf(const fs::path& item)
{
    struct stat info {};
    return ::lstat(item.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

class TamperedRecords : public InstallTest, public testing::WithParamInterface<TamperCase> {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        for (const char* folder : {"Ampervale/Mods/Shut", "Ampervale/Saves/Slot", "Ampervale"})
            fs::permissions(platformFolder() / folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        InstallTest::TearDown();
    }
};

} // namespace

// A record of opened items that the installer did not write as it stands: the recovery gives
// back only what an install opens (the player's items in the protected folders, by the owner's
// read and search bits alone), and only from a record of the player's that nobody else may
// write. Whatever the record says, every mode stays, and whatever is at its place, the next
// update still opens and carries the player's shut folder.
TEST_P(TamperedRecords, ChangeNoModeAndBlockNoUpdate)
{
    const TamperCase& tamper = GetParam();
    const fs::path record = platformFolder() / ".corvane-opened-items.json";
    const std::vector<std::string> watched = {
        ".corvane-install.lock", "Ampervale", "Ampervale/.corvane-install.json",
        "Ampervale/Ampervale.app/Contents/MacOS/Ampervale", "Ampervale/Saves", "Ampervale/Saves/slot.sav",
        "Ampervale/Saves/Slot", "Ampervale/Mods/Shut"};
    const auto modes = [&] {
        std::map<std::string, unsigned> result{{".", modeOf(platformFolder())}};
        for (const auto& item : watched)
            result[item] = modeOf(platformFolder() / item);
        return result;
    };
    const auto setUp = [&] {
        installVersion("1.0.0");
        writeFile(game() / "Saves" / "slot.sav", "save");
        fs::permissions(game() / "Saves" / "slot.sav", fs::perms(0600));
        fs::create_directories(game() / "Saves" / "Slot");
        fs::permissions(game() / "Saves" / "Slot", fs::perms(0700));
        writeFile(game() / "Mods" / "Shut" / "mod.lua", "return 1");
        fs::permissions(game() / "Mods" / "Shut", fs::perms(0300));
        if (tamper.folderInItsPlace) {
            fs::create_directories(record);
            return;
        }
        std::string text = "{\"items\":[";
        for (const Listed& item : tamper.items) {
            struct stat info {};
            ASSERT_EQ(::lstat((platformFolder() / item.path).c_str(), &info), 0) << item.path;
            if (text.back() == '}')
                text += ",";
            text += "{\"path\":\"" + hexOf(item.path) + "\",\"inode\":" + std::to_string(info.st_ino)
                + ",\"mode\":" + std::to_string(item.mode) + ",\"opened\":" + std::to_string(item.opened) + "}";
        }
        writeFile(record, text + "]}");
        fs::permissions(record, fs::perms(tamper.recordMode));
    };
    ASSERT_TRUE(TestSupport::runUnprivileged(temp.path(), setUp));
    if (tamper.anotherUsersRecord) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can leave a file of another user's";
        ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
        fs::permissions(platformFolder(), fs::perms(01777));
    }

    const auto recoverAndUpdate = [&] {
        const auto before = modes();
        PackageInstaller::recover(game());
        EXPECT_EQ(modes(), before);

        EXPECT_NO_THROW(installVersion("1.1.0"));
        EXPECT_EQ(PackageInstaller::receipt(game())->version, "1.1.0");
        EXPECT_EQ(modes(), before);
        EXPECT_EQ(modeOf(previous() / "Mods" / "Shut"), 0300u);
        fs::permissions(game() / "Mods" / "Shut", fs::perms(0700));
        EXPECT_EQ(readFile(game() / "Mods" / "Shut" / "mod.lua"), "return 1");
        fs::permissions(game() / "Mods" / "Shut", fs::perms(0300));
    };
    EXPECT_TRUE(TestSupport::runUnprivilegedAsItIs(recoverAndUpdate));
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, TamperedRecords,
    testing::Values(
        // Each listed with modes an install could have opened it by, were it one of the player's items.
        TamperCase{"TheLockFile", {{".corvane-install.lock", 0200, 0600}}},
        TamperCase{"TheReceipt", {{"Ampervale/.corvane-install.json", 0244, 0644}}},
        TamperCase{"TheGameFolder", {{"Ampervale", 0255, 0755}}},
        TamperCase{"ThePlatformFolder", {{".", 0255, 0755}}},
        TamperCase{"TheMainProgramMadeSetuidAndWritable",
                   {{"Ampervale/Ampervale.app/Contents/MacOS/Ampervale", 06777, 0755}}},
        TamperCase{"ASetuidBit", {{"Ampervale/Saves/slot.sav", 04200, 0600}}},
        TamperCase{"ASetgidBit", {{"Ampervale/Saves/slot.sav", 02200, 0600}}},
        TamperCase{"AStickyBit", {{"Ampervale/Saves/Slot", 01300, 0700}}},
        TamperCase{"AModeWiderThanTheOpenedOne", {{"Ampervale/Saves/slot.sav", 0666, 0600}}},
        TamperCase{"MoreTakenAwayThanTheOwnersReading", {{"Ampervale/Saves/Slot", 0, 0700}}},
        // As an install writes it, but by another user, or open to others' writing.
        TamperCase{"AnotherUsersRecord", {{"Ampervale/Saves/Slot", 0300, 0700}}, 0644, true},
        TamperCase{"ARecordOthersMayWrite", {{"Ampervale/Saves/Slot", 0300, 0700}}, 0622},
        TamperCase{"AFolderInTheRecordsPlace", {}, 0600, false, true}),
    TestSupport::ByCaseName());

namespace {

// A list of `count` items of the player's as long as paths go, none of them there any more.
std::vector<InstallFileSystem::OpenedItems::Shut> longItems(const fs::path& folder, std::size_t count)
{
    std::vector<InstallFileSystem::OpenedItems::Shut> items;
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({folder / "Mods" / (std::to_string(1000000 + i) + std::string(4000, 'x')), 1000000 + i, 0300, 0700});
    return items;
}

// The size of the record of `count` such items and `real`.
std::uintmax_t recordSize(const fs::path& folder, std::size_t count, const InstallFileSystem::OpenedItems::Shut& real)
{
    const fs::path record = folder / ("sized-" + std::to_string(count) + ".json");
    InstallFileSystem::OpenedItems opened(record);
    auto items = longItems(folder, count);
    items.push_back(real);
    opened.add(items);
    opened.keep();
    return fs::file_size(record);
}

} // namespace

// The largest record the installer writes is read back whole by the recovery; one item more
// and the installer writes none, so the item it could not list stays shut.
TEST(OpenedItemsRecord, WhatTheInstallerWritesTheRecoveryReads)
{
    TestSupport::TemporaryFolder temp;
    fs::create_directories(temp.path() / "Mods" / "Shut");
    fs::permissions(temp.path() / "Mods" / "Shut", fs::perms(0700)); // as the copy opened it
    struct stat shut {};
    ASSERT_EQ(::lstat((temp.path() / "Mods" / "Shut").c_str(), &shut), 0);
    const InstallFileSystem::OpenedItems::Shut real{temp.path() / "Mods" / "Shut", shut.st_ino, 0300, 0700};
    const std::uintmax_t one = recordSize(temp.path(), 1, real);
    const std::uintmax_t each = recordSize(temp.path(), 2, real) - one;
    // As many as fit beside the one item of the player's that is still there.
    const std::size_t fitting = 1 + (InstallFileSystem::openedRecordLimit - one) / each;

    const fs::path over = temp.path() / "over.json";
    {
        InstallFileSystem::OpenedItems opened(over);
        auto items = longItems(temp.path(), fitting + 1);
        items.push_back(real);
        EXPECT_THROW(opened.add(items), fs::filesystem_error);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(over)));

    const fs::path largest = temp.path() / "largest.json";
    const auto written = TestSupport::runInChild([&] {
        InstallFileSystem::OpenedItems opened(largest);
        auto items = longItems(temp.path(), fitting);
        items.push_back(real);
        opened.add(items);
        ::_exit(0); // killed with the item open
    });
    ASSERT_EQ(written, TestSupport::ChildEnding::finished);
    EXPECT_GT(fs::file_size(largest), InstallFileSystem::openedRecordLimit - each);
    InstallFileSystem::giveBackOpenedItems(largest, [](std::string_view) { return true; });
    EXPECT_EQ(fs::status(temp.path() / "Mods" / "Shut").permissions(), fs::perms(0300));
}
