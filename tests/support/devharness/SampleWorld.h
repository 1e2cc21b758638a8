#pragma once
// A small world for the real launcher window: the loopback test platform with a sample
// account, catalog, release and game package, a configuration pointing at it, and the
// machine-facing layers kept inside a temporary folder (an in-memory keychain, a settings
// file, fixed device identity and hardware). Used by the development harness program and by
// the window tests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <LauncherKit/HTTPSession.h>

#include "PackageHost.h"
#include "TestPlatform.h"
#include "platform/LauncherEnvironment.h"

namespace DevHarness {

class SampleWorld {
public:
    static constexpr const char* username = "ampere";
    static constexpr const char* password = "grid-2026";
    static constexpr std::int64_t userID = 1024;
    static constexpr const char* displayName = "澜川调度员";
    static constexpr const char* gameVersion = "1.2.0";
    static constexpr const char* email = "ampere@example.com";
    // The e-mail code the registration routes accept for any address a code was requested for.
    static constexpr const char* registrationCode = "246810";
    static constexpr const char* wrongPasswordText = "用户名或密码错误。";

    SampleWorld();
    ~SampleWorld();
    SampleWorld(const SampleWorld&) = delete;
    SampleWorld& operator=(const SampleWorld&) = delete;

    // A fresh environment for one model (every call gives new layers over the same files).
    Corvane::LauncherEnvironment environment();
    // The HTTPS session that trusts the platform's certificate made at start.
    std::shared_ptr<LauncherKit::HTTPSession> httpSession() const;

    // Unread platform messages the dashboard reports.
    void setUnreadMessages(int count);

    TestSupport::TestPlatform& platform() { return platform_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path configurationPath() const { return folder_.path() / "launcher-config.json"; }

private:
    void script();
    void scriptAccounts();
    // The platform's account routes, run on the server's threads.
    void answerLogin(const httplib::Request& request, httplib::Response& response);
    void answerRegistration(const httplib::Request& request, httplib::Response& response);

    TestSupport::TestPlatform platform_;
    TestSupport::TemporaryFolder folder_;
    std::unique_ptr<TestSupport::PackageHost> packages_;
    std::string packageSha256_;
    std::size_t packageSize_ = 0;
    int unread_ = 3;

    // Accounts created through the registration routes (name → password) and the addresses a
    // code was sent to; guarded because the server answers on its own threads.
    std::mutex accountsMutex_;
    std::map<std::string, std::string> accounts_;
    std::set<std::string> codesSent_;
};

} // namespace DevHarness
