// The careers page's rules and flows: card texts, the certificate test and the pager as tables;
// loading, confirmed actions and the exam start against the loopback platform.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <LauncherKit/JSONValue.h>

#include "ViewModelTest.h"
#include "career/CareerViewModel.h"

namespace {

using LauncherKit::JSONObject;
using ModelTest::Harness;
using ModelTest::jsonObject;
using PageTesting::released;
using TestSupport::Reply;

using ModelTest::q;

// ---- Tables ---------------------------------------------------------------------------------

struct CertificateCase {
    const char* name;
    const char* mine;
    const char* id;
    bool expected;
};

// Empty wanted id counts as held. Otherwise any matching row that reads valid is enough, even
// after an expired copy of the same id. Validity is accepted as true, "true", 1, "开启" or "启用" and
// refused as "yes" or when missing. Ids match exactly (case kept), and a numeric id matches its
// decimal text.
TEST(CareerRules, HasValidCertificate)
{
    const CertificateCase cases[] = {
        {"no requirement, nothing held", R"({})", "", true},
        {"required, nothing held", R"({})", "grid-op", false},
        {"held only expired", R"({"certificates":[{"certificateId":"grid-op","valid":false}]})", "grid-op", false},
        {"expired then valid copy",
         R"({"certificates":[{"certificateId":"grid-op","valid":false},{"certificateId":"grid-op","valid":true}]})",
         "grid-op", true},
        {"valid as text true", R"({"certificates":[{"certificateId":"grid-op","valid":"true"}]})", "grid-op", true},
        {"valid as 1", R"({"certificates":[{"certificateId":"grid-op","valid":1}]})", "grid-op", true},
        {"valid as 开启", R"({"certificates":[{"certificateId":"grid-op","valid":"开启"}]})", "grid-op", true},
        {"valid as 启用", R"({"certificates":[{"certificateId":"grid-op","valid":"启用"}]})", "grid-op", true},
        {"valid as text yes", R"({"certificates":[{"certificateId":"grid-op","valid":"yes"}]})", "grid-op", false},
        {"valid missing", R"({"certificates":[{"certificateId":"grid-op"}]})", "grid-op", false},
        {"another certificate valid", R"({"certificates":[{"certificateId":"dispatch","valid":true}]})", "grid-op", false},
        {"id differs in case", R"({"certificates":[{"certificateId":"Grid-Op","valid":true}]})", "grid-op", false},
        {"numeric id", R"({"certificates":[{"certificateId":12,"valid":true}]})", "12", true},
    };
    // Each case names itself in the failure message, so one bad row does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(Career::hasValidCertificate(jsonObject(c.mine), c.id), c.expected) << c.name;
}

// A page number and a market reply, with whether "next" should be offered.
struct PagerCase {
    int page;
    const char* market;
    bool next;
};

// Next is offered while page × perPage is below total. Page 1 of 30 with total 30 gives 30, not
// below 30, so no next; total 31 gives a next.
TEST(CareerRules, NextPageEnablement)
{
    // With perPage -1 read as 1: page 1 gives 1 < 2, so next; page 2 gives 2, not below 2, so
    // none. The last row's product lies far past 64-bit range and must still yield no next page.
    const PagerCase cases[] = {
        {1, R"({"perPage":30,"total":30})", false},
        {1, R"({"perPage":30,"total":31})", true},
        {2, R"({"perPage":30,"total":60})", false},
        {2, R"({"perPage":30,"total":61})", true},
        {1, R"({"perPage":0,"total":2})", true},  // a page size below 1 counts as 1
        {1, R"({"perPage":-1,"total":2})", true},
        {2, R"({"perPage":-1,"total":2})", false},
        {1, R"({"total":2})", true},
        {1, R"({})", false},                       // a failed load: total reads 0
        {2147483647, R"({"perPage":9223372036854775807,"total":9223372036854775807})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Career::nextPageAvailable(c.page, jsonObject(c.market)), c.next) << c.page << " " << c.market;
}

// Card texts come straight from one posting row. The title keeps its markup as plain text.
TEST(CareerRules, PostingCardTexts)
{
    // The responsibilities mix a string, a number, a bool, an object and null, to show how each
    // non-string duty is rendered.
    const JSONObject posting = jsonObject(R"({"title":"<b>调度员</b>","monthlySalary":"8800.5",
        "company":{"companyName":"北岸电力","ownerName":"林澜"},"contractMonths":12,"workShift":"夜班",
        "hiredCount":1234,"headcount":"2000","responsibilities":["巡检线路",7,true,{"x":1},null],
        "requiredCertificateId":"grid-op","postingKey":"pk-1"})");
    const Career::PostingCard card = Career::postingCard(posting);
    EXPECT_EQ(card.title, q("<b>调度员</b>"));
    // The salary text gets thousands separators: "8800.5" becomes "8,800.5".
    EXPECT_EQ(card.salary, q("8,800.5 收益券 / 月"));
    EXPECT_EQ(card.company, q("北岸电力 · 林澜"));
    EXPECT_EQ(card.contract, q("合同 12 个游戏月 · 夜班 · 已招 1234 / 2000"));
    // Numbers and bools are written out, while the object and null each leave an empty duty after
    // the bullet.
    EXPECT_EQ(card.duties, (QStringList{q("· 巡检线路"), q("· 7"), q("· true"), q("· "), q("· ")}));
    EXPECT_EQ(card.requiredCertificateId, "grid-op");

    struct SalaryCase {
        const char* salary;
        const char* shown;
    };
    // Text that is not a number, or null, shows a dash. 12345678 is abbreviated to two decimals of
    // 千万, and "0.126" is rounded to "0.13".
    const SalaryCase salaries[] = {
        {R"("abc")", "— 收益券 / 月"},
        {R"(null)", "— 收益券 / 月"},
        {R"(12345678)", "1.23千万 收益券 / 月"},
        {R"("0.126")", "0.13 收益券 / 月"},
    };
    for (const auto& s : salaries) {
        const auto row = jsonObject(std::string(R"({"monthlySalary":)") + s.salary + "}");
        EXPECT_EQ(Career::postingCard(row).salary, q(s.shown)) << s.salary;
    }
    // Responsibilities that are a string rather than an array give no duties at all.
    const Career::PostingCard bare = Career::postingCard(jsonObject(R"({"responsibilities":"巡检"})"));
    EXPECT_TRUE(bare.duties.isEmpty());
    // Missing fields still keep the separators, so empty parts show as blanks around them.
    EXPECT_EQ(bare.company, q(" · "));
    EXPECT_EQ(bare.contract, q("合同 0 个游戏月 ·  · 已招 0 / 0"));

    // An apply action carries a confirmation title quoting the posting title, the route and a body
    // holding only the posting key.
    const Career::CareerAction apply = Career::applyAction(posting);
    EXPECT_EQ(apply.title, q("应聘“<b>调度员</b>”？"));
    EXPECT_EQ(apply.path, "applications/apply");
    EXPECT_EQ(LauncherKit::encode(apply.body), R"({"postingKey":"pk-1"})");
    // Two actions built from the same posting get different ids.
    EXPECT_NE(apply.id, Career::applyAction(posting).id);
}

// The player's certificates reply, and what the card should show for the offered certificate.
struct CertificateCardCase {
    const char* name;
    const char* mine;
    bool held;
    bool valid;
    const char* heldLine;
    const char* button;
};

// The offered certificate supplies name and exam line. The player's rows supply held state, the
// held line and the button.
TEST(CareerRules, CertificateCard)
{
    // 1799 seconds is chosen to show that minutes round down: 1799 / 60 = 29.98, shown as 29.
    const JSONObject offered = jsonObject(R"({"id":"grid-op","name":"电网运行值班员","open":true,"validityDays":180,
        "exam":{"questionCount":20,"durationSeconds":1799,"passScore":80}})");
    // Unlike hasValidCertificate, the card reads only the first row with a matching id. An expired
    // first copy makes the card show expired even when a later copy is valid.
    const CertificateCardCase cases[] = {
        {"held and valid",
         R"({"certificates":[{"certificateId":"grid-op","valid":true,"certificateNo":"GC-7","expiresAtUtc":"2027-06-01"}]})",
         true, true, "已持证 · GC-7 · 有效至 2027-06-01", "重新考试 / 续期"},
        {"held but expired",
         R"({"certificates":[{"certificateId":"grid-op","valid":false,"certificateNo":"GC-3","expiresAtUtc":"2026-01-01"}]})",
         true, false, "已过期 · GC-3 · 有效至 2026-01-01", "参加考试"},
        {"first matching row decides",
         R"({"certificates":[{"certificateId":"grid-op","valid":false,"certificateNo":"A"},{"certificateId":"grid-op","valid":true,"certificateNo":"B"}]})",
         true, false, "已过期 · A · 有效至 ", "参加考试"},
        {"another certificate held", R"({"certificates":[{"certificateId":"dispatch","valid":true}]})", false, false, "",
         "参加考试"},
        {"nothing held", R"({})", false, false, "", "参加考试"},
    };
    for (const auto& c : cases) {
        const Career::CertificateCard card = Career::certificateCard(offered, jsonObject(c.mine));
        EXPECT_EQ(card.name, q("电网运行值班员")) << c.name;
        EXPECT_EQ(card.examLine, q("20 题 · 29 分钟 · 80 分及格 · 有效期 180 天")) << c.name;
        EXPECT_EQ(card.held, c.held) << c.name;
        EXPECT_EQ(card.heldValid, c.valid) << c.name;
        EXPECT_EQ(card.heldLine, q(c.heldLine)) << c.name;
        EXPECT_EQ(card.buttonTitle, q(c.button)) << c.name;
        EXPECT_EQ(card.certificateId, q("grid-op")) << c.name;
    }

    // Seconds as raw JSON text and the minutes the exam line should then show.
    struct Minutes {
        const char* seconds;
        const char* minutes;
    };
    // Each minute count is floored: 90 s gives 1, 59 s gives 0 and 3600 s gives 60. A non-number
    // gives 0. With no questionCount the count reads 0.
    for (const Minutes m : {Minutes{"90", "1"}, Minutes{"59", "0"}, Minutes{"3600", "60"}, Minutes{"\"x\"", "0"}}) {
        const auto row = jsonObject(std::string(R"({"exam":{"durationSeconds":)") + m.seconds + "}}");
        EXPECT_TRUE(Career::certificateCard(row, {}).examLine.startsWith(q("0 题 · ") + q(m.minutes) + q(" 分钟")))
            << m.seconds;
    }
}

// Contract cards show pay in abbreviated units and duty only for active contracts. Application
// cards allow withdrawal only for one status and kind.
TEST(CareerRules, ContractAndApplicationCards)
{
    const JSONObject contract = jsonObject(R"({"positionName":"调度员","company":{"companyName":"北岸电力"},
        "contractNo":"C-9","status":"active","monthlySalary":"1200000","totalPaid":"3600",
        "startsAtUtc":"2026-01-01","endsAtUtc":"2026-12-31","currentPeriodDutyGameDays":"4",
        "absenceDeadlineUtc":"2026-02-01"})");
    const Career::ContractCard card = Career::contractCard(contract);
    EXPECT_EQ(card.title, q("调度员 · 北岸电力"));
    EXPECT_EQ(card.contract, q("合同 C-9 · active"));
    // 1200000 is abbreviated to "1.2百万", while 3600 keeps its separator as "3,600".
    EXPECT_EQ(card.pay, q("月薪 1.2百万 · 累计已发 3,600 收益券"));
    EXPECT_EQ(card.period, q("2026-01-01 — 2026-12-31"));
    EXPECT_TRUE(card.active);
    EXPECT_EQ(card.duty, q("本月值班 4 游戏日 · 考勤截止 2026-02-01"));

    // Only the exact text "active" counts. A capital letter, a leading space, an empty status or
    // "ended" all make the contract inactive and clear the duty line.
    for (const char* status : {"Active", "ended", "", " active"}) {
        JSONObject other = contract;
        other["status"] = LauncherKit::JSONValue::string(status);
        const Career::ContractCard shown = Career::contractCard(other);
        EXPECT_FALSE(shown.active) << status;
        EXPECT_TRUE(shown.duty.isEmpty()) << status;
    }

    struct ApplicationCase {
        const char* json;
        bool withdraw;
    };
    // Withdrawal is offered only for a pending application the player made ("apply"), and the
    // status match is case-sensitive.
    const ApplicationCase cases[] = {
        {R"({"posting":{"title":"调度员"},"status":"pending","kind":"apply"})", true},
        {R"({"posting":{"title":"调度员"},"status":"pending","kind":"invite"})", false},
        {R"({"posting":{"title":"调度员"},"status":"accepted","kind":"apply"})", false},
        {R"({"posting":{"title":"调度员"},"status":"Pending","kind":"apply"})", false},
    };
    for (const auto& c : cases) {
        const Career::ApplicationCard shown = Career::applicationCard(jsonObject(c.json));
        EXPECT_EQ(shown.title, q("调度员")) << c.json;
        EXPECT_TRUE(shown.status.startsWith(q("申请状态："))) << c.json;
        EXPECT_EQ(shown.canWithdraw, c.withdraw) << c.json;
    }

    // The resign body takes the contract number and the withdraw body the application key. Each
    // path is relative to the recruitment base.
    const Career::CareerAction resign = Career::resignAction(contract);
    EXPECT_EQ(resign.title, q("确认申请离职？"));
    EXPECT_EQ(resign.path, "contracts/resign");
    EXPECT_EQ(LauncherKit::encode(resign.body), R"({"contractNo":"C-9"})");
    const Career::CareerAction withdraw = Career::withdrawAction(jsonObject(R"({"applicationKey":"ak-1"})"));
    EXPECT_EQ(withdraw.title, q("撤回这份应聘？"));
    EXPECT_EQ(withdraw.path, "applications/withdraw");
    EXPECT_EQ(LauncherKit::encode(withdraw.body), R"({"applicationKey":"ak-1"})");
}

// ---- Flows ----------------------------------------------------------------------------------

// A clock the test moves.
class ManualClock final : public ExamClock {
public:
    // Starts at 1000. It is atomic so a route handler can move it while the view model reads it.
    double uptime() const override { return now.load(); }
    std::atomic<double> now{1000};
};

// Each flow route sits under this base. route() joins the two so request counts and holds name the
// same path the view model posts to.
const std::string base = "/wp-json/tarvo/v1/launcher/recruitment/";
std::string route(const char* path)
{
    return base + path;
}

// Each test owns a loopback platform whose catalog, my and market replies name the account that
// asked. Data kept after an account change can thus be traced to the account it came from.
class CareerFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = &harness.makeModel();
        // The extra text starts with a comma and is spliced after the owner field. The closing
        // brace is added here, so each route supplies only its own fields.
        auto owned = [](const char* extra) {
            return [extra = std::string(extra)](const httplib::Request& request, httplib::Response& response) {
                response.set_content(ModelTest::dataReply(R"({"owner":")" + ModelTest::requestUser(request) + "\"" + extra + "}"),
                                     "application/json");
            };
        };
        // These are standing routes that answer every request. Tests replace one with on(), or
        // queue a single reply with enqueue().
        harness.platform.on("POST", route("catalog"),
                            owned(R"(,"certificates":[{"id":"grid-op","name":"值班员","open":true}])"));
        harness.platform.on("POST", route("my"),
                            owned(R"(,"certificates":[],"employment":[{"contractNo":"C-1","status":"active"}],)"
                                  R"("myApplications":[{"applicationKey":"ak-1","status":"pending","kind":"apply"}])"));
        // A total of 31 at 30 per page means page 1 has a next page, which the market test relies
        // on.
        harness.platform.on("POST", route("market/postings"),
                            owned(R"(,"perPage":30,"total":31,"items":[{"title":"调度员","postingKey":"pk-1"}])"));
    }

    void TearDown() override
    {
        // The routes are cleared while the view model is waiting to free itself. The result is not
        // checked, so a view model still alive after 10 s does not fail the test.
        released(vm, 10000, [this] { harness.platform.clearRoutes(); });
    }

    // The clock is set before appear(), so anything the view model starts on appearing already
    // uses the test's clock. appear() starts the first load when an account is signed in.
    CareerViewModel& page()
    {
        vm = new CareerViewModel;
        vm->setClock(clock);
        vm->setModel(model);
        vm->appear();
        return *vm;
    }

    // Waits only for busy to drop, not for running tasks, so later request counts may still need a
    // short wait.
    bool idle() { return QTest::qWaitFor([&] { return !vm->busy(); }, TestSupport::generousWait); }

    // The account that the echoing routes say they answered, or empty when the data was cleared.
    static std::string owner(const JSONObject& data) { return LauncherKit::Dictionary::text(data, "owner"); }
    // Counts come from the platform's request log, which clearLog() resets.
    std::size_t count(const char* path) const { return harness.platform.requestCount("POST", route(path)); }

    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CareerViewModel* vm = nullptr;
};

// Without an account, neither refresh, a tab switch nor an exam start reaches the platform. The
// short wait gives any queued work a chance to send.
TEST_F(CareerFlowTest, SignedOutSendsNothing)
{
    auto& careers = page();
    EXPECT_FALSE(careers.busy());
    EXPECT_FALSE(careers.refreshEnabled());
    careers.refresh();
    careers.setTab(q("岗位证书"));
    careers.startExam(q("grid-op"));
    QTest::qWait(50);
    EXPECT_EQ(count("catalog") + count("my") + count("market/postings") + count("exams/start"), 0u);
    EXPECT_TRUE(careers.catalog().empty());
}

// The default tab is the market, so the first load also fetches postings. The posting names no
// required certificate, so it counts as qualified: the empty-id rule in the first table.
TEST_F(CareerFlowTest, KeyedLoadOnTheMarketTabFetchesAllThree)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    EXPECT_EQ(owner(careers.catalog()), "1");
    EXPECT_EQ(owner(careers.mine()), "1");
    EXPECT_EQ(owner(careers.market()), "1");
    auto sent = harness.platform.requests("POST", route("market/postings"));
    ASSERT_EQ(sent.size(), 1u);
    const JSONObject body = sent[0].json().value();
    EXPECT_EQ(body.at("page"), LauncherKit::JSONValue::fromInt(1));
    EXPECT_EQ(body.at("perPage"), LauncherKit::JSONValue::fromInt(30));
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "launcherUserId"), "1");
    EXPECT_FALSE(careers.previousEnabled());
    EXPECT_TRUE(careers.nextEnabled());
    ASSERT_EQ(careers.postings().size(), 1);
    EXPECT_TRUE(careers.postings()[0].toMap().value(QStringLiteral("qualified")).toBool());

    // The pager moves the page before it loads; the new number shows at once.
    auto gate = harness.platform.hold("POST", route("market/postings"));
    careers.nextPage();
    EXPECT_EQ(careers.page(), 2);
    // The postings request follows the first two replies, on the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() == 1; }, TestSupport::generousWait));
    // While loading, both pager directions are off, so a second press cannot start an overlapping
    // page load.
    EXPECT_TRUE(careers.busy());
    EXPECT_FALSE(careers.nextEnabled());
    EXPECT_FALSE(careers.previousEnabled());
    gate->release();
    ASSERT_TRUE(idle());
    sent = harness.platform.requests("POST", route("market/postings"));
    ASSERT_EQ(sent.size(), 2u);
    // After release, the second postings request asked for page 2. Page 2 × 30 = 60 covers the 31
    // total, so only "previous" is left on.
    EXPECT_EQ(sent[1].json()->at("page"), LauncherKit::JSONValue::fromInt(2));
    EXPECT_TRUE(careers.previousEnabled());
}

TEST_F(CareerFlowTest, OtherTabsRequestOnlyCatalogAndMine)
{
    ASSERT_TRUE(harness.signIn(1));
    // The enqueued failure answers only the first postings request. Its message becomes the page
    // status, and the market stays empty.
    harness.platform.enqueue("POST", route("market/postings"), Reply::json(R"({"code":9,"message":"招聘服务维护中"})"));
    auto& careers = page();
    ASSERT_TRUE(idle());
    EXPECT_EQ(careers.status(), q("招聘服务维护中"));
    EXPECT_TRUE(careers.market().empty());
    // Counting starts from zero here, so the two switches below account for exactly two catalog
    // and two my requests.
    harness.platform.clearLog();

    for (const char* tab : {"我的任职", "岗位证书"}) {
        careers.setTab(q(tab));
        ASSERT_TRUE(idle()) << tab;
        EXPECT_EQ(careers.status(), QString()) << tab;
    }
    EXPECT_EQ(count("catalog"), 2u);
    EXPECT_EQ(count("my"), 2u);
    EXPECT_EQ(count("market/postings"), 0u);
    EXPECT_EQ(careers.page(), 1);
    EXPECT_EQ(careers.certificates().size(), 1);
    EXPECT_EQ(careers.contracts().size(), 1);

    // A switch while a load runs starts no second load; the running one decides by the tab
    // selected when its first two replies are in.
    auto gate = harness.platform.hold("POST", route("my"));
    careers.setTab(q("我的任职"));
    ASSERT_TRUE(gate->waitForArrivals(1));
    careers.setTab(q("岗位市场"));
    gate->release();
    ASSERT_TRUE(idle());
    QTest::qWait(50);
    EXPECT_EQ(count("catalog"), 3u);
    EXPECT_EQ(count("market/postings"), 1u);
    EXPECT_EQ(owner(careers.market()), "1");
}

TEST_F(CareerFlowTest, FailingCatalogCancelsMineAndKeepsTheData)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    const JSONObject catalog = careers.catalog();
    const JSONObject mine = careers.mine();

    // on() replaces the standing catalog route, so this refresh meets a failure while "my" is
    // held.
    harness.platform.on("POST", route("catalog"), Reply::json(R"({"code":3,"message":"证书目录暂不可用"})"));
    auto gate = harness.platform.hold("POST", route("my"));
    careers.refresh();
    // The load ends on the catalog's failure without waiting for "my", which the platform holds
    // if it arrives at all (on a loaded machine the failure can stop it before it is sent).
    ASSERT_TRUE(idle());
    EXPECT_EQ(careers.status(), q("证书目录暂不可用"));
    // A failed refresh keeps the catalog and mine from before, but the market is shown empty with
    // no next page.
    EXPECT_EQ(careers.catalog(), catalog);
    EXPECT_EQ(careers.mine(), mine);
    EXPECT_TRUE(careers.market().empty());
    EXPECT_TRUE(careers.marketEmptyShown());
    EXPECT_FALSE(careers.nextEnabled());
    EXPECT_EQ(count("market/postings"), 1u);

    gate->release();
    // The late "my" reply, if it was sent, must not overwrite mine or the failure status.
    QTest::qWait(100);
    EXPECT_EQ(careers.mine(), mine);
    EXPECT_EQ(careers.status(), q("证书目录暂不可用"));
}

TEST_F(CareerFlowTest, ReplyHeldAcrossSignOutChangesOnlyBusy)
{
    ASSERT_TRUE(harness.signIn(1));
    harness.platform.enqueue("POST", route("market/postings"), Reply::json(R"({"code":9,"message":"招聘服务维护中"})"));
    auto& careers = page();
    ASSERT_TRUE(idle());
    ASSERT_EQ(careers.status(), q("招聘服务维护中"));

    auto gate = harness.platform.hold("POST", route("my"));
    careers.refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Signing out while "my" is held empties the data at once. The test then checks that the late
    // reply is dropped and the earlier status survives.
    model->signOutLocally();
    // The keyed task emptied the data; the held reply must not bring them back.
    EXPECT_TRUE(careers.catalog().empty());
    gate->release();
    ASSERT_TRUE(idle());
    QTest::qWait(50);
    EXPECT_TRUE(careers.catalog().empty());
    EXPECT_TRUE(careers.mine().empty());
    EXPECT_TRUE(careers.market().empty());
    EXPECT_EQ(careers.status(), q("招聘服务维护中"));
    EXPECT_EQ(count("market/postings"), 1u);
}

TEST_F(CareerFlowTest, KeyedReloadHeldByThePreviousAccountRunsAfterIt)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    careers.setTab(q("岗位证书"));
    ASSERT_TRUE(idle());

    auto gate = harness.platform.hold("POST", route("catalog"));
    careers.refresh();
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Account 2 signs in while account 1's catalog request is still held. Once released, account
    // 1's reply is discarded and account 2's own load fills the page, keeping the selected tab.
    model->signOutLocally();
    ASSERT_TRUE(harness.signIn(2));
    EXPECT_TRUE(careers.catalog().empty());
    gate->release();
    // Account 1's flow ends with its reply dropped; account 2's load follows by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner(careers.catalog()) == "2"; }, TestSupport::generousWait));
    ASSERT_TRUE(idle());
    EXPECT_EQ(owner(careers.mine()), "2");
    EXPECT_EQ(careers.tab(), q("岗位证书"));
}

TEST_F(CareerFlowTest, ConfirmedActionSendsThenReloads)
{
    ASSERT_TRUE(harness.signIn(1));
    harness.platform.on("POST", route("applications/apply"), Reply::envelope("{}"));
    auto& careers = page();
    ASSERT_TRUE(idle());

    // The request only stages a pending action for the dialog. Nothing is sent until it is
    // confirmed.
    careers.requestApplication(0);
    ASSERT_TRUE(careers.hasPending());
    EXPECT_EQ(careers.pendingTitle(), q("应聘“调度员”？"));
    // "取消" sends nothing.
    careers.dismissPending();
    EXPECT_FALSE(careers.hasPending());
    QTest::qWait(50);
    EXPECT_EQ(count("applications/apply"), 0u);

    careers.requestApplication(0);
    careers.confirmPending();
    EXPECT_FALSE(careers.hasPending());
    // Success sets the done status and then reloads, which is why catalog and postings are each
    // counted twice: the first load and the reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return careers.status() == q("操作已完成。"); }, TestSupport::generousWait));
    EXPECT_FALSE(careers.busy());
    auto sent = harness.platform.requests("POST", route("applications/apply"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*sent[0].json(), "postingKey"), "pk-1");
    EXPECT_EQ(count("catalog"), 2u);
    EXPECT_EQ(count("market/postings"), 2u);
}

TEST_F(CareerFlowTest, AccountChangeDropsTheActionWaitingForConfirmation)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    // A pending action belongs to the account that staged it. Signing out discards it, so
    // confirming under account 2 sends nothing.
    careers.requestApplication(0);
    ASSERT_TRUE(careers.hasPending());
    model->signOutLocally();
    EXPECT_FALSE(careers.hasPending());
    ASSERT_TRUE(harness.signIn(2));
    careers.confirmPending();
    QTest::qWait(50);
    EXPECT_EQ(count("applications/apply"), 0u);
}

TEST_F(CareerFlowTest, ActionReportedDoneAlsoWhenTheReloadFails)
{
    ASSERT_TRUE(harness.signIn(1));
    harness.platform.on("POST", route("contracts/resign"), Reply::envelope("{}"));
    auto& careers = page();
    ASSERT_TRUE(idle());

    // Only the reload's "my" fails. The resignation itself succeeded, so the done status is still
    // expected and busy still ends.
    harness.platform.on("POST", route("my"), Reply::json(R"({"code":4,"message":"任职数据暂不可用"})"));
    careers.requestResignation(0);
    ASSERT_TRUE(careers.hasPending());
    careers.confirmPending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return careers.status() == q("操作已完成。"); }, TestSupport::generousWait));
    EXPECT_EQ(count("my"), 2u);
    EXPECT_FALSE(careers.busy());
    EXPECT_TRUE(careers.market().empty());
    // The contract number comes from the row at index 0 of the employment list that "my" returned
    // in SetUp.
    EXPECT_EQ(LauncherKit::Dictionary::text(*harness.platform.requests("POST", route("contracts/resign"))[0].json(),
                                            "contractNo"),
              "C-1");
}

TEST_F(CareerFlowTest, FailedActionShowsItsMessageAndDoesNotReload)
{
    ASSERT_TRUE(harness.signIn(1));
    harness.platform.on("POST", route("applications/withdraw"), Reply::json(R"({"code":7,"message":"申请已处理"})"));
    auto& careers = page();
    ASSERT_TRUE(idle());
    careers.setTab(q("我的任职"));
    ASSERT_TRUE(idle());
    const std::size_t loads = count("catalog");

    careers.requestWithdrawal(0);
    careers.confirmPending();
    // A failed action shows the server's message and triggers no reload. A plain error code leaves
    // the account signed in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return careers.status() == q("申请已处理"); }, TestSupport::generousWait));
    EXPECT_FALSE(careers.busy());
    QTest::qWait(50);
    EXPECT_EQ(count("catalog"), loads);
    EXPECT_TRUE(model->signedIn());
}

TEST_F(CareerFlowTest, InvalidSessionOnLoadSignsOut)
{
    ASSERT_TRUE(harness.signIn(1));
    // A 401 with session_invalid on a page load signs the account out, empties the page's data and
    // leaves a notice for the player.
    harness.platform.on("POST", route("my"), Reply::json(R"({"code":"session_invalid","message":"登录已失效"})", 401));
    auto& careers = page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->signedIn(); }, TestSupport::generousWait));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(careers.catalog().empty());
    EXPECT_TRUE(model->notice().has_value());
}

// ---- Exam start -----------------------------------------------------------------------------

const char* paper = R"({"attemptKey":"att-1","certificateName":"值班员","passScore":80,"remainingSeconds":600,
    "questions":[{"questionId":"q1","stem":"母线电压？","options":[{"optionId":"A","text":"10 kV"},{"optionId":"B","text":"35 kV"}]}]})";

TEST_F(CareerFlowTest, ExamStartTakesTheClockBeforeTheRequest)
{
    ASSERT_TRUE(harness.signIn(1));
    // The handler copies the shared pointer, so it keeps the clock alive and does not reach into
    // the fixture.
    auto clockRef = clock;
    // The request takes 7 seconds on the test clock.
    harness.platform.on("POST", route("exams/start"), [clockRef](const httplib::Request&, httplib::Response& response) {
        clockRef->now = clockRef->now.load() + 7;
        response.set_content(ModelTest::dataReply(paper), "application/json");
    });
    auto& careers = page();
    ASSERT_TRUE(idle());
    careers.startExam(q("grid-op"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(careers.exam().has_value());
    // The recorded start is 1000, the clock before the request, not 1007 after the handler's 7
    // seconds.
    EXPECT_EQ(careers.exam()->started, 1000);
    EXPECT_EQ(careers.exam()->user.token, "token-1");
    EXPECT_EQ(LauncherKit::Dictionary::text(careers.exam()->data, "attemptKey"), "att-1");
    // The start request names the certificate and the launcher as its surface.
    const JSONObject body = *harness.platform.lastRequest()->json();
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "certificateId"), "grid-op");
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "surface"), "launcher");
    EXPECT_TRUE(careers.examOpen());
    careers.closeExam();
    EXPECT_FALSE(careers.examOpen());
}

TEST_F(CareerFlowTest, ExamStartRefusesUnusablePapers)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    struct Case {
        std::string reply;
        const char* status;
    };
    // Each reply is queued for one start. The cases run in the order the paper is checked: no
    // questions, then an empty attempt key, then a question without options, then a server error
    // message.
    const Case cases[] = {
        // The questions are checked before the attempt key.
        {ModelTest::dataReply(R"({"questions":[]})"), "当前题库没有可用题目。"},
        {ModelTest::dataReply(R"({"attemptKey":"","questions":[{"questionId":"q1","options":[{"optionId":"A"}]}]})"),
         "考试编号无效。"},
        {ModelTest::dataReply(R"({"attemptKey":"k","questions":[{"questionId":"q1","options":[]}]})"),
         "服务器题目选项无效。"},
        {R"({"code":6,"message":"今日考试次数已用完"})", "今日考试次数已用完"},
    };
    for (const auto& c : cases) {
        harness.platform.enqueue("POST", route("exams/start"), Reply::json(c.reply));
        careers.startExam(q("grid-op"));
        ASSERT_TRUE(idle());
        EXPECT_EQ(careers.status(), q(c.status)) << c.reply;
        EXPECT_FALSE(careers.exam().has_value()) << c.reply;
    }
    // None of these failures is a session error, so the account stays signed in.
    EXPECT_TRUE(model->signedIn());
}

TEST_F(CareerFlowTest, LateExamStartFailureLeavesTheNextAccountAlone)
{
    ASSERT_TRUE(harness.signIn(1));
    auto& careers = page();
    ASSERT_TRUE(idle());
    auto gate = harness.platform.hold("POST", route("exams/start"));
    // The hold catches the first request, and the 401 route replaces the standing reply, so
    // account 1's start ends in a session error only after account 2 has signed in.
    harness.platform.on("POST", route("exams/start"),
                        Reply::json(R"({"code":"session_invalid","message":"登录已失效"})", 401));
    careers.startExam(q("grid-op"));
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->signOutLocally();
    ASSERT_TRUE(harness.signIn(2));
    gate->release();
    // Waiting for account 2's own load gives the late failure time to arrive. It must not sign
    // account 2 out, raise a notice, set a status or open an exam.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner(careers.mine()) == "2" && !careers.busy(); }, TestSupport::generousWait));
    QTest::qWait(50);
    EXPECT_TRUE(model->signedIn());
    EXPECT_EQ(model->session()->token, "token-2");
    EXPECT_FALSE(model->notice().has_value()) << model->notice().value_or(QString()).toStdString();
    EXPECT_EQ(careers.status(), QString());
    EXPECT_FALSE(careers.exam().has_value());
}

} // namespace
