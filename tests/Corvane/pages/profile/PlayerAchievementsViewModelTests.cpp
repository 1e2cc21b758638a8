// The achievements sheet against the loopback platform: how each achievement row is shown (a
// locked hidden one is concealed before it reaches the view), the tally, the refused replies,
// and loads that outlive their account.
#include "ViewModelTest.h"
#include "profile/PlayerAchievementsViewModel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using LauncherKit::JSONObject;
using ModelTest::Harness;
using ModelTest::jsonObject;
using TestSupport::Reply;

// The route comes from the view model itself, so the stubs and the request counts below always
// follow the route the sheet actually posts to.
constexpr const char* achievementsRoute = PlayerAchievementsViewModel::route;

// Builds an enveloped reply with a fixed summary (2 unlocked, a total sent as the text "5", 140
// points) and splices the caller's raw JSON in as the achievements value. Passing "{}" or "[]"
// therefore tests a non-list and an empty list under the same summary.
Reply system(const std::string& achievements)
{
    return Reply::envelope(R"({"achievementSystem":{"summary":{"unlocked":2,"total":"5","achievementPoints":140},"achievements":)"
                           + achievements + "}}");
}

// row() is static and is called here on bare JSON, without the platform.
TEST(PlayerAchievementsRows, EachKindOfAchievement)
{
    struct Case {
        const char* name;
        const char* json;
        const char* icon;
        const char* shownName;
        const char* text;
        const char* progress;
        bool concealed;
    };
    // Booleans may arrive as JSON booleans or as the texts "true" and "1". "no" counts as false,
    // and "开启" counts as hidden. A locked row shows lockedDescription and the percent; without a
    // percent the progress is a bare "%". title stands in when displayName is empty or missing. A
    // hidden row that is still locked becomes "隐藏成就" with empty text and progress, while a hidden
    // row that is unlocked is shown in full.
    const Case cases[] = {
        {"unlocked", R"({"unlocked":true,"displayName":"首度并网","description":"接入电网","lockedDescription":"未接入","progressPercent":100})",
         "checkmark.seal.fill", "首度并网", "接入电网", "已解锁", false},
        {"locked with progress", R"({"unlocked":false,"displayName":"满载","lockedDescription":"满负荷运行","description":"已满载","progressPercent":40})",
         "lock", "满载", "满负荷运行", "40%", false},
        {"locked without progress", R"({"displayName":"夜班","description":"夜间运营"})", "lock", "夜班", "夜间运营", "%", false},
        {"hidden locked", R"({"hidden":true,"unlocked":false,"displayName":"秘密线路","description":"找到暗线","progressPercent":80})",
         "lock", "隐藏成就", "", "", true},
        {"hidden unlocked", R"({"hidden":"true","unlocked":"true","displayName":"秘密线路","description":"找到暗线"})",
         "checkmark.seal.fill", "秘密线路", "找到暗线", "已解锁", false},
        {"unlocked as text 1", R"({"unlocked":"1","title":"备用名","displayName":""})", "checkmark.seal.fill", "备用名", "", "已解锁", false},
        {"unlocked as text no", R"({"unlocked":"no","title":"备用名"})", "lock", "备用名", "", "%", false},
        {"hidden as 开启", R"({"hidden":"开启","displayName":"彩蛋"})", "lock", "隐藏成就", "", "", true},
        {"not an object", R"({})", "lock", "", "", "%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap row = PlayerAchievementsViewModel::row(jsonObject(c.json));
        EXPECT_EQ(row.value("icon").toString(), QString::fromUtf8(c.icon));
        EXPECT_EQ(row.value("name").toString(), QString::fromUtf8(c.shownName));
        EXPECT_EQ(row.value("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(row.value("progress").toString(), QString::fromUtf8(c.progress));
        EXPECT_EQ(row.value("concealed").toBool(), c.concealed);
        // Nothing of a concealed achievement reaches the view.
        if (c.concealed) {
            // Every value in the map is checked, not only the name, so any field that leaks the
            // real name or description fails the case.
            for (const QVariant& value : row)
                EXPECT_FALSE(value.toString().contains(QStringLiteral("秘密")) || value.toString().contains(QStringLiteral("彩蛋")));
        }
    }
}

class PlayerAchievementsTest : public PageTesting::ViewModelTest<PlayerAchievementsViewModel> {
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        ASSERT_TRUE(harness.signIn(1));
    }

    // Counts the POSTs to the achievements route whose JSON body names the given launcherUserId. A
    // body without JSON is read as an empty object. Each match adds the bool result as 1.
    std::size_t requestsOf(const std::string& user) const
    {
        std::size_t count = 0;
        for (const auto& request : harness.platform.requests("POST", achievementsRoute))
            count += LauncherKit::Dictionary::text(request.json().value_or(JSONObject{}), "launcherUserId") == user;
        return count;
    }
};

// The third element, 7, is not an object, yet it still yields a row with an empty name. The hidden
// second row is concealed.
TEST_F(PlayerAchievementsTest, ShowsTheTallyAndOneRowPerAchievement)
{
    harness.platform.on("POST", achievementsRoute,
                        system(R"([{"unlocked":true,"displayName":"首度并网"},{"hidden":true,"displayName":"秘密线路"},7])"));
    auto* sheet = open();
    ASSERT_TRUE(settled(sheet));
    EXPECT_FALSE(sheet->error());
    ASSERT_TRUE(sheet->hasSystem());
    // The tally is "已解锁 unlocked / total · 成就积分 points", and it accepts the total sent as text.
    EXPECT_EQ(sheet->tally(), QStringLiteral("已解锁 2 / 5 · 成就积分 140"));
    const QVariantList rows = sheet->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toMap().value("name").toString(), QStringLiteral("隐藏成就"));
    EXPECT_EQ(rows[2].toMap().value("name").toString(), QString());

    // An empty list is a list: tally, no rows, no message.
    harness.platform.on("POST", achievementsRoute, system("[]"));
    sheet->refresh();
    ASSERT_TRUE(settled(sheet));
    EXPECT_TRUE(sheet->hasSystem());
    EXPECT_TRUE(sheet->rows().isEmpty());
    EXPECT_FALSE(sheet->error());
}

// Each case first loads a good list, so the failure is seen clearing a list the sheet already
// holds. An achievements object is treated like a missing system, and a platform refusal passes
// its own message through.
TEST_F(PlayerAchievementsTest, RefusedRepliesAndFailuresRemoveTheList)
{
    struct Case {
        const char* name;
        Reply reply;
        QString error;
    };
    const Case cases[] = {
        {"achievements as object", system("{}"), QStringLiteral("官网暂未返回成就列表。")},
        {"no achievement system", Reply::envelope(R"({"other":1})"), QStringLiteral("官网暂未返回成就列表。")},
        {"platform refusal", Reply::json(R"({"code":500,"message":"成就服务维护中"})"), QStringLiteral("成就服务维护中")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.platform.on("POST", achievementsRoute, system(R"([{"unlocked":true}])"));
        auto* sheet = open();
        ASSERT_TRUE(settled(sheet));
        ASSERT_TRUE(sheet->hasSystem());

        harness.platform.on("POST", achievementsRoute, c.reply);
        sheet->refresh();
        ASSERT_TRUE(settled(sheet));
        EXPECT_FALSE(sheet->hasSystem());
        EXPECT_TRUE(sheet->tally().isEmpty());
        EXPECT_TRUE(sheet->rows().isEmpty());
        EXPECT_EQ(sheet->error(), c.error);
    }
}

// The gate holds the reply. waitForArrivals(1) makes sure the request is in flight before the
// sign-out. After the release, the reply for the signed-out account must be dropped without a
// system or an error. The extra wait gives a late reply time to be applied.
TEST_F(PlayerAchievementsTest, SignOutWhileLoadingDropsTheReply)
{
    auto gate = harness.platform.hold("POST", achievementsRoute);
    harness.platform.on("POST", achievementsRoute, system(R"([{"unlocked":true}])"));
    auto* sheet = open();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(sheet->busy());

    harness.model->signOutLocally();
    gate->release();
    ASSERT_TRUE(settled(sheet));
    QTest::qWait(100);
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->hasSystem());
    EXPECT_FALSE(sheet->error());
}

// Account 1's request is held while account 2 signs in. Each account must be asked exactly once,
// so the stale reply neither retries account 1 nor triggers a second load for account 2.
TEST_F(PlayerAchievementsTest, AccountChangeWhileBusyLoadsTheNewAccountOnce)
{
    auto gate = harness.platform.hold("POST", achievementsRoute);
    harness.platform.on("POST", achievementsRoute, system(R"([{"unlocked":true}])"));
    auto* sheet = open();
    ASSERT_TRUE(gate->waitForArrivals(1));

    ASSERT_TRUE(harness.signIn(2));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->hasSystem() && !sheet->busy(); }, TestSupport::generousWait));
    QTest::qWait(100);
    EXPECT_EQ(requestsOf("1"), 1u);
    EXPECT_EQ(requestsOf("2"), 1u);
    EXPECT_FALSE(sheet->error());
}

} // namespace
