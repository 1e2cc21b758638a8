/*
 * Builds the sample platform a launcher runs against. The constructor writes a game package into
 * the temporary folder, hashes it and serves it, then writes a launcher configuration naming the
 * platform's address, and finally script() registers every route. script() can run again, as
 * setUnreadMessages does; each run re-registers all routes, calling the per-area samplers after
 * its own generic replies. Login and registration are live handlers rather than fixed replies:
 * they run on the server's threads and share the registered accounts and sent codes under
 * accountsMutex_.
 */
#include "SampleWorld.h"
#include "SampleRankings.h"

#include "CommunitySamples.h"
#include "SampleLauncherUpdate.h"

#include "SampleHome.h"

#include "CareerSamples.h"

#include "MemoryKeychain.h"
#include "PackageBuilder.h"
#include "PlayerSamples.h"
#include "QuizSamples.h"
#include "platform/ApplicationFolders.h"
#include "platform/ConfigurationFile.h"
#include "platform/DeviceIdentity.h"
#include "platform/HardwareInfo.h"
#include "platform/UserDefaults.h"

#include <LauncherKit/JSONValue.h>


#include <fstream>
#include <iterator>
#include <mutex>

namespace DevHarness {
namespace {

using TestSupport::Reply;

// Wraps a payload as {"code":0,"data":...}, the shape the game-release and dashboard replies below
// take.
std::string data(const std::string& json)
{
    return R"({"code":0,"data":)" + json + "}";
}

std::string readFile(const std::filesystem::path& file)
{
    // Reads in binary so the hash computed from these bytes matches the file byte for byte.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

SampleWorld::SampleWorld()
{
    // The order matters: the package must be written, hashed and measured before script() runs,
    // because the game-release reply embeds packageSha256_, packageSize_ and the package URL.
    const std::filesystem::path archive = folder_.path() / "Ampervale-1.2.0.zip";
    TestSupport::gamePackage({.version = gameVersion}).write(archive);
    std::string bytes = readFile(archive);
    packageSha256_ = TestSupport::sha256Hex(bytes);
    packageSize_ = bytes.size();
    packages_ = std::make_unique<TestSupport::PackageHost>(platform_);
    packages_->serve("/packages/Ampervale-1.2.0.zip", std::move(bytes));

    // Truncates any earlier content. The configuration points the launcher at this platform's base
    // URL and at the launcher-update sample's manifest address.
    std::ofstream(configurationPath(), std::ios::binary | std::ios::trunc)
        << R"({"apiBaseURL":")" << platform_.baseURL()
        << R"(","gameReleasePath":"/wp-json/tarvo/v1/launcher/game-release","packagePlatform":"macOS",)"
        << R"("macApplicationName":"Ampervale.app","versionFile":"versions/Ampervale_versions.dll",)"
        << R"("launcherUpdateURL":")" << sampleLauncherUpdateURL(platform_) << R"("})";
    // Scripted once here rather than in script(), so setUnreadMessages never rebuilds the update
    // package.
    scriptLauncherUpdate(platform_, *packages_);
    script();
}

SampleWorld::~SampleWorld() = default;

// Every call builds new layer objects over the same configuration file, support folder and
// settings file. Two models therefore see each other's saved state through the files but share no
// objects.
Corvane::LauncherEnvironment SampleWorld::environment()
{
    Corvane::LauncherEnvironment environment;
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(configurationPath());
    environment.folders = std::make_unique<Corvane::FixedApplicationFolders>(folder_.path() / "support");
    environment.defaults = std::make_unique<Corvane::SettingsUserDefaults>(
        QString::fromStdString((folder_.path() / "settings.ini").string()));
    // The session lives only in memory: the harness never touches the desktop's keychain.
    environment.keychain = std::make_unique<TestSupport::MemoryKeychain>();
    environment.machine = std::make_unique<Corvane::FixedMachineIdentity>(std::string("5f0c3d9e7a2b4c618d9e0f1a2b3c4d5e"));
    environment.hardware = std::make_unique<Corvane::FixedHardwareProbe>(
        Corvane::HardwareDescription{"Sample CPU", "Sample GPU", 17179869184ULL});
    // The sample package comes from the same platform, under its certificate.
    environment.transferCertificateAuthority = platform_.sessionOptions().caFile;
    return environment;
}

// Each call returns a new session built from the platform's session options.
std::shared_ptr<LauncherKit::HTTPSession> SampleWorld::httpSession() const
{
    return std::make_shared<LauncherKit::HTTPSession>(platform_.sessionOptions());
}

void SampleWorld::setUnreadMessages(int count)
{
    // Re-running script() carries the new count into the dashboard and community replies; every
    // other route is registered again with the same content.
    unread_ = count;
    script();
}

void SampleWorld::scriptAccounts()
{
    // The handlers capture this, so the world must stay alive as long as the platform can still
    // call them.
    platform_.on("POST", "/wp-json/nexo/api/user_login",
        [this](const httplib::Request& request, httplib::Response& response) { answerLogin(request, response); });
    platform_.on("POST", "/wp-json/nexo/api/nexo_user_return",
        [this](const httplib::Request& request, httplib::Response& response) { answerRegistration(request, response); });
}

// Signs in the sample account (by name or e-mail) or an account registered here, with its
// password only; anything else is refused as the platform refuses it.
void SampleWorld::answerLogin(const httplib::Request& request, httplib::Response& response)
{
    // A body that fails to decode becomes an empty object, so both fields read as empty and the
    // request ends in the refusal below.
    const LauncherKit::JSONObject body = LauncherKit::decodeObject(request.body).value_or(LauncherKit::JSONObject{});
    const std::string name = LauncherKit::Dictionary::text(body, "user_name");
    const std::string password = LauncherKit::Dictionary::text(body, "user_password");
    std::string login;
    std::string shown;
    std::int64_t id = 0;
    if ((name == username || name == email) && password == SampleWorld::password) {
        login = username;
        shown = displayName;
        id = userID;
    } else {
        // Only the lookup of registered accounts takes the lock; the sample account's fields are
        // constants.
        std::lock_guard lock(accountsMutex_);
        if (auto found = accounts_.find(name); found != accounts_.end() && found->second == password) {
            login = name;
            shown = name;
            // IDs follow the account's position in the name-ordered map. With "alpha" and "zed"
            // registered they get 1025 and 1026; registering "beta" later moves "zed" to 1027.
            id = userID + 1 + std::int64_t(std::distance(accounts_.begin(), found));
        }
    }
    // An empty login means neither the sample account nor a registered one matched.
    if (login.empty()) {
        LauncherKit::JSONObject refusal{{"success", LauncherKit::JSONValue::boolean(false)},
            {"message", LauncherKit::JSONValue::string(wrongPasswordText)}};
        response.set_content(LauncherKit::encode(refusal), "application/json; charset=utf-8");
        return;
    }
    // The sample account gets its own e-mail address and a registered account gets its name plus
    // "@example.com". The token and expiry are the same for every login.
    LauncherKit::JSONObject reply{
        {"success", LauncherKit::JSONValue::boolean(true)},
        {"user_id", LauncherKit::JSONValue::fromLong(id)},
        {"launcher_session_token", LauncherKit::JSONValue::string("sample-session-token")},
        {"user_login", LauncherKit::JSONValue::string(login)},
        {"display_name", LauncherKit::JSONValue::string(shown)},
        {"user_email", LauncherKit::JSONValue::string(login == username ? email : login + "@example.com")},
        {"balance", LauncherKit::JSONValue::string("1288.50")},
        {"launcher_session_expires", LauncherKit::JSONValue::string("2099-01-01")},
    };
    response.set_content(LauncherKit::encode(reply), "application/json; charset=utf-8");
}

// The code request ("verification") and the registration ("reg"): the code is always
// registrationCode, and only for an address that asked for one.
void SampleWorld::answerRegistration(const httplib::Request& request, httplib::Response& response)
{
    const LauncherKit::JSONObject body = LauncherKit::decodeObject(request.body).value_or(LauncherKit::JSONObject{});
    const std::string action = LauncherKit::Dictionary::text(body, "action");
    const std::string address = LauncherKit::Dictionary::text(body, "email");
    auto answer = [&](bool success, const std::string& message) {
        LauncherKit::JSONObject reply{{"success", LauncherKit::JSONValue::boolean(success)},
            {"message", LauncherKit::JSONValue::string(message)}};
        response.set_content(LauncherKit::encode(reply), "application/json; charset=utf-8");
    };
    // The lock is held for the whole request, because the code set and the account map are read
    // and changed together.
    std::lock_guard lock(accountsMutex_);
    if (action == "verification") {
        // Any address may ask, any number of times; the set keeps one entry per address.
        codesSent_.insert(address);
        answer(true, "验证码已发送至 " + address + "，10 分钟内有效。");
        return;
    }
    if (action != "reg") {
        answer(false, "未知的请求。");
        return;
    }
    const std::string name = LauncherKit::Dictionary::text(body, "user_name");
    // The checks run in this order, so a taken name is reported before a taken address or a wrong
    // code.
    if (name == username || accounts_.count(name) > 0)
        answer(false, "该用户名已被注册。");
    else if (address == email)
        answer(false, "该邮箱已被注册。");
    else if (codesSent_.count(address) == 0 || LauncherKit::Dictionary::text(body, "verification_code") != registrationCode)
        answer(false, "验证码错误或已过期。");
    else {
        // The password is read from the "password" field, while login compares against
        // "user_password".
        accounts_[name] = LauncherKit::Dictionary::text(body, "password");
        // Removing the address makes each requested code good for one registration only.
        codesSent_.erase(address);
        answer(true, "注册成功。");
    }
}

void SampleWorld::script()
{
    const std::string id = std::to_string(userID);
    scriptAccounts();
    platform_.on("POST", "/wp-json/nexo/api/launcher_session_validate",
        Reply::json(R"({"success":true,"session_valid":true})"));
    platform_.on("POST", "/wp-json/nexo/api/launcher_logout", Reply::json(R"({"success":true})"));
    platform_.on("POST", "/wp-json/nexo/api/ReadALLContentsTable",
        Reply::json(R"({"success":true,"data":[{"英文名":"Ampervale","应用ID":"app-1","应用版本":"1.2.0"}]})"));
    platform_.on("GET", "/wp-json/tarvo/v1/versions",
        Reply::json(R"({"code":0,"data":{"updateDocuments":[)"
                    R"({"version":"1.2.0","updateTitle":"电网调度更新","updateTime":"2026-12-01",)"
                    R"("updateDescription":"## 新内容\n- **跨城输电**：新增高压线路\n- 修复若干问题"},)"
                    R"({"version":"1.1.0","updateTitle":"首个公开版本","updateTime":"2026-11-01",)"
                    R"("updateDescription":"欢迎来到澜川能城。"}]}})"));
    platform_.on("POST", "/wp-json/tarvo/v1/launcher/game-release",
        Reply::json(data(R"({"platform":"macos","releaseId":7,"channel":"stable","version":")"
                         + std::string(gameVersion) + R"(","packageSize":)" + std::to_string(packageSize_)
                         + R"(,"packageSha256":")" + packageSha256_ + R"(","packageUrl":")"
                         + packages_->url("/packages/Ampervale-1.2.0.zip")
                         + R"(","updateNotes":"## 1.2.0\n- 新增跨城输电\n- 修复若干问题"})")));
    platform_.on("POST", "/wp-json/tarvo/v1/launcher/account-summary",
        Reply::json(data(R"({"assets":"12880000","tax":"356000","voucherBalance":"420","playHours":"86"})")));
    platform_.on("POST", "/wp-json/tarvo/v1/launcher/dashboard",
        Reply::json(data(R"({"messageSummary":{"unreadCount":)" + std::to_string(unread_)
                         + R"(},"homeContent":{},"powerSummary":{},"achievementSystem":{}})")));
    // A three-row generic board with the sample account at rank 2, registered for several ranking
    // routes. scriptSampleRankings, called further down, scripts its own replies for these same
    // routes.
    const std::string board = data(R"({"items":[)"
                                   R"({"rank":1,"userId":"2048","name":"北岸电力","value":"98765432"},)"
                                   R"({"rank":2,"userId":")" + id + R"(","name":")" + displayName + R"(","value":"7654321"},)"
                                   R"({"rank":3,"userId":"4096","name":"南湖储能","value":"654321"}],)"
                                   R"("incomeItems":[],"profitItems":[]})");
    for (const char* path : {"/wp-json/tarvo/v1/power/rankings/sellers", "/wp-json/tarvo/v1/power/rankings/load-players",
             "/wp-json/tarvo/v1/ranking/balance", "/wp-json/tarvo/v1/ranking/debt",
             "/wp-json/tarvo/v1/community/author-rankings", "/wp-json/tarvo/v1/complaints/leaderboard"})
        platform_.on("GET", path, Reply::json(board));
    platform_.on("GET", "/wp-json/tarvo/v1/ranking/tax",
        Reply::json(data(R"({"type":"tax","authority":"official_tax_receipts","items":[]})")));
    platform_.on("POST", "/wp-json/tarvo/v1/quiz/leaderboard", Reply::json(board));
    platform_.on("POST", "/wp-json/tarvo/v1/launcher/player-testers", Reply::json(board));
    // The area samplers run after the generic replies above, and scriptCommunity also receives
    // unread_.
    scriptSampleRankings(platform_, userID, displayName);
    scriptCommunity(platform_, unread_);
    scriptHomeSamples(platform_);
    scriptPlayerCenter(platform_);
    scriptQuizSamples(platform_);
    scriptRecruitment(platform_);
}

} // namespace DevHarness
