// The community views' own requests against the loopback platform: marking messages read and
// loading the terrain maps, with failures, account changes and closed sheets; and the pictures
// they fetch.
#include <QPointer>

#include <gtest/gtest.h>

#include "ViewModelTest.h"
#include "community/CommunityEntriesViewModel.h"
#include "community/TerrainMapsViewModel.h"
#include "messages/GameMessagesViewModel.h"

namespace {

using ModelTest::Harness;
using ModelTest::Routes;
using PageTesting::released;
using TestSupport::Reply;

// "全部标为已读" as the platform names it.
constexpr const char* readRoute = "/wp-json/tarvo/v1/launcher/platform-messages/read";
// The maps list is fetched with GET on a route outside the launcher's own prefix.
constexpr const char* mapsRoute = "/wp-json/kqm/v1/maps";

// The three items give their ids as 3, the text "12" and 7. The largest is a text, so the read
// request shows it being sent as a number.
std::string dashboardWith(int unread)
{
    return ModelTest::dataReply(R"({"messageSummary":{"unreadCount":)" + std::to_string(unread)
                                + R"(,"items":[{"id":3,"title":"A","isUnread":true},{"id":"12","title":"B","isUnread":"1"},)"
                                  R"({"id":7,"title":"C"}]}})");
}

// QTest::qWaitFor turns the event loop while it polls. Replies and the model's follow-up requests
// go on only while it does.
bool waitFor(const std::function<bool()>& condition, int ms = TestSupport::generousWait) { return QTest::qWaitFor(condition, ms); }

// ---------------------------------------------------------------------------------------------
// Mark as read

class GameMessagesFlow : public ::testing::Test {
protected:
    // The routes are set before the model is made and signed in, so the dashboard loaded at
    // sign-in already reports 2 unread.
    void SetUp() override
    {
        harness.platform.on("POST", Routes::dashboard, Reply::json(dashboardWith(2)));
        harness.platform.on("POST", readRoute, Reply::json(ModelTest::dataReply("{}")));
        model = &harness.makeModel();
        ASSERT_TRUE(harness.signIn(1));
        ASSERT_EQ(Corvane::Dashboard::unreadCount(model->dashboard()), 2);
        // The sheet is created with new and left undeleted. watch becomes null once the view model
        // frees itself, and TearDown checks that through released.
        sheet = new GameMessagesViewModel;
        sheet->setModel(model);
        sheet->appear();
        watch = sheet;
    }
    void TearDown() override
    {
        EXPECT_TRUE(released(watch.data()));
    }

    std::size_t dashboardRequests() const { return harness.platform.requestCount("POST", Routes::dashboard); }

    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    GameMessagesViewModel* sheet = nullptr;
    QPointer<GameMessagesViewModel> watch;
};

// Marking read sends one request, then refreshes the dashboard, and only when that refresh ends
// does busy clear. The held refresh shows busy still set after the read request was answered.
TEST_F(GameMessagesFlow, SendsTheLargestIdAsANumberThenRefreshesBeforeEndingBusy)
{
    ASSERT_TRUE(sheet->markAvailable());
    const std::size_t before = dashboardRequests();
    // The refresh that follows the mark will answer with nothing unread.
    harness.platform.on("POST", Routes::dashboard, Reply::json(dashboardWith(0)));
    auto refreshGate = harness.platform.hold("POST", Routes::dashboard);

    sheet->markAllRead();
    EXPECT_TRUE(sheet->busy());
    // The refresh leaves from the main thread: wait with the event loop turning.
    ASSERT_TRUE(waitFor([&] { return refreshGate->arrivals() == 1; }));
    // The request is answered; busy lasts until the dashboard refresh ends.
    EXPECT_TRUE(sheet->busy());
    refreshGate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));

    const auto sent = harness.platform.requests("POST", readRoute);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = sent[0].json();
    ASSERT_TRUE(body.has_value());
    const auto& id = body->at("messageId");
    // The id was the text "12" in the dashboard but is sent as the JSON number 12.
    EXPECT_EQ(id.kind(), LauncherKit::JSONValue::Kind::number);
    EXPECT_EQ(id.encode(), "12");
    EXPECT_EQ(LauncherKit::Dictionary::text(*body, "launcherUserId"), "1");
    // Comparing with == inside EXPECT_TRUE, rather than using EXPECT_EQ, keeps both header values
    // out of any failure message.
    EXPECT_TRUE(sent[0].header("Authorization") == "Bearer token-1"); // never printed
    EXPECT_EQ(dashboardRequests(), before + 1);
    // The list follows the refreshed dashboard: nothing unread, no button.
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("游戏公告 · 0 条未读"));
    EXPECT_FALSE(sheet->markAvailable());
    EXPECT_FALSE(sheet->error().has_value());
}

// The failure is queued for the next read request only. The second mark later in the test meets
// the held route instead.
TEST_F(GameMessagesFlow, FailureShowsItsMessageAndTheNextAttemptClearsIt)
{
    harness.platform.enqueue("POST", readRoute, Reply::json(R"({"code":"busy","message":"消息服务繁忙。"})"));
    const std::size_t before = dashboardRequests();
    sheet->markAllRead();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->errorLine(), QStringLiteral("消息服务繁忙。"));
    EXPECT_EQ(dashboardRequests(), before); // no refresh after a failure
    EXPECT_TRUE(model->signedIn());
    // The failure leaves the list and the button as they were: all three messages stay and marking
    // is still offered.
    EXPECT_EQ(sheet->messages().size(), 3u);
    ASSERT_TRUE(sheet->markAvailable());

    // The sheet's own error goes first; a dashboard failure shows only without it.
    harness.platform.enqueue("POST", Routes::dashboard, Reply::json(R"({"code":"x","message":"看板失败。"})"));
    ASSERT_TRUE(ModelTest::finish(model->refreshDashboard()));
    EXPECT_EQ(sheet->errorLine(), QStringLiteral("消息服务繁忙。"));

    auto gate = harness.platform.hold("POST", readRoute);
    sheet->markAllRead();
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Starting a new mark clears the sheet's own error at once. errorLine then falls back to the
    // dashboard failure while the request is held.
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_EQ(sheet->errorLine(), QStringLiteral("看板失败。"));
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
}

// A 401 with session_invalid signs the model out. The sheet shows the server's message, and with
// the account data gone the list is empty and the button hidden.
TEST_F(GameMessagesFlow, InvalidSessionSignsOutAndShowsTheMessage)
{
    harness.platform.enqueue("POST", readRoute,
                             Reply::json(R"({"code":"session_invalid","message":"登录已失效，请重新登录。"})", 401));
    sheet->markAllRead();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    EXPECT_FALSE(model->signedIn());
    EXPECT_EQ(sheet->errorLine(), QStringLiteral("登录已失效，请重新登录。"));
    // The model cleared the account data: the list is empty, and so is the count.
    EXPECT_TRUE(sheet->messages().empty());
    EXPECT_FALSE(sheet->markAvailable());
}

// Both outcomes are tried: a reply that arrives after sign-out is dropped whether it succeeded or
// failed. There is no error, no dashboard refresh and no notice carrying the failure. The second
// pass signs in again because the first ended signed out.
TEST_F(GameMessagesFlow, AccountChangeDuringTheRequestDropsItsResult)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "success");
        if (!model->signedIn()) {
            ASSERT_TRUE(harness.signIn(1));
        }
        // on() replaces the read route's reply with a failure for the second pass only.
        if (fails)
            harness.platform.on("POST", readRoute, Reply::json(R"({"code":"x","message":"失败。"})"));
        auto gate = harness.platform.hold("POST", readRoute);
        sheet->markAllRead();
        ASSERT_TRUE(gate->waitForArrivals(1));
        ASSERT_TRUE(ModelTest::finish(model->signOut()));
        // The count is taken after sign-out, so only requests caused by the released reply would
        // add to it.
        const std::size_t before = dashboardRequests();
        gate->release();
        ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
        QTest::qWait(50);
        EXPECT_FALSE(sheet->error().has_value());
        EXPECT_EQ(sheet->errorLine(), QString());
        EXPECT_EQ(dashboardRequests(), before);
        EXPECT_FALSE(model->notice().has_value() && model->notice()->contains(QStringLiteral("失败")));
        // Removing the hold lets the next pass, or TearDown, reach the route without waiting.
        harness.platform.unhold("POST", readRoute);
    }
}

// Closing the sheet while its request is held does not free it at once. The reply still arrives,
// the dashboard is refreshed to 0 unread, and only then does the view model go.
TEST_F(GameMessagesFlow, ClosedSheetFinishesTheRefreshAndThenGoes)
{
    harness.platform.on("POST", Routes::dashboard, Reply::json(dashboardWith(0)));
    auto gate = harness.platform.hold("POST", readRoute);
    sheet->markAllRead();
    ASSERT_TRUE(gate->waitForArrivals(1));
    const std::size_t before = dashboardRequests();
    // After release the sheet stays alive for 30 ms, as the held request is still pending.
    sheet->release(); // the sheet closed
    QTest::qWait(30);
    ASSERT_FALSE(watch.isNull());
    gate->release();
    // The request ends, the dashboard is refreshed, then the view model frees itself.
    ASSERT_TRUE(waitFor([&] { return watch.isNull(); }));
    EXPECT_EQ(dashboardRequests(), before + 1);
    EXPECT_EQ(Corvane::Dashboard::unreadCount(model->dashboard()), 0);
}

// refresh only triggers the model's dashboard request and never sets the sheet busy. While a mark
// is held, a second markRead with any id sends nothing.
TEST_F(GameMessagesFlow, RefreshAsksTheModelOnlyAndBusyBlocksASecondMark)
{
    const std::size_t before = dashboardRequests();
    sheet->refresh();
    ASSERT_TRUE(waitFor([&] { return dashboardRequests() == before + 1; }));
    EXPECT_FALSE(sheet->busy());

    auto gate = harness.platform.hold("POST", readRoute);
    sheet->markAllRead();
    sheet->markRead(99); // a second press while the first runs does nothing
    ASSERT_TRUE(gate->waitForArrivals(1));
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    QTest::qWait(50);
    EXPECT_EQ(harness.platform.requestCount("POST", readRoute), 1u);
}

// ---------------------------------------------------------------------------------------------
// Terrain maps

std::string mapsReply(int count, int limit)
{
    // This builds count items named 地图0, 地图1, … with keys k0, k1, …, putting a comma before every
    // item but the first.
    std::string maps;
    for (int i = 0; i < count; ++i)
        maps += (i ? "," : "") + std::string(R"({"name":"地图)") + std::to_string(i) + R"(","map_key":"k)"
            + std::to_string(i) + R"("})";
    // The limit is written as a JSON number.
    return R"({"maps":[)" + maps + R"(],"limit":)" + std::to_string(limit) + "}";
}

// SetUp neither signs in nor calls appear, so each test decides when the account and the first
// load happen.
class TerrainMapsFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // By default the maps route answers two maps with a limit of 10.
        harness.platform.on("GET", mapsRoute, Reply::json(mapsReply(2, 10)));
        model = &harness.makeModel();
        sheet = new TerrainMapsViewModel;
        sheet->setModel(model);
        watch = sheet;
    }
    void TearDown() override
    {
        EXPECT_TRUE(released(watch.data()));
    }
    std::size_t mapRequests() const { return harness.platform.requestCount("GET", mapsRoute); }
    // This counts the "maps" rows the sheet currently holds, which is the list it shows.
    std::size_t mapCount() const { return LauncherKit::Dictionary::rows(sheet->data(), "maps").size(); }

    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    TerrainMapsViewModel* sheet = nullptr;
    QPointer<TerrainMapsViewModel> watch;
};

// Without an account, appear sends no request. The sheet shows the empty state with a count of 0.
TEST_F(TerrainMapsFlow, SignedOutRequestsNothingAndShowsTheEmptyState)
{
    sheet->appear();
    QTest::qWait(100);
    EXPECT_EQ(mapRequests(), 0u);
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(sheet->showEmptyState());
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("已创建 0 张"));
}

// appear starts one load for the signed-in account, and a refresh during it adds no request. The
// query carries the account id and the header carries its token. A reply whose maps is not an
// array sets an error but keeps the two maps already shown, so the empty state stays hidden.
TEST_F(TerrainMapsFlow, LoadsOnceForTheAccountAndAFailureKeepsTheList)
{
    ASSERT_TRUE(harness.signIn(1));
    auto gate = harness.platform.hold("GET", mapsRoute);
    sheet->appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->showEmptyState()); // hidden while loading
    sheet->refresh();                      // a second load while one runs returns at once
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    // Removing the hold lets the next refresh be answered without a gate.
    harness.platform.unhold("GET", mapsRoute);
    EXPECT_EQ(mapRequests(), 1u);
    const auto sent = harness.platform.requests("GET", mapsRoute);
    EXPECT_EQ(sent[0].query, "launcherUserId=1");
    EXPECT_TRUE(sent[0].header("Authorization") == "Bearer token-1"); // never printed
    EXPECT_EQ(mapCount(), 2u);
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("已创建 2 张 · 上限 10 张"));

    // Only the next maps request gets this malformed reply; later requests get the default again.
    harness.platform.enqueue("GET", mapsRoute, Reply::json(R"({"maps":"none"})"));
    sheet->refresh();
    ASSERT_TRUE(waitFor([&] { return mapRequests() == 2 && !sheet->busy(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("官网暂未返回地图列表。"));
    EXPECT_EQ(mapCount(), 2u);
    EXPECT_FALSE(sheet->showEmptyState());

    // The next load clears the error when it starts.
    gate = harness.platform.hold("GET", mapsRoute);
    sheet->refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_FALSE(sheet->error().has_value());
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
}

// A 401 on the maps load signs the model out. The sheet shows the server's message as its error.
TEST_F(TerrainMapsFlow, InvalidSessionSignsOut)
{
    harness.platform.on("GET", mapsRoute, Reply::json(R"({"code":"session_expired","message":"会话已过期。"})", 401));
    ASSERT_TRUE(harness.signIn(1));
    sheet->appear();
    ASSERT_TRUE(waitFor([&] { return mapRequests() == 1 && !sheet->busy(); }));
    EXPECT_FALSE(model->signedIn());
    EXPECT_EQ(sheet->error(), QStringLiteral("会话已过期。"));
}

// A refresh answered after sign-out is dropped, so the two maps stay and there is no error. When
// account 2 signs in, the sheet loads again without any call from the test. It gets five maps and
// sends launcherUserId=2.
TEST_F(TerrainMapsFlow, AccountChangeDropsTheReplyAndKeepsTheList)
{
    ASSERT_TRUE(harness.signIn(1));
    sheet->appear();
    ASSERT_TRUE(waitFor([&] { return mapCount() == 2 && !sheet->busy(); }));

    // A refresh that is answered after the sign-out: dropped, list kept, no error.
    harness.platform.on("GET", mapsRoute, Reply::json(mapsReply(5, 10)));
    auto gate = harness.platform.hold("GET", mapsRoute);
    sheet->refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(ModelTest::finish(model->signOut()));
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    QTest::qWait(50);
    EXPECT_EQ(mapCount(), 2u);
    EXPECT_FALSE(sheet->error().has_value());
    harness.platform.unhold("GET", mapsRoute);

    // Another account signs in: the sheet's load runs for it.
    ASSERT_TRUE(harness.signIn(2));
    ASSERT_TRUE(waitFor([&] { return mapCount() == 5 && !sheet->busy(); }));
    EXPECT_EQ(harness.platform.requests("GET", mapsRoute).back().query, "launcherUserId=2");
}

TEST_F(TerrainMapsFlow, SignOutStopsTheSheetsOwnLoad)
{
    ASSERT_TRUE(harness.signIn(1));
    auto gate = harness.platform.hold("GET", mapsRoute);
    sheet->appear();
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(ModelTest::finish(model->signOut()));
    // busy clears on sign-out while the request is still held, so the sheet does not wait for that
    // reply.
    ASSERT_TRUE(waitFor([&] { return !sheet->busy(); }));
    gate->release();
    QTest::qWait(100);
    // The reply released after sign-out adds nothing: the list stays empty and the empty state
    // shows.
    EXPECT_EQ(mapCount(), 0u);
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_TRUE(sheet->showEmptyState());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Groups

namespace {

// This wraps the given JSON as the homeContent member of a dashboard reply.
std::string homeWith(const std::string& home)
{
    return ModelTest::dataReply(R"({"homeContent":)" + home + "}");
}

// Each entry becomes "platform:countText", so a single comparison checks both which platforms are
// offered and their counts.
QStringList platformsOf(const QVariantList& entries)
{
    QStringList list;
    for (const QVariant& entry : entries)
        list.append(entry.toMap().value(QStringLiteral("platform")).toString() + QLatin1Char(':')
                    + entry.toMap().value(QStringLiteral("countText")).toString());
    return list;
}

} // namespace

// Signed out, each platform offers one built-in group. After sign-in, the dashboard's groups
// replace them. qq counts only its two groups not disabled, and enabled "0" is left out. WeChat's
// only group has enabled false, so the WeChat entry disappears rather than falling back to the
// built-in one.
TEST(CommunityGroups, EntriesAndBrowserFollowTheDashboard)
{
    Harness harness;
    auto& model = harness.makeModel();
    CommunityEntriesViewModel entries;
    entries.setModel(&model);
    // Signed out: each platform offers its built-in group.
    EXPECT_EQ(platformsOf(entries.entries()), (QStringList{QStringLiteral("qq:1 个群可加入"), QStringLiteral("wechat:1 个群可加入")}));

    harness.platform.on("POST", Routes::dashboard,
                        Reply::json(homeWith(R"({"communityGroups":[{"name":"一群","number":"111","qrUrl":"https://cdn.example.com/1.png"},)"
                                             R"({"name":"二群","number":"222","qrUrl":"http://cdn.example.com/2.png"},)"
                                             R"({"name":"关","enabled":"0"}],"wechatGroups":[{"name":"停","enabled":false}]})")));
    ASSERT_TRUE(harness.signIn(1));
    EXPECT_EQ(platformsOf(entries.entries()), QStringList{QStringLiteral("qq:2 个群可加入")});

    GroupBrowserViewModel browser;
    browser.setModel(&model);
    browser.setPlatform(QStringLiteral("qq"));
    EXPECT_EQ(browser.names(), (QStringList{QStringLiteral("一群"), QStringLiteral("二群")}));
    // An https qrUrl gives a remote picture loaded from that address.
    EXPECT_EQ(browser.picture(), QStringLiteral("remote"));
    EXPECT_EQ(browser.pictureURL(), QStringLiteral("https://cdn.example.com/1.png"));
    EXPECT_TRUE(browser.copyButton());
    browser.copyNumber();
    EXPECT_TRUE(browser.copied());

    // After setIndex and reloadPicture the retry counter is two above its earlier value. setIndex
    // alone already changes it.
    const int retry = browser.retry();
    browser.setIndex(1);
    // Moving to another group clears the copied mark.
    EXPECT_FALSE(browser.copied());
    EXPECT_NE(browser.retry(), retry);
    EXPECT_EQ(browser.picture(), QStringLiteral("none")); // an http address is no address
    browser.reloadPicture();
    EXPECT_EQ(browser.retry(), retry + 2);

    // The dashboard changes under the open browser: the position stays, and now points nowhere.
    harness.platform.on("POST", Routes::dashboard, Reply::json(homeWith(R"({"communityGroups":[{"name":"一群"}]})")));
    // The refreshed dashboard lists only one group. The browser keeps index 1, which now has no
    // group, so hasGroup is false and the name is empty.
    ASSERT_TRUE(ModelTest::finish(model.refreshDashboard()));
    EXPECT_EQ(browser.index(), 1);
    EXPECT_FALSE(browser.hasGroup());
    EXPECT_EQ(browser.groupName(), QString());
    // An empty platform (the entries' choice cleared while the sheet closes) keeps the one shown.
    browser.setPlatform(QString());
    EXPECT_EQ(browser.platform(), QStringLiteral("qq"));

    // The built-in WeChat group: its bundled picture, no number, nothing to copy.
    GroupBrowserViewModel wechat;
    wechat.setModel(&model);
    wechat.setPlatform(QStringLiteral("wechat"));
    EXPECT_EQ(wechat.heading(), QStringLiteral("玩家微信群交流"));
    EXPECT_EQ(wechat.picture(), QStringLiteral("bundled"));
    // The built-in WeChat group shows this bundled image instead of a remote address.
    EXPECT_EQ(wechat.imageResource(), QStringLiteral("qrc:/Corvane/resources/images/wx.jpg"));
    EXPECT_EQ(wechat.groupNumber(), QString());
    EXPECT_FALSE(wechat.copyButton());
    wechat.copyNumber();
    EXPECT_FALSE(wechat.copied());
}
