// Every kind of control of the window, activated as a screen reader activates it (the first
// action its interface lists) and, in a fresh window of the same world, by a mouse click: the
// action must do what the click does. Each case waits for what the click is to do (a page
// shown, a sheet or menu opened, a request sent, a choice made) and then compares what the two
// left behind: page, notice, open popups, addresses and folders opened, the choices and checks
// of the case's controls. The reader runs from before the window opens; a few cases also start
// it once the window is up.
#include "AccessibilityEvents.h"
#include "CaseNames.h"
#include "QmlWindow.h"
#include "RecordingRevealer.h"
#include "SampleWorld.h"
#include "UrlOpener.h"
#include "model/LauncherModel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

class ControlActionTest;

// What a press left behind, as far as a player or a reader can tell.
struct Outcome {
    int page = -1;
    QString notice;
    QStringList popups;
    QStringList opened;
    QStringList folders;
    QStringList requested;
    QStringList extra;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << "page " << outcome.page << "; notice [" << outcome.notice.toStdString() << "]; popups ["
               << outcome.popups.join(u", ").toStdString() << "]; opened [" << outcome.opened.join(u", ").toStdString()
               << "]; folders [" << outcome.folders.join(u", ").toStdString() << "]; requested ["
               << outcome.requested.join(u", ").toStdString() << "]; extra [" << outcome.extra.join(u", ").toStdString()
               << "]";
}

using Step = std::function<void(ControlActionTest&)>;
using Check = std::function<bool(ControlActionTest&)>;
using Lines = std::function<QStringList(ControlActionTest&)>;

struct ControlCase {
    const char* name;
    Step scene;
    // The control: its objectName, "=" and its text, or a pattern with '*' (the first shown
    // match, or the n-th after "#n").
    const char* control;
    // What the click is to do, by the Part; empty for a press that is to change nothing.
    Check done;
    // Routes (parts of the path) whose requests count as part of the outcome.
    QStringList routes = {};
    Lines extra = {};
    bool alsoReaderAfterWindow = false;
};

enum class Way { click, readerAction };

class ControlActionTest : public TestSupport::QmlWindowTest,
                          public ::testing::WithParamInterface<std::tuple<ControlCase, bool>> {
public:
    ControlActionTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    void SetUp() override
    {
        QmlWindowTest::SetUp();
        UrlOpener::setOpener([this](const QUrl& url) { openedUrls.append(url.toString()); });
    }
    void TearDown() override
    {
        // The recording reader asks every event's texts: it goes before the window does.
        reader.reset();
        QmlWindowTest::TearDown();
        UrlOpener::setOpener({});
    }
    void releaseModel() override
    {
        model.reset();
        world.reset();
    }

    // ---- Scenes ----

    void open(Page page, bool signedIn = true)
    {
        Shell::configureApplication(*qApp);
        Corvane::LauncherEnvironment environment = world->environment();
        environment.fileRevealer = std::make_unique<TestSupport::RecordingRevealer>(revealed);
        model = std::make_unique<Corvane::LauncherModel>(std::move(environment), world->httpSession());
        ASSERT_NO_FATAL_FAILURE(openMain(model.get()));
        if (signedIn) {
            model->requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username),
                QString::fromLatin1(DevHarness::SampleWorld::password), false, false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, generousWait));
        }
        model->setPage(page);
    }

    bool waitReady(const QString& name)
    {
        return QTest::qWaitFor([&] { QQuickItem* at = find(name); return at && shown(at) && at->isEnabled(); }, generousWait);
    }

    // Presses the control with the keyboard once it is shown and enabled (the scenes are
    // brought up as a player would, by keys).
    void pressKey(const QString& name)
    {
        ASSERT_TRUE(waitReady(name)) << name.toStdString();
        settle();
        press(find(name), Qt::Key_Space);
    }

    // Chooses the first option of every question shown under `view`.
    void answerAll(const char* view)
    {
        ASSERT_TRUE(waitReady(QString::fromLatin1(view)));
        settle();
        chooseFirstOptions(item(view));
    }

    void typeInto(const QString& field, const char* text)
    {
        QQuickItem* input = find(field);
        ASSERT_NE(input, nullptr) << field.toStdString();
        input->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        type(text);
    }

    // ---- Finding controls ----

    QQuickItem* find(const QString& spec)
    {
        if (spec.startsWith(u'=')) {
            QList<QQuickItem*> found;
            TestSupport::collect(TestSupport::windowRoot(window), [&](QQuickItem* at) {
                return at->inherits("QQuickAbstractButton") && at->property("text").toString() == spec.mid(1) && shown(at);
            }, found);
            return found.value(0);
        }
        if (!spec.contains(u'*'))
            return item(spec);
        const qsizetype hash = spec.indexOf(u'#');
        const int index = hash < 0 ? 0 : spec.mid(hash + 1).toInt();
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
            hash < 0 ? spec : spec.left(hash), QRegularExpression::UnanchoredWildcardConversion));
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(window), [&](QQuickItem* at) {
            const QRegularExpressionMatch match = pattern.match(at->objectName());
            return match.hasMatch() && match.capturedLength() == at->objectName().size() && shown(at) && at->isEnabled();
        }, found);
        return found.value(index);
    }

    // ---- What a press left behind ----

    QStringList shownPopups() const
    {
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(window),
            [](QQuickItem* at) { return at->inherits("QQuickPopupItem") && shown(at); }, found);
        QStringList names;
        for (QQuickItem* at : found) {
            QObject* popup = at->parent();
            if (!popup || popup->inherits("QQuickToolTip"))
                continue;
            QString name = popup->objectName();
            if (name.isEmpty())
                name = popup->property("title").toString();
            if (name.isEmpty())
                name = QString::fromLatin1(popup->metaObject()->className());
            names.append(name);
        }
        names.sort();
        return names;
    }
    bool popupShown(const QString& name) const { return shownPopups().contains(name); }

    bool requested(const QString& route)
    {
        const auto log = world->platform().requests();
        for (std::size_t i = requestMark; i < log.size(); ++i)
            if (QString::fromStdString(log[i].path).contains(route))
                return true;
        return false;
    }

    QStringList folderList() const
    {
        std::lock_guard lock(revealed->mutex);
        // Each round has a world, and a folder, of its own.
        QStringList folders;
        for (const auto& folder : revealed->folders)
            folders.append(QString::fromStdString(folder.lexically_relative(world->folder()).string()));
        for (const auto& file : revealed->shown)
            folders.append(QString::fromStdString(file.lexically_relative(world->folder()).string()));
        return folders;
    }

    Outcome outcome(const ControlCase& control)
    {
        Outcome now;
        now.page = static_cast<int>(model->page());
        now.notice = model->property("notice").toString();
        now.popups = shownPopups();
        now.opened = openedUrls;
        now.folders = folderList();
        for (const QString& route : control.routes)
            if (requested(route))
                now.requested.append(route);
        if (control.extra)
            now.extra = control.extra(*this);
        return now;
    }

    // ---- One round ----

    // Opens the case's scene in a fresh world and window, presses its control one way, waits
    // for what the click does and returns what the press left behind. With `expected`, waits
    // until that is what it left.
    void round(const ControlCase& control, Way way, bool readerAfterWindow, Outcome& result,
        const std::optional<Outcome>& expected = std::nullopt)
    {
        reader.reset();
        closeWindow();
        model.reset();
        world.emplace();
        openedUrls.clear();
        revealed = std::make_shared<TestSupport::RecordingRevealer::State>();
        if (!readerAfterWindow)
            reader.emplace();
        ASSERT_NO_FATAL_FAILURE(control.scene(*this));
        if (readerAfterWindow)
            reader.emplace();
        ASSERT_TRUE(QAccessible::isActive()) << "accessibility could not be switched on in the test process";

        const QString spec = QString::fromUtf8(control.control);
        ASSERT_TRUE(QTest::qWaitFor([&] { QQuickItem* at = find(spec); return at && at->isEnabled(); }, generousWait))
            << spec.toStdString() << " never showed (" << (find(spec) ? "disabled" : "absent") << "); the scene left "
            << outcome(control);
        settle();
        QQuickItem* target = find(spec);
        ASSERT_NE(target, nullptr);
        requestMark = world->platform().requests().size();
        const Outcome before = outcome(control);
        if (control.done) {
            ASSERT_FALSE(control.done(*this)) << "the scene already shows what the press is to do";
        }

        if (way == Way::click) {
            // A player scrolls to what he clicks; the keyboard's focus brings it into view.
            const QRectF inWindow = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
            if (!QRectF(0, 0, window->width(), window->height()).contains(inWindow)) {
                target->forceActiveFocus(Qt::TabFocusReason);
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    return QRectF(0, 0, window->width(), window->height())
                        .contains(target->mapRectToScene(QRectF(0, 0, target->width(), target->height())));
                }, generousWait)) << "the control never came into view";
            }
            ASSERT_NO_FATAL_FAILURE(click(target));
        } else {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(target);
            ASSERT_NE(face, nullptr);
            QAccessibleActionInterface* actions = face->actionInterface();
            ASSERT_NE(actions, nullptr) << "the control offers no action";
            const QStringList names = actions->actionNames();
            ASSERT_FALSE(names.isEmpty()) << "the control offers no action";
            firstAction = names.first();
            actions->doAction(firstAction);
        }

        if (control.done) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return control.done(*this); }, generousWait))
                << "the press did not do what a click does; left " << outcome(control);
        }
        if (expected) {
            (void)QTest::qWaitFor([&] { return outcome(control) == *expected; }, generousWait);
        } else {
            settle();
            if (!control.done) {
                EXPECT_EQ(outcome(control), before);
            }
        }
        result = outcome(control);
    }

    std::optional<DevHarness::SampleWorld> world;
    std::unique_ptr<Corvane::LauncherModel> model;
    std::shared_ptr<TestSupport::RecordingRevealer::State> revealed = std::make_shared<TestSupport::RecordingRevealer::State>();
    QStringList openedUrls;
    std::size_t requestMark = 0;
    QString firstAction;
    std::optional<TestSupport::AccessibilityEvents> reader;
};

void PrintTo(const ControlCase& value, std::ostream* out)
{
    *out << value.name;
}

// ---- Scenes ----

Step onPage(Page page, const char* ready, bool signedIn = true)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(test.open(page, signedIn));
        ASSERT_TRUE(test.waitReady(QString::fromLatin1(ready))) << ready;
    };
}

// `first`, then the controls pressed by keys in order, each once it is ready.
Step then(Step first, QStringList presses)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(first(test));
        for (const QString& name : presses)
            ASSERT_NO_FATAL_FAILURE(test.pressKey(name));
    };
}

Step signInSheet(bool typed)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(test.open(Page::game, false));
        test.model->setShowLogin(true);
        ASSERT_TRUE(test.waitReady(QStringLiteral("usernameField")));
        test.settle();
        if (typed) {
            ASSERT_NO_FATAL_FAILURE(test.typeInto(QStringLiteral("usernameField"), DevHarness::SampleWorld::username));
            ASSERT_NO_FATAL_FAILURE(test.typeInto(QStringLiteral("passwordInput"), DevHarness::SampleWorld::password));
        }
    };
}

Step quizPaper(bool answered)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(then(onPage(Page::quiz, "randomPaperButton"), {QStringLiteral("randomPaperButton")})(test));
        ASSERT_TRUE(test.waitReady(QStringLiteral("option_101_A")));
        if (answered) {
            ASSERT_NO_FATAL_FAILURE(test.answerAll("quizQuestions"));
        }
    };
}

Step examSheet(bool answered)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(then(onPage(Page::career, "careerTab2"),
            {QStringLiteral("careerTab2"), QStringLiteral("careerExamButton0")})(test));
        ASSERT_TRUE(test.waitReady(QStringLiteral("examSubmitButton")));
        if (answered) {
            ASSERT_NO_FATAL_FAILURE(test.answerAll("certificateExamView"));
        }
    };
}

// The menu bar's menu `title`, opened by a click, over `page`.
Step menuOpen(const char* title, Page page, const char* ready)
{
    return [=](ControlActionTest& test) {
        ASSERT_NO_FATAL_FAILURE(onPage(page, ready)(test));
        ASSERT_NO_FATAL_FAILURE(test.click(test.find(QStringLiteral("=") + QString::fromUtf8(title))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !test.shownPopups().isEmpty(); }, generousWait));
    };
}

const Step home = onPage(Page::game, "checkUpdatesButton");
const Step profile = onPage(Page::profile, "ledgerButton");
const Step quiz = onPage(Page::quiz, "randomPaperButton");
const Step careers = onPage(Page::career, "careerTab2");
const Step rankings = onPage(Page::rankings, "rankingsRefreshButton");
const Step settings = onPage(Page::settings, "checkUpdateButton");

// ---- What a press does ----

Check pageIs(Page page)
{
    return [=](ControlActionTest& test) { return test.model->page() == page; };
}
Check popupOpen(const char* name)
{
    return [=](ControlActionTest& test) { return test.popupShown(QString::fromLatin1(name)); };
}
Check viewShown(const char* name)
{
    return [=](ControlActionTest& test) { QQuickItem* at = test.item(name); return at && shown(at); };
}
Check viewGone(const char* name)
{
    return [=](ControlActionTest& test) { QQuickItem* at = test.item(name); return !at || !shown(at); };
}
Check sent(const char* route)
{
    return [=](ControlActionTest& test) { return test.requested(QString::fromLatin1(route)); };
}
Check addressOpened()
{
    return [](ControlActionTest& test) { return !test.openedUrls.isEmpty(); };
}
Check folderShown()
{
    return [](ControlActionTest& test) { return !test.folderList().isEmpty(); };
}
Check both(Check first, Check second)
{
    return [=](ControlActionTest& test) { return first(test) && second(test); };
}

// Whether the view shows the control as chosen: an answer's "chosen", a tab's or chip's
// "selected" (or its row's).
bool chosenByView(QQuickItem* at)
{
    for (const char* name : {"chosen", "selected"})
        if (at->property(name).isValid())
            return at->property(name).toBool();
    const QVariant row = at->property("modelData");
    if (row.metaType() == QMetaType::fromType<QJSValue>())
        return row.value<QJSValue>().property(QStringLiteral("selected")).toBool();
    return row.toMap().value(QStringLiteral("selected")).toBool();
}

// The controls matching `pattern` that the view shows as chosen, and those a reader is told are
// checked.
Lines choices(const char* pattern)
{
    return [=](ControlActionTest& test) {
        const QRegularExpression names(QString::fromLatin1(pattern));
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(test.window),
            [&](QQuickItem* at) { return names.match(at->objectName()).hasMatch() && shown(at); }, found);
        QStringList lines;
        for (QQuickItem* at : found) {
            if (chosenByView(at))
                lines.append(QStringLiteral("chosen ") + at->objectName());
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
            if (face && face->state().checked)
                lines.append(QStringLiteral("checked ") + at->objectName());
        }
        lines.sort();
        return lines;
    };
}
Check chosen(const char* name)
{
    return [=](ControlActionTest& test) {
        QQuickItem* at = test.find(QString::fromLatin1(name));
        return at && chosenByView(at);
    };
}

const ControlCase cases[] = {
    // Home page.
    {"HomeCheckUpdates", home, "checkUpdatesButton", sent("game-release"), {}, {}, true},
    {"HomeGameFolder", home, "gameFolderButton", folderShown()},
    {"HomePlayerCenter", home, "playerCenterButton", pageIs(Page::profile)},
    {"HomePlayerServices", home, "playerServicesButton", popupOpen("playerServicesMenu")},
    {"HomeServicesMenuItem", then(home, {QStringLiteral("playerServicesButton")}), "=社区关卡", addressOpened()},
    {"HomeServicesMenuBoardItem", then(home, {QStringLiteral("playerServicesButton")}), "testersItem",
     pageIs(Page::rankings)},
    {"HomeBoardChip", home, "rankingPreviewChip-cityProfit", chosen("rankingPreviewChip-cityProfit"), {},
     choices("^rankingPreviewChip-"), true},
    {"HomeBoardChipAlreadyChosen", home, "rankingPreviewChip-powerIncome", {}, {}, choices("^rankingPreviewChip-")},
    {"HomeSignIn", onPage(Page::game, "signInButton", false), "signInButton", viewShown("loginView")},
    {"HomeAllRankings", home, "allRankingsLink", pageIs(Page::rankings)},
    {"HomeMoreOptions", home, "moreOptionsButton", popupOpen("moreOptionsMenu")},
    {"PlayerCardRefresh", home, "refreshAccountButton", sent("account-summary")},
    {"RoleTile", home, "roleTile0", pageIs(Page::rankings)},
    {"CommunityEntry", home, "communityEntry_*", viewShown("groupBrowser")},
    {"GroupBrowserClose", then(home, {QStringLiteral("communityEntry_*")}), "groupBrowserCloseButton",
     viewGone("groupBrowser")},
    {"GroupBrowserCopyNumber", then(home, {QStringLiteral("communityEntry_*")}), "copyNumberButton",
     [](ControlActionTest& test) { return test.item("copyNumberButton")->property("text").toString() == u"群号已复制"; }},
    // Sign-in sheet.
    {"SignInSubmit", signInSheet(true), "loginSubmitButton",
     [](ControlActionTest& test) { return test.model->signedIn() && !test.model->loginBusy(); }, {}, {}, true},
    {"SignInRegister", signInSheet(false), "registerButton", viewShown("registrationView")},
    {"SignInClose", signInSheet(false), "closeLoginButton", viewGone("loginView")},
    {"RegistrationBackToSignIn", then(signInSheet(false), {QStringLiteral("registerButton")}), "backToLoginButton",
     viewGone("registrationView")},
    {"RegistrationClose", then(signInSheet(false), {QStringLiteral("registerButton")}), "closeRegistrationButton",
     viewGone("registrationView")},
    // Player center and its sheets.
    {"ProfileRefresh", profile, "refreshProfileButton", sent("account-summary")},
    {"ProfileMaps", profile, "mapsButton", viewShown("terrainMapsView")},
    {"ProfileAchievements", profile, "achievementsButton", viewShown("playerAchievementsView")},
    {"ProfileLedger", profile, "ledgerButton", viewShown("walletLedgerView")},
    {"LedgerSheetClose", then(profile, {QStringLiteral("ledgerButton")}), "ledgerCloseButton",
     viewGone("walletLedgerView"), {}, {}, true},
    {"AchievementsSheetClose", then(profile, {QStringLiteral("achievementsButton")}), "achievementsCloseButton",
     viewGone("playerAchievementsView")},
    {"AchievementsSheetRefresh", then(profile, {QStringLiteral("achievementsButton")}), "achievementsRefreshButton",
     sent("achievements")},
    {"MapsSheetClose", then(profile, {QStringLiteral("mapsButton")}), "mapsCloseButton", viewGone("terrainMapsView")},
    {"MapsSheetRefresh", then(profile, {QStringLiteral("mapsButton")}), "mapsRefreshButton", sent("kqm/v1/maps")},
    {"MapsSheetViewMap", then(profile, {QStringLiteral("mapsButton")}), "viewMapButton", addressOpened()},
    {"MapsSheetCreateMap", then(profile, {QStringLiteral("mapsButton")}), "createMapButton", addressOpened()},
    {"LedgerSheetLoadMore", then(profile, {QStringLiteral("ledgerButton")}), "ledgerMoreButton",
     viewGone("ledgerMoreButton")},
    // Knowledge challenge.
    {"QuizRandomPaper", quiz, "randomPaperButton", both(sent("quiz/papers"), viewShown("option_101_A"))},
    {"QuizHistory", quiz, "quizHistoryButton", viewShown("quizHistoryView")},
    {"QuizBoard", quiz, "knowledgeBoardButton", pageIs(Page::rankings)},
    {"QuizRefresh", quiz, "refreshQuizButton", sent("quiz/bootstrap")},
    {"HistorySheetClose", then(quiz, {QStringLiteral("quizHistoryButton")}), "historyCloseButton",
     viewGone("quizHistoryView")},
    {"HistorySheetRefresh", then(quiz, {QStringLiteral("quizHistoryButton")}), "historyRefreshButton",
     sent("quiz/history")},
    {"HistorySheetReview", then(quiz, {QStringLiteral("quizHistoryButton")}), "reviewButton0",
     viewShown("historyBackButton")},
    {"HistorySheetBackToList", then(quiz, {QStringLiteral("quizHistoryButton"), QStringLiteral("reviewButton0")}),
     "historyBackButton", viewShown("reviewButton0")},
    {"QuizNewPaperOverAnUnsubmittedOne", quizPaper(false), "randomPaperButton", popupOpen("replacePaperDialog")},
    {"QuizOneAnswerOption", quizPaper(false), "option_101_B", chosen("option_101_B"), {}, choices("^option_101_"), true},
    {"QuizSeveralAnswerOption", quizPaper(false), "option_102_B", chosen("option_102_B"), {}, choices("^option_102_")},
    {"QuizOneAnswerOptionChosenAgain", then(quizPaper(false), {QStringLiteral("option_101_A")}), "option_101_A", {},
     {}, choices("^option_101_")},
    {"QuizSeveralAnswerOptionUnchosen", then(quizPaper(false), {QStringLiteral("option_102_A")}), "option_102_A",
     [](ControlActionTest& test) { return !chosen("option_102_A")(test); }, {}, choices("^option_102_")},
    {"QuizSubmitAnswers", quizPaper(true), "submitAnswersButton", both(sent("quiz/attempts"), viewShown("quizResult0"))},
    // Careers and the exam sheet.
    {"CareerTab", careers, "careerTab1", chosen("careerTab1"), {}, choices("^careerTab\\d$")},
    {"CareerRefresh", careers, "careerRefreshButton", sent("recruitment/")},
    {"CareerNextPage", careers, "careerNextPage",
     [](ControlActionTest& test) { return test.item("careerPageNumber")->property("text").toString().contains(u'2'); }},
    {"CareerApply", careers, "careerApplyButton*", popupOpen("careerConfirm")},
    {"CareerWithdraw", then(careers, {QStringLiteral("careerTab1")}), "careerWithdrawButton*", popupOpen("careerConfirm")},
    {"CareerResign", then(careers, {QStringLiteral("careerTab1")}), "careerResignButton*", popupOpen("careerConfirm")},
    {"CareerApplyConfirm", then(careers, {QStringLiteral("careerApplyButton*")}), "careerConfirmButton",
     sent("applications/apply")},
    {"CareerTakeExam", then(careers, {QStringLiteral("careerTab2")}), "careerExamButton0",
     viewShown("certificateExamView")},
    {"ExamSheetClose", examSheet(false), "examCloseButton", viewGone("certificateExamView")},
    {"ExamSheetOption", examSheet(false), "option_*_B", [](ControlActionTest& test) {
         QList<QQuickItem*> found;
         TestSupport::collect(test.item("certificateExamView"), [](QQuickItem* at) {
             return at->objectName().endsWith(u"_B") && at->property("chosen").toBool();
         }, found);
         return !found.isEmpty();
     }, {}, choices("^option_")},
    {"ExamSheetSubmit", examSheet(true), "examSubmitButton", sent("exams/submit")},
    // Rankings and versions.
    {"RankingsGroupTab", rankings, "rankingGroupTab-*#1", chosen("rankingGroupTab-*#1"), {},
     choices("^rankingGroupTab-")},
    {"RankingsMetricChip", rankings, "rankingChip-*#1", chosen("rankingChip-*#1"), {}, choices("^rankingChip-")},
    {"RankingsRefresh", rankings, "rankingsRefreshButton", sent("/ranking")},
    {"VersionsRefresh", onPage(Page::versions, "refreshVersionsButton"), "refreshVersionsButton", sent("/versions")},
    // Settings and its confirm dialog.
    {"SettingsClearCache", settings, "clearCacheButton", popupOpen("clearCacheDialog")},
    {"SettingsClearCacheConfirm", then(settings, {QStringLiteral("clearCacheButton")}), "clearCacheConfirmButton",
     [](ControlActionTest& test) { return !test.popupShown(QStringLiteral("clearCacheDialog")); }},
    {"SettingsCheckUpdate", settings, "checkUpdateButton", sent("update.json")},
    {"SettingsWebsite", settings, "settingsWebsiteButton", addressOpened()},
    {"SettingsInstallFolder", settings, "openInstallFolderButton", folderShown()},
    // The frame: sidebar, header, menus.
    {"SidebarPageTab", home, "nav-6", pageIs(Page::settings), {}, {}, true},
    {"SidebarFeedback", home, "nav-feedback", addressOpened()},
    {"MessagesButton", home, "messagesButton", viewShown("gameMessagesView")},
    {"MessagesSheetClose", then(home, {QStringLiteral("messagesButton")}), "messagesCloseButton",
     viewGone("gameMessagesView")},
    {"MessagesSheetRefresh", then(home, {QStringLiteral("messagesButton")}), "messagesRefreshButton",
     sent("dashboard")},
    {"AccountMenuButton", home, "accountMenuButton", popupOpen("accountMenu")},
    {"AccountMenuPlayerCenter", then(home, {QStringLiteral("accountMenuButton")}), "playerCenterItem",
     pageIs(Page::profile)},
    {"AccountMenuSignOut", then(home, {QStringLiteral("accountMenuButton")}), "signOutItem",
     [](ControlActionTest& test) { return !test.model->signedIn(); }},
    {"MessagesSheetMarkAllRead", then(home, {QStringLiteral("messagesButton")}), "markAllReadButton",
     sent("platform-messages/read")},
    {"MenuBarGameMenu", home, "=游戏", popupOpen("gameMenu"), {}, {}, true},
    {"MenuBarApplicationMenu", home, "=Corvane", popupOpen("applicationMenu")},
    {"GameMenuGameCenter", menuOpen("游戏", Page::settings, "checkUpdateButton"), "=游戏中心", pageIs(Page::game)},
    {"GameMenuCheckUpdates", menuOpen("游戏", Page::settings, "checkUpdateButton"), "=检查游戏更新",
     sent("ReadALLContentsTable")},
    {"GameMenuOpenFolder", menuOpen("游戏", Page::settings, "checkUpdateButton"), "=打开游戏目录", folderShown()},
    {"GameMenuSettings", menuOpen("游戏", Page::game, "checkUpdatesButton"), "=启动器设置", pageIs(Page::settings),
     {}, {}, true},
};

std::vector<std::tuple<ControlCase, bool>> allRounds()
{
    std::vector<std::tuple<ControlCase, bool>> rounds;
    for (const ControlCase& control : cases) {
        rounds.emplace_back(control, false);
        if (control.alsoReaderAfterWindow)
            rounds.emplace_back(control, true);
    }
    return rounds;
}

TEST_P(ControlActionTest, FirstActionDoesWhatAClickDoes)
{
    const auto& [control, readerAfterWindow] = GetParam();
    Outcome clicked;
    ASSERT_NO_FATAL_FAILURE(round(control, Way::click, readerAfterWindow, clicked));
    Outcome acted;
    ASSERT_NO_FATAL_FAILURE(round(control, Way::readerAction, readerAfterWindow, acted, clicked));
    EXPECT_EQ(acted, clicked);
    // The action that activates comes first.
    EXPECT_TRUE(firstAction == QAccessibleActionInterface::pressAction()
        || firstAction == QAccessibleActionInterface::toggleAction())
        << firstAction.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlActionTest, ::testing::ValuesIn(allRounds()),
    [](const ::testing::TestParamInfo<std::tuple<ControlCase, bool>>& info) {
        return TestSupport::caseName(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "_ReaderStartsAfterWindow" : "_ReaderBeforeWindow");
    });

} // namespace
