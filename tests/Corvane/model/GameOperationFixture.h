#pragma once
// The model against the test platform for the game operation: a platform that serves a
// release, a catalog, a generated game package with its chunk manifest, the account routes,
// and a process layer whose only stand-in is the executable it starts.
#include "ModelHarness.h"
#include "model/LauncherModel.h"
#include "platform/GameProcess.h"

#include "PackageBuilder.h"
#include "PackageHost.h"
#include "TestFiles.h"
#include "RecordingRevealer.h"
#include "TestPlatform.h"

#include <FakeGamePath.h>
#include <unistd.h>

#include <LauncherKit/GameRelease.h>
#include <LauncherKit/InstalledGame.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/UserSession.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace GameOperationTesting {

namespace fs = std::filesystem;
using Corvane::LauncherModel;
using Activity = Corvane::LauncherModel::GameActivity;
using TestSupport::readFile;
using TestSupport::Reply;

inline constexpr const char* validatePath = "/wp-json/nexo/api/launcher_session_validate";
inline constexpr const char* loginPath = "/wp-json/nexo/api/user_login";
inline constexpr const char* logoutPath = "/wp-json/nexo/api/launcher_logout";
inline constexpr const char* catalogPath = "/wp-json/nexo/api/ReadALLContentsTable";
inline constexpr const char* releasePath = "/wp-json/tarvo/v1/launcher/game-release";
inline constexpr const char* claimPath = "/wp-json/tarvo/v1/launcher/quiz-income/claim";
inline constexpr const char* summaryPath = "/wp-json/tarvo/v1/launcher/account-summary";
inline constexpr const char* dashboardPath = "/wp-json/tarvo/v1/launcher/dashboard";
inline constexpr const char* testToken = "token-of-the-game-tests";

inline QCoreApplication* application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "CorvaneModelTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return QCoreApplication::instance();
}

// Runs the event loop until `done` holds; false when the time is up.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(TestSupport::generousWait))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The system's process layer, except that it starts the stand-in game, which the test has
// put into the bundle's MacOS folder, in place of the bundle's Mach-O executable.
class SubstituteGameProcess final : public Corvane::GameProcess {
public:
    std::vector<Corvane::RunningApplicationInfo> runningApplications() override
    {
        return system.runningApplications();
    }
    std::shared_ptr<Corvane::GameApplication> attach(const Corvane::RunningApplicationInfo& application) override
    {
        return system.attach(application);
    }
    std::optional<std::string> bundleIdentifier(const fs::path& bundle) override
    {
        return system.bundleIdentifier(bundle);
    }
    std::shared_ptr<Corvane::GameApplication> open(const fs::path& bundle, const fs::path& executable,
                                                   const std::map<std::string, std::string>& environment) override
    {
        ++opens;
        requested = executable;
        const fs::path program = substitute ? executable.parent_path() / "FakeGame" : executable;
        if (!endsAtOnce)
            return system.open(bundle, program, environment);
        // A game that quits before the launcher has recorded it.
        std::ofstream(program.string() + ".quit") << "quit";
        auto opened = system.open(bundle, program, environment);
        static_cast<void>(TestSupport::eventually([&] { return opened->isTerminated(); }));
        return opened;
    }

    Corvane::SystemGameProcess system;
    bool substitute = true;
    bool endsAtOnce = false;
    int opens = 0;
    fs::path requested;
};

// One release of the game: its package, served at its own address, and its chunk manifest.
struct PublishedRelease {
    std::string version;
    TestSupport::ChunkedPackage package;
    std::string packagePath; // on the platform
    std::string contentFolder;
    int releaseID = 1;
};

class GameOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        scriptAccount();
    }

    void TearDown() override
    {
        // Let a game that a failed test left running go.
        if (model && model->runningApplication())
            quitGame();
        model.reset();
        // Let the coroutines of the model's last requests unwind, so that no client keeps a
        // connection to the platform open while it shuts down.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // ---- The platform ----

    void scriptAccount()
    {
        platform.on("POST", validatePath, Reply::json(R"({"success":true,"session_valid":true})"));
        platform.on("POST", loginPath,
                    Reply::json(std::string(R"({"success":true,"user_id":42,"user_login":"grid_master",)")
                                + R"("display_name":"电网大师","balance":"12.5","launcher_session_token":")"
                                + testToken + R"("})"));
        platform.on("POST", logoutPath, Reply::json(R"({"success":true})"));
        setCatalog(true);
        platform.on("POST", claimPath,
                    Reply::json(R"({"code":0,"data":{"target":"earned_grid_vouchers","claim":{"deferred":false}}})"));
        platform.on("POST", summaryPath, Reply::json(R"({"code":0,"data":{"balance":"12.5"}})"));
        platform.on("POST", dashboardPath, Reply::json(R"({"code":0,"data":{}})"));
    }

    void setCatalog(bool enabled)
    {
        platform.on("POST", catalogPath,
                    Reply::json(std::string(R"({"success":true,"data":[{"英文名":"Ampervale","应用ID":"1001",)")
                                + R"("应用版本":"1.2.0","软件说明":"澜川能城","维护开关":)" + (enabled ? "false" : "true")
                                + "}]}"));
    }

    // Builds a game package of `version` (with a body big enough to hold a download halfway)
    // and serves it and its chunk manifest.
    // Packages published with the same `terrainSeed` share most of their chunks.
    PublishedRelease publish(const std::string& version, TestSupport::ServeOptions options = {},
                             std::optional<std::uint64_t> terrainSeed = std::nullopt)
    {
        TestSupport::GamePackageOptions packageOptions;
        packageOptions.version = version;
        // Each test process runs its own stand-in game; a shared identifier would make one
        // test's game count as the other's running copy.
        packageOptions.bundleIdentifier = "com.example.ampervale.test" + std::to_string(::getpid());
        auto builder = TestSupport::gamePackage(packageOptions);
        builder.file("Ampervale/Data/terrain.bin",
                     TestSupport::randomBytes(400'000, terrainSeed.value_or(std::hash<std::string>{}(version))));
        const fs::path archive = work.path() / ("package-" + version + ".zip");
        builder.write(archive);
        PublishedRelease release;
        release.version = version;
        release.package = TestSupport::ChunkedPackage::make(readFile(archive), version, 65'536);
        release.packagePath = "/packages/ampervale-" + version + ".zip";
        release.contentFolder = "/content/macos/" + version + "/";
        release.releaseID = nextReleaseID++;
        host.serve(release.packagePath, release.package.bytes, options);
        host.publish(release.contentFolder, release.package);
        return release;
    }

    std::string releaseReply(const PublishedRelease& release) const
    {
        return std::string(R"({"code":0,"data":{"platform":"macos","releaseId":)") + std::to_string(release.releaseID)
            + R"(,"channel":"stable","version":")" + release.version + R"(","packageUrl":")"
            + platform.url(release.packagePath) + R"(","packageSize":)" + std::to_string(release.package.bytes.size())
            + R"(,"packageSha256":")" + release.package.sha256 + R"(","updateNotes":"",)"
            + R"("content":{"version":")" + release.version + R"(","sha256":")" + release.package.digest
            + R"(","baseUrl":")" + platform.url(release.contentFolder) + R"("}}})";
    }

    void offer(const PublishedRelease& release)
    {
        platform.on("POST", releasePath, Reply::json(releaseReply(release)));
    }

    // Offers `release` with its package held after half its bytes until the gate is released,
    // so a download stays in progress for as long as a test needs.
    std::shared_ptr<TestSupport::Gate> offerHeldHalfway(const PublishedRelease& release)
    {
        auto gate = std::make_shared<TestSupport::Gate>();
        TestSupport::ServeOptions held;
        held.holdAt = release.package.bytes.size() / 2;
        held.hold = gate;
        host.setOptions(release.packagePath, held);
        offer(release);
        return gate;
    }

    // Lets a held download of `release` go on and presses the main button again, which installs it;
    // returns every request for the package.
    std::vector<TestSupport::RecordedRequest> resumeAndInstall(const PublishedRelease& release,
                                                               TestSupport::Gate& gate)
    {
        gate.release();
        host.setOptions(release.packagePath, {});
        press();
        EXPECT_EQ(model->status(), QStringLiteral("macOS 游戏 ") + QString::fromStdString(release.version)
                                       + QStringLiteral(" 已安装并通过校验"));
        return platform.requests("GET", release.packagePath);
    }

    // ---- The model ----

    fs::path supportFolder() const { return work.path() / "support"; }
    fs::path gamesDirectory() const { return supportFolder() / "Games"; }
    fs::path gameFolder() const { return gamesDirectory() / "macOS" / "Ampervale"; }
    fs::path bundle() const { return gameFolder() / "Ampervale.app"; }
    fs::path cacheFolder() const { return supportFolder() / "Downloads"; }
    fs::path fakeGame() const { return bundle() / "Contents" / "MacOS" / "FakeGame"; }

    void makeModel()
    {
        harness.makeModel([this](Corvane::LauncherEnvironment& environment) {
            auto processes = std::make_unique<SubstituteGameProcess>();
            gameProcess = processes.get();
            environment.gameProcess = std::move(processes);
        });
        ASSERT_FALSE(model->configurationError().has_value())
            << model->configurationError()->toStdString();
    }

    void signIn()
    {
        model->requestSubmitLogin(QStringLiteral("grid_master"), QStringLiteral("secret"), false, false);
        ASSERT_TRUE(waitFor([&] { return model->signedIn() && !model->loginBusy(); }));
    }

    // Presses the main button and waits until the operation has really ended.
    void press()
    {
        model->performPrimaryAction();
        ASSERT_TRUE(waitFor([&] { return !model->gameOperationRunning(); }));
    }

    // Installs `release` through the model, as a player would.
    void install(const PublishedRelease& release)
    {
        offer(release);
        press();
        ASSERT_TRUE(model->installed().has_value()) << model->status().toStdString();
        ASSERT_EQ(model->installed()->version, release.version);
    }

    // A signed-in model with `version` published and installed.
    PublishedRelease installedAndSignedIn(const std::string& version = "1.2.0")
    {
        auto release = publish(version);
        makeModel();
        signIn();
        install(release);
        return release;
    }

    // Until half the package (where offerHeldHalfway holds it) has gone out.
    bool halfSent(const PublishedRelease& release)
    {
        return waitFor([&] { return host.bytesSent(release.packagePath) >= release.package.bytes.size() / 2; });
    }

    void placeFakeGame()
    {
        fs::copy_file(CORVANE_FAKEGAME_PATH, fakeGame(), fs::copy_options::overwrite_existing);
        fs::remove(fs::path(fakeGame().string() + ".env"));
        fs::remove(fs::path(fakeGame().string() + ".info"));
        fs::remove(fs::path(fakeGame().string() + ".quit"));
    }

    bool fakeGameStarted() const { return fs::exists(fakeGame().string() + ".info"); }
    void quitGame() const { std::ofstream(fakeGame().string() + ".quit") << "quit"; }

    // The stand-in's environment, NUL-separated entries.
    std::map<std::string, std::string> fakeGameEnvironment() const
    {
        const std::string block = readFile(fakeGame().string() + ".env");
        std::map<std::string, std::string> variables;
        std::size_t start = 0;
        while (start < block.size()) {
            std::size_t end = block.find('\0', start);
            if (end == std::string::npos)
                end = block.size();
            const std::string entry = block.substr(start, end - start);
            const auto equals = entry.find('=');
            variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
            start = end + 1;
        }
        return variables;
    }

    fs::path cached(const PublishedRelease& release, const std::string& suffix = ".zip") const
    {
        return cacheFolder() / (release.package.sha256 + suffix);
    }

    // The model's own fixture; the game tests add packages and the stand-in game to it.
    ModelTest::Harness harness;
    TestSupport::TestPlatform& platform = harness.platform;
    TestSupport::TemporaryFolder& work = harness.folder;
    std::unique_ptr<LauncherModel>& model = harness.model;
    std::shared_ptr<TestSupport::RecordingRevealer::State>& revealed = harness.revealed;
    TestSupport::PackageHost host{platform};
    SubstituteGameProcess* gameProcess = nullptr;
    int nextReleaseID = 7;
};

} // namespace GameOperationTesting
