/*
 * Drives a LauncherModel built by the test harness through the values its views show. The primary
 * action title and update flag are checked over combinations of sign-in, installed and released
 * version and hash, activity and running game. Figures and cloud status are checked against
 * account summaries from the harness's fake platform, including a failed reply and a held one. The
 * QML property layer must keep an absent optional text apart from an empty one and leave the token
 * out of the session map. The helpers below turn (version, hash) pairs into the installed game and
 * release the model takes.
 */
#include "ModelHarness.h"

using namespace ModelTest;
using Activity = LauncherModel::GameActivity;
using TestSupport::Reply;

namespace {

// Only version and package hash vary between cases; the file list is always the single file "a"
// with hashA.
LauncherKit::InstalledGame installedGame(const std::string& version, const std::string& hash)
{
    LauncherKit::InstalledGame game;
    game.version = version;
    game.packageHash = hash;
    game.files = {{"a", hashA}};
    return game;
}

LauncherKit::GameRelease gameRelease(const std::string& version, const std::string& hash)
{
    // The release is decoded from the harness's release JSON and read for macOS, so it goes
    // through the same fromJSON path as a served release.
    auto data = LauncherKit::decodeObject(releaseData(version, hash));
    return LauncherKit::GameRelease::fromJSON(*data, LauncherKit::GamePlatform::macOS, std::nullopt);
}

} // namespace

TEST(DisplayValues, PrimaryActionTitleAndUpdateAvailable)
{
    struct Case {
        bool signedIn;
        // Each optional pair is (version, package hash); std::nullopt means nothing installed or
        // no release known.
        std::optional<std::pair<std::string, std::string>> installed;
        std::optional<std::pair<std::string, std::string>> release;
        Activity activity;
        bool running;
        const char* title;
        bool update;
    };
    // Paired with hashA on the same version 1.2.0, this different hash alone must make an update
    // available. The next case shows that a newer installed version (1.3.0 against 1.2.0) also
    // counts as an update, so any mismatch does, not only an older install.
    const std::string upperA(64, 'A');
    const Case cases[] = {
        {true, {{"1.2.0", hashA}}, {{"1.2.0", hashA}}, Activity::idle, false, "启动游戏", false},
        {true, {{"1.2.0", upperA}}, {{"1.2.0", hashA}}, Activity::idle, false, "更新至 1.2.0", true},
        {true, {{"1.3.0", hashA}}, {{"1.2.0", hashA}}, Activity::idle, false, "更新至 1.2.0", true},
        {true, {{"1.2.0", hashA}}, {{"1.2.0", hashB}}, Activity::idle, false, "更新至 1.2.0", true},
        {true, {{"1.2.0", hashA}}, std::nullopt, Activity::idle, false, "启动游戏", false},
        {true, std::nullopt, {{"1.2.0", hashA}}, Activity::idle, false, "下载并安装", false},
        {false, {{"1.2.0", hashA}}, {{"1.3.0", hashA}}, Activity::idle, false, "登录并下载", true},
        {true, {{"1.2.0", hashA}}, {{"1.2.0", hashA}}, Activity::idle, true, "游戏运行中", false},
        {true, std::nullopt, std::nullopt, Activity::paused, true, "游戏运行中", false},
        {true, std::nullopt, std::nullopt, Activity::authorizing, false, "正在验证授权…", false},
        {true, std::nullopt, std::nullopt, Activity::downloading, false, "正在下载…", false},
        {false, std::nullopt, std::nullopt, Activity::paused, false, "继续下载", false},
        {true, std::nullopt, std::nullopt, Activity::installing, false, "正在安装…", false},
        {true, std::nullopt, std::nullopt, Activity::verifying, false, "正在校验…", false},
        {true, std::nullopt, std::nullopt, Activity::launching, false, "正在启动…", false},
    };

    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(1));
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        // The session is switched only when a case needs the other state, so consecutive signed-in
        // cases keep the same session.
        if (!item.signedIn && model.session()) {
            ASSERT_TRUE(finish(model.signOut()));
        }
        if (item.signedIn && !model.session()) {
            ASSERT_TRUE(harness.signIn(1));
        }
        // Every case sets installed game, release, activity and running flag, so only the session
        // carries over from the previous case.
        model.setInstalled(item.installed ? std::optional(installedGame(item.installed->first, item.installed->second))
                                          : std::nullopt);
        model.setRelease(item.release ? std::optional(gameRelease(item.release->first, item.release->second))
                                      : std::nullopt);
        model.setActivity(item.activity);
        model.setGameRunning(item.running);
        EXPECT_EQ(model.primaryActionTitle(), QString::fromUtf8(item.title));
        // The title is also read through the Qt property system, which is how QML reads it, so the
        // property and the C++ getter must agree.
        EXPECT_EQ(model.property("primaryActionTitle").toString(), QString::fromUtf8(item.title));
        EXPECT_EQ(model.updateAvailable(), item.update);
    }
}

TEST(DisplayValues, FiguresAndCloudStatus)
{
    Harness harness;
    // The summary is built to hit formatting edges: leading zeros, an integer past 2^53, seven
    // fraction digits, a negative number, a word, exponent text and a layout save that is known to
    // be absent.
    harness.platform.on(
        "POST", Routes::summary,
        Reply::json(dataReply(R"({"balance":"001234567.50","vouchers":12345678901234567890,"ratio":"0.1234567",)"
                              R"("level":-5,"note":"abc","exp":"1e3","loanOutstanding":1500,)"
                              R"("hasLayoutSaveKnown":true,"hasLayoutSave":false})")));
    auto& model = harness.makeModel();

    // Signed out: every figure is the dash and the cloud status says so.
    EXPECT_EQ(model.figure(QStringLiteral("balance"), 2), QStringLiteral("—"));
    EXPECT_EQ(model.cloudProgressStatus(), QStringLiteral("未登录"));

    ASSERT_TRUE(harness.signIn(1));
    struct Case {
        const char* key;
        int digits;
        const char* expected;
    };
    for (const Case& item : {Case{"balance", 2, "1,234,567.50"},      // a valid amount, grouped
                             Case{"vouchers", 0, "12,345,678,901,234,567,890"}, // beyond 2^53: not an amount
                             Case{"ratio", 2, "0.12"},                // seven fraction digits: formatted
                             Case{"level", 0, "-5"},                  // negative: formatted, not an amount
                             Case{"note", 2, "—"},
                             Case{"exp", 2, "—"},
                             Case{"absent", 2, "—"},
                             Case{"loanOutstanding", 0, "1,500"}}) {
        EXPECT_EQ(model.figure(QString::fromUtf8(item.key), item.digits), QString::fromUtf8(item.expected)) << item.key;
    }
    // hasLayoutSaveKnown true with hasLayoutSave false gives the "no cloud layout" status rather
    // than "to be synchronised".
    EXPECT_EQ(model.cloudProgressStatus(), QStringLiteral("暂无云布局"));

    // A failed summary: dashes and "unavailable"; a summary not loaded yet: "to be synchronised".
    harness.platform.on("POST", Routes::summary, Reply::json(R"({"code":1,"message":"暂不可用"})"));
    ASSERT_TRUE(finish(model.refreshAccount()));
    EXPECT_EQ(model.figure(QStringLiteral("level"), 0), QStringLiteral("—"));
    EXPECT_EQ(model.cloudProgressStatus(), QStringLiteral("暂不可用"));

    // The held request leaves the second user's summary unanswered, so the status and figures can
    // be read while it is still loading.
    auto gate = harness.platform.hold("POST", Routes::summary);
    auto signIn = launch(model.submitLogin(QStringLiteral("user-2"), QStringLiteral("pw"), false, false));
    ASSERT_TRUE(arrived(gate));
    EXPECT_EQ(model.cloudProgressStatus(), QStringLiteral("待同步"));
    EXPECT_EQ(model.figure(QStringLiteral("balance"), 2), QStringLiteral("—"));
    // Releasing the gate and waiting for the sign-in lets the launched login finish before the
    // harness is torn down.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *signIn; }, TestSupport::generousWait));
}

TEST(QmlValues, OptionalTextsKeepAbsentApartFromEmptyAndTheTokenStaysInCpp)
{
    Harness harness;
    auto& model = harness.makeModel();
    EXPECT_TRUE(model.property("notice").isNull());
    EXPECT_TRUE(model.property("session").isNull());

    // An empty QString is kept as a present but empty notice, while a null variant (nullptr)
    // clears it.
    ASSERT_TRUE(model.setProperty("notice", QString()));
    ASSERT_TRUE(model.notice().has_value());
    EXPECT_TRUE(model.notice()->isEmpty());
    EXPECT_FALSE(model.property("notice").isNull());
    ASSERT_TRUE(model.setProperty("notice", QVariant::fromValue(nullptr)));
    EXPECT_FALSE(model.notice().has_value());
    ASSERT_TRUE(model.setProperty("loginError", QStringLiteral("x")));
    // An invalid QVariant clears an optional text as well.
    ASSERT_TRUE(model.setProperty("loginError", QVariant()));
    EXPECT_FALSE(model.loginError().has_value());

    ASSERT_TRUE(harness.signIn(7));
    const QVariantMap session = model.property("session").toMap();
    EXPECT_EQ(session.value("name").toString(), QStringLiteral("Player 7"));
    EXPECT_EQ(session.value("userID").toString(), QStringLiteral("7"));
    // The token must appear neither as a key nor as any value in the map handed to QML.
    EXPECT_FALSE(session.contains("token"));
    for (const QVariant& value : session)
        EXPECT_NE(value.toString(), QStringLiteral("token-7"));

    // JSON numbers reach QML as their exact decimal text.
    harness.platform.on("POST", Routes::summary, Reply::json(dataReply(R"({"big":12345678901234567890.5})")));
    ASSERT_TRUE(finish(model.refreshAccount()));
    EXPECT_EQ(model.property("summary").toMap().value("big").toString(), QStringLiteral("12345678901234567890.5"));

    // Enum properties accept their QML forms: the text "tax" for the ranking metric, and the
    // QML-facing value Quiz, which reads back as the C++ page quiz.
    ASSERT_TRUE(model.setProperty("rankingMetric", QStringLiteral("tax")));
    EXPECT_EQ(model.rankingMetric(), LauncherKit::RankingMetric::tax);
    ASSERT_TRUE(model.setProperty("page", QVariant::fromValue(LauncherModel::LauncherPage::Quiz)));
    EXPECT_EQ(model.page(), LauncherModel::LauncherPage::quiz);
}
