// The quiz history sheet's view model: the rows and review items it shows, and its loads
// against the loopback platform (errors, review mode, stale keys).
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewModelTest.h"
#include "quiz/QuizHistoryViewModel.h"

namespace {

using LauncherKit::JSONObject;
using ModelTest::finish;
using ModelTest::jsonObject;
using PageTesting::released;
using TestSupport::Reply;

// The route the sheet posts to for its list; the fixture answers it with one row and tests queue
// other replies ahead of that one.
constexpr const char* historyRoute = "/wp-json/tarvo/v1/quiz/history";
// The attempt id of the fixture's single history row, also used to check that a review reply
// belongs to the paper asked for.
constexpr const char* attempt = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The review route carries the same id in its path, so only a review of `attempt` reaches a
// scripted reply.
constexpr const char* reviewRoute = "/wp-json/tarvo/v1/quiz/attempts/0f8fad5b-d9cb-469f-a165-70867728950e/review";

// Each case is a raw history row and what the row shows: the title falls back from contextLabel to
// context, the time from submittedAt to createdAt, and scores and rewards are read from numbers or
// strings alike. Only a status of exactly "submitted" counts, so "Submitted" and "open" show no
// score or reward line. A missing wrongCount reads as 0. Large numbers are shortened: 12345678
// vouchers show as 1.23千万, 1234567 points as 1.23百万. The voucher part appears only when
// rewardTarget is earned_grid_vouchers.
TEST(QuizHistoryRows, WhatEachRowShows)
{
    const struct {
        const char* row;
        const char* title;
        const char* time;
        bool submitted;
        const char* score;
        const char* reward;
    } cases[] = {
        {R"({"contextLabel":"随机答题","context":"launcher_random","submittedAt":"2026-12-01 10:00","createdAt":"x","status":"submitted",)"
         R"("score":8,"possibleScore":"10","wrongCount":2,"rewardPoints":"20","rewardTarget":"earned_grid_vouchers","earnedGridVouchers":12345678})",
         "随机答题", "2026-12-01 10:00", true, "8 / 10 分 · 2 道错题", "20 积分 · 1.23千万 收益电网券"},
        {R"({"context":"life_safety_challenge","createdAt":"2026-12-02","status":"submitted","score":"3","possibleScore":"5",)"
         R"("rewardPoints":"1234567","rewardTarget":"points","earnedGridVouchers":"9"})",
         "life_safety_challenge", "2026-12-02", true, "3 / 5 分 · 0 道错题", "1.23百万 积分"},
        {R"({"context":"launcher_random","status":"open","score":1})", "launcher_random", "", false, "", ""},
        {R"({"context":"launcher_random","status":"Submitted"})", "launcher_random", "", false, "", ""},
        {R"({})", "", "", false, "", ""},
    };
    for (const auto& c : cases) {
        const QVariantMap row = QuizHistoryViewModel::historyRow(jsonObject(c.row));
        EXPECT_EQ(row.value("title").toString(), QString::fromUtf8(c.title)) << c.row;
        EXPECT_EQ(row.value("time").toString(), QString::fromUtf8(c.time)) << c.row;
        EXPECT_EQ(row.value("submitted").toBool(), c.submitted) << c.row;
        EXPECT_EQ(row.value("scoreLine").toString(), QString::fromUtf8(c.score)) << c.row;
        EXPECT_EQ(row.value("rewardLine").toString(), QString::fromUtf8(c.reward)) << c.row;
    }
}

// Option ids come as numbers or strings under optionId, option_id or id, and each option is
// matched against both id lists. Correct and picked gives a filled check, success, selected.
// Picked but wrong gives a cross, warning. Correct but missed gives a check, not selected. Neither
// gives a plain circle, secondary.
TEST(QuizHistoryRows, ReviewOptionsByCorrectThenSelected)
{
    const QVariantMap item = QuizHistoryViewModel::reviewItem(jsonObject(
        R"({"stem":"S","explanation":"E","correctOptionIds":[1,"3"],"selectedOptionIds":[1,2],"options":[)"
        R"({"optionId":"1","text":"both"},{"option_id":2,"text":"wrong pick"},{"id":"3","text":"missed"},{"optionId":"4","text":"other"}]})"));
    EXPECT_EQ(item.value("stem").toString(), QStringLiteral("S"));
    EXPECT_EQ(item.value("explanation").toString(), QStringLiteral("E"));
    const QVariantList options = item.value("options").toList();
    ASSERT_EQ(options.size(), 4);
    const struct {
        const char* label;
        const char* icon;
        const char* tone;
        bool selected;
    } expected[] = {
        {"both", "checkmark.circle.fill", "success", true},
        {"wrong pick", "xmark.circle.fill", "warning", true},
        {"missed", "checkmark.circle.fill", "success", false},
        {"other", "circle", "secondary", false},
    };
    for (int i = 0; i < 4; ++i) {
        const QVariantMap option = options[i].toMap();
        EXPECT_EQ(option.value("label").toString(), QString::fromUtf8(expected[i].label));
        EXPECT_EQ(option.value("icon").toString(), QString::fromLatin1(expected[i].icon)) << i;
        EXPECT_EQ(option.value("tone").toString(), QString::fromLatin1(expected[i].tone)) << i;
        EXPECT_EQ(option.value("selected").toBool(), expected[i].selected) << i;
    }
    // Id lists that are not arrays select nothing.
    const QVariantMap bare = QuizHistoryViewModel::reviewItem(
        jsonObject(R"({"correctOptionIds":"1","selectedOptionIds":{"a":1},"options":[{"optionId":"1"}]})"));
    // Option "1" matches the string "1" yet stays a plain circle, because a correct list that is
    // not an array is read as empty.
    EXPECT_EQ(bare.value("options").toList()[0].toMap().value("icon").toString(), QStringLiteral("circle"));
}

// Each test starts signed in, with one loaded row and exactly one history request. appear() sends
// that first load, and SetUp waits until it ends.
class QuizHistoryViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.platform.on("POST", historyRoute,
                            Reply::envelope(R"({"history":[{"context":"launcher_random","status":"submitted","attemptId":")"
                                            + std::string(attempt) + R"("}]})"));
        harness.platform.on("POST", reviewRoute,
                            Reply::envelope(std::string(R"({"attemptId":")") + attempt + R"(","items":[{"stem":"S"}]})"));
        model = &harness.makeModel();
        ASSERT_TRUE(harness.signIn(1));
        // The view model is made with no parent, and TearDown expects it to be released.
        vm = new QuizHistoryViewModel;
        vm->setModel(model);
        vm->appear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy(); }, TestSupport::generousWait));
    }

    void TearDown() override
    {
        EXPECT_TRUE(released(vm));
    }

    ModelTest::Harness harness;
    Corvane::LauncherModel* model = nullptr;
    QuizHistoryViewModel* vm = nullptr;
};

// Every failure leaves the list and list mode as they were and clears busy.
TEST_F(QuizHistoryViewModelTest, ListThenReviewThenBack)
{
    ASSERT_EQ(vm->history().size(), 1u);
    EXPECT_EQ(harness.platform.requestCount("POST", historyRoute), 1u);
    EXPECT_FALSE(vm->reviewMode());

    // Failures keep the list and stay in list mode.
    const struct {
        QString attempt;
        std::optional<Reply> reply;
        QString error;
    } failures[] = {
        {QString(), std::nullopt, "试卷编号无效。"},
        {"0f8fad5b", std::nullopt, "试卷编号无效。"},
        {attempt, Reply::envelope(R"({"attemptId":"11111111-2222-3333-4444-555555555555","items":[]})"), "错题与当前试卷不匹配，请重试。"},
        {attempt, Reply::envelope(std::string(R"({"attemptId":")") + attempt + R"("})"), "错题与当前试卷不匹配，请重试。"},
    };
    for (const auto& f : failures) {
        if (f.reply)
            harness.platform.enqueue("POST", reviewRoute, *f.reply);
        ASSERT_TRUE(finish(vm->loadHistory(f.attempt)));
        EXPECT_EQ(vm->error(), std::optional<QString>(f.error));
        EXPECT_FALSE(vm->reviewMode());
        EXPECT_EQ(vm->history().size(), 1u);
        EXPECT_FALSE(vm->busy());
    }
    // Only the two cases with a scripted reply reached the review route.
    EXPECT_EQ(harness.platform.requestCount("POST", reviewRoute), 2u);

    // The id in upper case still opens the review, so ids are compared without regard to case; the
    // one scripted item becomes the one wrong answer.
    ASSERT_TRUE(finish(vm->loadHistory(QString::fromLatin1(attempt).toUpper())));
    EXPECT_TRUE(vm->reviewMode());
    EXPECT_EQ(vm->error(), std::nullopt);
    ASSERT_EQ(vm->wrong()->size(), 1u);

    // A failed refresh in review mode, then back: the error goes, the old list stays, no load.
    harness.platform.enqueue("POST", historyRoute, Reply::envelope(R"({"history":"none"})"));
    ASSERT_TRUE(finish(vm->loadHistory(std::nullopt)));
    EXPECT_EQ(vm->error(), std::optional<QString>(QStringLiteral("答题记录格式无效。")));
    EXPECT_TRUE(vm->reviewMode());
    const std::size_t loads = harness.platform.requestCount("POST", historyRoute);
    // Going back clears that error and shows the list already held, without loading it again.
    vm->backToList();
    EXPECT_FALSE(vm->reviewMode());
    EXPECT_EQ(vm->error(), std::nullopt);
    EXPECT_EQ(vm->history().size(), 1u);
    EXPECT_EQ(harness.platform.requestCount("POST", historyRoute), loads);
}

// Each round holds the history request in flight, signs in to another account, then lets the reply
// through. That reply belongs to the old key, so neither an empty list nor a session_invalid is
// applied: the row stays, no error shows, and the new account stays signed in.
TEST_F(QuizHistoryViewModelTest, LoadsForAnotherAccountAreDropped)
{
    for (bool failing : {false, true}) {
        if (failing)
            harness.platform.enqueue("POST", historyRoute, Reply::json(R"({"code":"session_invalid","message":"登录已失效"})"));
        else
            harness.platform.enqueue("POST", historyRoute, Reply::envelope(R"({"history":[]})"));
        // The hold is set before the load starts, and waitForArrivals makes sure the request is in
        // flight before the key changes.
        auto gate = harness.platform.hold("POST", historyRoute);
        auto done = ModelTest::launch(vm->loadHistory(std::nullopt));
        ASSERT_TRUE(gate->waitForArrivals(1));
        ASSERT_TRUE(harness.signIn(failing ? 3 : 2));
        harness.platform.unhold("POST", historyRoute);
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
        EXPECT_FALSE(vm->busy());
        EXPECT_EQ(vm->history().size(), 1u) << failing;
        EXPECT_EQ(vm->error(), std::nullopt) << failing;
        EXPECT_TRUE(model->signedIn()) << failing;
    }
    // The sheet loads once: a new key does not load the list again.
    EXPECT_EQ(harness.platform.requestCount("POST", historyRoute), 3u);
}

// A session_invalid reply shows its message as the error and signs the model out. After that, a
// load sends no request.
TEST_F(QuizHistoryViewModelTest, InvalidSessionShowsTheErrorAndSignsOut)
{
    harness.platform.enqueue("POST", historyRoute, Reply::json(R"({"code":"session_invalid","message":"登录已失效"})"));
    ASSERT_TRUE(finish(vm->loadHistory(std::nullopt)));
    EXPECT_EQ(vm->error(), std::optional<QString>(QStringLiteral("登录已失效")));
    EXPECT_FALSE(model->signedIn());
    // Signed out: nothing is sent.
    const std::size_t sent = harness.platform.requestCount("POST", historyRoute);
    ASSERT_TRUE(finish(vm->loadHistory(std::nullopt)));
    EXPECT_EQ(harness.platform.requestCount("POST", historyRoute), sent);
}

} // namespace
