/*
 * Checks the platform layer against real files, the Qt event loop and, when enabled, the Secret
 * Service. Covered areas are settings persistence, machine-id reading, salted device identifiers,
 * hardware probing from cpuinfo, DRM and pci.ids files, the config file location, the version, the
 * boot-clock sleep, and keychain round trips. Folder gives each test a temporary tree that
 * disappears with it. finish drives a coroutine on the event loop until it completes or the wait
 * runs out.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <LauncherKit/BuildSettings.h>

#include "Eventually.h"
#include "platform/BootClock.h"
#include "platform/ConfigurationFile.h"
#include "platform/DeviceIdentity.h"
#include "platform/HardwareInfo.h"
#include "platform/Keychain.h"
#include "platform/LauncherEnvironment.h"
#include "platform/UserDefaults.h"

using namespace Corvane;
namespace fs = std::filesystem;

namespace {

// Each write creates any missing parent directories, replaces an existing file and returns the
// absolute path.
struct Folder {
    QTemporaryDir dir;
    fs::path path() const { return fs::path(dir.path().toStdString()); }
    fs::path write(const fs::path& relative, const std::string& text) const
    {
        const fs::path file = path() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

// Sets the flag only after the awaited task completes. The flag is shared so it stays valid if
// finish has already returned on a timeout.
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Starts the wrapper without awaiting it, then spins the event loop until the flag is set. Returns
// false on timeout.
bool finish(QCoro::Task<> task, int timeoutMs = TestSupport::generousWait)
{
    auto done = std::make_shared<bool>(false);
    markDone(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

// The SHA-256 of the identity bytes followed by the build's salt bytes, in lowercase hex: 32 bytes
// become 64 characters.
std::string expectedIdentifier(const std::string& identity)
{
    QByteArray input = QByteArray::fromStdString(identity);
    input.append(LauncherKit::BuildSettings::deviceSalt.data(),
                 static_cast<qsizetype>(LauncherKit::BuildSettings::deviceSalt.size()));
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

TEST(UserDefaults, KeepsTheFourValuesExactlyAndAcrossInstances)
{
    Folder folder;
    const QString file = QString::fromStdString((folder.path() / "settings.ini").string());
    {
        SettingsUserDefaults defaults(file);
        EXPECT_FALSE(defaults.rememberLogin());
        EXPECT_FALSE(defaults.lastUsername().has_value());
        EXPECT_FALSE(defaults.gamesDirectory().has_value());
        defaults.setRememberLogin(true);
        // Leading and trailing spaces, a comma, an equals sign and a newline must all come back
        // unchanged from the reopened file.
        defaults.setLastUsername(QStringLiteral("  玩家, one = two \n"));
        defaults.setGamesDirectory(QStringLiteral("/srv/游戏/CorvaneGames"));
        defaults.setFallbackDeviceID(QStringLiteral("1234"));
    }
    SettingsUserDefaults reread(file);
    EXPECT_TRUE(reread.rememberLogin());
    EXPECT_EQ(reread.lastUsername(), std::optional<QString>(QStringLiteral("  玩家, one = two \n")));
    EXPECT_EQ(reread.gamesDirectory(), std::optional<QString>(QStringLiteral("/srv/游戏/CorvaneGames")));
    // A numeric-looking identifier stays a text.
    EXPECT_EQ(reread.fallbackDeviceID(), std::optional<QString>(QStringLiteral("1234")));
    reread.setRememberLogin(false);
    EXPECT_FALSE(SettingsUserDefaults(file).rememberLogin());
}

TEST(DeviceIdentity, MachineIdentifierFilesAreReadInOrderAndCheckedForForm)
{
    Folder folder;
    const std::string valid = "0123456789abcdef0123456789ABCDEF";
    // Contents of the first and second candidate files. nullopt means that file is not created.
    struct Case {
        std::optional<std::string> first;
        std::optional<std::string> second;
        std::optional<std::string> expected;
    };
    // A trailing newline is accepted. A missing or empty first file falls through to the second. A
    // non-hex 32-character text and 34 hex characters are both rejected, and with no second file
    // the result is nullopt. Mixed-case hex is returned as written.
    const Case cases[] = {
        {valid + "\n", std::nullopt, valid},
        {std::nullopt, valid, valid},
        {"", valid + "\n", valid},
        {"not-a-machine-id-not-a-machine-i\n", std::nullopt, std::nullopt},
        {valid + "00", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    // Each case gets its own directories so files from earlier cases cannot leak in. Because index
    // is incremented before the check, a failure reports the case number starting at 1.
    int index = 0;
    for (const Case& item : cases) {
        const fs::path first = folder.path() / ("etc" + std::to_string(index)) / "machine-id";
        const fs::path second = folder.path() / ("dbus" + std::to_string(index)) / "machine-id";
        ++index;
        if (item.first)
            folder.write(fs::relative(first, folder.path()), *item.first);
        if (item.second)
            folder.write(fs::relative(second, folder.path()), *item.second);
        EXPECT_EQ(SystemMachineIdentity({first, second}).machineID(), item.expected) << index;
    }
}

TEST(DeviceIdentity, IdentifierIsTheSaltedHashOfTheMachineIdentity)
{
    Folder folder;
    SettingsUserDefaults defaults(QString::fromStdString((folder.path() / "settings.ini").string()));
    const QString identifier = deviceIdentifier(FixedMachineIdentity(std::string("0123456789abcdef0123456789abcdef")), defaults);
    EXPECT_EQ(identifier.toStdString(), expectedIdentifier("0123456789abcdef0123456789abcdef"));
    // The fallback is neither used nor written while the machine has an identity.
    EXPECT_FALSE(defaults.fallbackDeviceID().has_value());
}

TEST(DeviceIdentity, WithoutAMachineIdentityTheFallbackIsMadeOnceAndKept)
{
    Folder folder;
    SettingsUserDefaults defaults(QString::fromStdString((folder.path() / "settings.ini").string()));
    const FixedMachineIdentity none(std::nullopt);
    const QString first = deviceIdentifier(none, defaults);
    ASSERT_TRUE(defaults.fallbackDeviceID().has_value());
    // With no machine identity, a 36-character fallback is stored and hashed in its place.
    EXPECT_EQ(defaults.fallbackDeviceID()->size(), 36);
    EXPECT_EQ(first.toStdString(), expectedIdentifier(defaults.fallbackDeviceID()->toStdString()));
    // A second call reuses the stored fallback instead of making a new one.
    EXPECT_EQ(deviceIdentifier(none, defaults), first);
    EXPECT_EQ(first.size(), 64);
    EXPECT_EQ(first, first.toLower());
}

TEST(HardwareInfo, ReadsTheProcessorGraphicsDeviceAndMemory)
{
    Folder folder;
    // The first processor's model name is used with its trailing spaces trimmed.
    const auto cpuinfo = folder.write("cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Example CPU @ 3.00GHz  \n"
                                                 "\nprocessor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\n");
    // card0 is a secondary device; card1 is the one the firmware booted with.
    folder.write("drm/card0/device/vendor", "0x8086\n");
    // card0 has boot_vga 0 and card1 has boot_vga 1, and the expected GPU comes from card1.
    folder.write("drm/card0/device/device", "0x3e92\n");
    folder.write("drm/card0/device/boot_vga", "0\n");
    // The vendor is written as 0x10DE but listed as 10de in the database, and the lookup still
    // matches it.
    folder.write("drm/card1/device/vendor", "0x10DE\n");
    folder.write("drm/card1/device/device", "0x1f02\n");
    folder.write("drm/card1/device/boot_vga", "1\n");
    // A connector entry beside the cards that has no device files.
    folder.write("drm/card1-HDMI-A-1/status", "connected\n");
    // 10df also lists device 1f02, so the expected name shows the lookup staying inside the
    // matching vendor's block. It ignores the comment, the double-tab subsystem line and the class
    // line.
    const auto database = folder.write("pci.ids", "# comment\n"
                                                  "8086  Intel Corporation\n"
                                                  "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                                                  "10de  NVIDIA Corporation\n"
                                                  "\t1f01  TU106 [Other]\n"
                                                  "\t1f02  TU106 [GeForce RTX 2070]\n"
                                                  "\t\t1043 8670  Subsystem name\n"
                                                  "10df  Emulex Corporation\n"
                                                  "\t1f02  Not this one\n"
                                                  "C 00  Unclassified device\n");
    // The first database path does not exist, so the probe goes on to the next one.
    SystemHardwareProbe probe({cpuinfo, folder.path() / "drm", {folder.path() / "missing.ids", database}});
    const auto description = probe.describe();
    EXPECT_EQ(description.cpu, "Example CPU @ 3.00GHz");
    EXPECT_EQ(description.gpu, "TU106 [GeForce RTX 2070]");
    EXPECT_GT(description.memoryBytes, 0u);

    // With every path missing, both names come back empty.
    SystemHardwareProbe empty({folder.path() / "none", folder.path() / "none", {folder.path() / "none"}});
    EXPECT_EQ(empty.describe().cpu, "");
    EXPECT_EQ(empty.describe().gpu, "");

    // 17179869184 bytes is 16 GiB, more than 32 bits can hold, yet it stays an exact JSON number.
    const auto object = deviceInfo({"CPU", "", 17179869184ULL}, "2.3.4");
    EXPECT_EQ(object.size(), 5u);
    EXPECT_EQ(object.at("gpu").kind(), LauncherKit::JSONValue::Kind::string);
    EXPECT_EQ(object.at("memory_bytes").kind(), LauncherKit::JSONValue::Kind::number);
    EXPECT_EQ(object.at("memory_bytes").text(), "17179869184");
    EXPECT_EQ(object.at("launcher_name").text(), "Corvane Mac");
    EXPECT_EQ(object.at("launcher_version").text(), "2.3.4");

    // The system's bytes become valid UTF-8 text: cut at a zero byte, bad sequences replaced.
    const auto odd = deviceInfo({std::string("Odd\xff CPU\0junk", 13), "GPU \xc0", 1}, "2.3.4");
    EXPECT_EQ(odd.at("cpu").text(), "Odd\xef\xbf\xbd CPU");
    EXPECT_EQ(odd.at("gpu").text(), "GPU \xef\xbf\xbd");
    EXPECT_NO_THROW(LauncherKit::encode(odd));
}

TEST(ConfigurationFile, AFixedPathIsMissingUntilSomethingIsThere)
{
    Folder folder;
    const FixedConfigurationFile file(folder.path() / "launcher-config.json");
    // locate reports nothing until a file exists at the fixed path.
    EXPECT_FALSE(file.locate().has_value());
    folder.write("launcher-config.json", "{}");
    EXPECT_EQ(file.locate(), std::optional(folder.path() / "launcher-config.json"));
    // The installed location ends in corvane/launcher-config.json.
    EXPECT_EQ(InstalledConfigurationFile::expectedPath().filename(), "launcher-config.json");
    EXPECT_EQ(InstalledConfigurationFile::expectedPath().parent_path().filename(), "corvane");
}

TEST(LauncherVersion, IsTheProjectVersion)
{
    EXPECT_EQ(currentLauncherVersion(), std::string(LauncherKit::BuildSettings::launcherVersion));
    EXPECT_FALSE(currentLauncherVersion().empty());
}

TEST(BootClock, SleepsOnTheEventLoopForTheGivenTime)
{
    QElapsedTimer timer;
    timer.start();
    bool otherWorkRan = false;
    // The 10 ms timer firing during the 150 ms sleep shows that the sleep leaves the event loop
    // running. The 140 ms bound allows for timer slack. A zero duration must still complete.
    QTimer::singleShot(10, [&] { otherWorkRan = true; });
    ASSERT_TRUE(finish(sleepOnBootClock(std::chrono::milliseconds(150))));
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_TRUE(otherWorkRan);
    ASSERT_TRUE(finish(sleepOnBootClock(std::chrono::milliseconds(0))));
}

// The real Secret Service; see scripts/with-keyring.sh.
TEST(SecretService, KeychainItemRoundTripOrRefusal)
{
    // If unset, the test skips. "1" means the service should work, and any other value means every
    // call should report failure.
    const char* expected = std::getenv("CORVANE_SECRET_SERVICE");
    if (!expected)
        GTEST_SKIP() << "runs under scripts/with-keyring.sh";
    const bool available = std::string_view(expected) == "1";
    SecretServiceKeychain item(QStringLiteral("cn.tolv.Corvane.test"), QStringLiteral("launcher"));
    using Status = KeychainItem::Status;

    Status status{};
    KeychainItem::ReadResult read;
    // The coroutines write into the shared status and read variables, which the checks read after
    // finish.
    auto readInto = [&]() -> QCoro::Task<> { read = co_await item.read(); };
    auto writeInto = [&](QByteArray data) -> QCoro::Task<> { status = co_await item.write(std::move(data)); };
    auto removeInto = [&]() -> QCoro::Task<> { status = co_await item.remove(); };

    ASSERT_TRUE(finish(readInto()));
    EXPECT_EQ(read.status, available ? Status::notFound : Status::failure);
    ASSERT_TRUE(finish(writeInto(QByteArray("{\"first\":1}"))));
    EXPECT_EQ(status, available ? Status::success : Status::failure);
    // The second write replaces the first, so the read returns the second payload.
    ASSERT_TRUE(finish(writeInto(QByteArray("{\"second\":2}"))));
    ASSERT_TRUE(finish(readInto()));
    if (available) {
        EXPECT_EQ(read.status, Status::success);
        EXPECT_EQ(read.data, QByteArray("{\"second\":2}"));
    } else {
        EXPECT_EQ(read.status, Status::failure);
    }
    ASSERT_TRUE(finish(removeInto()));
    EXPECT_EQ(status, available ? Status::success : Status::failure);
    // Removing what is not there counts as done (the Secret Service may report either).
    ASSERT_TRUE(finish(removeInto()));
    // A second remove must not report failure when the service works, whatever status it returns.
    EXPECT_EQ(status != Status::failure, available);
    if (available) {
        // Calls started together run one after the other: the read sees the write.
        auto write = writeInto(QByteArray("{\"third\":3}"));
        auto readLater = readInto();
        ASSERT_TRUE(finish(std::move(write)));
        ASSERT_TRUE(finish(std::move(readLater)));
        EXPECT_EQ(read.data, QByteArray("{\"third\":3}"));
        ASSERT_TRUE(finish(removeInto()));
    }
}
