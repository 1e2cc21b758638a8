#pragma once
// A launcher model wired to the loopback test platform, with the machine-facing layers replaced
// by stand-ins in a temporary folder: configuration file, folders, settings file, an in-memory
// keychain (or the real Secret Service), a fixed machine identity and hardware, and a clock the
// test moves.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QTest>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <LauncherKit/JSONValue.h>

#include "Eventually.h"
#include "MemoryKeychain.h"
#include "RecordingRevealer.h"
#include "TestPlatform.h"
#include "model/LauncherModel.h"

namespace ModelTest {

using Corvane::LauncherModel;
using TestSupport::MemoryKeychain;

inline QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Runs the model's coroutine to its end, letting the event loop turn meanwhile.
inline bool finish(QCoro::Task<> task, int timeoutMs = TestSupport::generousWait)
{
    auto done = std::make_shared<bool>(false);
    markDone(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

// Starts the coroutine and returns a flag that turns true when it ends.
inline std::shared_ptr<bool> launch(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    markDone(std::move(task), done);
    return done;
}

// Until `count` requests have reached the held route.
inline bool arrived(const std::shared_ptr<TestSupport::Gate>& gate, std::size_t count = 1)
{
    return QTest::qWaitFor([&] { return gate->arrivals() >= count; }, TestSupport::generousWait);
}

inline std::string loginReply(std::int64_t userID)
{
    const std::string id = std::to_string(userID);
    return R"({"success":true,"user_id":)" + id + R"(,"launcher_session_token":"token-)" + id
        + R"(","user_login":"user-)" + id + R"(","display_name":"Player )" + id + R"(","user_email":"p)" + id
        + R"(@example.com","balance":"12.5","launcher_session_expires":"2099-01-01"})";
}

// A game-service reply carrying the given data object.
inline std::string dataReply(const std::string& dataJSON)
{
    return R"({"code":0,"data":)" + dataJSON + "}";
}

inline std::string releaseData(const std::string& version, const std::string& sha256)
{
    return R"({"platform":"macos","releaseId":7,"channel":"stable","version":")" + version
        + R"(","packageSize":1000,"packageSha256":")" + sha256
        + R"(","packageUrl":"https://downloads.example.com/game.zip","updateNotes":"notes"})";
}

// A UTF-8 text of a test (the system's Chinese texts) as a QString.
inline QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// JSON a test writes itself: a typo fails the test instead of passing as an empty object.
inline LauncherKit::JSONObject jsonObject(const std::string& json)
{
    auto object = LauncherKit::decodeObject(json);
    EXPECT_TRUE(object.has_value()) << json;
    return object.value_or(LauncherKit::JSONObject{});
}

inline const std::string hashA(64, 'a');
inline const std::string hashB(64, 'b');

// The id in the body of a game-service request ("launcherUserId"), as text.
inline std::string requestUser(const httplib::Request& request)
{
    auto body = LauncherKit::decodeObject(request.body);
    return body ? LauncherKit::Dictionary::text(*body, "launcherUserId") : std::string();
}

struct Routes {
    static constexpr const char* login = "/wp-json/nexo/api/user_login";
    static constexpr const char* validate = "/wp-json/nexo/api/launcher_session_validate";
    static constexpr const char* logout = "/wp-json/nexo/api/launcher_logout";
    static constexpr const char* catalog = "/wp-json/nexo/api/ReadALLContentsTable";
    static constexpr const char* versions = "/wp-json/tarvo/v1/versions";
    static constexpr const char* release = "/wp-json/tarvo/v1/launcher/game-release";
    static constexpr const char* summary = "/wp-json/tarvo/v1/launcher/account-summary";
    static constexpr const char* dashboard = "/wp-json/tarvo/v1/launcher/dashboard";
    static constexpr const char* balanceBoard = "/wp-json/tarvo/v1/ranking/balance";
    static constexpr const char* knowledgeBoard = "/wp-json/tarvo/v1/quiz/leaderboard";
};

class Harness {
public:
    Harness()
    {
        writeConfiguration(configurationText(platform.baseURL()));
        scriptDefaults();
    }

    static std::string configurationText(const std::string& apiBaseURL, const std::string& platformName = "macOS")
    {
        return R"({"apiBaseURL":")" + apiBaseURL
            + R"(","gameReleasePath":"/wp-json/tarvo/v1/launcher/game-release","packagePlatform":")" + platformName
            + R"(","macApplicationName":"Ampervale.app","versionFile":"versions/Ampervale_versions.dll"})";
    }

    void writeConfiguration(const std::string& text)
    {
        std::ofstream(configurationPath(), std::ios::binary | std::ios::trunc) << text;
    }

    std::filesystem::path configurationPath() const { return folder.path() / "launcher-config.json"; }
    std::filesystem::path supportFolder() const { return folder.path() / "support"; }
    std::filesystem::path settingsPath() const { return folder.path() / "settings.ini"; }

    // Replies that make every request of an ordinary session succeed. Account data name the
    // account they were asked for ("owner"), so a test can tell whose data it sees.
    void scriptDefaults()
    {
        using TestSupport::Reply;
        platform.on("POST", Routes::login, [](const httplib::Request& request, httplib::Response& response) {
            auto body = LauncherKit::decodeObject(request.body);
            std::string name = body ? LauncherKit::Dictionary::text(*body, "user_name") : std::string();
            std::int64_t id = 1;
            if (auto dash = name.rfind('-'); dash != std::string::npos)
                id = LauncherKit::parseInteger(name.substr(dash + 1)).value_or(1);
            response.set_content(loginReply(id), "application/json");
        });
        platform.on("POST", Routes::validate, Reply::json(R"({"success":true,"session_valid":true})"));
        platform.on("POST", Routes::logout, Reply::json(R"({"success":true})"));
        platform.on("POST", Routes::catalog,
                    Reply::json(R"({"success":true,"data":[{"英文名":"Ampervale","应用ID":"app-1","应用版本":"1.2.0"}]})"));
        platform.on("GET", Routes::versions,
                    Reply::json(R"({"code":0,"data":{"updateDocuments":[{"version":"1.1.0"},{"version":"1.2.0"}]}})"));
        platform.on("POST", Routes::release, Reply::json(dataReply(releaseData("1.2.0", hashA))));
        auto owned = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(dataReply(R"({"owner":")" + requestUser(request) + R"("})"), "application/json");
        };
        platform.on("POST", Routes::summary, owned);
        platform.on("POST", Routes::dashboard, owned);
        const std::string emptyBoard = dataReply(R"({"items":[],"incomeItems":[],"profitItems":[]})");
        for (const char* path : {"/wp-json/tarvo/v1/power/rankings/sellers", "/wp-json/tarvo/v1/power/rankings/load-players",
                                 "/wp-json/tarvo/v1/ranking/balance", "/wp-json/tarvo/v1/ranking/debt",
                                 "/wp-json/tarvo/v1/community/author-rankings",
                                 "/wp-json/tarvo/v1/complaints/leaderboard"})
            platform.on("GET", path, Reply::json(emptyBoard));
        platform.on("GET", "/wp-json/tarvo/v1/ranking/tax",
                    Reply::json(dataReply(R"({"type":"tax","authority":"official_tax_receipts","items":[]})")));
        platform.on("POST", Routes::knowledgeBoard, Reply::json(emptyBoard));
        platform.on("POST", "/wp-json/tarvo/v1/launcher/player-testers", Reply::json(emptyBoard));
    }

    Corvane::LauncherEnvironment environment()
    {
        Corvane::LauncherEnvironment environment;
        environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(configurationPath());
        environment.folders = std::make_unique<Corvane::FixedApplicationFolders>(supportFolder());
        environment.defaults = std::make_unique<Corvane::SettingsUserDefaults>(QString::fromStdString(settingsPath().string()));
        if (realKeychain)
            environment.keychain = std::make_unique<Corvane::SecretServiceKeychain>();
        else
            environment.keychain = std::make_unique<MemoryKeychain>(keychain);
        environment.machine = std::make_unique<Corvane::FixedMachineIdentity>(machineID);
        environment.hardware = std::make_unique<Corvane::FixedHardwareProbe>(
            Corvane::HardwareDescription{"Test CPU", "Test GPU", 8589934592ULL});
        environment.launcherVersion = "1.0.0";
        environment.clock = [this] { return now; };
        environment.heartbeatInterval = heartbeatInterval;
        environment.transferCertificateAuthority = platform.sessionOptions().caFile;
        environment.fileRevealer = std::make_unique<TestSupport::RecordingRevealer>(revealed);
        return environment;
    }

    // `adjust` replaces a layer of the environment before the model is made (the game tests'
    // process layer, for one).
    LauncherModel& makeModel(const std::function<void(Corvane::LauncherEnvironment&)>& adjust = {})
    {
        model.reset();
        Corvane::LauncherEnvironment made = environment();
        if (adjust)
            adjust(made);
        model = std::make_unique<LauncherModel>(std::move(made),
                                                std::make_shared<LauncherKit::HTTPSession>(platform.sessionOptions()));
        // The receipt is read on the file pool: a test starts from the settled state.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->installedGameKnown(); }, TestSupport::generousWait));
        return *model;
    }

    // Signs in "user-<id>" through the model and waits for the sign-in (and its refresh) to end.
    bool signIn(std::int64_t userID, bool remember = false)
    {
        return finish(model->submitLogin(QString::fromStdString("user-" + std::to_string(userID)),
                                         QStringLiteral("secret-1"), remember, false),
                      TestSupport::generousWait);
    }

    Corvane::UserDefaults& defaults() { return *model->environment().defaults; }

    TestSupport::TestPlatform platform;
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<MemoryKeychain::State> keychain = std::make_shared<MemoryKeychain::State>();
    bool realKeychain = false;
    std::optional<std::string> machineID = std::string("0123456789abcdef0123456789abcdef");
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::chrono::milliseconds heartbeatInterval{std::chrono::hours(1)};
    std::unique_ptr<LauncherModel> model;
    // What the model asked the file manager to show; nothing reaches the desktop's own.
    std::shared_ptr<TestSupport::RecordingRevealer::State> revealed = std::make_shared<TestSupport::RecordingRevealer::State>();
};

} // namespace ModelTest
