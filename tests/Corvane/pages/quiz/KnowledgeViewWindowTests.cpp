// The knowledge page in the real window on the offscreen platform, against the sample quiz
// replies: a paper answered with mouse and keyboard, the results, the replace-paper question,
// the history sheet and its review. Saves PNGs and fails on any QML warning.
#include <QAccessible>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "PageWindowTest.h"
#include "devharness/QuizSamples.h"
#include "quiz/KnowledgeViewModel.h"
#include "quiz/QuizHistoryViewModel.h"

namespace {

using namespace PageTesting;
using JSONObjectAlias = LauncherKit::JSONObject;

class KnowledgeViewWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        // Frames come late, as on a loaded machine: the window lays out what a reply changed
        // only at its next frame, so a test that acts on the view model's state alone, before
        // the player could see it, fails here nearly every time instead of once in a while.
        // (Read at the process's first frame; each test runs in a process of its own.)
        if (lateFrames())
            qputenv("QT_QPA_UPDATE_IDLE_TIME", "200");
        PageWindowTest::SetUp();
        DevHarness::scriptQuizSamples(harness.platform);

        model = &harness.makeModel();
        ASSERT_TRUE(harness.signIn(1));
        ASSERT_NO_FATAL_FAILURE(openMain(model, 1340, 1400));
        model->setPage(Corvane::LauncherModel::LauncherPage::quiz);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page() && !page()->bootstrap().empty() && !page()->busy(); }, generousWait));
        settle();
    }

    // Whether the window draws its frames late; the page visits of the tiles test wait for
    // each frame, and would wait for every late one.
    virtual bool lateFrames() const { return true; }

    KnowledgeViewModel* page()
    {
        QQuickItem* view = item(QStringLiteral("knowledgeView"));
        return view ? view->property("viewModel").value<KnowledgeViewModel*>() : nullptr;
    }
    QuizHistoryViewModel* history()
    {
        QQuickItem* view = item(QStringLiteral("quizHistoryView"));
        return view ? view->property("viewModel").value<QuizHistoryViewModel*>() : nullptr;
    }

    // Brings the target into the page's scroll area, then clicks it. Both wait until the target
    // rests where the player sees it: an option of a paper that has just opened stands where it
    // was made until the window lays the paper out, and a click there answers nothing.
    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        if (auto* area = item(QStringLiteral("pageArea"))) {
            atRest(target);
            const QPointF inArea = target->mapToItem(area, QPointF(0, 0));
            if (inArea.y() < 0 || inArea.y() + target->height() > area->height()) {
                const double y = area->property("contentY").toDouble() + inArea.y() - 40;
                area->setProperty("contentY", std::max(0.0, y));
            }
        }
        PageWindowTest::click(target);
    }

    // Every button and picker under `root` that is shown has a name and takes the Tab focus.
    void expectKeyboardControls(QQuickItem* root)
    {
        ASSERT_NE(root, nullptr);
        int controls = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            if (QAccessibleInterface* access = QAccessible::queryAccessibleInterface(at)) {
                const QAccessible::Role role = access->role();
                if (role == QAccessible::Button || role == QAccessible::ComboBox) {
                    ++controls;
                    EXPECT_FALSE(access->text(QAccessible::Name).isEmpty()) << at->objectName().toStdString();
                    EXPECT_TRUE(at->property("focusPolicy").toInt() & Qt::TabFocus) << access->text(QAccessible::Name).toStdString();
                }
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(root);
        EXPECT_GT(controls, 0);
    }
};

TEST_F(KnowledgeViewWindowTest, PaperAnsweredAndSubmittedFromTheKeyboard)
{
    KnowledgeViewModel* vm = page();
    EXPECT_EQ(vm->domain(), QStringLiteral("grid_ops"));
    EXPECT_TRUE(shown(item(QStringLiteral("quizTiles"))));
    EXPECT_TRUE(shown(item(QStringLiteral("quizIdle"))));
    expectKeyboardControls(item(QStringLiteral("knowledgeView")));
    save("quiz-page.png");

    // The difficulty picker from the keyboard: Return opens it, Down and Return pick.
    QQuickItem* difficulty = item(QStringLiteral("difficultyPickerBox"));
    difficulty->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(difficulty->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return difficulty->property("popup").value<QObject*>()->property("visible").toBool(); }, generousWait));
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->difficulty() == QStringLiteral("expert"); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !difficulty->property("popup").value<QObject*>()->property("visible").toBool(); }, generousWait));
    // Tab moves on to the count picker.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(item(QStringLiteral("countPickerBox"))->hasActiveFocus());

    // A new bootstrap listing the held domain elsewhere: the picker shows it at its new place.
    harness.platform.on("POST", "/wp-json/tarvo/v1/quiz/bootstrap",
                        TestSupport::Reply::envelope(R"({"target":"earned_grid_vouchers","enabled":true,"contexts":{"launcher_random":true},)"
                                                     R"("domains":[{"domainId":"sea","title":"海上风电"},{"domainId":"grid_ops","title":"电网运维"}],)"
                                                     R"("profile":{"professionDomain":"grid_ops"}})"));
    click(item(QStringLiteral("refreshQuizButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && vm->domainOptionsValue().size() == 2; }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item(QStringLiteral("domainPickerBox"))->property("currentIndex").toInt() == 1; }, generousWait));
    EXPECT_EQ(item(QStringLiteral("domainPickerBox"))->property("displayText").toString(), QStringLiteral("电网运维"));
    EXPECT_FALSE(item(QStringLiteral("lifeSafetyPaperButton"))->isEnabled());

    // "随机答题" from the keyboard.
    QQuickItem* random = item(QStringLiteral("randomPaperButton"));
    EXPECT_FALSE(findItem(random, QStringLiteral("focusRing"))->isVisible());
    random->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(findItem(random, QStringLiteral("focusRing"))->isVisible());
    save("quiz-keyboard-focus.png");
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasQuestions() && !vm->busy(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item(QStringLiteral("knowledgeBoardButton"))->isEnabled(); }, generousWait));
    EXPECT_FALSE(item(QStringLiteral("refreshQuizButton"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("domainPicker"))->isEnabled());

    // Answers: mouse for most, Space for the last; the submit button with Return.
    click(item(QStringLiteral("option_101_A")));
    click(item(QStringLiteral("option_102_A")));
    click(item(QStringLiteral("option_102_B")));
    click(item(QStringLiteral("option_103_A")));
    click(item(QStringLiteral("option_104_A")));
    // Unanswered: the submission asks for the rest and sends nothing.
    QQuickItem* submit = item(QStringLiteral("submitAnswersButton"));
    submit->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->status() == QStringLiteral("请先完成所有题目。"); }, generousWait));
    item(QStringLiteral("option_105_C"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    click(item(QStringLiteral("option_105_A")));
    item(QStringLiteral("pageArea"))->setProperty("contentY", 0);
    save("quiz-paper.png");

    submit->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->busy() && !vm->hasQuestions(); }, generousWait))
        << "status \"" << vm->status().toStdString() << "\", busy " << vm->busy() << ", submissions "
        << harness.platform.requests("POST", std::string("/wp-json/tarvo/v1/quiz/attempts/") + DevHarness::sampleQuizAttempt
                                                 + "/submit").size();
    const auto sent = harness.platform.requests("POST", std::string("/wp-json/tarvo/v1/quiz/attempts/")
                                                            + DevHarness::sampleQuizAttempt + "/submit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(LauncherKit::encode(LauncherKit::Dictionary::object(*sent[0].json(), "answers")),
              R"({"101":["A"],"102":["A","B"],"103":["A"],"104":["A"],"105":["A","C"]})");
    EXPECT_EQ(vm->status(), QStringLiteral("答题完成 · 本次奖励 36 收益电网券。 奖励已入账。"));
    EXPECT_TRUE(shown(item(QStringLiteral("quizResult4"))));
    EXPECT_FALSE(shown(item(QStringLiteral("quizIdle"))));
    item(QStringLiteral("pageArea"))->setProperty("contentY", 0);
    save("quiz-results.png");

    // "知识排行榜" opens the knowledge board.
    click(item(QStringLiteral("knowledgeBoardButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->page() == Corvane::LauncherModel::LauncherPage::rankings; }, generousWait));
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::knowledge);
}

// A page the knowledge page is left for and come back from.
struct OtherPage {
    const char* name;
    Corvane::LauncherModel::LauncherPage page;
    const char* view; // the page's object name once it is shown
};

void PrintTo(const OtherPage& other, std::ostream* out) { *out << other.name; }

class KnowledgeTilesWindowTest : public KnowledgeViewWindowTest, public ::testing::WithParamInterface<OtherPage> {
protected:
    bool lateFrames() const override { return false; }
};

// The five profile tiles share their row on every visit of the page, whichever page it came
// from: each has width at a place of its own inside the row. (The row once kept the arrangement
// of the tiles it held before, and one tile stood over the others until the window was resized.)
// One case for each page it comes back from, each with a few visits, so that every case stays
// short on a busy machine.
TEST_P(KnowledgeTilesWindowTest, ProfileTilesShareTheirRowOnEveryVisit)
{
    using LauncherPage = Corvane::LauncherModel::LauncherPage;
    const auto tilesOf = [](QQuickItem* row) {
        QList<QQuickItem*> tiles;
        TestSupport::collect(row, [](QQuickItem* at) { return at->objectName().startsWith(QStringLiteral("quizTile_")); },
                             tiles);
        return tiles;
    };
    // Where each tile is, for the failure message.
    const auto arrangement = [&] {
        QQuickItem* row = item(QStringLiteral("quizTiles"));
        std::string text = row ? "row " + std::to_string(row->width()) + ":" : "no row";
        for (QQuickItem* tile : tilesOf(row))
            text += " " + tile->objectName().toStdString() + (shown(tile) ? "" : " (hidden)") + " at "
                + std::to_string(tile->x()) + " width " + std::to_string(tile->width()) + ";";
        return text;
    };
    const auto tilesApart = [&] {
        QQuickItem* row = item(QStringLiteral("quizTiles"));
        if (!shown(row))
            return false;
        const QList<QQuickItem*> tiles = tilesOf(row);
        std::set<int> places;
        for (QQuickItem* tile : tiles) {
            if (!shown(tile) || tile->width() < 1 || tile->x() < -0.5 || tile->x() + tile->width() > row->width() + 0.5)
                return false;
            places.insert(qRound(tile->x()));
        }
        return tiles.size() == 5 && places.size() == 5;
    };
    const auto pageShown = [&](const QString& name) {
        QQuickItem* shownPage = item(QStringLiteral("pageLoader"))->property("item").value<QQuickItem*>();
        return shownPage && shownPage->objectName() == name && QQuickTest::qWaitForPolish(window, 0);
    };
    const OtherPage& other = GetParam();
    ASSERT_TRUE(QTest::qWaitFor(tilesApart, generousWait)) << arrangement();
    for (int visit = 1; visit <= 3; ++visit) {
        SCOPED_TRACE("visit " + std::to_string(visit) + " from " + other.view);
        model->setPage(other.page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageShown(QString::fromLatin1(other.view)); }, generousWait));
        model->setPage(LauncherPage::quiz);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pageShown(QStringLiteral("knowledgeView")) && page()->hasProfile() && !page()->busy(); },
            generousWait));
        ASSERT_TRUE(QTest::qWaitFor(tilesApart, generousWait)) << arrangement();
    }
    save((std::string("quiz-tiles-from-") + other.name + ".png").c_str());
}

INSTANTIATE_TEST_SUITE_P(KnowledgeView, KnowledgeTilesWindowTest,
    ::testing::Values(OtherPage{"GameCenter", Corvane::LauncherModel::LauncherPage::game, "gameCenterView"},
        OtherPage{"Rankings", Corvane::LauncherModel::LauncherPage::rankings, "rankingsView"},
        OtherPage{"PlayerCenter", Corvane::LauncherModel::LauncherPage::profile, "playerCenterView"},
        OtherPage{"Career", Corvane::LauncherModel::LauncherPage::career, "careerView"},
        OtherPage{"Versions", Corvane::LauncherModel::LauncherPage::versions, "versionsView"},
        OtherPage{"Settings", Corvane::LauncherModel::LauncherPage::settings, "settingsView"}),
    [](const ::testing::TestParamInfo<OtherPage>& info) { return std::string(info.param.name); });

// A locked picker looks locked: the domain picker after onboarding (no override) is drawn
// dimmer than the pickers that take clicks.
TEST_F(KnowledgeViewWindowTest, LockedDomainPickerLooksDisabled)
{
    harness.platform.on("POST", "/wp-json/tarvo/v1/quiz/bootstrap",
                        TestSupport::Reply::envelope(R"({"target":"earned_grid_vouchers","enabled":true,"contexts":{"launcher_random":true},)"
                                                     R"("domains":[{"domainId":"grid_ops","title":"电网运维"}],)"
                                                     R"("profile":{"professionDomain":"grid_ops","onboardingComplete":true}})"));
    click(item(QStringLiteral("refreshQuizButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->busy() && page()->domainLocked(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item(QStringLiteral("domainPickerBox"))->isEnabled(); }, generousWait));
    settle();
    QQuickItem* domain = item(QStringLiteral("domainPickerBox"));
    QQuickItem* difficulty = item(QStringLiteral("difficultyPickerBox"));
    ASSERT_FALSE(domain->isEnabled());
    ASSERT_TRUE(difficulty->isEnabled());
    // The brightest pixel of each box (its text).
    const QImage shot = window->grabWindow();
    const auto brightest = [&](QQuickItem* box) {
        const qreal ratio = window->effectiveDevicePixelRatio();
        const QRectF area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(shot.rect());
        int most = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                most = std::max(most, qGray(shot.pixel(x, y)));
        return most;
    };
    EXPECT_LT(brightest(domain), brightest(difficulty) * 7 / 10);
    save("quiz-domain-locked.png");
}

TEST_F(KnowledgeViewWindowTest, ReplacingAnOpenPaperAsksFirst)
{
    KnowledgeViewModel* vm = page();
    click(item(QStringLiteral("randomPaperButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasQuestions() && !vm->busy(); }, generousWait));
    click(item(QStringLiteral("option_101_B")));
    ASSERT_EQ(vm->questionList()->answers().count("101"), 1u);
    const std::size_t papers = harness.platform.requestCount("POST", "/wp-json/tarvo/v1/quiz/papers");

    click(item(QStringLiteral("lifeSafetyPaperButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("replacePaperDialogCancel"))); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("replacePaperDialogCancel"))->hasActiveFocus(); },
                                generousWait));
    settle();
    save("quiz-replace-paper.png");
    // Escape is "继续作答".
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->replacePaper(); }, generousWait));
    EXPECT_EQ(vm->questionList()->answers().at("101"), std::set<std::string>{"B"});
    EXPECT_EQ(harness.platform.requestCount("POST", "/wp-json/tarvo/v1/quiz/papers"), papers);

    click(item(QStringLiteral("lifeSafetyPaperButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("replacePaperDialogConfirm"))); }, generousWait));
    settle();
    click(item(QStringLiteral("replacePaperDialogConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return harness.platform.requestCount("POST", "/wp-json/tarvo/v1/quiz/papers") == papers + 1 && !vm->busy();
    }, generousWait));
    const JSONObjectAlias last = *harness.platform.requests("POST", "/wp-json/tarvo/v1/quiz/papers").back().json();
    EXPECT_EQ(LauncherKit::Dictionary::text(last, "context"), "life_safety_challenge");
    EXPECT_TRUE(vm->questionList()->answers().empty());
    EXPECT_FALSE(vm->replacePaper());
}

TEST_F(KnowledgeViewWindowTest, HistorySheetListsPapersAndReviewsOne)
{
    click(item(QStringLiteral("quizHistoryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history() && !history()->busy() && history()->history().size() == 3; }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("reviewButton0"))); }, generousWait));
    settle();
    EXPECT_FALSE(shown(item(QStringLiteral("reviewButton2"))));
    EXPECT_FALSE(shown(item(QStringLiteral("historyEmpty"))));
    expectKeyboardControls(item(QStringLiteral("quizHistoryView")));
    save("quiz-history.png");

    QQuickItem* review = item(QStringLiteral("reviewButton0"));
    review->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->reviewMode() && !history()->busy(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("reviewOption0_3")) != nullptr; }, generousWait));
    settle();
    // The numeric ids of the second item match: 1 and 3 correct, 2 picked wrongly.
    for (const auto& [name, icon] : std::vector<std::pair<QString, QString>>{
             {"reviewOption1_0", "checkmark.circle.fill"}, {"reviewOption1_1", "xmark.circle.fill"},
             {"reviewOption1_2", "checkmark.circle.fill"}, {"reviewOption0_3", "checkmark.circle.fill"}}) {
        QQuickItem* row = item(name);
        ASSERT_NE(row, nullptr) << name.toStdString();
        EXPECT_EQ(findItem(row, QStringLiteral("reviewOptionIcon"))->property("name").toString(), icon) << name.toStdString();
    }
    EXPECT_TRUE(shown(findItem(item(QStringLiteral("reviewOption1_1")), QStringLiteral("reviewOptionSelected"))));
    EXPECT_FALSE(shown(findItem(item(QStringLiteral("reviewOption1_2")), QStringLiteral("reviewOptionSelected"))));
    save("quiz-review.png");

    QQuickItem* back = item(QStringLiteral("historyBackButton"));
    back->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history()->reviewMode(); }, generousWait));
    EXPECT_EQ(history()->history().size(), 3u);

    // An empty list shows its message; a failed refresh hides it behind the error line.
    harness.platform.enqueue("POST", "/wp-json/tarvo/v1/quiz/history", TestSupport::Reply::envelope(R"({"history":[]})"));
    click(item(QStringLiteral("historyRefreshButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->history().empty() && !history()->busy(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("historyEmpty"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("historyError"))));
    harness.platform.enqueue("POST", "/wp-json/tarvo/v1/quiz/history", TestSupport::Reply::envelope(R"({"rows":[]})"));
    click(item(QStringLiteral("historyRefreshButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->error().has_value() && !history()->busy(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("historyError"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("historyEmpty"))));
    EXPECT_EQ(item(QStringLiteral("historyError"))->property("text").toString(), QStringLiteral("答题记录格式无效。"));

    // A sign-out closes the sheet.
    model->signOutLocally();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("quizHistoryView"))); }, generousWait));
    EXPECT_FALSE(page()->showHistory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("loginRequiredButton"))); }, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("quizHistoryButton"))));
}

} // namespace
