/*
 * Checks how ranking replies turn into RankingRow and RankingSnapshot values and how APIClient
 * fetches each board. The pure cases feed JSON objects straight into RankingRow::fromJSON,
 * RankingRow::format and RankingSnapshot::fromData through tables, comparing display strings and
 * the fields of any LauncherError thrown. The ClientTest cases register replies on the fixture's
 * platform and then check what the client sends: the method, query, body and Authorization header.
 * They also check that nothing is sent for a signed-out user and how envelope codes and HTTP
 * statuses become errors. The helpers wrap data in a code-0 envelope, place rows under a metric's
 * list key, and strip a query so that routes match.
 */
#include "ClientFixture.h"

using namespace ClientTesting;

namespace {

std::string envelope(const std::string& data)
{
    // The data text is appended raw after code 0, so it must itself be valid JSON.
    return R"({"code":0,"data":)" + data + "}";
}

// Board data with the given rows under the board's list key, plus extra members.
JSONObject boardData(RankingMetric metric, const std::string& rows, const std::string& extra = "")
{
    // extra is member text placed before the list key, and a comma is added only when it is
    // non-empty. For example, boardData(hours, "[]", "\"myRank\":0") gives
    // {"myRank":0,"<itemsKey>":[]}.
    return object("{" + extra + (extra.empty() ? "" : ",") + "\"" + std::string(metric.itemsKey()) + "\":" + rows + "}");
}

std::string pathOnly(std::string_view path)
{
    // Cuts at the first '?'. When there is none, find returns npos and substr keeps the whole
    // path.
    return std::string(path.substr(0, path.find('?')));
}

} // namespace

// One representative row per board: the board's value, detail and extra fields.
TEST(RankingRow, PerBoardTable)
{
    struct Case {
        RankingMetric metric;
        const char* row;
        // title and secondary default to empty and vouchers to "—", which is what a row without
        // those fields is expected to produce.
        std::string name, value, detail, title = {}, secondary = {}, vouchers = "—";
    };
    // format rounds to six places with thousands grouping, so 1234567.1234567 becomes
    // 1,234,567.123457. Ties go to even, so 97.25 gives 97.2 and 12.35 gives 12.4. Rows without
    // any name member expect one shared default name, and playerName wins over display_name.
    // Out-of-range counts are clamped, so complainantCount -1 shows 0 and responseRate 150 shows
    // 100%. Debt rank 3 takes its English title when the Chinese one is empty, while rank 11 gets
    // no title and falls back to the plain detail.
    const std::vector<Case> cases = {
        {RankingMetric::powerIncome, R"({"display_name":"甲","settledIncome":"1234567.1234567","settledPeriods":3})", "甲",
         "1,234,567.123457", "已结算 3 期"},
        {RankingMetric::powerEnergy, R"({"sellerDisplayName":"乙","settledDeliveredKwh":10})", "乙", "10", "已结算玩家"},
        {RankingMetric::cityProfit, R"({"buyerDisplayName":"丙","netProfit":"-2500.5"})", "丙", "-2,500.5", "已结算玩家"},
        {RankingMetric::cityScore, R"({"name":"丁","operatingScore":88})", "丁", "88", "已结算玩家"},
        {RankingMetric::cityEfficiency, R"({"effectiveEnergyRate":"97.25"})", "玩家", "97.2", "已结算玩家"},
        {RankingMetric::balance, R"({"display_name":"戊","balance":"1200.50","level":3})", "戊", "1,200.50", "Lv.3"},
        {RankingMetric::knowledge,
         R"({"displayName":"己","knowledgePoints":1500,"accuracy":"93.45","professionName":"non_professional",
            "rewardTarget":"earned_grid_vouchers","earnedGridVouchers":"2500"})",
         "己", "1,500", "非电网专业 / 通识", "", "93.4", "2,500"},
        {RankingMetric::knowledge,
         R"({"knowledgePoints":1,"professionDomain":"电力调度","rewardTarget":"other","earnedGridVouchers":"2500"})", "玩家",
         "1", "电力调度", "", "—", "—"},
        {RankingMetric::debt, R"({"rank":3,"debt":"5000","rank_title_zh":"","rank_title_en":"Baron"})", "玩家", "5,000", "Baron",
         "Baron"},
        {RankingMetric::debt, R"({"rank":11,"debt":"5000","rank_title_zh":"男爵"})", "玩家", "5,000", "未偿还本金"},
        {RankingMetric::tax, R"({"tax_paid":"88.5"})", "玩家", "88.5", "累计实缴"},
        {RankingMetric::revenue, R"({"totalRevenue":"1000000","level":"0"})", "玩家", "1,000,000", "战役玩家"},
        {RankingMetric::hours, R"({"total_hours":"12.35","nuclear_level":"+2"})", "玩家", "12.4", "Lv.2"},
        {RankingMetric::popularity, R"({"playerName":"庚","display_name":"不用","likeCount":5,"ratingCount":2,"average":"8.25"})",
         "庚", "5", "综合评分 8.2 / 10"},
        {RankingMetric::popularity, R"({"likeCount":5,"ratingCount":0,"average":9})", "玩家", "5", "暂无评分"},
        {RankingMetric::complaints,
         R"({"sellerName":"辛电力","playerName":"辛","complaintCount":4,"complainantCount":-1,"responseRate":150,
            "topCategoryLabel":"停电"})",
         "辛电力", "4", "辛 · 0 人投诉 · 响应率 100% · 停电"},
        {RankingMetric::complaints, R"({"sellerName":"壬","complaintCount":2,"complainantCount":3,"responseRate":-5})", "壬",
         "2", "3 人投诉 · 响应率 0%"},
        {RankingMetric::testers, R"({"score":"77","playTimeHours":"12.25","feedbackCount":3,"gridVouchers":"12345678"})",
         "玩家", "77", "12.2 小时 · 3 次反馈 · 1.23千万 电网券"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.metric.rawValue()) + " " + testCase.row);
        // Every case passes 4 as the fallback rank. It only matters for rows that carry no rank
        // member.
        RankingRow row = RankingRow::fromJSON(object(testCase.row), 4, testCase.metric);
        EXPECT_EQ(row.name, testCase.name);
        EXPECT_EQ(row.value, testCase.value);
        EXPECT_EQ(row.detail, testCase.detail);
        EXPECT_EQ(row.title, testCase.title);
        EXPECT_EQ(row.secondaryValue, testCase.secondary);
        EXPECT_EQ(row.earnedVouchers, testCase.vouchers);
    }
}

TEST(RankingRow, RankIdentityAndLevel)
{
    struct Case {
        const char* row;
        std::int64_t id;
        std::int64_t level;
        std::string userID;
    };
    // With fallback 4: rank 0 falls back to 4. A positive rank_position wins over rank, and
    // rank_position 0 defers to rank, which may be a string. A negative rank_position becomes 1. A
    // negative string level and a fractional nuclearLevel both leave level at 0. An empty user_id
    // is passed over in favour of buyerUserId, and a numeric userId becomes the text "77".
    for (const Case& testCase : std::vector<Case>{
             {R"({"rank":0})", 4, 0, ""},
             {R"({"rank_position":2,"rank":9})", 2, 0, ""},
             {R"({"rank_position":0,"rank":"9"})", 9, 0, ""},
             {R"({"rank_position":-3})", 1, 0, ""},
             {R"({"level":"-2","userId":77})", 4, 0, "77"},
             {R"({"nuclearLevel":"3.5","sellerUserId":"s1"})", 4, 0, "s1"},
             {R"({"level":5,"user_id":"","buyerUserId":"b2"})", 4, 5, "b2"},
         }) {
        SCOPED_TRACE(testCase.row);
        RankingRow row = RankingRow::fromJSON(object(testCase.row), 4, RankingMetric::hours);
        EXPECT_EQ(row.id, testCase.id);
        EXPECT_EQ(row.level, testCase.level);
        EXPECT_EQ(row.userID, testCase.userID);
    }
    // A negative rank still counts as a top rank for the debt title.
    RankingRow debt = RankingRow::fromJSON(object(R"({"rank_position":-3,"debt":1,"rank_title_zh":"伯爵"})"), 15,
                                           RankingMetric::debt);
    EXPECT_EQ(debt.id, 1);
    EXPECT_EQ(debt.title, "伯爵");
    // The string "true" is accepted as a true isCurrentPlayer flag.
    EXPECT_TRUE(RankingRow::fromJSON(object(R"({"isCurrentPlayer":"true"})"), 1, RankingMetric::hours).isCurrentPlayer);
}

TEST(RankingRow, Format)
{
    struct Case {
        const char* text;
        int digits;
        const char* expected;
    };
    // Ties round to even (2.5 gives 2, 3.5 gives 4). Leading zeros and trailing fractional zeros
    // are dropped. Exponent, comma-grouped, trailing-dot and space-padded text, like empty text,
    // all yield "—".
    for (const Case& testCase : std::vector<Case>{
             {"12345.678", 2, "12,345.68"}, {"2.5", 0, "2"}, {"3.5", 0, "4"}, {"007", 6, "7"}, {"-1234", 0, "-1,234"},
             {"1.10", 6, "1.1"}, {"", 6, "—"}, {"1e5", 6, "—"}, {"1,000", 6, "—"}, {"12.", 6, "—"}, {" 5", 6, "—"},
         }) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(RankingRow::format(testCase.text, testCase.digits), testCase.expected);
    }
}

TEST(RankingSnapshot, BoardFailureTable)
{
    struct Case {
        RankingMetric metric;
        std::string data;
        std::string message;
    };
    // format covers a malformed board shape and figure covers an invalid number inside a row, as
    // the cases below use them.
    const std::string format = "排行榜数据格式无效，请稍后刷新。";
    const std::string figure = "排行榜金额或积分格式无效，请稍后刷新。";
    // The tax board needs both members before its rows are read. If either is missing, or the
    // authority differs, the board fails with its own text. With both present, items that is not
    // an array fails as a format error.
    const std::string taxMarks = R"("type":"tax","authority":"official_tax_receipts",)";
    // Other failures: a row that is not an object, a list under the wrong key (incomeItems for
    // powerEnergy), a zero debt, non-numeric hours, and complaint rows with a blank name or a zero
    // count.
    const std::vector<Case> cases = {
        {RankingMetric::tax, R"({"items":[]})", "缴税榜未返回官网实缴记录，请稍后刷新。"},
        {RankingMetric::tax, R"({"type":"tax","authority":"other","items":[]})", "缴税榜未返回官网实缴记录，请稍后刷新。"},
        {RankingMetric::tax, "{}", "缴税榜未返回官网实缴记录，请稍后刷新。"},
        {RankingMetric::tax, "{" + taxMarks + R"("items":{}})", format},
        {RankingMetric::balance, R"({"currency":"grid_local_vouchers","items":[]})", "收益电网券榜币种不匹配。"},
        {RankingMetric::balance, R"({"currency":null,"items":[]})", "收益电网券榜币种不匹配。"},
        {RankingMetric::testers, R"({"storageError":"1","items":[]})", "玩家测试名单暂不可用。"},
        {RankingMetric::hours, "{}", format},
        {RankingMetric::powerEnergy, R"({"incomeItems":[]})", format},
        {RankingMetric::hours, R"({"items":[{"total_hours":1},2]})", format},
        {RankingMetric::debt, R"({"items":[{"debt":0}]})", figure},
        {RankingMetric::hours, R"({"items":[{"total_hours":"1h"}]})", figure},
        {RankingMetric::complaints, R"({"items":[{"sellerName":" \n","complaintCount":3}]})", "95598 投诉榜数据无效。"},
        {RankingMetric::complaints, R"({"items":[{"sellerName":"甲","complaintCount":0}]})", "95598 投诉榜数据无效。"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.metric.rawValue()) + " " + testCase.data);
        LauncherError error = errorOf([&] { RankingSnapshot::fromData(object(testCase.data), testCase.metric); });
        EXPECT_EQ(error.message, testCase.message);
        // Errors from parsing carry no code and a status of 0, unlike errors built from an HTTP
        // reply.
        EXPECT_EQ(error.code, "");
        EXPECT_EQ(error.status, 0);
    }
}

TEST(RankingSnapshot, TaxRowsAreFilteredNotFailed)
{
    // Bad tax rows are dropped one at a time instead of failing the board. Kept are rank_position
    // 3, rank 5 and the string rank "4", in input order. Dropped are a non-numeric, zero or 21
    // rank_position, a row with no rank, and a non-object item.
    JSONObject data = object(R"({"type":"tax","authority":"official_tax_receipts","myRank":2,"items":[
        {"rank_position":3,"tax_paid":10},{"rank_position":"x","tax_paid":10},{"rank_position":0,"tax_paid":10},
        {"rank_position":21,"tax_paid":10},{"tax_paid":10},{"rank":5,"tax_paid":0},"junk",{"rank":"4","tax_paid":"1.5"}]})");
    RankingSnapshot snapshot = RankingSnapshot::fromData(data, RankingMetric::tax);
    ASSERT_EQ(snapshot.rows.size(), 3u);
    EXPECT_EQ(snapshot.rows[0].id, 3);
    EXPECT_EQ(snapshot.rows[1].id, 5);
    EXPECT_EQ(snapshot.rows[2].id, 4);
    EXPECT_EQ(snapshot.myRank, 2);
    EXPECT_EQ(snapshot.note, RankingMetric::tax.detail());

    JSONObject none = object(R"({"type":"tax","authority":"official_tax_receipts","status":"schema_pending","items":[{"tax_paid":0}]})");
    // With status schema_pending and no usable rows left, the note becomes a dedicated text
    // instead of the metric detail.
    EXPECT_EQ(RankingSnapshot::fromData(none, RankingMetric::tax).note, "暂无缴税排名");
}

TEST(RankingSnapshot, LimitsNotesAndRank)
{
    std::string rows = "[";
    for (int i = 0; i < 10; ++i)
        rows += R"({"sellerName":"甲","complaintCount":1},)";
    // The eleventh row would fail the board, yet ten rows come back, so the complaint board stops
    // at ten rows before that row is checked.
    rows += R"({"sellerName":"","complaintCount":0}])";
    RankingSnapshot complaints = RankingSnapshot::fromData(boardData(RankingMetric::complaints, rows), RankingMetric::complaints);
    EXPECT_EQ(complaints.rows.size(), 10u);

    std::string many = "[";
    for (int i = 0; i < 25; ++i)
        many += std::string(i ? "," : "") + R"({"total_hours":1})";
    many += "]";
    RankingSnapshot hours = RankingSnapshot::fromData(boardData(RankingMetric::hours, many, R"("myRank":0)"), RankingMetric::hours);
    // Twenty-five rows are cut to twenty. Rows without a rank are numbered by position, so the
    // last one is 20.
    EXPECT_EQ(hours.rows.size(), 20u);
    EXPECT_EQ(hours.rows.back().id, 20);
    // myRank 0 is read as no rank at all.
    EXPECT_FALSE(hours.myRank);
    EXPECT_EQ(hours.note, RankingMetric::hours.detail());

    EXPECT_EQ(RankingSnapshot::fromData(boardData(RankingMetric::debt, "[]", R"("status":"schema_pending")"), RankingMetric::debt).note,
              "平台正在准备排行数据");
    EXPECT_TRUE(RankingSnapshot::fromData(boardData(RankingMetric::balance, "[]"), RankingMetric::balance).rows.empty());

    struct TesterCase {
        const char* extra;
        const char* status;
    };
    // Each tester note is the metric detail, " · " and a status. A locked reward object gives the
    // first status, a string reward does not, and enrolment given as the string "1" gives the
    // second.
    for (const TesterCase& testCase : std::vector<TesterCase>{
             {R"("reward":{"locked":true},"enrolled":true)", "名单已锁定"},
             {R"("reward":"locked","enrolled":"1")", "已入选"},
             {R"("enrolled":false)", "尚未入选"},
         }) {
        SCOPED_TRACE(testCase.extra);
        auto snapshot = RankingSnapshot::fromData(boardData(RankingMetric::testers, "[]", testCase.extra), RankingMetric::testers);
        EXPECT_EQ(snapshot.note, std::string(RankingMetric::testers.detail()) + " · " + testCase.status);
    }
}

TEST_F(ClientTest, LoginOnlyBoardsFailWithoutSendingWhenSignedOut)
{
    // With a null user, each of these four boards is refused locally with login_required, and
    // rankings() refuses the same way.
    for (RankingMetric metric : {RankingMetric::knowledge, RankingMetric::tax, RankingMetric::popularity, RankingMetric::testers}) {
        SCOPED_TRACE(metric.rawValue());
        LauncherError error = errorOf([&] { client.rankingSnapshot(metric, nullptr); });
        EXPECT_EQ(error.message, "登录后查看" + std::string(metric.heading()) + "。");
        EXPECT_EQ(error.code, "login_required");
        EXPECT_EQ(errorOf([&] { client.rankings(metric); }).code, "login_required");
    }
    // Spells out the whole tax message to pin down how the heading fits into the text.
    EXPECT_EQ(errorOf([&] { client.rankingSnapshot(RankingMetric::tax, nullptr); }).message, "登录后查看缴税排行榜。");
    // None of the refusals above sent a request to the platform.
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(ClientTest, AuthenticatedBoardsUseTheGameRequest)
{
    for (RankingMetric metric : {RankingMetric::knowledge, RankingMetric::testers}) {
        SCOPED_TRACE(metric.rawValue());
        platform.clearLog();
        // Routes are registered by path alone, with the query stripped from metric.path().
        platform.on("POST", pathOnly(metric.path()), Reply::json(envelope(R"({"items":[]})")));
        client.rankingSnapshot(metric, &user);
        auto sent = onlyRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_TRUE(sent.header("Authorization") == "Bearer " + user.token);
        auto body = sent.json();
        ASSERT_TRUE(body);
        // The POST body carries the metric's limit and a launcherSessionToken member, while the
        // token also goes out as a Bearer header.
        EXPECT_TRUE(body->at("limit") == JSONValue::fromInt(metric.limit()));
        EXPECT_TRUE(body->contains("launcherSessionToken"));
    }
}

TEST_F(ClientTest, PlainBoardsSendNoSession)
{
    platform.on("GET", "/wp-json/tarvo/v1/community/author-rankings",
                Reply::json(envelope(R"({"items":[{"playerName":"甲","likeCount":3}]})")));
    RankingSnapshot snapshot = client.rankingSnapshot(RankingMetric::popularity, &user);
    ASSERT_EQ(snapshot.rows.size(), 1u);
    auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    // The limit goes in the query, here 20. No body and no Authorization header are sent, even
    // though a user was given.
    EXPECT_EQ(sent.query, "limit=20");
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_EQ(sent.body, "");
}

TEST_F(ClientTest, PlainBoardReplyChecks)
{
    const std::string route = pathOnly(RankingMetric::hours.path());
    struct Case {
        std::string reply;
        std::string message;
        std::string code;
    };
    for (const Case& testCase : std::vector<Case>{
             {R"({"code":"0","data":{"items":[]}})", "服务器拒绝了本次请求。", "0"},
             {R"({"data":{"items":[]},"message":"未就绪"})", "未就绪", ""},
             {R"({"code":0,"data":[1]})", "排行榜数据格式无效，请稍后刷新。", ""},
             {R"({"code":0})", "排行榜数据格式无效，请稍后刷新。", ""},
         }) {
        SCOPED_TRACE(testCase.reply);
        platform.on("GET", route, Reply::json(testCase.reply));
        LauncherError error = errorOf([&] { client.rankingSnapshot(RankingMetric::hours, nullptr); });
        EXPECT_EQ(error.message, testCase.message);
        EXPECT_EQ(error.code, testCase.code);
    }
}

TEST_F(ClientTest, TaxBoardNotFoundHasItsOwnText)
{
    // Both boards get the same 404 reply. Only tax replaces the message with its own text, debt
    // passes the server's message through, and both keep status 404.
    platform.on("GET", pathOnly(RankingMetric::tax.path()), Reply::json(R"({"message":"Not found"})", 404));
    platform.on("GET", pathOnly(RankingMetric::debt.path()), Reply::json(R"({"message":"Not found"})", 404));
    LauncherError tax = errorOf([&] { client.rankingSnapshot(RankingMetric::tax, &user); });
    EXPECT_EQ(tax.message, "缴税榜尚未开放，请等待官网更新。");
    EXPECT_EQ(tax.status, 404);
    EXPECT_EQ(tax.code, "");
    LauncherError debt = errorOf([&] { client.rankingSnapshot(RankingMetric::debt, &user); });
    EXPECT_EQ(debt.message, "Not found");
    EXPECT_EQ(debt.status, 404);
    // The tax board was fetched without Authorization even though a user was given.
    EXPECT_FALSE(platform.requests("GET", pathOnly(RankingMetric::tax.path())).front().hasHeader("Authorization"));
}

TEST_F(ClientTest, SharedRouteServesTwoBoards)
{
    // One route serves both power boards. Each metric reads only its own list, incomeItems or
    // energyItems.
    platform.on("GET", "/wp-json/tarvo/v1/power/rankings/sellers",
                Reply::json(envelope(R"({"incomeItems":[{"settledIncome":"10"}],"energyItems":[{"settledDeliveredKwh":"20"},{"settledDeliveredKwh":"5"}]})")));
    EXPECT_EQ(client.rankings(RankingMetric::powerIncome).size(), 1u);
    auto energy = client.rankings(RankingMetric::powerEnergy);
    ASSERT_EQ(energy.size(), 2u);
    // Rows keep the order of the reply.
    EXPECT_EQ(energy[0].value, "20");
}
