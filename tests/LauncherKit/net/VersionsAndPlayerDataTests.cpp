/*
 * Checks the client's versions, quiz income, terrain map, quiz history and quiz review calls
 * against the fixture's fake platform, plus the device-name choice. Each client test registers a
 * canned reply for a method and route with platform.on and makes a client call. It then checks the
 * parsed result, the request that was sent, or the message errorOf returns from the thrown error.
 */
#include "ClientFixture.h"

#include <LauncherKit/DeviceInfo.h>

using namespace ClientTesting;

namespace {

constexpr const char* versionsRoute = "/wp-json/tarvo/v1/versions";
constexpr const char* claimRoute = "/wp-json/tarvo/v1/launcher/quiz-income/claim";
constexpr const char* historyRoute = "/wp-json/tarvo/v1/quiz/history";
constexpr const char* mapsRoute = "/wp-json/kqm/v1/maps";
// Upper-case hex letters show that the client lower-cases the id: quizReview(user, attempt) must
// reach reviewRoute, which is built from attemptLower.
const std::string attempt = "0f8FAD5B-D9CB-469F-A165-70867728950E";
const std::string attemptLower = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string reviewRoute = "/wp-json/tarvo/v1/quiz/attempts/" + attemptLower + "/review";

// For example envelope("[]") gives {"code":0,"data":[]}, the success form the client expects.
std::string envelope(const std::string& data)
{
    return R"({"code":0,"data":)" + data + "}";
}

// Joining version and title lets order and content compare in one EXPECT_EQ; a record with both
// fields empty becomes "|".
std::vector<std::string> versionsOf(const std::vector<VersionRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(record.version + "|" + record.title);
    return result;
}

} // namespace

TEST_F(ClientTest, VersionsAreSortedNewestFirstAndStable)
{
    platform.on("GET", versionsRoute, Reply::json(envelope(R"({"updateDocuments":[
        {"version":"1.9","updateTitle":"a"},{"version":"","updateTitle":"empty"},{"version":"1.10","updateTitle":"b"},
        {"version":"2.0","updateTitle":"c"},{"version":"1.2.3","updateTitle":"d"},{"version":"2.0.0","updateTitle":"e"},
        3,{"version":1.5,"updateTitle":"f","updateTime":"2024-01-01","updateDescription":"# notes"}]})")));
    auto records = client.versions();
    // Versions compare by numeric parts, so 1.10 sorts above 1.9. 2.0 and 2.0.0 tie and keep reply
    // order (c before e). Empty versions go last, and the bare 3 row survives as an all-empty
    // record after "empty".
    EXPECT_EQ(versionsOf(records), (std::vector<std::string>{"2.0|c", "2.0.0|e", "1.10|b", "1.9|a", "1.5|f", "1.2.3|d",
                                                             "|empty", "|"}));
    auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    // records[4] is the numeric 1.5 row, read as text; its id runs version and update time
    // together with no separator.
    EXPECT_EQ(records[4].id(), "1.52024-01-01");
    EXPECT_EQ(records[4].notes, "# notes");
}

TEST_F(ClientTest, VersionsEnvelope)
{
    struct Case {
        const char* reply;
        std::string message; // "" when an empty list is expected
    };
    // A string or missing code is refused even with valid data, and a server message is passed
    // through. With code 0, absent data, array data or a non-list updateDocuments each give an
    // empty list, not an error.
    for (const Case& testCase : std::vector<Case>{
             {R"({"code":"0","data":{"updateDocuments":[{"version":"1.0"}]}})", "服务器拒绝了本次请求。"},
             {R"({"code":"0","message":"维护中"})", "维护中"},
             {R"({"data":{"updateDocuments":[]}})", "服务器拒绝了本次请求。"},
             {R"({"code":0})", ""},
             {R"({"code":0,"data":[1,2]})", ""},
             {R"({"code":0,"data":{"updateDocuments":{"version":"1.0"}}})", ""},
         }) {
        SCOPED_TRACE(testCase.reply);
        platform.on("GET", versionsRoute, Reply::json(testCase.reply));
        if (testCase.message.empty()) {
            EXPECT_TRUE(client.versions().empty());
        } else {
            EXPECT_EQ(errorOf([&] { client.versions(); }).message, testCase.message);
        }
    }
}

TEST(VersionRecord, RowWithOnlyAVersion)
{
    // The null and object fields read as empty strings, and id falls back to the bare version when
    // there is no time.
    VersionRecord record = VersionRecord::fromJSON(*decodeObject(R"({"version":"3.1","updateTitle":null,"updateTime":{}})"));
    EXPECT_EQ(record, (VersionRecord{"3.1", "", "", ""}));
    EXPECT_EQ(record.id(), "3.1");
}

TEST_F(ClientTest, ClaimQuizIncome)
{
    platform.on("POST", claimRoute, Reply::json(envelope(R"({"target":"earned_grid_vouchers","claimed":"12.5"})")));
    JSONObject data = client.claimQuizIncome(user);
    EXPECT_EQ(Dictionary::text(data, "claimed"), "12.5");
    auto body = onlyRequest().json();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->at("surface").text(), "launcher");

    // A reply with only a numeric claimed is refused, unlike the string claimed and target above.
    platform.on("POST", claimRoute, Reply::json(envelope(R"({"claimed":1})")));
    EXPECT_EQ(errorOf([&] { client.claimQuizIncome(user); }).message, "答题奖励服务版本不兼容，请稍后重试。");
}

TEST_F(ClientTest, TerrainMaps)
{
    // Maps replies are not enveloped: a code of any value is left unchecked and the whole object
    // is returned.
    platform.on("GET", mapsRoute, Reply::json(R"({"maps":[],"code":"anything"})"));
    JSONObject reply = client.terrainMaps(user);
    EXPECT_TRUE(reply.contains("code"));
    auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.query, "launcherUserId=42");
    EXPECT_TRUE(sent.header("Authorization") == "Bearer " + user.token);
    EXPECT_EQ(sent.body, "");

    platform.on("GET", mapsRoute, Reply::json(R"({"maps":{"a":1}})"));
    EXPECT_EQ(errorOf([&] { client.terrainMaps(user); }).message, "官网暂未返回地图列表。");
}

TEST_F(ClientTest, QuizHistory)
{
    // A non-object history element becomes an empty row rather than being dropped, so both
    // elements yield rows.
    platform.on("POST", historyRoute, Reply::json(envelope(R"({"history":[5,{"score":80}]})")));
    auto rows = client.quizHistory(user);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].empty());
    EXPECT_EQ(Dictionary::intValue(rows[1], "score"), 80);

    platform.on("POST", historyRoute, Reply::json(envelope(R"({"history":"none"})")));
    EXPECT_EQ(errorOf([&] { client.quizHistory(user); }).message, "答题记录格式无效。");
}

TEST_F(ClientTest, QuizReview)
{
    platform.on("POST", reviewRoute, Reply::json(envelope(R"({"attemptId":")" + attemptLower + R"(","items":[{"q":1}]})")));
    EXPECT_EQ(client.quizReview(user, attempt).size(), 1u);
    EXPECT_EQ(platform.requestCount("POST", reviewRoute), 1u);

    const std::string mismatch = "错题与当前试卷不匹配，请重试。";
    // Each reply fails the attempt check: the id in the caller's mixed case, a different id, or no
    // attemptId at all.
    for (const std::string& data : {R"({"attemptId":")" + attempt + R"("})",
                                    std::string(R"({"attemptId":"11111111-2222-3333-4444-555555555555","items":[]})"),
                                    std::string(R"({"items":[]})")}) {
        SCOPED_TRACE(data);
        platform.on("POST", reviewRoute, Reply::json(envelope(data)));
        EXPECT_EQ(errorOf([&] { client.quizReview(user, attempt); }).message, mismatch);
    }
}

TEST_F(ClientTest, QuizReviewRefusesANonUUIDWithoutSending)
{
    // Too short, one digit short, unhyphenated, and a path-traversal prefix; each is refused
    // before any request is sent.
    for (const char* bad : {"abc", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb469fa16570867728950e",
                            "../../x/0f8fad5b-d9cb-469f-a165-70867"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { client.quizReview(user, bad); }).message, "试卷编号无效。");
    }
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST(DeviceInfo, NameChoice)
{
    struct Case {
        std::optional<std::string> machineInfo;
        std::optional<std::string> hostName;
        std::string expected;
    };
    // A PRETTY_HOSTNAME entry wins once its quotes or escapes are removed, and comment lines are
    // skipped. A missing or empty one falls back to the host name, and an empty or absent host
    // name falls back to a fixed default.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Lin's 工作站\"\nCHASSIS=desktop\n", "box", "Lin's 工作站"},
        {"# comment\nPRETTY_HOSTNAME='Single Quoted'\n", "box", "Single Quoted"},
        {"PRETTY_HOSTNAME=Plain\\ Name", "box", "Plain Name"},
        {"CHASSIS=laptop\n", "box", "box"},
        {"PRETTY_HOSTNAME=\"\"\n", "box", "box"},
        {std::nullopt, "box", "box"},
        {std::nullopt, "", "Mac"},
        {std::nullopt, std::nullopt, "Mac"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected);
        std::optional<std::string_view> info, host;
        if (testCase.machineInfo)
            info = *testCase.machineInfo;
        if (testCase.hostName)
            host = *testCase.hostName;
        EXPECT_EQ(deviceName(info, host), testCase.expected);
    }
    EXPECT_FALSE(localDeviceName().empty());
}
