// The certificate exam: countdown and result texts as tables; submissions by hand and at
// time-out, and the account rule, with a clock the test moves against the loopback platform.
#include <atomic>
#include <memory>
#include <string>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <LauncherKit/JSONValue.h>

#include "ViewModelTest.h"
#include "Palette.h"
#include "career/CertificateExamViewModel.h"

namespace {

using LauncherKit::JSONObject;
using ModelTest::Harness;
using ModelTest::jsonObject;
using PageTesting::released;
using TestSupport::Reply;

using ModelTest::q;

struct CountdownCase {
    const char* paper;
    double elapsed;
    const char* text;
    bool warning;
};

// The table runs each paper through remainingSeconds, countdownText and countdownColor in turn. A
// missing, zero, non-numeric or negative remainingSeconds all end at 0 left, shown as "00:00" in
// the warning colour. Minutes are not capped at 59, so 6000 s shows "100:00". The colour turns at
// one minute: 60 left is the accent and 59 is the warning.
TEST(CareerExamRules, CountdownTextAndColour)
{
    // Worked rows. 600 s with 7.9 s gone: the 7.9 counts as 7, 600 − 7 = 593 = 9 min 53 s, shown
    // as "09:53". With 0.99 s gone nothing is taken, so it shows "10:00". 61 s with 1.5 s gone
    // leaves 60, the accent colour, while with 2 s gone it leaves 59, the warning. 30 s with 45 s
    // gone stops at 0 rather than going negative.
    const CountdownCase cases[] = {
        {R"({})", 0, "00:00", true},
        {R"({"remainingSeconds":0})", 0, "00:00", true},
        {R"({"remainingSeconds":"abc"})", 0, "00:00", true},
        {R"({"remainingSeconds":3600})", 0, "60:00", false},
        {R"({"remainingSeconds":6000})", 0, "100:00", false},
        {R"({"remainingSeconds":60})", 0, "01:00", false},
        {R"({"remainingSeconds":59})", 0, "00:59", true},
        // The start request's own time counts: whole seconds only, cut toward zero.
        {R"({"remainingSeconds":600})", 7.9, "09:53", false},
        {R"({"remainingSeconds":600})", 0.99, "10:00", false},
        {R"({"remainingSeconds":61})", 1.5, "01:00", false},
        {R"({"remainingSeconds":61})", 2, "00:59", true},
        {R"({"remainingSeconds":30})", 45, "00:00", true},
        {R"({"remainingSeconds":-5})", 0, "00:00", true},
    };
    for (const auto& c : cases) {
        // The start uptime is 5000 and the current uptime lies c.elapsed after it. Only whole
        // seconds of that gap are taken off the paper's remainingSeconds.
        const std::int64_t left = Career::remainingSeconds(jsonObject(c.paper), 5000, 5000 + c.elapsed);
        // This holds for every row, including a paper that gives −5 and one whose time ran out 15
        // s earlier.
        EXPECT_GE(left, 0) << c.paper;
        EXPECT_EQ(Career::countdownText(left), q(c.text)) << c.paper << " +" << c.elapsed;
        EXPECT_EQ(Career::countdownColor(left), c.warning ? Palette::warning() : Palette::accent())
            << c.paper << " +" << c.elapsed;
    }
}

// examResult turns a submit reply into the pieces the result block shows: icon, title, score line,
// certificate line and one row per answered question.
TEST(CareerExamRules, ResultBlock)
{
    // The score arrives as the text "92.5" and is shown as written. The certificate number is read
    // from the nested certificate object.
    const Career::ExamResult passed = Career::examResult(jsonObject(R"({"passed":true,"score":"92.5","correctCount":19,
        "questionCount":20,"certificate":{"certificateNo":"GC-77"},
        "results":[{"stem":"母线电压？","correct":true,"explanation":"10 kV"},{"stem":"频率？","explanation":"50 Hz"}]})"));
    EXPECT_TRUE(passed.passed);
    EXPECT_EQ(passed.icon, q("checkmark.seal.fill"));
    EXPECT_EQ(passed.title, q("考试通过"));
    EXPECT_EQ(passed.detail, q("得分 92.5 · 答对 19 / 20"));
    EXPECT_EQ(passed.certificateLine, q("证书编号：GC-77"));
    ASSERT_EQ(passed.rows.size(), 2u);
    EXPECT_TRUE(passed.rows[0].correct);
    // The second result row has no "correct" member, so it reads as false. Its explanation is
    // still kept.
    EXPECT_FALSE(passed.rows[1].correct);
    EXPECT_EQ(passed.rows[1].explanation, q("50 Hz"));

    // Every field here is of a loose kind. The text "false" reads as not passed, and the numeric
    // score 40 prints as "40". The missing counts read as 0, the empty certificate object gives an
    // empty certificate line, and a "results" value that is not an array gives no rows.
    const Career::ExamResult failed =
        Career::examResult(jsonObject(R"({"passed":"false","score":40,"certificate":{},"results":"none"})"));
    EXPECT_FALSE(failed.passed);
    EXPECT_EQ(failed.icon, q("arrow.clockwise"));
    EXPECT_EQ(failed.title, q("本次未通过"));
    EXPECT_EQ(failed.detail, q("得分 40 · 答对 0 / 0"));
    EXPECT_TRUE(failed.certificateLine.isEmpty());
    EXPECT_TRUE(failed.rows.empty());
}

// The exam orders its answers by the quiz's rule: code points of the composed forms, so a
// decomposed "é" (its bytes start with "e") still sorts after "f", and the id goes as chosen.
TEST(CareerExamRules, AnswersSortByComposedCodePoints)
{
    std::set<std::string> seen;
    const QuizQuestion question(jsonObject(R"({"questionId":"q","type":"multiple_choice","options":[)"
                                           R"({"optionId":"f"},{"optionId":"e\u0301"},{"optionId":"B"}]})"),
                                seen);
    // The choices are made in the order f, é, B. The body lists them as B (U+0042), f (U+0066),
    // then é, because the composed é is U+00E9. The id itself is sent in its decomposed form.
    const JSONObject body = Career::answersBody({question}, {{"q", {"f", "e\u0301", "B"}}});
    EXPECT_EQ(LauncherKit::encode(body), "{\"q\":[\"B\",\"f\",\"e\u0301\"]}");
}

// ---- Flows ----------------------------------------------------------------------------------

class ManualClock final : public ExamClock {
public:
    // The test moves time only by assigning now. uptime hands that value back unchanged, so each
    // tick sees exactly the time set before it.
    double uptime() const override { return now.load(); }
    // This starts at 1000, the default start passed by sheet(), so a fresh sheet has spent 0 s
    // unless a test sets now first.
    std::atomic<double> now{1000};
};

// Every submission is counted, held or answered on this one POST route of the loopback platform.
constexpr const char* submitRoute = "/wp-json/tarvo/v1/launcher/recruitment/exams/submit";

// This is a printf template whose %d receives the seconds left. q1 has no type and two options; q2
// is multiple_choice with three options. The attemptKey att-9 is checked in the sent body.
const char* twoQuestions = R"({"attemptKey":"att-9","certificateName":"电网运行值班员","passScore":80,
    "remainingSeconds":%d,"questions":[
    {"questionId":"q1","stem":"母线电压？","options":[{"optionId":"A","text":"10 kV"},{"optionId":"B","text":"35 kV"}]},
    {"questionId":"q2","stem":"哪些属于一次设备？","type":"multiple_choice","options":[
        {"optionId":"A","text":"断路器"},{"optionId":"B","text":"隔离开关"},{"optionId":"C","text":"继电器"}]}]})";

// Each test starts signed in as account 1, with the submit route answering a pass by default. Each
// test builds at most one sheet, kept in exam for TearDown.
class CareerExamFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = &harness.makeModel();
        // The session made here is the one the paper copies in sheet(). Later account checks
        // compare against it.
        ASSERT_TRUE(harness.signIn(1));
        // The default reply is a pass carrying certificate GC-1. Tests that need another answer
        // replace it with on().
        harness.platform.on("POST", submitRoute,
                            Reply::envelope(R"({"passed":true,"score":"100","correctCount":2,"questionCount":2,)"
                                            R"("certificate":{"certificateNo":"GC-1"},"results":[]})"));
    }

    void TearDown() override
    {
        // TearDown hands the exam to released together with 10000 and a callback that clears the
        // platform's routes.
        released(exam, 10000, [this] { harness.platform.clearRoutes(); });
    }

    // A sheet for an attempt started at 1000 on the test clock with `seconds` left.
    CertificateExamViewModel& sheet(int seconds, double started = 1000)
    {
        // The sheet is created with new and never deleted here. It lives until TearDown passes it
        // to released.
        exam = new CertificateExamViewModel;
        exam->setModel(model);
        // appear comes before begin, here and in the unreadable-paper test alike.
        exam->appear();
        const std::string data = QString::asprintf(twoQuestions, seconds).toStdString();
        // The paper holds a fresh id, the parsed data, a copy of the current session and the start
        // uptime. With now at 1003 and started at 1000, 3 s are already spent.
        exam->begin(Career::ExamPaper{QUuid::createUuid(), jsonObject(data), *model->session(), started}, clock);
        return *exam;
    }

    // This waits with the event loop turning until busy clears. It returns false once generousWait
    // runs out, so the ASSERTs around it fail rather than hang.
    bool idle() { return QTest::qWaitFor([&] { return !exam->busy(); }, TestSupport::generousWait); }
    std::size_t submissions() const { return harness.platform.requestCount("POST", submitRoute); }
    // This returns the "answers" member of the most recent submit body, or an empty object when
    // nothing was sent.
    JSONObject lastAnswers() const
    {
        auto sent = harness.platform.requests("POST", submitRoute);
        return sent.empty() ? JSONObject{} : LauncherKit::Dictionary::object(*sent.back().json(), "answers");
    }

    Harness harness;
    Corvane::LauncherModel* model = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CertificateExamViewModel* exam = nullptr;
};

// The paper gives 5 s and 3 s are already gone, so 2 are left and a tick at 1003 sends nothing. At
// 1005.2 the time spent is 5.2 s, cut to 5, so 0 are left. That tick locks the questions and sends
// one automatic submission with no answers. Later ticks, both during the held request and after
// the result, send nothing more.
TEST_F(CareerExamFlowTest, TimeOutSubmitsOnceWithEmptyAnswers)
{
    clock->now = 1003;
    auto& attempt = sheet(5);
    // The sheet is made 3 s after the start was requested.
    EXPECT_EQ(attempt.remainingSeconds(), 2);
    EXPECT_FALSE(attempt.questionsDisabled());
    attempt.tick();
    EXPECT_EQ(submissions(), 0u);

    // Holding the request keeps the submission in flight, so the busy and non-dismissible state
    // can be checked while it lasts.
    auto gate = harness.platform.hold("POST", submitRoute);
    clock->now = 1005.2;
    attempt.tick();
    EXPECT_EQ(attempt.remainingSeconds(), 0);
    EXPECT_EQ(attempt.countdownText(), q("00:00"));
    EXPECT_TRUE(attempt.questionsDisabled());
    EXPECT_TRUE(attempt.autoSubmitted());
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(attempt.busy());
    EXPECT_FALSE(attempt.dismissible());
    // Ticks while the request is held, including one 5 s later, must not start a second
    // submission.
    attempt.tick();
    clock->now = 1010;
    attempt.tick();
    gate->release();
    ASSERT_TRUE(idle());
    // The final tick comes after the result is in. The short wait lets any stray request reach the
    // platform before the count.
    attempt.tick();
    QTest::qWait(50);

    EXPECT_EQ(submissions(), 1u);
    const JSONObject body = *harness.platform.lastRequest()->json();
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "attemptKey"), "att-9");
    // Unanswered questions are still sent, each as an empty array keyed by its question id.
    EXPECT_EQ(LauncherKit::encode(lastAnswers()), R"({"q1":[],"q2":[]})");
    // The account id goes as the text "1", taken from the signed-in account.
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "launcherUserId"), "1");
    EXPECT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.resultTitle(), q("考试通过"));
    EXPECT_EQ(attempt.certificateLine(), q("证书编号：GC-1"));
}

// The service refuses the automatic submission with code 5. The sheet keeps its message in a retry
// status and the timer does not try again. With a 0 s paper the questions are locked from the
// start, so the first tick sends at once.
TEST_F(CareerExamFlowTest, FailedAutomaticSubmissionIsNotRepeated)
{
    harness.platform.on("POST", submitRoute, Reply::json(R"({"code":5,"message":"考试服务繁忙"})"));
    auto& attempt = sheet(0);
    EXPECT_TRUE(attempt.questionsDisabled());
    attempt.tick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(attempt.status(), q("交卷未完成，可重试：考试服务繁忙"));
    // Three more ticks, one second apart, send nothing: an automatic submission is made only once.
    for (int i = 0; i < 3; ++i) {
        clock->now = clock->now.load() + 1;
        attempt.tick();
    }
    QTest::qWait(50);
    EXPECT_EQ(submissions(), 1u);
    EXPECT_FALSE(attempt.finished());

    // The button still works once the service answers, incomplete answers and all.
    harness.platform.on("POST", submitRoute, Reply::envelope(R"({"passed":false,"score":"0","certificate":{}})"));
    // After a failed automatic submission the button stays usable. Since time is up, it sends even
    // with every answer empty.
    EXPECT_TRUE(attempt.submitEnabled());
    attempt.submit();
    ASSERT_TRUE(idle());
    EXPECT_EQ(submissions(), 2u);
    // A successful reply clears the earlier retry status.
    EXPECT_EQ(attempt.status(), QString());
    EXPECT_EQ(attempt.resultTitle(), q("本次未通过"));
    EXPECT_EQ(attempt.certificateLine(), QString());
}

// With 600 s left, a manual submission needs every question answered. With only q1 answered it
// shows a prompt and sends nothing, so busy stays false.
TEST_F(CareerExamFlowTest, ManualSubmissionNeedsEveryAnswerWhileTimeIsLeft)
{
    auto& attempt = sheet(600);
    attempt.questionList()->choose(q("q1"), q("B"));
    attempt.submit();
    EXPECT_EQ(attempt.status(), q("请完成全部题目后提交。"));
    EXPECT_FALSE(attempt.busy());

    // Chosen in descending order, sent in ascending order.
    attempt.questionList()->choose(q("q2"), q("C"));
    attempt.questionList()->choose(q("q2"), q("A"));
    auto gate = harness.platform.hold("POST", submitRoute);
    attempt.submit();
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(attempt.busy());
    // The second submit happens while the held request is still busy, which is why nothing more is
    // sent.
    attempt.submit(); // a second press while the first runs sends nothing
    gate->release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(submissions(), 1u);
    EXPECT_EQ(LauncherKit::encode(lastAnswers()), R"({"q1":["B"],"q2":["A","C"]})");
    EXPECT_EQ(attempt.status(), QString());
    EXPECT_TRUE(attempt.finished());

    // Finished: neither the button nor the timer sends again.
    attempt.submit();
    clock->now = 5000;
    attempt.tick();
    QTest::qWait(50);
    EXPECT_EQ(submissions(), 1u);
}

// The attempt stays tied to the session it began with. Signing out, or signing in as account 2,
// locks the questions and the button. It also stops the timer's automatic submission, even with
// 2000 well past the 30 s limit. Signing in as account 1 again restores the match, and the next
// tick submits because the time is long gone.
TEST_F(CareerExamFlowTest, AnotherAccountBlocksTheAttempt)
{
    auto& attempt = sheet(30);
    ASSERT_TRUE(attempt.sessionMatches());
    model->signOutLocally();
    EXPECT_FALSE(attempt.sessionMatches());
    ASSERT_TRUE(harness.signIn(2));
    EXPECT_FALSE(attempt.sessionMatches());
    EXPECT_TRUE(attempt.questionsDisabled());
    EXPECT_FALSE(attempt.submitEnabled());

    attempt.questionList()->choose(q("q1"), q("A"));
    attempt.questionList()->choose(q("q2"), q("A"));
    attempt.submit();
    clock->now = 2000;
    attempt.tick();
    QTest::qWait(50);
    // Answers chosen and a submit pressed while the account differs still send nothing, and the
    // time-out is not marked as auto-submitted.
    EXPECT_EQ(submissions(), 0u);
    EXPECT_FALSE(attempt.autoSubmitted());

    // The same session again (its token): the attempt goes on, and the next tick submits.
    model->signOutLocally();
    ASSERT_TRUE(harness.signIn(1));
    EXPECT_TRUE(attempt.sessionMatches());
    attempt.tick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(submissions(), 1u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*harness.platform.lastRequest()->json(), "launcherUserId"), "1");
}

// The held request belongs to account 1. Account 2 signs in before the 401 refusal is released, so
// the sheet shows no status, stays unfinished, and the refusal does not sign account 2 out.
TEST_F(CareerExamFlowTest, ReplyAfterTheAccountChangedIsDropped)
{
    auto& attempt = sheet(0);
    auto gate = harness.platform.hold("POST", submitRoute);
    harness.platform.on("POST", submitRoute, Reply::json(R"({"code":"session_invalid","message":"登录已失效"})", 401));
    attempt.submit();
    ASSERT_TRUE(gate->waitForArrivals(1));
    model->signOutLocally();
    ASSERT_TRUE(harness.signIn(2));
    gate->release();
    ASSERT_TRUE(idle());
    QTest::qWait(50);
    EXPECT_EQ(attempt.status(), QString());
    EXPECT_FALSE(attempt.finished());
    // The late refusal belongs to account 1: account 2 stays signed in.
    ASSERT_TRUE(model->signedIn());
    EXPECT_EQ(model->session()->token, "token-2");
}

// The paper has only an attemptKey and one empty question object. The empty question is not shown,
// the title is empty, and with no passScore the subtitle reads a pass mark of 0. With no
// remainingSeconds no time is left, so the first tick sends an empty answers object.
TEST_F(CareerExamFlowTest, UnreadablePaperShowsNoQuestionsAndSendsEmptyAnswers)
{
    exam = new CertificateExamViewModel;
    exam->setModel(model);
    exam->appear();
    exam->begin(Career::ExamPaper{QUuid::createUuid(), jsonObject(R"({"attemptKey":"k","questions":[{}]})"),
                                  *model->session(), 1000},
                clock);
    EXPECT_TRUE(exam->questionList()->questions().empty());
    EXPECT_EQ(exam->title(), QString());
    EXPECT_EQ(exam->subtitle(), q("0 分及格 · 成绩由服务器判定"));
    exam->tick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(submissions(), 1u);
    EXPECT_EQ(LauncherKit::encode(lastAnswers()), "{}");
}

} // namespace
