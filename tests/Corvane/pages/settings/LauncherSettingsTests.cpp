// The settings page's rules and its launcher update against the loopback test platform: the
// update address's composition, the manifest's rules, the controls' enablement, and the check,
// download, digest and reveal of the package.
#include "RecordingRevealer.h"
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/DownloadService.h>
#include <LauncherKit/JSONValue.h>

#include "CaseNames.h"
#include "ModelHarness.h"
#include "PackageBuilder.h"
#include "PackageHost.h"
#include "settings/LauncherSettingsViewModel.h"
#include "settings/LauncherUpdate.h"
#include "settings/OpenSourceCredits.h"

namespace {

namespace fs = std::filesystem;
using Activity = Corvane::LauncherModel::GameActivity;
using LauncherKit::JSONObject;
using ModelTest::Harness;
using TestSupport::Reply;

// Parses the JSON text into an object. A text that fails to parse records a non-fatal failure
// naming that text and yields an empty object, so the case still runs and its status is checked
// against an empty manifest.
JSONObject object(const std::string& json)
{
    auto parsed = LauncherKit::decodeObject(json);
    EXPECT_TRUE(parsed) << json;
    return parsed.value_or(JSONObject{});
}

using ModelTest::q;

// ---------------------------------------------------------------------------------------
// Where the manifest is asked for

struct AddressCase {
    // Each case pairs a configured update address with the base the client configuration must
    // carry and the route asked for under that base; name only labels the case.
    const char* name;
    const char* updateURL;
    const char* base;
    const char* route;
};

// GoogleTest prints a parameter with this overload in its messages, so a failing case shows its
// name rather than a dump of its pointers.
void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class LauncherUpdateAddress : public ::testing::TestWithParam<AddressCase> {};

// The update address is split in two: a base holding scheme, host and port, and a route holding
// path and query as written. Both are checked against the table, and then checked again after
// being joined.
TEST_P(LauncherUpdateAddress, BaseKeepsHostAndPortRouteKeepsPathAndQueryAsWritten)
{
    const AddressCase& c = GetParam();
    const auto updateURL = LauncherKit::URL::parse(c.updateURL);
    ASSERT_TRUE(updateURL);
    const LauncherKit::LauncherConfiguration configuration = LauncherUpdate::clientConfiguration(*updateURL);
    EXPECT_EQ(configuration.apiBaseURL.text(), c.base);
    // The client configuration built from the update address carries no update address of its own.
    EXPECT_FALSE(configuration.launcherUpdateURL);
    EXPECT_EQ(LauncherUpdate::requestRoute(*updateURL), c.route);

    // Joined again the way the client joins them: the same host, port, path and query.
    const auto joined = configuration.apiBaseURL.resolve(LauncherUpdate::requestRoute(*updateURL));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->host, updateURL->host);
    EXPECT_EQ(joined->effectivePort(), updateURL->effectivePort());
    // An empty path counts as "/" on both sides. In OnlyQuery the written address has no path,
    // while its route "/?only=query" resolves to the path "/".
    EXPECT_EQ(joined->path.empty() ? std::string("/") : joined->path,
              updateURL->path.empty() ? std::string("/") : updateURL->path);
    EXPECT_EQ(joined->query, updateURL->query);
}

// Ports stay in the base only when they are written (ExplicitPort against DefaultPort). Bracketed
// address literals keep their brackets. Percent escapes such as %20 and %2F pass into the route
// unchanged, and "//mirror" becomes "/.//mirror".
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherUpdateAddress,
    ::testing::Values(
        AddressCase{"ExplicitPort", "https://updates.example.com:8443/launcher/mac.json", "https://updates.example.com:8443",
                    "/launcher/mac.json"},
        AddressCase{"DefaultPort", "https://updates.example.com/launcher/mac.json", "https://updates.example.com", "/launcher/mac.json"},
        AddressCase{"PathAndQueryAsWritten", "https://updates.example.com/u/m%20ac.json?channel=stable&arch=a%2Fb",
                    "https://updates.example.com", "/u/m%20ac.json?channel=stable&arch=a%2Fb"},
        AddressCase{"OnlyQuery", "https://updates.example.com?only=query", "https://updates.example.com", "/?only=query"},
        AddressCase{"AddressLiteralWithPort", "https://[::1]:9443/update.json?x=1", "https://[::1]:9443", "/update.json?x=1"},
        AddressCase{"AddressLiteral", "https://[2001:db8::7]/update.json", "https://[2001:db8::7]", "/update.json"},
        // A path that starts with an empty segment must not be read as another host.
        AddressCase{"PathWithEmptySegment", "https://updates.example.com//mirror/mac.json?x=1", "https://updates.example.com",
                    "/.//mirror/mac.json?x=1"}),
    TestSupport::ByCaseName());

// ---------------------------------------------------------------------------------------
// What a manifest says

const std::string newerManifest = R"("platform":"macos","version":"1.3.0","sha256":")" + std::string(64, 'c')
    + R"(","size":2048,"package_url":"https://downloads.example.com/Corvane-1.3.0.zip","notes":"修复若干问题")";

// The members are spliced between braces by the test. The status is the exact text readManifest
// returns, and found says whether a release comes out with it.
struct ManifestCase {
    const char* name;
    std::string members; // the manifest's members without braces
    std::string status;  // expected status
    bool found;
};

void PrintTo(const ManifestCase& c, std::ostream* out)
{
    *out << c.name;
}

class LauncherUpdateManifest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(LauncherUpdateManifest, StatusAndRelease)
{
    const ManifestCase& c = GetParam();
    // The installed version "1.2.0" is the one every manifest version is compared against.
    const auto outcome = LauncherUpdate::readManifest(object("{" + c.members + "}"), "1.2.0");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.release.has_value(), c.found);
}

// The found text is the version, a newline, then the notes. NewerEmptyNotes shows that the newline
// stays even when there are no notes.
const std::string found = "发现 macOS 新版 1.3.0。\n修复若干问题";
// The platform is checked before everything else. "macOS" in capitals fails, as does a missing
// platform, and "windows" fails even with enabled set to false.
const std::string wrongPlatform = "更新清单不是 macOS 版本，已停止更新。";
const std::string disabled = "当前未开放启动器在线更新。";
const std::string upToDate = "当前已是最新版本。";
// Used for a missing digest, a zero size, and a one-part version such as "2".
const std::string incomplete = "游戏发布信息不完整，已停止下载。请稍后重试。";
const QString verifiedText
    = QStringLiteral("安装包已通过 SHA-256 校验。解压后退出启动器，将新版 Corvane.app 替换到“应用程序”即可，游戏数据会保留。");

// Appends one member to the complete newer manifest, so that only the added member, here enabled,
// decides the outcome.
std::string with(const std::string& extra)
{
    return newerManifest + "," + extra;
}

// Per the table, enabled is off for false, 0, 2, "no" and an object, and on for null, 1, "1", "启用"
// and "TRUE". Versions compare part by part as numbers. "1.2" equals "1.2.0", so a missing part
// counts as zero. "1.10" is newer than "1.2.0". A plain-http package address gets the HTTPS text.
// packageUrl is accepted in camel case.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherUpdateManifest,
    ::testing::Values(
        ManifestCase{"Newer", newerManifest, found, true},
        ManifestCase{"PlatformOtherCase", R"("platform":"macOS","version":"9.0.0")", wrongPlatform, false},
        ManifestCase{"PlatformAbsent", R"("version":"9.0.0","enabled":true)", wrongPlatform, false},
        ManifestCase{"PlatformBeforeEnabled", R"("platform":"windows","enabled":false)", wrongPlatform, false},
        ManifestCase{"EnabledFalse", with(R"("enabled":false)"), disabled, false},
        ManifestCase{"EnabledZero", with(R"("enabled":0)"), disabled, false},
        ManifestCase{"EnabledTwo", with(R"("enabled":2)"), disabled, false},
        ManifestCase{"EnabledNo", with(R"("enabled":"no")"), disabled, false},
        ManifestCase{"EnabledObject", with(R"("enabled":{"on":true})"), disabled, false},
        ManifestCase{"EnabledNull", with(R"("enabled":null)"), found, true},
        ManifestCase{"EnabledOne", with(R"("enabled":1)"), found, true},
        ManifestCase{"EnabledOneText", with(R"("enabled":"1")"), found, true},
        ManifestCase{"EnabledChinese", with(R"("enabled":"启用")"), found, true},
        ManifestCase{"EnabledCapitals", with(R"("enabled":"TRUE")"), found, true},
        ManifestCase{"NoDigest",
                     R"("platform":"macos","version":"1.3.0","size":2048,"package_url":"https://d.example.com/p.zip")",
                     incomplete, false},
        ManifestCase{"ZeroSize", R"("platform":"macos","version":"1.3.0","sha256":")" + std::string(64, 'c')
                                     + R"(","size":0,"package_url":"https://d.example.com/p.zip")",
                     incomplete, false},
        ManifestCase{"OnePartVersion", R"("platform":"macos","version":"2","sha256":")" + std::string(64, 'c')
                                           + R"(","size":10,"package_url":"https://d.example.com/p.zip")",
                     incomplete, false},
        ManifestCase{"PlainHttpPackage", R"("platform":"macos","version":"1.3.0","sha256":")" + std::string(64, 'c')
                                             + R"(","size":10,"package_url":"http://d.example.com/p.zip")",
                     "服务器返回了无效的 HTTPS 地址。", false},
        ManifestCase{"EqualWithFewerParts", R"("platform":"macos","version":"1.2","sha256":")" + std::string(64, 'c')
                                                + R"(","size":10,"packageUrl":"https://d.example.com/p.zip")",
                     upToDate, false},
        ManifestCase{"Older", R"("platform":"macos","version":"1.1.9","sha256":")" + std::string(64, 'c')
                                  + R"(","size":10,"packageUrl":"https://d.example.com/p.zip")",
                     upToDate, false},
        ManifestCase{"NewerEmptyNotes", R"("platform":"macos","version":"1.10","sha256":")" + std::string(64, 'c')
                                            + R"(","size":10,"packageUrl":"https://d.example.com/p.zip")",
                     "发现 macOS 新版 1.10。\n", true}),
    TestSupport::ByCaseName());

// When both spellings are present, package_url wins, and a null package_url falls through to
// packageUrl. The release also gets defaults the manifest never names: releaseID 1 and channel
// "stable".
TEST(LauncherUpdateManifestRules, PackageAddressUnderSnakeCaseWinsAndNullFallsThrough)
{
    // The digest is written in capitals so the test can check that the release keeps it in lower
    // case.
    const std::string common = R"("platform":"macos","version":"1.3.0","sha256":")" + std::string(64, 'C')
        + R"(","size":10)";
    auto both = LauncherUpdate::readManifest(
        object("{" + common + R"(,"packageUrl":"https://b.example.com/camel.zip","package_url":"https://a.example.com/snake.zip"})"),
        "1.2.0");
    ASSERT_TRUE(both.release);
    EXPECT_EQ(both.release->packageURL.text(), "https://a.example.com/snake.zip");
    EXPECT_EQ(both.release->sha256, std::string(64, 'c')); // kept in lower case
    EXPECT_EQ(both.release->size, 10);
    EXPECT_EQ(both.release->releaseID, 1);
    EXPECT_EQ(both.release->channel, "stable");

    auto camel = LauncherUpdate::readManifest(
        object("{" + common + R"(,"package_url":null,"packageUrl":"https://b.example.com/camel.zip"})"), "1.2.0");
    ASSERT_TRUE(camel.release);
    EXPECT_EQ(camel.release->packageURL.text(), "https://b.example.com/camel.zip");
}

// The archive reader is the launcher's own; zlib, which inflates the package's data, is the
// archive library named first, and libzip, which the launcher no longer ships, is not named.
TEST(LauncherSettingsCredits, NamesZlibFirstWithItsVersionAndEveryShippedLibrary)
{
    const QString line = OpenSourceCredits::line();
    // The line starts with the prefix and zlib, and the version after it begins "1.".
    EXPECT_TRUE(line.startsWith(QStringLiteral("开源组件：zlib 1."))) << line.toStdString();
    // The zlib entry is followed by " · Zlib" and then the full-width separator "；".
    EXPECT_TRUE(line.contains(QStringLiteral(" · Zlib；"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("libzip"))) << line.toStdString();
    // Each name carries a trailing space or dot, so a version must follow it in the line.
    for (const char* name : {"Qt 6.", "QCoro ", "QtKeychain ", "libcurl ", "OpenSSL ", "nlohmann-json ",
                             "libplist ", "utf8proc ", "md4c "})
        EXPECT_TRUE(line.contains(QString::fromUtf8(name))) << name;
}

// ---------------------------------------------------------------------------------------
// The page against a model

using TestSupport::RecordingRevealer;

// Exposes PageViewModel's protected beginBusy and endBusy. Tests can then put the page into the
// update-busy state without a check actually running.
class SettingsProbe : public LauncherSettingsViewModel {
public:
    using PageViewModel::beginBusy;
    using PageViewModel::endBusy;
};

// Each test gets its own harness, a package host serving one random package, and a recording
// revealer shared with the model.
class LauncherSettingsPage : public ::testing::Test {
protected:
    // Both the update address written by makeModel and the route answered by serveManifest use
    // this path, so the two must stay equal.
    static constexpr const char* manifestPath = "/launcher/macos/update.json";

    // The package is 300 × 1024 + 17 = 307217 bytes. Its digest is computed once, so tests can
    // serve it as the manifest's true digest and find the archive file named by it.
    void SetUp() override
    {
        package = TestSupport::randomBytes(300 * 1024 + 17, 7);
        packageSha = TestSupport::sha256Hex(package);
        host = std::make_unique<TestSupport::PackageHost>(harness.platform);
        host->serve("/packages/Corvane-1.3.0.zip", package);
    }

    // Pages already deleted leave null QPointers and are skipped. The short wait gives the event
    // loop a turn, so work queued by release runs before the fixture's members are destroyed.
    void TearDown() override
    {
        for (const auto& page : pages)
            if (page)
                page->release();
        QTest::qWait(10);
    }

    // A configuration with (or without) the update address, then the model.
    Corvane::LauncherModel& makeModel(bool withUpdateAddress = true)
    {
        // The configuration text is a JSON object.
        std::string text = Harness::configurationText(harness.platform.baseURL());
        if (withUpdateAddress) {
            // Drops the closing brace so that one more member can be appended, then restores the
            // brace. This relies on the text ending in "}".
            text.pop_back();
            // The encoded "%2F" in the query is here so CheckAsks can show the request keeps it
            // unchanged.
            text += R"(,"launcherUpdateURL":")" + harness.platform.url(std::string(manifestPath) + "?channel=stable&arch=a%2Fb")
                + R"("})";
        }
        harness.writeConfiguration(text);
        Corvane::LauncherEnvironment environment = harness.environment();
        // Replaces the model's file revealer with one that records into revealed, the state
        // shown() reads.
        environment.fileRevealer = std::make_unique<RecordingRevealer>(revealed);
        harness.model = std::make_unique<Corvane::LauncherModel>(
            std::move(environment), std::make_shared<LauncherKit::HTTPSession>(harness.platform.sessionOptions()));
        EXPECT_FALSE(harness.model->configurationError()) << harness.model->configurationError()->toStdString();
        // Tests start only after the model has finished learning the installed game.
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness.model->installedGameKnown(); }, TestSupport::generousWait));
        return *harness.model;
    }

    // The page has no parent. Each page is tracked in pages so that TearDown releases any still
    // alive.
    SettingsProbe* makePage()
    {
        auto* page = new SettingsProbe;
        page->setModel(harness.model.get());
        page->appear();
        pages.push_back(page);
        return page;
    }

    // The size is always the real package size, so a wrong sha256 makes only the digest disagree.
    // The package address points at the package host.
    void serveManifest(const std::string& sha256, const std::string& version = "1.3.0", const std::string& notes = "修复若干问题")
    {
        harness.platform.on("GET", manifestPath,
                            Reply::json(R"({"platform":"macos","enabled":true,"version":")" + version + R"(","sha256":")"
                                        + sha256 + R"(","size":)" + std::to_string(package.size())
                                        + R"(,"package_url":")" + host->url("/packages/Corvane-1.3.0.zip")
                                        + R"(","notes":")" + notes + R"("})"));
    }

    // A verified package lands in LauncherUpdates under the support folder, named by its digest
    // plus ".zip".
    fs::path archive() const { return harness.supportFolder() / "LauncherUpdates" / (packageSha + ".zip"); }

    // Copies the recorded list while holding the state's mutex, and returns the copy.
    std::vector<fs::path> shown()
    {
        std::lock_guard lock(revealed->mutex);
        return revealed->shown;
    }

    // Returns whether the task ran to its end.
    static bool finish(QCoro::Task<> task) { return ModelTest::finish(std::move(task)); }

    Harness harness;
    std::unique_ptr<TestSupport::PackageHost> host;
    std::string package;
    std::string packageSha;
    // Shared with the revealer handed to the model, so the records stay readable whichever side
    // lives longer.
    std::shared_ptr<RecordingRevealer::State> revealed = std::make_shared<RecordingRevealer::State>();
    // An entry becomes null once its page is deleted.
    std::vector<QPointer<LauncherSettingsViewModel>> pages;
};

// Choosing a location needs an idle or paused model and no running game. Clearing the cache needs
// an idle or paused model and no update in progress. A running game does not lock the cache. Any
// other activity locks both.
TEST_F(LauncherSettingsPage, EnablementFollowsActivityRunningGameAndUpdateBusy)
{
    auto& model = makeModel();
    SettingsProbe* page = makePage();
    struct Row {
        Activity activity;
        bool gameRunning;
        bool updateBusy;
        bool choose;
        bool clear;
    };
    const Row rows[] = {
        {Activity::idle, false, false, true, true},
        {Activity::paused, false, false, true, true},
        {Activity::paused, true, false, false, true},
        {Activity::idle, true, false, false, true},
        {Activity::idle, false, true, true, false},
        {Activity::authorizing, false, false, false, false},
        {Activity::downloading, false, false, false, false},
        {Activity::installing, false, false, false, false},
        {Activity::verifying, false, false, false, false},
        {Activity::launching, false, false, false, false},
    };
    for (const Row& row : rows) {
        model.setActivity(row.activity);
        model.setGameRunning(row.gameRunning);
        // beginBusy must succeed here, since the previous row's endBusy left the page idle.
        if (row.updateBusy) {
            ASSERT_TRUE(page->beginBusy());
        }
        const std::string label = "activity " + std::to_string(int(row.activity)) + " running " + std::to_string(row.gameRunning)
            + " busy " + std::to_string(row.updateBusy);
        EXPECT_EQ(page->chooseLocationEnabled(), row.choose) << label;
        // A location request is accepted exactly when the button is enabled.
        EXPECT_EQ(page->requestInstallLocation(), row.choose) << label;
        EXPECT_EQ(page->clearCacheEnabled(), row.clear) << label;
        // The check button's title switches to the checking text while the page is busy, whatever
        // the activity.
        EXPECT_EQ(page->checkTitle(), row.updateBusy ? QStringLiteral("正在检查…") : QStringLiteral("检查启动器更新")) << label;
        // The cache button asks for confirmation only while it is enabled.
        page->askClearCache();
        EXPECT_EQ(page->confirmClear(), row.clear) << label;
        // Resets the confirmation so the next row starts without one.
        page->setConfirmClear(false);
        // Pairs with beginBusy so that the next row starts not busy.
        if (row.updateBusy)
            page->endBusy();
    }
    // Leaves the model idle with no game running when the test ends.
    model.setGameRunning(false);
    model.setActivity(Activity::idle);
}

TEST_F(LauncherSettingsPage, ConfirmedClearEmptiesTheCacheAndChosenFolderMovesTheGames)
{
    auto& model = makeModel();
    SettingsProbe* page = makePage();
    const fs::path cache = model.downloadCacheDirectory();
    fs::create_directories(cache);
    std::ofstream(cache / "stale.zip") << "x";

    page->askClearCache();
    ASSERT_TRUE(page->confirmClear());
    // The confirmation closes and the file is gone at once. The status text arrives later, hence
    // the wait that follows.
    page->clearCache();
    EXPECT_FALSE(page->confirmClear());
    EXPECT_FALSE(fs::exists(cache / "stale.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == QStringLiteral("下载缓存已清理"); }, TestSupport::generousWait));

    const fs::path chosen = harness.folder.path() / "chosen";
    fs::create_directories(chosen);
    const QString before = page->installRoot();
    page->chooseInstallLocation(QUrl::fromLocalFile(QString::fromStdString(chosen.string())));
    // The chosen folder is not used as is; CorvaneGames is created inside it.
    EXPECT_EQ(model.gamesDirectory(), chosen / "CorvaneGames");
    // The install root moves under the new games directory.
    EXPECT_NE(page->installRoot(), before);
    EXPECT_TRUE(page->installRoot().startsWith(QString::fromStdString((chosen / "CorvaneGames").string())));

    // An answer that arrives while a download runs changes nothing.
    model.setActivity(Activity::downloading);
    page->chooseInstallLocation(QUrl::fromLocalFile(QString::fromStdString((harness.folder.path() / "other").string())));
    EXPECT_EQ(model.gamesDirectory(), chosen / "CorvaneGames");
    model.setActivity(Activity::idle);
}

TEST_F(LauncherSettingsPage, WithoutAnUpdateAddressNothingIsSent)
{
    makeModel(false);
    SettingsProbe* page = makePage();
    harness.platform.clearLog();
    // launch starts the task and hands back a flag that is set when the task ends.
    auto done = ModelTest::launch(page->checkLauncherUpdate());
    // Answered at once, before the event loop turns.
    EXPECT_TRUE(*done);
    EXPECT_EQ(page->updateStatus(), QStringLiteral("Mac 启动器尚未开放在线更新发布，请通过游戏官网获取后续版本。"));
    EXPECT_FALSE(page->updateBusy());
    QTest::qWait(50);
    // Even after 50 ms, no request has reached the platform.
    EXPECT_EQ(harness.platform.requestCount(), 0u);
}

TEST_F(LauncherSettingsPage, CheckAsksTheUpdateAddressAndFindsTheNewerLauncher)
{
    makeModel();
    // Signing in first makes the missing Authorization header meaningful: the check does not send
    // the session.
    ASSERT_TRUE(harness.signIn(1));
    SettingsProbe* page = makePage();
    serveManifest(packageSha);
    harness.platform.clearLog();

    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    const auto sent = harness.platform.requests("GET", manifestPath);
    ASSERT_EQ(sent.size(), 1u);
    // The query reaches the server unchanged, including the encoded "%2F".
    EXPECT_EQ(sent[0].query, "channel=stable&arch=a%2Fb");
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_EQ(page->updateStatus(), QStringLiteral("发现 macOS 新版 1.3.0。\n修复若干问题"));
    ASSERT_TRUE(page->launcherRelease());
    EXPECT_EQ(page->launcherRelease()->sha256, packageSha);
    EXPECT_FALSE(page->updateBusy());

    // The next check starts by forgetting the release; its failure keeps none and shows the
    // client's message.
    auto gate = harness.platform.hold("GET", manifestPath);
    // A refusal that would mean an invalid session on the game platform.
    harness.platform.on("GET", manifestPath, Reply::json(R"({"message":"更新服务维护中","code":"session_invalid"})", 401));
    auto done = ModelTest::launch(page->checkLauncherUpdate());
    // While the check waits, the page is busy and the release is already forgotten, but the old
    // status text stays.
    EXPECT_TRUE(page->updateBusy());
    EXPECT_FALSE(page->releaseFound());
    EXPECT_EQ(page->checkTitle(), QStringLiteral("正在检查…"));
    EXPECT_EQ(page->updateStatus(), QStringLiteral("发现 macOS 新版 1.3.0。\n修复若干问题")); // kept until the end
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
    // The message from the error body becomes the status.
    EXPECT_EQ(page->updateStatus(), QStringLiteral("更新服务维护中"));
    EXPECT_FALSE(page->releaseFound());
    EXPECT_FALSE(page->updateBusy());
    // No failure here signs anybody out or reaches the model's notice.
    EXPECT_TRUE(harness.model->signedIn());
    EXPECT_FALSE(harness.model->notice());
}

TEST_F(LauncherSettingsPage, DownloadVerifiesRevealsAndASecondPressTransfersNothing)
{
    makeModel();
    SettingsProbe* page = makePage();
    serveManifest(packageSha);
    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    ASSERT_TRUE(page->releaseFound());

    // The download writes the archive named by the digest, checks it, and reveals it once.
    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    EXPECT_EQ(page->updateStatus(), verifiedText);
    ASSERT_TRUE(fs::exists(archive()));
    EXPECT_EQ(TestSupport::sha256OfFile(archive()), packageSha);
    EXPECT_EQ(shown(), std::vector<fs::path>{archive()});
    EXPECT_TRUE(page->releaseFound()); // kept: the download can run again
    EXPECT_FALSE(page->updateBusy());

    // Counts taken before a second press. Equal counts afterwards show that the verified file on
    // disk is reused: no reply, no bytes, but the file is revealed again.
    const std::size_t replies = host->replies("/packages/Corvane-1.3.0.zip");
    const std::size_t bytes = host->bytesSent("/packages/Corvane-1.3.0.zip");
    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    EXPECT_EQ(host->replies("/packages/Corvane-1.3.0.zip"), replies);
    EXPECT_EQ(host->bytesSent("/packages/Corvane-1.3.0.zip"), bytes);
    EXPECT_EQ(shown(), (std::vector<fs::path>{archive(), archive()}));
    EXPECT_EQ(page->updateStatus(), verifiedText);
}

// With no file manager to show the package, the text says where it is.
TEST_F(LauncherSettingsPage, PackageNobodyShowedIsNamedWithItsFolder)
{
    makeModel();
    SettingsProbe* page = makePage();
    serveManifest(packageSha);
    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    // The revealer now reports that nothing was shown. The reveal is still recorded, and the
    // status adds the folder path.
    revealed->shows = false;
    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    EXPECT_EQ(shown(), std::vector<fs::path>{archive()});
    EXPECT_EQ(page->updateStatus(), verifiedText + u'\n' + q(LauncherUpdate::folderNotShownPrefix)
                                        + QString::fromStdString(archive().parent_path().string()));
    EXPECT_FALSE(page->updateBusy());
}

TEST_F(LauncherSettingsPage, DigestMismatchDeletesThePackageAndNeverRevealsIt)
{
    makeModel();
    SettingsProbe* page = makePage();
    // The manifest names a digest the served bytes do not have; the download keeps the size.
    const std::string claimed = TestSupport::sha256Hex("another package");
    serveManifest(claimed);
    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    ASSERT_TRUE(page->releaseFound());

    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    const fs::path target = harness.supportFolder() / "LauncherUpdates" / (claimed + ".zip");
    EXPECT_EQ(page->updateStatus(), QStringLiteral("启动器安装包校验失败，请重新下载。"));
    // The file under the claimed name is removed after the mismatch.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(shown().empty());

    // A second press downloads it again from the start.
    const std::size_t bytes = host->bytesSent("/packages/Corvane-1.3.0.zip");
    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    // The whole package is sent again, so no partial file was resumed.
    EXPECT_EQ(host->bytesSent("/packages/Corvane-1.3.0.zip"), bytes + package.size());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(shown().empty());
}

TEST_F(LauncherSettingsPage, DownloadFailureShowsItsTextAndEndsTheBusyState)
{
    makeModel();
    SettingsProbe* page = makePage();
    serveManifest(packageSha);
    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    // Dropping the host and answering the package path with 404 makes the transfer fail.
    host.reset();
    harness.platform.on("GET", "/packages/Corvane-1.3.0.zip", Reply::json(R"({"message":"gone"})", 404));

    ASSERT_TRUE(finish(page->downloadLauncherUpdate()));
    // The download's own text, as the transfer gave it.
    EXPECT_EQ(page->updateStatus(), QStringLiteral("下载服务器拒绝请求，请稍后重试。"));
    EXPECT_FALSE(page->updateBusy());
    // The release is kept, so a retry stays possible.
    EXPECT_TRUE(page->releaseFound());
    EXPECT_TRUE(shown().empty());
}

// Start the download, leave the page, come back: the new page shows the download running and
// offers neither a check nor a second download into the same file; both instances see the end.
TEST_F(LauncherSettingsPage, APageMadeDuringTheDownloadShowsItRunningAndStartsNoSecond)
{
    makeModel();
    SettingsProbe* page = makePage();
    serveManifest(packageSha);
    ASSERT_TRUE(finish(page->checkLauncherUpdate()));
    const QString found = page->updateStatus();

    auto gate = std::make_shared<TestSupport::Gate>();
    // The transfer stops after 64 KiB until the gate opens.
    host->setOptions("/packages/Corvane-1.3.0.zip", {.holdAt = 64 * 1024, .hold = gate});
    // Starts the download without waiting for it to end.
    page->startUpdateDownload();
    ASSERT_TRUE(page->updateBusy());
    // The check button shows the checking title during a download too, and the cache cannot be
    // cleared.
    EXPECT_EQ(page->checkTitle(), QStringLiteral("正在检查…"));
    EXPECT_FALSE(page->clearCacheEnabled());
    // Waits until the transfer reaches the hold point before leaving the page.
    ASSERT_TRUE(gate->waitForArrivals(1));
    QPointer<LauncherSettingsViewModel> old(page);
    // The released page stays alive while its download runs; old watches for its end.
    page->release();

    SettingsProbe* fresh = makePage();
    // The new instance takes the busy state, the release and the status from outside itself, not
    // from the page it replaces.
    EXPECT_TRUE(fresh->updateBusy());
    EXPECT_EQ(fresh->checkTitle(), QStringLiteral("正在检查…"));
    EXPECT_FALSE(fresh->clearCacheEnabled());
    EXPECT_TRUE(fresh->releaseFound());
    EXPECT_EQ(fresh->updateStatus(), found);
    // Its buttons (were they pressed) start nothing.
    harness.platform.clearLog();
    // Every entry point returns at once while busy: no transfer, no check, and no change to the
    // status.
    fresh->startUpdateDownload();
    fresh->startUpdateCheck();
    ASSERT_TRUE(finish(fresh->downloadLauncherUpdate()));
    ASSERT_TRUE(finish(fresh->checkLauncherUpdate()));
    EXPECT_TRUE(fresh->updateBusy());
    EXPECT_EQ(fresh->updateStatus(), found);

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->updateBusy(); }, TestSupport::generousWait));
    EXPECT_EQ(fresh->updateStatus(), verifiedText);
    EXPECT_TRUE(fresh->releaseFound()); // the download can run again from here
    EXPECT_EQ(shown(), std::vector<fs::path>{archive()});
    // One reply only, so the second page started no transfer of its own.
    EXPECT_EQ(host->replies("/packages/Corvane-1.3.0.zip"), 1u);
    EXPECT_EQ(harness.platform.requestCount("GET", manifestPath), 0u);
    // A finished download leaves no resume record beside the archive.
    EXPECT_FALSE(fs::exists(LauncherKit::DownloadService::resumeURL(archive())));
    // The old instance wrote its result too, then went away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, TestSupport::generousWait));
}

} // namespace
