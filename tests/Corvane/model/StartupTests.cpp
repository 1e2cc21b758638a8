/*
 * Exercises a launcher model's startup through a Harness: refused configurations, the initial
 * state, the start's refresh and heartbeat, restoring a remembered session from the keychain
 * (including a held, late or never-answering read), the games directory from stored defaults,
 * recovery of an interrupted install, and the sign-in request body. Each test stages files, the
 * keychain item or environment settings before makeModel, because the model reads them when it is
 * made. Remember-login is set on the defaults only after the model exists, and the test then
 * drives start through finish or launch and waits on the harness's platform request counts. Two
 * parameterized suites are table driven, and their cases take their test names from each row's
 * name field.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include <QCryptographicHash>

#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/UserSession.h>

#include "ModelHarness.h"

using namespace ModelTest;
namespace fs = std::filesystem;

namespace {

// Builds the session kept in the keychain; the username follows the id, so 5 gives "user-5", and
// later comparisons against storedSession(5) cover every field set here.
LauncherKit::UserSession storedSession(std::int64_t id)
{
    LauncherKit::UserSession session;
    session.userID = id;
    session.username = "user-" + std::to_string(id);
    session.displayName = "Stored";
    session.token = "stored-token";
    return session;
}

// Copies the string byte for byte, sized by text.size() rather than by a terminator, so encoded
// sessions reach the keychain item unchanged.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes an install receipt named .corvane-install.json into folder, with a version, platform
// macOS, the harness's hashA as package hash and one file entry hashed with hashB.
void writeReceipt(const fs::path& folder, const std::string& version)
{
    // The folder must exist before the ofstream opens, since the stream does not create missing
    // parents.
    fs::create_directories(folder);
    std::ofstream(folder / ".corvane-install.json")
        << R"({"version":")" << version << R"(","platform":"macOS","packageHash":")" << hashA
        << R"(","installedAt":700000000.5,"files":{"Ampervale.app/Contents/Info.plist":")" << hashB << R"("}})";
}

} // namespace

// One configuration the model must refuse: prepare damages the configuration on disk before the
// model is made, and expected is the exact error text, or nullptr to accept any non-empty text.
struct RefusedConfiguration {
    const char* name;
    std::function<void(Harness&)> prepare;
    const char* expected; // nullptr: the decoder's own text
};

// Lets gtest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const RefusedConfiguration& item, std::ostream* out)
{
    *out << item.name;
}

class RefusedConfigurationTest : public ::testing::TestWithParam<RefusedConfiguration> {};

// For every refused configuration the model keeps an error, falls back to the fallback
// configuration, mirrors the error in its configurationError property and starts without reading
// the keychain or sending any request.
TEST_P(RefusedConfigurationTest, FallsBackShowsTheErrorAndNeverStarts)
{
    Harness harness;
    // Runs before makeModel, because the configuration is read when the model is constructed.
    GetParam().prepare(harness);
    // A valid stored session is staged so that zero keychain reads can only come from the refusal,
    // not from an empty keychain.
    harness.keychain->item = bytes(storedSession(5).encode());
    {
        // The reference from makeModel is used only to set remember-login through the model's own
        // environment; the rest of the test reaches the model through harness.model.
        auto& model = harness.makeModel();
        model.environment().defaults->setRememberLogin(true);
    }
    auto& model = *harness.model;

    ASSERT_TRUE(model.configurationError().has_value());
    if (GetParam().expected)
        EXPECT_EQ(*model.configurationError(), QString::fromUtf8(GetParam().expected));
    else
        EXPECT_FALSE(model.configurationError()->isEmpty());
    EXPECT_EQ(model.config(), LauncherKit::LauncherConfiguration::fallback());
    EXPECT_EQ(model.property("configurationError").toString(), *model.configurationError());

    // Two starts in a row both finish, so a refused configuration never leaves start hanging.
    ASSERT_TRUE(finish(model.start()));
    ASSERT_TRUE(finish(model.start()));
    // Gives any queued keychain read or request 50 ms to run, so the zero counts below are not
    // read too early.
    QTest::qWait(50);
    EXPECT_EQ(harness.keychain->reads, 0);
    EXPECT_EQ(harness.platform.requestCount(), 0u);
    EXPECT_FALSE(model.session().has_value());
}

// Cases are named by their name field; notJSON and missingKey pass nullptr because only the
// decoder's non-empty message is required there.
INSTANTIATE_TEST_SUITE_P(
    Startup, RefusedConfigurationTest,
    ::testing::Values(
        RefusedConfiguration{"missing", [](Harness& h) { fs::remove(h.configurationPath()); },
                             "启动器配置文件丢失，请重新安装启动器。"},
        RefusedConfiguration{"otherPlatform",
                             [](Harness& h) { h.writeConfiguration(Harness::configurationText(h.platform.baseURL(), "windowsTest")); },
                             "请安装使用官网 macOS 游戏渠道的启动器。"},
        RefusedConfiguration{"plainHTTP",
                             [](Harness& h) { h.writeConfiguration(Harness::configurationText("http://127.0.0.1:1")); },
                             "服务器返回了无效的 HTTPS 地址。"},
        RefusedConfiguration{"badReleasePath",
                             [](Harness& h) {
                                 // A configuration with every key present whose release path is
                                 // the refused value.
                                 h.writeConfiguration(R"({"apiBaseURL":"https://127.0.0.1","gameReleasePath":"/wp-json",)"
                                                      R"("packagePlatform":"macOS","macApplicationName":"Ampervale.app",)"
                                                      R"("versionFile":"versions/Ampervale_versions.dll"})");
                             },
                             "启动器发布配置无效。"},
        RefusedConfiguration{"notJSON", [](Harness& h) { h.writeConfiguration("{\"apiBaseURL\":"); }, nullptr},
        RefusedConfiguration{"missingKey", [](Harness& h) { h.writeConfiguration(R"({"apiBaseURL":"https://127.0.0.1"})"); },
                             nullptr},
        RefusedConfiguration{"unreadable",
                             [](Harness& h) {
                                 // Replaces the configuration file with a directory of the same
                                 // name, so reading it fails with the system's error text,
                                 // expected to contain "Is a directory".
                                 fs::remove(h.configurationPath());
                                 fs::create_directory(h.configurationPath());
                             },
                             "Is a directory"}),
    [](const ::testing::TestParamInfo<RefusedConfiguration>& info) { return std::string(info.param.name); });

// Checks a model made from the harness's valid configuration before any start: no error (the
// property is null), default page, activity, status, ranking metric and account task ID;
// pageFromTitle matches only the Chinese titles, so "Settings" gives no page.
TEST(Startup, InitialStateMatchesTheDefaults)
{
    Harness harness;
    auto& model = harness.makeModel();
    EXPECT_FALSE(model.configurationError().has_value());
    EXPECT_TRUE(model.property("configurationError").isNull());
    EXPECT_EQ(model.page(), LauncherModel::LauncherPage::game);
    EXPECT_EQ(model.activity(), LauncherModel::GameActivity::idle);
    EXPECT_EQ(model.status(), QStringLiteral("准备就绪"));
    EXPECT_EQ(model.rankingMetric(), LauncherKit::RankingMetric::powerIncome);
    EXPECT_EQ(model.accountTaskID(), QStringLiteral("signed-out"));
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_EQ(model.config().apiBaseURL.text(), harness.platform.baseURL());
    EXPECT_EQ(LauncherModel::pageTitle(LauncherModel::LauncherPage::career), QStringLiteral("人员与证书"));
    EXPECT_EQ(LauncherModel::pageFromTitle(QStringLiteral("设置")), LauncherModel::LauncherPage::settings);
    EXPECT_FALSE(LauncherModel::pageFromTitle(QStringLiteral("Settings")).has_value());
}

TEST(Startup, StartRefreshesOnceAndRunsTheHeartbeat)
{
    Harness harness;
    // A 150 ms heartbeat lets the test see two extra validations well within the generous wait.
    harness.heartbeatInterval = std::chrono::milliseconds(150);
    harness.keychain->item = bytes(storedSession(5).encode());
    harness.makeModel();
    harness.defaults().setRememberLogin(true);
    auto& model = *harness.model;

    // Two starts launched together share one refresh: one keychain read, one catalog request and
    // one versions request.
    auto first = launch(model.start());
    auto second = launch(model.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first && *second; }, TestSupport::generousWait));
    EXPECT_EQ(harness.keychain->reads, 1);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::catalog), 1u);
    EXPECT_EQ(harness.platform.requestCount("GET", Routes::versions), 1u);

    // The start's refresh validated once; the heartbeat validates again every interval.
    const auto afterStart = harness.platform.requestCount("POST", Routes::validate);
    EXPECT_EQ(afterStart, 1u);
    // Waits for at least afterStart + 2 validations, three in all since the start made one, so the
    // heartbeat has fired at least twice.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return harness.platform.requestCount("POST", Routes::validate) >= afterStart + 2; }, TestSupport::generousWait));

    // A start after the refresh finished sends no second catalog request.
    ASSERT_TRUE(finish(model.start()));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::catalog), 1u);
}

TEST(Startup, RestoresTheRememberedSessionWithoutANewGeneration)
{
    Harness harness;
    harness.keychain->item = bytes(storedSession(5).encode());
    harness.makeModel();
    harness.defaults().setRememberLogin(true);
    auto& model = *harness.model;
    // Restoring must keep this generation; the account task ID is then the generation's UUID
    // without braces, in upper case.
    const QUuid generation = model.generation();

    ASSERT_TRUE(finish(model.start()));
    ASSERT_TRUE(model.session().has_value());
    // Compared without printing: the session holds its token.
    EXPECT_TRUE(*model.session() == storedSession(5)) << "the restored session differs";
    EXPECT_EQ(model.generation(), generation);
    EXPECT_EQ(model.accountTaskID(), generation.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(model.notice().has_value());

    // The refresh checked the restored session and loaded its account data.
    const auto validation = harness.platform.requests("POST", Routes::validate);
    ASSERT_EQ(validation.size(), 1u);
    // The validation body's launcher_session_token must be the stored token, proving the refresh
    // used the restored session.
    EXPECT_TRUE(LauncherKit::Dictionary::text(*validation[0].json(), "launcher_session_token") == "stored-token")
        << "the validation did not carry the restored token";
    // Owner "5" in both summary and dashboard ties the loaded account data to the restored userID
    // 5.
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "5");
    EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "5");
    ASSERT_TRUE(model.release().has_value());
    EXPECT_EQ(model.release()->version, "1.2.0");
    EXPECT_FALSE(model.accountBusy());
    EXPECT_FALSE(model.refreshBusy());
    EXPECT_EQ(model.versions().size(), 2u);
    ASSERT_TRUE(model.catalog().has_value());
    EXPECT_EQ(model.catalog()->appID, "app-1");
}

// remember sets remember-login, item is the keychain bytes or nothing, refuse makes the keychain
// refuse, expectedReads counts keychain reads.
struct RestoreCase {
    const char* name;
    bool remember;
    std::optional<std::string> item;
    bool refuse;
    int expectedReads;
    const char* expectedNotice; // "" for no notice, nullptr for the decoder's own text
};

void PrintTo(const RestoreCase& item, std::ostream* out)
{
    *out << item.name;
}

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTest, RestoreOutcome)
{
    const auto& param = GetParam();
    Harness harness;
    // With no item the keychain holds nothing, which differs from a refusing keychain.
    if (param.item)
        harness.keychain->item = bytes(*param.item);
    harness.keychain->refuse = param.refuse;
    harness.makeModel();
    harness.defaults().setRememberLogin(param.remember);
    auto& model = *harness.model;

    // Every case ends signed out, and the start still sends its one catalog request.
    ASSERT_TRUE(finish(model.start()));
    EXPECT_EQ(harness.keychain->reads, param.expectedReads);
    EXPECT_FALSE(model.session().has_value());
    // nullptr means the decoder's own message: present, non-empty and different from the generic
    // keychain notice.
    if (param.expectedNotice == nullptr) {
        ASSERT_TRUE(model.notice().has_value());
        EXPECT_NE(*model.notice(), QStringLiteral("无法从钥匙串恢复登录，请手动登录。"));
        EXPECT_FALSE(model.notice()->isEmpty());
    } else if (*param.expectedNotice == '\0') {
        EXPECT_FALSE(model.notice().has_value());
    } else {
        EXPECT_EQ(model.notice(), std::optional<QString>(QString::fromUtf8(param.expectedNotice)));
    }
    // The start goes on with the refresh either way.
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::catalog), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, RestoreTest,
    ::testing::Values(
        RestoreCase{"notRemembered", false, storedSession(5).encode(), false, 0, ""},
        RestoreCase{"rememberedButNothingStored", true, std::nullopt, false, 1, ""},
        RestoreCase{"itemIsNotASession", true, std::string(R"({"userID":"5"})"), false, 1, nullptr},
        RestoreCase{"keychainRefuses", true, std::nullopt, true, 1, "无法从钥匙串恢复登录，请手动登录。"}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// A remembered session whose keychain read is held until the test lets it go; the model's start
// runs until it waits for that answer.
struct HeldRestore {
    // Members initialize in declaration order: the harness first, then the model built from it,
    // then the start launched on that model.
    Harness harness;
    LauncherModel& model = remembered(harness);
    std::shared_ptr<bool> started = launch(model.start());

    static LauncherModel& remembered(Harness& harness)
    {
        harness.keychain->item = bytes(storedSession(5).encode());
        // Holding reads before makeModel keeps the first keychain read pending until a test clears
        // the flag.
        harness.keychain->holdReads = true;
        auto& model = harness.makeModel();
        harness.defaults().setRememberLogin(true);
        return model;
    }
    // True once the single held read has been asked, which is the point where start is waiting on
    // the keychain.
    bool readAsked() { return QTest::qWaitFor([&] { return harness.keychain->reads == 1; }, TestSupport::generousWait); }
};

// A Secret Service that answers late (a busy machine): until it answers the player is neither
// signed in nor out, and the main action offers no sign-in that the late session would then
// stand beside; the answer, however late within the bound, restores the session.
TEST(Startup, ALateKeychainAnswerStillRestoresTheSession)
{
    HeldRestore held;
    // Binds the three public members in declaration order.
    auto& [harness, model, started] = held;
    ASSERT_TRUE(held.readAsked());
    EXPECT_TRUE(model.sessionRestoring());
    EXPECT_FALSE(model.session().has_value());
    EXPECT_EQ(model.primaryActionTitle(), QStringLiteral("正在恢复登录…"));
    // Pressing the main action while restoring must neither open the login sheet nor start an
    // activity nor validate.
    model.performPrimaryAction();
    EXPECT_FALSE(model.showLogin()) << "the main action offered a sign-in while the session was on its way";
    EXPECT_EQ(model.activity(), LauncherModel::GameActivity::idle);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::validate), 0u);

    // Releasing the hold lets the pending read answer; started becomes true when the start
    // completes.
    harness.keychain->holdReads = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return *started; }, TestSupport::generousWait));
    EXPECT_FALSE(model.sessionRestoring());
    ASSERT_TRUE(model.session().has_value());
    EXPECT_TRUE(*model.session() == storedSession(5)) << "the restored session differs";
    EXPECT_FALSE(model.notice().has_value());
    // Once restored, the main action no longer offers the sign-in title.
    EXPECT_NE(model.primaryActionTitle(), QStringLiteral("登录并下载"));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::validate), 1u);
}

// A page's own prompt opened the sign-in sheet while the keychain was still answering: the
// restored session closes it, so no sheet asks for a sign-in beside a signed-in header.
TEST(Startup, ARestoredSessionClosesASignInSheetOpenedMeanwhile)
{
    HeldRestore held;
    auto& [harness, model, started] = held;
    ASSERT_TRUE(held.readAsked());
    // Opened while the read is still held, so only the later restore can close it.
    model.setShowLogin(true);
    harness.keychain->holdReads = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return *started; }, TestSupport::generousWait));
    EXPECT_TRUE(model.session().has_value());
    EXPECT_FALSE(model.showLogin());
}

// A Secret Service that never answers (a locked keyring waiting for a prompt): the start gives
// up at its bound with the keychain's own text, goes on signed out, and a later answer changes
// nothing.
TEST(Startup, AKeychainThatNeverAnswersEndsTheRestoreAtItsBound)
{
    Harness harness;
    harness.keychain->item = bytes(storedSession(5).encode());
    harness.keychain->holdReads = true;
    // makeModel takes an environment customizer; a 300 ms bound makes the start give up quickly on
    // the held read.
    auto& model = harness.makeModel([](Corvane::LauncherEnvironment& environment) {
        environment.keychainRestoreBound = std::chrono::milliseconds(300);
    });
    harness.defaults().setRememberLogin(true);

    // The start finishes despite the pending read, because the bound ends the restore with the
    // keychain notice.
    ASSERT_TRUE(finish(model.start()));
    EXPECT_FALSE(model.sessionRestoring());
    EXPECT_FALSE(model.session().has_value());
    EXPECT_EQ(model.notice(), std::optional<QString>(QStringLiteral("无法从钥匙串恢复登录，请手动登录。")));
    EXPECT_EQ(model.primaryActionTitle(), QStringLiteral("登录并下载"));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::catalog), 1u);

    // The late answer lands after the player has moved on.
    harness.keychain->holdReads = false;
    // answers reaching 1 shows the keychain did reply late; processEvents then delivers any queued
    // reply before checking the session stays absent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.keychain->answers == 1; }, TestSupport::generousWait));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.session().has_value());
    EXPECT_FALSE(model.sessionRestoring());
}

TEST(Startup, GamesDirectoryComesFromTheDefaultsUnlessEmpty)
{
    struct Case {
        std::optional<QString> stored;
        bool expectDefault;
    };
    // An absent value and an empty string both fall back to supportFolder/Games; only a non-empty
    // path is used as given.
    for (const Case& item : {Case{std::nullopt, true}, Case{QString(), true}, Case{QStringLiteral("/srv/games"), false}}) {
        Harness harness;
        {
            // The defaults object is destroyed at the end of this block, before the model opens
            // the same settings path.
            Corvane::SettingsUserDefaults defaults(QString::fromStdString(harness.settingsPath().string()));
            if (item.stored)
                defaults.setGamesDirectory(*item.stored);
        }
        auto& model = harness.makeModel();
        const fs::path expected = item.expectDefault ? harness.supportFolder() / "Games" : fs::path("/srv/games");
        EXPECT_EQ(model.gamesDirectory(), expected);
        // The install root is gamesDirectory/macOS/Ampervale, for example
        // /srv/games/macOS/Ampervale.
        EXPECT_EQ(model.installRoot(), expected / "macOS" / "Ampervale");
        EXPECT_EQ(model.property("installRoot").toString(), QString::fromStdString((expected / "macOS" / "Ampervale").string()));
    }
}

TEST(Startup, RecoversAnInterruptedInstallAndReadsItsReceipt)
{
    Harness harness;
    const fs::path platformFolder = harness.supportFolder() / "Games" / "macOS";
    // The receipt exists only in Ampervale.previous; making the model must bring it back to
    // Ampervale and read version 1.1.0 without a notice.
    writeReceipt(platformFolder / "Ampervale.previous", "1.1.0");

    auto& model = harness.makeModel();
    EXPECT_TRUE(fs::exists(platformFolder / "Ampervale" / ".corvane-install.json"));
    ASSERT_TRUE(model.installed().has_value());
    EXPECT_EQ(model.installed()->version, "1.1.0");
    EXPECT_FALSE(model.notice().has_value());
}

TEST(Startup, AFailedRecoveryIsShownAndLeavesNothingInstalled)
{
    Harness harness;
    // The platform folder is a file: the install lock cannot be taken there.
    fs::create_directories(harness.supportFolder() / "Games");
    // A regular file takes the platform folder's name, so recovery fails, nothing counts as
    // installed and a notice is shown.
    std::ofstream(harness.supportFolder() / "Games" / "macOS") << "not a folder";

    auto& model = harness.makeModel();
    EXPECT_FALSE(model.installed().has_value());
    ASSERT_TRUE(model.notice().has_value());
    EXPECT_FALSE(model.notice()->isEmpty());
}

TEST(Startup, SignInCarriesTheSaltedDeviceIdentifierAndHardware)
{
    Harness harness;
    harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));

    const auto login = harness.platform.requests("POST", Routes::login);
    ASSERT_EQ(login.size(), 1u);
    const auto body = *login[0].json();
    // The expected device identifier is the hex SHA-256 of the machine ID bytes followed by
    // BuildSettings::deviceSalt, recomputed here and compared with the login body.
    QByteArray input = QByteArray::fromStdString(*harness.machineID);
    input.append(LauncherKit::BuildSettings::deviceSalt.data(),
                 static_cast<qsizetype>(LauncherKit::BuildSettings::deviceSalt.size()));
    const std::string expected = QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "launcher_device_id"), expected);

    const auto hardware = LauncherKit::Dictionary::object(body, "launcher_hardware");
    // The hardware object holds exactly five keys; memory_bytes must be a JSON number whose text
    // is 8589934592.
    EXPECT_EQ(hardware.size(), 5u);
    EXPECT_EQ(LauncherKit::Dictionary::text(hardware, "cpu"), "Test CPU");
    EXPECT_EQ(LauncherKit::Dictionary::text(hardware, "gpu"), "Test GPU");
    EXPECT_EQ(hardware.at("memory_bytes").kind(), LauncherKit::JSONValue::Kind::number);
    EXPECT_EQ(LauncherKit::Dictionary::text(hardware, "memory_bytes"), "8589934592");
    EXPECT_EQ(LauncherKit::Dictionary::text(hardware, "launcher_name"), "Corvane Mac");
    EXPECT_EQ(LauncherKit::Dictionary::text(hardware, "launcher_version"), "1.0.0");
    // The login request carries the launcher's User-Agent with name, version and platform.
    EXPECT_EQ(login[0].header("User-Agent"), "CorvaneMac/1.0.0 (macOS)");
}
