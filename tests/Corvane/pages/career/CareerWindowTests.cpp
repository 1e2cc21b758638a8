// The careers page and its exam sheet in the real window on the offscreen platform, against
// the loopback platform: the three tabs, the confirmation alert and the exam, driven from the
// keyboard where a player would. Each test saves PNGs for a look and fails on any QML warning.
#include "PageWindowTest.h"
#include "career/CareerViewModel.h"
#include "career/CertificateExamViewModel.h"

#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace PageTesting;
using TestSupport::Reply;

const std::string base = "/wp-json/tarvo/v1/launcher/recruitment/";

class ManualClock final : public ExamClock {
public:
    double uptime() const override { return now.load(); }
    std::atomic<double> now{500};
};

using ModelTest::q;

class CareerWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        auto& platform = harness.platform;
        platform.on("POST", base + "catalog", Reply::envelope(R"({"certificates":[
            {"id":"grid-op","name":"电网运行值班员","open":true,"validityDays":180,"exam":{"questionCount":2,"durationSeconds":1800,"passScore":80}},
            {"id":"dispatch","name":"调度主管","open":true,"validityDays":365,"exam":{"questionCount":30,"durationSeconds":2700,"passScore":85}},
            {"id":"closed","name":"已关闭的考试","open":false}]})"));
        platform.on("POST", base + "my", Reply::envelope(R"({
            "certificates":[{"certificateId":"grid-op","valid":true,"certificateNo":"GC-2026-0042","expiresAtUtc":"2027-06-30"}],
            "employment":[{"positionName":"夜班调度员","company":{"companyName":"北岸电力"},"contractNo":"C-88","status":"active",
                "monthlySalary":"12800","totalPaid":"38400","startsAtUtc":"2026-01-01","endsAtUtc":"2026-12-31",
                "currentPeriodDutyGameDays":"6","absenceDeadlineUtc":"2026-12-20"}],
            "myApplications":[{"posting":{"title":"变电站巡检员"},"status":"pending","kind":"apply","applicationKey":"ak-7"}]})"));
        platform.on("POST", base + "market/postings", Reply::envelope(R"({"perPage":30,"total":31,"items":[
            {"title":"夜班调度员","monthlySalary":"12800","company":{"companyName":"北岸电力","ownerName":"林澜"},
             "contractMonths":12,"workShift":"夜班","hiredCount":3,"headcount":5,
             "responsibilities":["监视负荷曲线","<b>处理告警</b>"],"requiredCertificateId":"grid-op","postingKey":"pk-1"},
            {"title":"调度主管","monthlySalary":"25600000","company":{"companyName":"南湖储能","ownerName":"周岚"},
             "contractMonths":6,"workShift":"白班","hiredCount":0,"headcount":1,"responsibilities":[],
             "requiredCertificateId":"dispatch","postingKey":"pk-2"}]})"));
        platform.on("POST", base + "applications/withdraw", Reply::envelope("{}"));
        platform.on("POST", base + "exams/start", Reply::envelope(R"({"attemptKey":"att-1","certificateName":"电网运行值班员",
            "passScore":80,"remainingSeconds":3600,"questions":[
            {"questionId":"q1","stem":"220 kV 母线的额定电压是多少？","options":[{"optionId":"A","text":"220 kV"},{"optionId":"B","text":"110 kV"}]},
            {"questionId":"q2","stem":"哪些属于一次设备？","type":"multiple_choice","options":[
                {"optionId":"A","text":"断路器"},{"optionId":"B","text":"隔离开关"},{"optionId":"C","text":"继电保护装置"}]}]})"));
        platform.on("POST", base + "exams/submit", Reply::envelope(R"({"passed":true,"score":"100","correctCount":2,
            "questionCount":2,"certificate":{"certificateNo":"GC-2026-0099"},"results":[
            {"stem":"220 kV 母线的额定电压是多少？","correct":true,"explanation":"额定电压即标称电压。"},
            {"stem":"哪些属于一次设备？","correct":true,"explanation":"继电保护属于二次设备。"}]})"));

        ASSERT_NO_FATAL_FAILURE(openLauncher());
    }

    CareerViewModel* careers()
    {
        QQuickItem* view = item("careerView");
        return view ? view->property("viewModel").value<CareerViewModel*>() : nullptr;
    }
    CertificateExamViewModel* examSheet()
    {
        QQuickItem* view = item("certificateExamView");
        return view ? view->property("viewModel").value<CertificateExamViewModel*>() : nullptr;
    }

    void openCareers()
    {
        model->setPage(Corvane::LauncherModel::LauncherPage::career);
        ASSERT_TRUE(QTest::qWaitFor([&] { return careers() != nullptr; }, generousWait));
        careers()->setClock(clock);
    }

    bool idle() { return QTest::qWaitFor([&] { return careers() && !careers()->busy(); }, generousWait); }

    // Signed in as the first sample account, the first certificate's exam opened from the keyboard.
    void openFirstExam()
    {
        openCareers();
        ASSERT_TRUE(harness.signIn(1));
        ASSERT_TRUE(idle());
        careers()->setTab(q("岗位证书"));
        ASSERT_TRUE(idle());
        settle();
        press(item("careerExamButton0"), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("certificateExamView")); }, generousWait));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(CareerWindowTest, SignedOutShowsOnlyTheSignInPrompt)
{
    openCareers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerLoginRequired")); }, generousWait));
    settle();
    EXPECT_FALSE(shown(item("careerTabPicker")));
    EXPECT_FALSE(item("careerRefreshButton")->isEnabled());
    EXPECT_EQ(harness.platform.requestCount("POST", base + "catalog"), 0u);
    save("career-signed-out.png");
}

// A posting's title keeps its room beside the salary: an ordinary salary is shown whole and the
// title wraps in the rest of the row; a salary too long for the row is cut, and the title still
// keeps a third of the row, or its whole width when it is shorter.
TEST_F(CareerWindowTest, PostingTitleKeepsItsRoomBesideTheSalary)
{
    const std::string longTitle = "澜川东区二百二十千伏变电站夜班调度与设备巡检值班员（含节假日轮值、应急抢修、跨城输电协调、"
                                  "新能源并网消纳与储能电站联合调度、负荷预测与需求响应）";
    const std::string hugeSalary(150, '9');
    struct Case {
        const char* name;
        std::string title;
        std::string salary;
        bool salaryCut;
    };
    const Case cases[] = {
        {"long title, ordinary salary", longTitle, "12800", false},
        {"long title, salary wider than the row", longTitle, hugeSalary, true},
        {"short title, salary wider than the row", "巡检员", hugeSalary, true},
    };
    std::string items;
    for (const Case& c : cases)
        items += std::string(items.empty() ? "" : ",") + R"({"title":")" + c.title + R"(","monthlySalary":")" + c.salary
            + R"(","company":{"companyName":"北岸电力","ownerName":"林澜"},"postingKey":"pk"})";
    harness.platform.on("POST", base + "market/postings", Reply::envelope(R"({"perPage":30,"total":3,"items":[)" + items + "]}"));
    openCareers();
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerPosting2")) && QQuickTest::qWaitForPolish(window, 0); }, generousWait));
    settle();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        QQuickItem* card = item(QStringLiteral("careerPosting") + QString::number(i));
        QQuickItem* title = within(card, QStringLiteral("careerPostingTitle"));
        QQuickItem* salary = within(card, QStringLiteral("careerPostingSalary"));
        ASSERT_TRUE(title && salary);
        QQuickItem* row = title->parentItem();
        const QRectF titleBox = title->mapRectToItem(row, QRectF(0, 0, title->width(), title->height()));
        const QRectF salaryBox = salary->mapRectToItem(row, QRectF(0, 0, salary->width(), salary->height()));
        EXPECT_LE(titleBox.right(), salaryBox.left()) << "the two overlap";
        EXPECT_GE(titleBox.left(), -0.5);
        EXPECT_LE(salaryBox.right(), row->width() + 0.5) << "the salary runs out of the card";
        EXPECT_EQ(salary->property("truncated").toBool(), c.salaryCut);
        // The title's room: what the whole salary leaves, at least a third of the row, or the
        // title's own width when that is less.
        const qreal ownWidth = title->implicitWidth();
        EXPECT_GE(title->width(), std::min(ownWidth, row->width() / 3) - 0.5);
        if (!c.salaryCut) {
            EXPECT_NEAR(titleBox.right(), salaryBox.left(), 24) << "the title leaves room unused";
        }
        // A title wraps only where its room is narrower than it.
        EXPECT_EQ(title->property("lineCount").toInt() > 1, ownWidth > title->width() + 0.5);
    }
    save("career-posting-title-room.png");
}

TEST_F(CareerWindowTest, TabsAndTheConfirmationFromTheKeyboard)
{
    openCareers();
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !careers()->postings().isEmpty(); }, generousWait));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown(item("careerPosting1")));
    // The second posting asks for a certificate the player does not hold.
    EXPECT_TRUE(item("careerApplyButton0")->isEnabled());
    EXPECT_FALSE(item("careerApplyButton1")->isEnabled());
    EXPECT_TRUE(item("careerNextPage")->isEnabled());
    EXPECT_FALSE(item("careerPreviousPage")->isEnabled());
    // Each card's button names its posting.
    EXPECT_EQ(accessibleName(item("careerApplyButton0")), q("应聘此岗位：夜班调度员"));
    EXPECT_EQ(accessibleName(item("careerTab1")), q("我的任职"));
    save("career-market.png");

    // A reload that brings the same postings keeps the cards, and the focus on them.
    item("careerApplyButton0")->forceActiveFocus(Qt::TabFocusReason);
    careers()->refresh();
    ASSERT_TRUE(idle());
    settle();
    EXPECT_TRUE(item("careerApplyButton0")->hasActiveFocus());

    press(item("careerTab1"));
    EXPECT_EQ(careers()->tab(), q("我的任职"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown(item("careerContract0")));
    EXPECT_TRUE(shown(item("careerResignButton0")));
    EXPECT_TRUE(shown(item("careerWithdrawButton0")));
    EXPECT_FALSE(shown(item("careerEmploymentEmpty")));
    save("career-employment.png");

    // "撤回应聘" asks first; Escape closes the alert and sends nothing.
    press(item("careerWithdrawButton0"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerConfirmContent")); }, generousWait));
    settle();
    save("career-confirm.png");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !careers()->hasPending(); }, generousWait));
    settle();
    EXPECT_EQ(harness.platform.requestCount("POST", base + "applications/withdraw"), 0u);

    // Again, and the default button "确认", which has the focus, sends it and reloads.
    press(item("careerWithdrawButton0"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerConfirmContent")); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("careerConfirmButton")->hasActiveFocus(); }, generousWait));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return careers()->status() == q("操作已完成。"); }, generousWait));
    EXPECT_EQ(harness.platform.requestCount("POST", base + "applications/withdraw"), 1u);
    EXPECT_TRUE(shown(item("careerStatus")));

    press(item("careerTab2"), Qt::Key_Space);
    EXPECT_EQ(careers()->tab(), q("岗位证书"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown(item("careerCertificate1")));
    EXPECT_EQ(item("careerCertificate2"), nullptr); // the closed exam has no card
    EXPECT_EQ(accessibleName(item("careerExamButton0")), q("重新考试 / 续期"));
    EXPECT_EQ(accessibleName(item("careerExamButton1")), q("参加考试"));
    save("career-certificates.png");
}

// A failed load shows its message in the status line and the market's empty state; "刷新"
// brings the postings back.
TEST_F(CareerWindowTest, FailedLoadShowsTheStatusAndTheEmptyMarket)
{
    const auto postings = Reply::json(R"({"code":"busy","message":"招聘服务维护中"})");
    harness.platform.on("POST", base + "market/postings", postings);
    openCareers();
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerStatus")); }, generousWait));
    settle();
    EXPECT_EQ(item("careerStatus")->property("text").toString(), q("招聘服务维护中"));
    EXPECT_TRUE(shown(item("careerMarketEmpty")));
    save("career-load-failed.png");

    harness.platform.on("POST", base + "market/postings", Reply::envelope(R"({"perPage":30,"total":1,"items":[
        {"title":"夜班调度员","monthlySalary":"12800","company":{"companyName":"北岸电力"},"postingKey":"pk-1"}]})"));
    press(item("careerRefreshButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return careers() && !careers()->busy() && !shown(item("careerMarketEmpty")); }, generousWait));
    EXPECT_FALSE(shown(item("careerStatus")));
}

// Another account signed in while the exam is open: the sheet says so and blocks the attempt.
TEST_F(CareerWindowTest, ExamShowsTheAccountWarningAfterAnAccountChange)
{
    ASSERT_NO_FATAL_FAILURE(openFirstExam());
    EXPECT_FALSE(shown(item("examAccountWarning")));

    model->signOutLocally();
    ASSERT_TRUE(harness.signIn(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("examAccountWarning")); }, generousWait));
    EXPECT_EQ(item("examAccountWarning")->property("text").toString(), q("登录账号已变化，请关闭考试窗口重新登录。"));
    EXPECT_FALSE(item("examSubmitButton")->isEnabled());
    save("career-exam-account-changed.png");
}

TEST_F(CareerWindowTest, ExamRunsAndShowsTheResult)
{
    ASSERT_NO_FATAL_FAILURE(openFirstExam());
    CertificateExamViewModel* exam = examSheet();
    ASSERT_NE(exam, nullptr);
    EXPECT_EQ(exam->countdownText(), q("60:00"));
    EXPECT_EQ(item("examCountdown")->property("text").toString(), q("60:00"));

    // Answer from the keyboard.
    press(item("option_q1_A"), Qt::Key_Space);
    press(item("option_q2_C"));
    press(item("option_q2_A"));
    save("career-exam.png");

    // The last minute shows in amber.
    clock->now = 500 + 3541;
    exam->tick();
    EXPECT_EQ(exam->countdownText(), q("00:59"));
    settle();

    press(item("examSubmitButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exam->finished(); }, generousWait));
    const auto sent = harness.platform.requests("POST", base + "exams/submit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(LauncherKit::encode(LauncherKit::Dictionary::object(*sent[0].json(), "answers")),
              R"({"q1":["A"],"q2":["A","C"]})");
    EXPECT_FALSE(shown(item("examCountdown")));
    EXPECT_FALSE(shown(item("examSubmitButton")));
    EXPECT_TRUE(shown(item("examResultRow1")));
    save("career-exam-result.png");

    press(item("examCloseButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !careers()->examOpen(); }, generousWait));
}

} // namespace
