// The knowledge page's view model against the loopback platform: the bootstrap and what it
// decides, paper generation, the submission with its reward line, stale replies and invalid
// sessions, and the keyed reload held back by a running flow.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewModelTest.h"
#include "quiz/KnowledgeViewModel.h"

namespace {

using LauncherKit::JSONObject;
using ModelTest::finish;
using ModelTest::Harness;
using ModelTest::jsonObject;
using PageTesting::released;
using TestSupport::Reply;

namespace Route {
// The routes below get standing replies from the loopback platform in SetUp; a test that needs a
// different reply registers a new one with on() for the same method and route.
constexpr const char* bootstrap = "/wp-json/tarvo/v1/quiz/bootstrap";
constexpr const char* profile = "/wp-json/tarvo/v1/quiz/profile";
constexpr const char* papers = "/wp-json/tarvo/v1/quiz/papers";
constexpr const char* claim = "/wp-json/tarvo/v1/launcher/quiz-income/claim";
} // namespace Route

// The attempt id the paper reply carries, in upper case.
constexpr const char* attempt = "0F8FAD5B-D9CB-469F-A165-70867728950E";
// The submit path carries the same attempt id in lower case, so the standing submit reply and the
// request counts on this route only match if the page lower-cases the paper's id when it builds
// the path.
constexpr const char* submitRoute = "/wp-json/tarvo/v1/quiz/attempts/0f8fad5b-d9cb-469f-a165-70867728950e/submit";

// The standing bootstrap: the second domain names itself with "name" rather than "title", and the
// profile holds the numbers the tiles test reads back: points 1234567 shown as "1,234,567",
// accuracy "85.46" as "85.5%", and the cap "1200" as "1,200".
const std::string openBootstrap =
    R"({"target":"earned_grid_vouchers","enabled":true,"contexts":{"launcher_random":true,"life_safety_challenge":true},)"
    R"("domains":[{"domainId":"grid","title":"电网运维"},{"domainId":"plant","name":"电厂"}],"questionCountOptions":[5,10],)"
    R"("dailyVoucherCap":"1200","profile":{"professionDomain":"plant","difficulty":"expert","errorQuizEnabled":true,)"
    R"("randomQuizEnabled":false,"knowledgePoints":"1234567","totalAttempts":8,"accuracy":"85.46","earnedGridVouchers":"88.5"}})";

// Two questions: q1 has no type and two options, while q2 is a multiple choice whose options
// arrive unsorted as b, a, c. The attempt id is spliced in so the paper and the submit route
// agree.
const std::string twoQuestionPaper =
    std::string(R"({"attemptId":")") + attempt
    + R"(","questions":[{"questionId":"q1","stem":"A?","options":[{"optionId":"a","text":"x"},{"optionId":"b","text":"y"}]},)"
      R"({"questionId":"q2","stem":"B?","type":"multiple_choice","options":[{"optionId":"b"},{"optionId":"a"},{"optionId":"c"}]}]})";

// The members of a game-service request body that the page itself set (the client adds the
// "launcher…" identity members).
JSONObject ownMembers(const TestSupport::RecordedRequest& request)
{
    // A request without a JSON body yields an empty object, so comparisons against an expected
    // body then fail on content rather than throwing.
    JSONObject body = request.json().value_or(JSONObject{});
    // erase hands back the iterator after the removed member, so the loop advances only on members
    // it keeps and never steps a dead iterator.
    for (auto it = body.begin(); it != body.end();)
        it = it->first.starts_with("launcher") ? body.erase(it) : std::next(it);
    // What is left is exactly what the page chose to send: "surface", "context", "count", the
    // profile fields and the answers.
    return body;
}

// Each test gets a fresh harness whose loopback platform answers every quiz route with a success,
// a model built over it, and user 1 signed in; the page itself is created only when a test calls
// open().
class KnowledgeViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Replies are registered before the model exists so that any request made while the model
        // is built or signed in already has an answer.
        harness.platform.on("POST", Route::bootstrap, Reply::envelope(openBootstrap));
        harness.platform.on("POST", Route::profile,
                            Reply::envelope(R"({"profile":{"professionDomain":"plant","onboardingComplete":true},"allowDomainOverride":true})"));
        harness.platform.on("POST", Route::papers, Reply::envelope(twoQuestionPaper));
        harness.platform.on("POST", submitRoute,
                            Reply::envelope(R"({"earnedGridVouchers":12.5,"results":[{"correct":true,"explanation":"对"},{"explanation":"错"}]})"));
        harness.platform.on("POST", Route::claim,
                            Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":false}})"));
        // The model is owned by the harness; the fixture keeps only a pointer, which a test must
        // null when it resets harness.model.
        model = &harness.makeModel();
        // Signing in as user 1 gives the session whose id the replaced-session test counts up
        // from.
        ASSERT_TRUE(harness.signIn(1));
    }

    void TearDown() override
    {
        // vm is never deleted by the tests themselves; this checks it through
        // PageTesting::released once each test ends, which also covers tests where the model went
        // away first.
        EXPECT_TRUE(released(vm));
    }

    // The page appears and its bootstrap load ends.
    void open()
    {
        // appear() starts the bootstrap load, so a model must be set before it.
        vm = new KnowledgeViewModel;
        vm->setModel(model);
        vm->appear();
        // Both conditions are needed: busy alone can be false before the load has started, and a
        // non-empty bootstrap proves the reply was applied.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->bootstrap().empty(); }, TestSupport::generousWait));
    }

    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy(); }, TestSupport::generousWait)); }

    // A paper is open with every question answered.
    void openAnsweredPaper()
    {
        // generatePaper(false) asks for the random kind; the profile save and the paper request
        // both run before finish returns.
        ASSERT_TRUE(finish(vm->generatePaper(false)));
        ASSERT_TRUE(vm->hasQuestions());
        // q1 is a single choice, so choosing sets its one answer.
        vm->questionList()->choose(QStringLiteral("q1"), QStringLiteral("a"));
        // On the multiple choice each choose toggles an option, so after these two calls q2 holds
        // {a, c}.
        vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("c"));
        vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("a"));
    }

    // Declared before model and vm so the harness outlives both pointers while the fixture is torn
    // down.
    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    KnowledgeViewModel* vm = nullptr;
};

// ---- Bootstrap ------------------------------------------------------------------------------

struct BootstrapCase {
    // Printed with each failed expectation to name the case.
    const char* name;
    // The whole bootstrap reply body for this case.
    std::string bootstrap;
    // The count options expected after filtering, in reply order; the first is also the count the
    // page must select.
    std::vector<int> counts;
    // The domain expected after the load, even though the test set an unknown one just before.
    QString domain;
    QString difficulty;
    // The status line expected, which depends only on whether the challenge is enabled.
    QString status;
    // Whether the random and life-safety kinds are offered, and whether the domain picker is
    // locked.
    bool random, lifeSafety, domainLocked;
};

TEST_F(KnowledgeViewModelTest, BootstrapDecidesPickersStatusAndControls)
{
    // Every case must name the reward target, otherwise the reply is refused and nothing below
    // would change.
    const std::string t = R"("target":"earned_grid_vouchers")";
    const std::vector<BootstrapCase> cases = {
        {"listed values", openBootstrap, {5, 10}, "plant", "expert", "请选择题型，开始挑战。", true, true, false},
        {"counts filtered, in order, repeats kept",
         "{" + t + R"(,"enabled":true,"questionCountOptions":[0,5,"10",10.5,60,20,"+7","x",5,-3]})", {5, 10, 20, 7, 5},
         "non_professional", "standard", "请选择题型，开始挑战。", false, false, false},
        {"first count wins over the chosen one", "{" + t + R"(,"questionCountOptions":[20,10]})", {20, 10}, "non_professional",
         "standard", "知识挑战当前未开放。", false, false, false},
        {"only out-of-range counts", "{" + t + R"(,"questionCountOptions":[80]})", {5}, "non_professional", "standard",
         "知识挑战当前未开放。", false, false, false},
        {"counts not an array", "{" + t + R"(,"questionCountOptions":"10"})", {5}, "non_professional", "standard",
         "知识挑战当前未开放。", false, false, false},
        {"unknown domain picks the first listed, unknown difficulty standard",
         "{" + t + R"(,"domains":[{"id":"grid","label":"运维"},{"domainId":"plant"}],"profile":{"professionDomain":"sea","difficulty":"hard"}})",
         {5}, "grid", "standard", "知识挑战当前未开放。", false, false, false},
        {"only the random kind offered",
         "{" + t + R"(,"enabled":"1","contexts":{"launcher_random":true,"life_safety_challenge":"no"}})", {5}, "non_professional",
         "standard", "请选择题型，开始挑战。", true, false, false},
        {"closed challenge disables both kinds",
         "{" + t + R"(,"enabled":false,"contexts":{"launcher_random":true,"life_safety_challenge":true}})", {5},
         "non_professional", "standard", "知识挑战当前未开放。", false, false, false},
        {"finished onboarding locks the domain", "{" + t + R"(,"profile":{"onboardingComplete":true,"difficulty":"leisure"}})",
         {5}, "non_professional", "leisure", "知识挑战当前未开放。", false, false, true},
        {"override unlocks it", "{" + t + R"(,"allowDomainOverride":"true","profile":{"onboardingComplete":"1"}})", {5},
         "non_professional", "standard", "知识挑战当前未开放。", false, false, false},
    };
    // One page serves all cases; each load replaces the stored bootstrap, so a case shows only
    // what its own reply yields.
    open();
    for (const BootstrapCase& c : cases) {
        // Re-registering the route replaces the reply the next load receives.
        harness.platform.on("POST", Route::bootstrap, Reply::envelope(c.bootstrap));
        // Setting the count and domain to values the case does not expect proves the load
        // recomputes both: for example [20,10] must select 20 even though 10 is listed.
        vm->setCount(10);
        vm->setDomain(QStringLiteral("elsewhere"));
        ASSERT_TRUE(finish(vm->loadBootstrap()));
        // In the filter case [0,5,"10",10.5,60,20,"+7","x",5,-3] yields {5,10,20,7,5}: zero,
        // negatives, fractions, 60 and non-numeric text drop out, numeric text such as "10" and
        // "+7" is read as a number, and the repeated 5 stays.
        EXPECT_EQ(KnowledgeViewModel::countOptions(vm->bootstrap()), c.counts) << c.name;
        // When nothing survives the filter, or the member is not an array, the single fallback 5
        // is both the option list and the count.
        EXPECT_EQ(vm->count(), c.counts.front()) << c.name;
        // An unknown profile domain falls back to the first listed domain, which may name its key
        // "id" instead of "domainId".
        EXPECT_EQ(vm->domain(), c.domain) << c.name;
        EXPECT_EQ(vm->difficulty(), c.difficulty) << c.name;
        EXPECT_EQ(vm->status(), c.status) << c.name;
        // Text values like "1" count as true for enabled, while "no" in contexts does not; a
        // disabled challenge turns both kinds off whatever its contexts say.
        EXPECT_EQ(vm->randomEnabled(), c.random) << c.name;
        EXPECT_EQ(vm->lifeSafetyEnabled(), c.lifeSafety) << c.name;
        // The lock needs a finished onboarding (true or "1") and no allowDomainOverride; "true" as
        // text is enough to lift it.
        EXPECT_EQ(vm->domainLocked(), c.domainLocked) << c.name;
        // With no paper open, the refresh and leaderboard controls stay on after every load.
        EXPECT_TRUE(vm->refreshEnabled()) << c.name;
        EXPECT_TRUE(vm->leaderboardEnabled()) << c.name;
    }
    // Without domains: the one built-in domain.
    EXPECT_EQ(KnowledgeViewModel::domainOptions({}),
              (std::vector<KnowledgeViewModel::DomainOption>{{"non_professional", "非专业玩家"}}));
    // The request: the surface only, besides the identity.
    const auto sent = harness.platform.requests("POST", Route::bootstrap);
    // Every load in the loop went out on this route, so the last request speaks for all of them.
    ASSERT_FALSE(sent.empty());
    // After the identity members are stripped the load sends nothing but the surface, even though
    // the page holds a domain, count and difficulty.
    EXPECT_EQ(ownMembers(sent.back()), jsonObject(R"({"surface":"launcher"})"));
}

TEST_F(KnowledgeViewModelTest, TilesReadTheProfileAndTheBootstrapCap)
{
    open();
    const QVariantList tiles = vm->tiles();
    // Five tiles in a fixed order: points, attempts, accuracy, earned vouchers and the daily cap.
    ASSERT_EQ(tiles.size(), 5);
    const char* values[] = {"1,234,567", "8", "85.5%", "88.5", "1,200"};
    const char* titles[] = {"知识积分", "答题次数", "正确率", "累计收益电网券", "每日奖励上限"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tiles[i].toMap().value("title").toString(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(tiles[i].toMap().value("value").toString(), QString::fromUtf8(values[i]));
    }
    harness.platform.on("POST", Route::bootstrap,
                        Reply::envelope(R"({"target":"earned_grid_vouchers","profile":{"dailyVoucherCap":"5"}})"));
    ASSERT_TRUE(finish(vm->loadBootstrap()));
    // A profile holding nothing but an unrelated field still counts as a profile.
    EXPECT_TRUE(vm->hasProfile());
    // Without an accuracy the dash keeps its percent sign; the cap tile shows the bare dash.
    EXPECT_EQ(vm->tiles()[2].toMap().value("value").toString(), QStringLiteral("—%"));
    EXPECT_EQ(vm->tiles()[4].toMap().value("value").toString(), QStringLiteral("—"));
}

TEST_F(KnowledgeViewModelTest, BootstrapForAnotherTargetIsRefusedAndTheOldOneKept)
{
    open();
    const JSONObject before = vm->bootstrap();
    // A reply naming another reward target must change nothing, not even the enabled flag it
    // carries.
    harness.platform.on("POST", Route::bootstrap, Reply::envelope(R"({"target":"points","enabled":false})"));
    ASSERT_TRUE(finish(vm->loadBootstrap()));
    EXPECT_EQ(vm->status(), QStringLiteral("知识挑战服务版本不兼容。"));
    // The earlier bootstrap survives whole, which is why randomEnabled still reads true below.
    EXPECT_EQ(vm->bootstrap(), before);
    EXPECT_TRUE(vm->randomEnabled());
    EXPECT_FALSE(vm->busy());
}

// ---- Paper generation -----------------------------------------------------------------------

TEST_F(KnowledgeViewModelTest, GenerationSavesTheProfileThenOpensThePaper)
{
    open();
    // The chosen difficulty is sent in both the profile save and the paper request; the domain
    // comes from the bootstrap's profile.
    vm->setDifficulty(QStringLiteral("professional"));
    vm->setCount(10);
    // true asks for the life-safety kind.
    ASSERT_TRUE(finish(vm->generatePaper(true)));

    const auto profiles = harness.platform.requests("POST", Route::profile);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(ownMembers(profiles[0]),
              jsonObject(R"({"professionDomain":"plant","difficulty":"professional","errorQuizEnabled":true,"randomQuizEnabled":false})"));
    const auto papers = harness.platform.requests("POST", Route::papers);
    ASSERT_EQ(papers.size(), 1u);
    EXPECT_EQ(ownMembers(papers[0]), jsonObject(R"({"surface":"launcher","context":"life_safety_challenge","count":10,)"
                                            R"("professionDomain":"plant","difficulty":"professional"})"));
    // The count must go out as a JSON number, not as text.
    EXPECT_EQ(papers[0].json()->at("count").kind(), LauncherKit::JSONValue::Kind::number);

    EXPECT_TRUE(vm->paperOpen());
    ASSERT_EQ(vm->questionList()->questions().size(), 2u);
    // An open paper swaps the status line and turns off refresh and the leaderboard until the
    // paper is submitted.
    EXPECT_EQ(vm->status(), QStringLiteral("请完成全部题目后提交。"));
    EXPECT_FALSE(vm->refreshEnabled());
    EXPECT_FALSE(vm->leaderboardEnabled());
    // The saved profile replaced the bootstrap's: the lock and the tiles follow.
    EXPECT_EQ(LauncherKit::Dictionary::object(vm->bootstrap(), "profile"),
              jsonObject(R"({"professionDomain":"plant","onboardingComplete":true})"));
    EXPECT_FALSE(vm->domainLocked());

    // A reply without the override removes it, which locks the domain again.
    harness.platform.on("POST", Route::profile, Reply::envelope(R"({"profile":{"onboardingComplete":true}})"));
    ASSERT_TRUE(finish(vm->generatePaper(false)));
    // The member is removed rather than left at its old value, so the lock comes back.
    EXPECT_EQ(vm->bootstrap().count("allowDomainOverride"), 0u);
    EXPECT_TRUE(vm->domainLocked());
    // false selects the random kind in the request's context.
    EXPECT_EQ(LauncherKit::Dictionary::text(ownMembers(harness.platform.requests("POST", Route::papers).back()), "context"),
              "launcher_random");
}

TEST_F(KnowledgeViewModelTest, ProfileSaveLeavesOutSwitchesTheBootstrapDidNotHold)
{
    // This bootstrap has no profile at all, so the domain and difficulty fall back to
    // non_professional and standard.
    harness.platform.on("POST", Route::bootstrap, Reply::envelope(R"({"target":"earned_grid_vouchers","enabled":true})"));
    open();
    ASSERT_TRUE(finish(vm->generatePaper(false)));
    const auto profiles = harness.platform.requests("POST", Route::profile);
    ASSERT_EQ(profiles.size(), 1u);
    // Neither switch was present, so neither is sent.
    EXPECT_EQ(ownMembers(profiles[0]), jsonObject(R"({"professionDomain":"non_professional","difficulty":"standard"})"));

    // One switch held, as text: sent as a bool; the other stays out.
    harness.platform.on("POST", Route::bootstrap,
                        Reply::envelope(R"({"target":"earned_grid_vouchers","profile":{"randomQuizEnabled":"1","errorQuizEnabled":null}})"));
    // Empties the question list of the paper left open by the generation above before the
    // bootstrap is loaded again.
    vm->questionList()->setQuestions({});
    ASSERT_TRUE(finish(vm->loadBootstrap()));
    ASSERT_TRUE(finish(vm->generatePaper(false)));
    EXPECT_EQ(ownMembers(harness.platform.requests("POST", Route::profile).back()),
              jsonObject(R"({"professionDomain":"non_professional","difficulty":"standard","randomQuizEnabled":true})"));
}

TEST_F(KnowledgeViewModelTest, BadPapersKeepTheOpenPaper)
{
    open();
    openAnsweredPaper();
    // Copies taken before the bad replies so each case can show that paper and answers are
    // untouched.
    const JSONObject paper = vm->paper();
    const QuizAnswers answers = vm->questionList()->answers();
    // Each case is a paper reply and the status it must produce: the attempt id must parse as a
    // UUID (the second is one digit short), the paper needs questions, and each question needs
    // options.
    const struct {
        std::string reply;
        QString status;
    } cases[] = {
        {R"({"attemptId":"not-a-uuid","questions":[{"questionId":"1","options":[{"optionId":"a"}]}]})", "试卷编号无效。"},
        {R"({"attemptId":"0f8fad5b-d9cb-469f-a165-70867728950","questions":[{"questionId":"1","options":[{"optionId":"a"}]}]})",
         "试卷编号无效。"},
        {std::string(R"({"attemptId":")") + attempt + R"(","questions":[]})", "当前题库没有可用题目。"},
        {std::string(R"({"attemptId":")") + attempt + R"(","questions":[{"questionId":"1","options":[]}]})", "服务器题目选项无效。"},
    };
    for (const auto& c : cases) {
        harness.platform.on("POST", Route::papers, Reply::envelope(c.reply));
        ASSERT_TRUE(finish(vm->generatePaper(false)));
        // Every rejection leaves a status, keeps the paper and its answers, and clears busy.
        EXPECT_EQ(vm->status(), c.status);
        EXPECT_EQ(vm->paper(), paper);
        EXPECT_EQ(vm->questionList()->answers(), answers);
        EXPECT_FALSE(vm->busy());
    }
}

TEST_F(KnowledgeViewModelTest, StartingAPaperOverAnOpenOneAsksFirst)
{
    open();
    openAnsweredPaper();
    const std::size_t papers = harness.platform.requestCount("POST", Route::papers);
    // With a paper open, starting another only raises the replace dialog and remembers the
    // requested kind.
    vm->startPaper(true);
    EXPECT_TRUE(vm->replacePaper());
    EXPECT_TRUE(vm->pendingLife());
    // The short wait gives any wrongly started request time to reach the platform before the count
    // is checked.
    QTest::qWait(50);
    EXPECT_EQ(harness.platform.requestCount("POST", Route::papers), papers);

    // "继续作答": the dialog closes, the paper and its answers stay.
    vm->setReplacePaper(false);
    EXPECT_EQ(vm->questionList()->answers().at("q1"), std::set<std::string>{"a"});

    vm->startPaper(true);
    // Confirming closes the dialog and generates a paper of the remembered life-safety kind.
    vm->confirmReplacePaper();
    EXPECT_FALSE(vm->replacePaper());
    waitIdle();
    ASSERT_EQ(harness.platform.requestCount("POST", Route::papers), papers + 1);
    EXPECT_EQ(LauncherKit::Dictionary::text(ownMembers(harness.platform.requests("POST", Route::papers).back()), "context"),
              "life_safety_challenge");
    // The new paper starts with no answers.
    EXPECT_TRUE(vm->questionList()->answers().empty());
}

// ---- Submission -----------------------------------------------------------------------------

TEST_F(KnowledgeViewModelTest, SubmissionNeedsEveryAnswerAndSendsThemSorted)
{
    open();
    ASSERT_TRUE(finish(vm->generatePaper(false)));
    // q2 toggles to {a, b} while q1 stays unanswered, so the first submit is refused locally.
    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("b"));
    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("a"));
    // q1 unanswered; a multiple choice emptied again counts as unanswered too.
    ASSERT_TRUE(finish(vm->submitAnswers()));
    EXPECT_EQ(vm->status(), QStringLiteral("请先完成所有题目。"));
    vm->questionList()->choose(QStringLiteral("q1"), QStringLiteral("b"));
    // Choosing a and b again toggles both off; an emptied multiple choice counts as unanswered.
    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("a"));
    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("b"));
    ASSERT_TRUE(finish(vm->submitAnswers()));
    EXPECT_EQ(vm->status(), QStringLiteral("请先完成所有题目。"));
    // Neither refusal reached the server.
    EXPECT_EQ(harness.platform.requestCount("POST", submitRoute), 0u);

    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("b"));
    vm->questionList()->choose(QStringLiteral("q2"), QStringLiteral("a"));
    ASSERT_TRUE(finish(vm->submitAnswers()));
    const auto sent = harness.platform.requests("POST", submitRoute);
    ASSERT_EQ(sent.size(), 1u);
    // Each question's options are sent sorted, so q2 goes out as ["a","b"] even though b was
    // chosen first.
    EXPECT_EQ(ownMembers(sent[0]), jsonObject(R"({"surface":"launcher","answers":{"q1":["b"],"q2":["a","b"]}})"));
    // Comparing the encoded text pins the key order and the exact serialization, not only the
    // content.
    EXPECT_EQ(ownMembers(sent[0]).at("answers").encode(), R"({"q1":["b"],"q2":["a","b"]})");

    // A successful submission closes the paper, clears questions and answers, and keeps the
    // results.
    EXPECT_FALSE(vm->paperOpen());
    EXPECT_FALSE(vm->hasQuestions());
    EXPECT_TRUE(vm->questionList()->answers().empty());
    const QVariantList results = vm->resultsValue();
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].toMap().value("correct").toBool());
    // A result without "correct" reads as false.
    EXPECT_FALSE(results[1].toMap().value("correct").toBool());
    EXPECT_EQ(results[1].toMap().value("explanation").toString(), QStringLiteral("错"));
    // The amount 12.5 and the standing claim reply with deferred false give the credited suffix.
    EXPECT_EQ(vm->status(), QStringLiteral("答题完成 · 本次奖励 12.5 收益电网券。 奖励已入账。"));
}

TEST_F(KnowledgeViewModelTest, SortingComparesCodePointsOfComposedTexts)
{
    // "é" composed (U+00E9) sorts after "z"; the decomposed form compares as the composed one.
    const JSONObject body = KnowledgeViewModel::submissionBody({{"q", {"z", "\u00e9", "B", "a"}}, {"r", {"e\u0301x", "\u00e9a"}}});
    // Sorted output keeps each text exactly as given, so the decomposed form is only normalised
    // for the comparison.
    EXPECT_EQ(body.at("answers").encode(), "{\"q\":[\"B\",\"a\",\"z\",\"\u00e9\"],\"r\":[\"\u00e9a\",\"e\u0301x\"]}");
}

struct RewardCase {
    const char* name;
    bool gameRunning;
    std::string submitReply;
    std::optional<Reply> claim; // nullopt: the standard reply
    // The status line expected after the submission.
    QString status;
    // Whether a claim request must reach the platform.
    bool claimSent;
};

TEST_F(KnowledgeViewModelTest, RewardLineSuffixes)
{
    // Amounts may arrive as text; "30" is shown as it stands.
    const std::string graded = R"({"earnedGridVouchers":"30","results":[]})";
    const QString line = QStringLiteral("答题完成 · 本次奖励 30 收益电网券。");
    const std::vector<RewardCase> cases = {
        {"game running: no claim", true, graded, std::nullopt, line + " 游戏退出后将自动入账。", false},
        {"deferred true", false, graded, Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":true}})"),
         line + " 将在游戏退出后入账。", true},
        {"deferred as 1", false, graded, Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":"1"}})"),
         line + " 将在游戏退出后入账。", true},
        {"deferred as true text", false, graded,
         Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":"true"}})"), line + " 将在游戏退出后入账。", true},
        {"no claim object", false, graded, Reply::envelope(R"({"target":"earned_grid_vouchers"})"), line + " 奖励已入账。", true},
        {"claim refused", false, graded, Reply::json(R"({"code":"busy","message":"稍后"})"),
         line + " 奖励已记录，稍后可在刷新账号时重试入账。", true},
        {"claim server failure", false, graded, Reply::json("{}", 500), line + " 奖励已记录，稍后可在刷新账号时重试入账。", true},
        {"claim for another target", false, graded, Reply::envelope(R"({"target":"points","claim":{"deferred":false}})"),
         line + " 奖励已记录，稍后可在刷新账号时重试入账。", true},
        {"reply without an amount", false, R"({"results":[{"correct":true}]})", std::nullopt,
         QStringLiteral("答题完成 · 本次奖励  收益电网券。 奖励已入账。"), true},
    };
    open();
    for (const RewardCase& c : cases) {
        // Both routes are re-registered each round so one case's claim reply never leaks into the
        // next.
        harness.platform.on("POST", submitRoute, Reply::envelope(c.submitReply));
        harness.platform.on("POST", Route::claim,
                            c.claim.value_or(Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":false}})")));
        // While the game runs no claim is sent and the line says the reward will be credited after
        // the game exits.
        model->setGameRunning(c.gameRunning);
        // The previous round's successful submission closed the paper, so each case opens and
        // answers a fresh one.
        openAnsweredPaper();
        // Clearing the log makes the counts below cover this submission alone.
        harness.platform.clearLog();
        ASSERT_TRUE(finish(vm->submitAnswers()));
        EXPECT_EQ(vm->status(), c.status) << c.name;
        // A claim reply that is refused, fails with 500 or names another target all produce the
        // same stored-for-retry suffix.
        EXPECT_EQ(harness.platform.requestCount("POST", Route::claim), c.claimSent ? 1u : 0u) << c.name;
        // Whatever the claim gave: the bootstrap, the account and the knowledge board again.
        EXPECT_EQ(harness.platform.requestCount("POST", Route::bootstrap), 1u) << c.name;
        EXPECT_EQ(harness.platform.requestCount("POST", ModelTest::Routes::summary), 1u) << c.name;
        EXPECT_EQ(harness.platform.requestCount("POST", ModelTest::Routes::knowledgeBoard), 1u) << c.name;
        EXPECT_FALSE(vm->busy()) << c.name;
    }
    // Resets the flag so the model's state does not carry past the test.
    model->setGameRunning(false);
}

TEST_F(KnowledgeViewModelTest, RefetchedBootstrapMustNameTheRewardTarget)
{
    open();
    openAnsweredPaper();
    const JSONObject before = vm->bootstrap();
    // The bootstrap fetched again after the submission names another target and must not replace
    // the stored one.
    harness.platform.on("POST", Route::bootstrap, Reply::envelope(R"({"target":"points","enabled":false})"));
    ASSERT_TRUE(finish(vm->submitAnswers()));
    EXPECT_EQ(vm->bootstrap(), before);
    // The refused refetch does not change the reward suffix, which comes from the claim.
    EXPECT_TRUE(vm->status().endsWith(QStringLiteral(" 奖励已入账。")));

    // A good one is stored whole, without the load's field updates.
    openAnsweredPaper();
    // Setting 10 shows below that storing the refetched bootstrap does not recompute the count as
    // loadBootstrap would (that would select 20).
    vm->setCount(10);
    const std::string next = R"({"target":"earned_grid_vouchers","enabled":false,"questionCountOptions":[20]})";
    harness.platform.on("POST", Route::bootstrap, Reply::envelope(next));
    ASSERT_TRUE(finish(vm->submitAnswers()));
    EXPECT_EQ(vm->bootstrap(), jsonObject(next));
    EXPECT_EQ(vm->count(), 10);
    // What is read straight from the bootstrap does follow the new one: enabled false turns the
    // random kind off.
    EXPECT_FALSE(vm->randomEnabled());
}

TEST_F(KnowledgeViewModelTest, FailedSubmissionKeepsThePaperForAnotherTry)
{
    open();
    openAnsweredPaper();
    // A plain error reply, not a session error.
    harness.platform.on("POST", submitRoute, Reply::json(R"({"code":"attempt_closed","message":"试卷已过期"})"));
    ASSERT_TRUE(finish(vm->submitAnswers()));
    // The server's message follows the retry prefix; the paper, its two answers and the sign-in
    // all stay, and no claim is sent.
    EXPECT_EQ(vm->status(), QStringLiteral("提交未完成，可重试：试卷已过期"));
    EXPECT_TRUE(vm->paperOpen());
    EXPECT_EQ(vm->questionList()->answers().size(), 2u);
    EXPECT_TRUE(model->signedIn());
    EXPECT_EQ(harness.platform.requestCount("POST", Route::claim), 0u);
}

TEST_F(KnowledgeViewModelTest, InvalidSessionShowsTheMessageThenSignsOut)
{
    open();
    openAnsweredPaper();
    harness.platform.on("POST", submitRoute, Reply::json(R"({"code":"session_invalid","message":"登录已失效"})"));
    // The status line reads the message by the time the sign-out happens.
    QString statusAtSignOut;
    // The connection has vm as context so it dies with the page, and it is disconnected right
    // after the flow to keep later sign-ins out of statusAtSignOut.
    auto watch = QObject::connect(model, &Corvane::LauncherModel::sessionChanged, vm, [&] { statusAtSignOut = vm->status(); });
    ASSERT_TRUE(finish(vm->submitAnswers()));
    QObject::disconnect(watch);
    EXPECT_EQ(statusAtSignOut, QStringLiteral("提交未完成，可重试：登录已失效"));
    EXPECT_EQ(vm->status(), QStringLiteral("提交未完成，可重试：登录已失效"));
    EXPECT_FALSE(model->signedIn());
    // The model keeps the server's message as a notice for the signed-out state.
    EXPECT_EQ(model->notice(), std::optional<QString>(QStringLiteral("登录已失效")));
    // The keyed reset followed: the page is empty for the signed-out key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->paperOpen(); }));
    EXPECT_TRUE(vm->bootstrap().empty());

    // The same for the bootstrap.
    ASSERT_TRUE(harness.signIn(2));
    // Signing in as user 2 starts the keyed load by itself; the wait is for it to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->bootstrap().empty(); }, TestSupport::generousWait));
    harness.platform.on("POST", Route::bootstrap, Reply::json(R"({"code":"launcher_session_invalid","message":"请重新登录"})"));
    ASSERT_TRUE(finish(vm->loadBootstrap()));
    // A session error on the bootstrap shows the server message alone, without the submission
    // prefix.
    EXPECT_EQ(vm->status(), QStringLiteral("请重新登录"));
    EXPECT_FALSE(model->signedIn());
}

// A flow whose reply comes back under another sign-in applies nothing and never signs the new
// account out, even when the late reply says the old session is invalid.
TEST_F(KnowledgeViewModelTest, RepliesForAReplacedSessionAreDropped)
{
    open();
    openAnsweredPaper();
    const std::string invalid = R"({"code":"session_invalid","message":"登录已失效"})";
    const struct {
        const char* name;
        const char* route;
        std::optional<std::string> lateReply; // an error reply; nullopt: the standing success
        std::function<QCoro::Task<>(KnowledgeViewModel*)> flow;
    } cases[] = {
        {"submission", submitRoute, std::nullopt, [](KnowledgeViewModel* page) { return page->submitAnswers(); }},
        {"submission refused", submitRoute, invalid, [](KnowledgeViewModel* page) { return page->submitAnswers(); }},
        {"paper", Route::papers, std::nullopt, [](KnowledgeViewModel* page) { return page->generatePaper(false); }},
        {"profile refused", Route::profile, invalid, [](KnowledgeViewModel* page) { return page->generatePaper(false); }},
        {"bootstrap refused", Route::bootstrap, invalid, [](KnowledgeViewModel* page) { return page->loadBootstrap(); }},
    };
    // Starts at the user SetUp signed in; each case signs in the next id.
    std::int64_t user = 1;
    for (const auto& c : cases) {
        // Earlier cases end with the paper closed (submitted, or emptied by the keyed reset), so a
        // fresh one is opened when needed.
        if (!vm->paperOpen())
            openAnsweredPaper();
        // The queued error is given once, to the held request, ahead of the standing success.
        if (c.lateReply)
            harness.platform.enqueue("POST", c.route, Reply::json(*c.lateReply));
        // Holding the route makes the flow's request wait at the gate until released.
        auto gate = harness.platform.hold("POST", c.route);
        auto done = ModelTest::launch(c.flow(vm));
        // The request must have reached the gate before the account changes, or the reply would
        // not be late.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() >= 1; }, TestSupport::generousWait)) << c.name;
        // The new sign-in happens while the old flow is still waiting for its reply.
        ASSERT_TRUE(harness.signIn(++user)) << c.name;
        // Lifting the hold lets the new account's own requests on this route pass while the old
        // one still waits.
        harness.platform.unhold("POST", c.route);
        // Clearing the log now means the claim count below sees only what follows the late reply.
        harness.platform.clearLog();
        // Releasing sends the late reply into the old flow.
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait)) << c.name;
        waitIdle();
        EXPECT_TRUE(model->signedIn()) << c.name;
        // A late session error must not sign the new account out.
        EXPECT_EQ(model->session()->userID, user) << c.name;
        EXPECT_EQ(harness.platform.requestCount("POST", Route::claim), 0u) << c.name;
        // The page holds the new account's bootstrap and nothing of the late reply.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->bootstrap().empty(); }, TestSupport::generousWait)) << c.name;
        // The status is the new account's bootstrap status, not one set by the late reply.
        EXPECT_EQ(vm->status(), QStringLiteral("请选择题型，开始挑战。")) << c.name;
        EXPECT_FALSE(vm->paperOpen()) << c.name;
        EXPECT_TRUE(vm->resultsValue().isEmpty()) << c.name;
    }
}

// A claim that succeeds after the account changed ends the flow: no reward suffix, and no
// bootstrap re-fetch under the old session (only the new account's own load follows).
TEST_F(KnowledgeViewModelTest, ClaimAnsweredAfterTheAccountChangedAppliesNothing)
{
    open();
    openAnsweredPaper();
    QStringList statuses;
    // Records every status the page shows so none can carry the credited suffix, even briefly.
    QObject::connect(vm, &KnowledgeViewModel::statusChanged, vm, [&] { statuses << vm->status(); });
    // The submission itself succeeds; only the claim is held.
    auto gate = harness.platform.hold("POST", Route::claim);
    auto done = ModelTest::launch(vm->submitAnswers());
    ASSERT_TRUE(ModelTest::arrived(gate));
    ASSERT_TRUE(harness.signIn(2));
    // Lifting the hold lets the new account's requests pass while the old claim still waits.
    harness.platform.unhold("POST", Route::claim);
    harness.platform.clearLog();
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->bootstrap().empty(); }, TestSupport::generousWait));
    for (const QString& status : statuses)
        EXPECT_FALSE(status.endsWith(QStringLiteral(" 奖励已入账。"))) << status.toStdString();
    const auto bootstraps = harness.platform.requests("POST", Route::bootstrap);
    // A single bootstrap request, made for the new account: the old flow did not fetch again.
    ASSERT_EQ(bootstraps.size(), 1u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*bootstraps[0].json(), "launcherUserId"), "2");
}

// The launcher closing while the claim is out: the flow ends without its model.
TEST_F(KnowledgeViewModelTest, ClaimCutShortByTheModelGoingEndsTheFlow)
{
    open();
    openAnsweredPaper();
    auto gate = harness.platform.hold("POST", Route::claim);
    auto done = ModelTest::launch(vm->submitAnswers());
    ASSERT_TRUE(ModelTest::arrived(gate));
    // Destroys the model while the claim waits; the fixture pointer is nulled so it cannot be used
    // after.
    harness.model.reset();
    model = nullptr;
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
    // The flow finishes and clears busy without a model to report to.
    EXPECT_FALSE(vm->busy());
}

TEST_F(KnowledgeViewModelTest, KeyedReloadHeldBackByARunningFlowRunsWhenItEnds)
{
    open();
    openAnsweredPaper();
    // Holding the submit reply keeps the flow running across the account change.
    auto gate = harness.platform.hold("POST", submitRoute);
    auto done = ModelTest::launch(vm->submitAnswers());
    ASSERT_TRUE(ModelTest::arrived(gate));
    ASSERT_TRUE(harness.signIn(2));
    // The account changed: the page emptied, but its load waits for the submission.
    EXPECT_TRUE(vm->bootstrap().empty());
    EXPECT_FALSE(vm->paperOpen());
    // The page is emptied at once, but busy stays set because the keyed load is queued behind the
    // running submission.
    EXPECT_TRUE(vm->busy());
    harness.platform.clearLog();
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->bootstrap().empty(); }, TestSupport::generousWait));
    const auto loads = harness.platform.requests("POST", Route::bootstrap);
    ASSERT_EQ(loads.size(), 1u);
    // Exactly one bootstrap load followed, made under user 2 once the submission ended.
    EXPECT_EQ(LauncherKit::Dictionary::text(loads[0].json().value_or(JSONObject{}), "launcherUserId"), "2");
    EXPECT_EQ(vm->status(), QStringLiteral("请选择题型，开始挑战。"));
}

TEST_F(KnowledgeViewModelTest, LeaderboardLinkSetsTheMetricBeforeThePage)
{
    open();
    std::vector<std::string> order;
    // Both handlers are connected with vm as context so they die with the page.
    QObject::connect(model, &Corvane::LauncherModel::rankingMetricChanged, vm, [&] { order.push_back("metric"); });
    QObject::connect(model, &Corvane::LauncherModel::pageChanged, vm, [&] {
        // Records whether the metric was already the knowledge one when the page change signalled.
        order.push_back(model->rankingMetric() == LauncherKit::RankingMetric::knowledge ? "page after metric" : "page");
    });
    vm->openLeaderboard();
    // The metric signal comes first, and the page signal already sees the knowledge metric.
    EXPECT_EQ(order, (std::vector<std::string>{"metric", "page after metric"}));
    EXPECT_EQ(model->page(), Corvane::LauncherModel::LauncherPage::rankings);
}

} // namespace
