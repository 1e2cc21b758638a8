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
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::generousWait;
using TestSupport::shown;

class ActionWindowTest;

// The install location's folder panel (the launcher's own: the offscreen platform has no desktop
// chooser), by its name.
const QString folderPanelName = QStringLiteral("installLocationFolderPanel");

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

using Step = std::function<void(ActionWindowTest&)>;
using Check = std::function<bool(ActionWindowTest&)>;
using Lines = std::function<QStringList(ActionWindowTest&)>;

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

class ActionWindowTest : public TestSupport::QmlWindowTest {
public:
    ActionWindowTest()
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

    // ---- Fresh worlds, actions and settling ----

    // A fresh world and window, with the reader running from before the window opens (or from
    // once the scene is up), and the scene brought up in it.
    void fresh(const Step& scene, bool readerAfterWindow)
    {
        reader.reset();
        closeWindow();
        model.reset();
        world.emplace();
        openedUrls.clear();
        revealed = std::make_shared<TestSupport::RecordingRevealer::State>();
        if (!readerAfterWindow)
            reader.emplace();
        ASSERT_NO_FATAL_FAILURE(scene(*this));
        if (readerAfterWindow)
            reader.emplace();
        ASSERT_TRUE(QAccessible::isActive()) << "accessibility could not be switched on in the test process";
    }

    // Does the first action the control's interface lists, as a screen reader activates it.
    void act(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(target);
        ASSERT_NE(face, nullptr);
        QAccessibleActionInterface* actions = face->actionInterface();
        ASSERT_NE(actions, nullptr) << "the control offers no action";
        const QStringList names = actions->actionNames();
        ASSERT_FALSE(names.isEmpty()) << "the control offers no action";
        firstAction = names.first();
        actions->doAction(firstAction);
    }

    // Whether nothing is under way: the model's pools hold no work (every request answered and
    // its reply handed back), and the window waits for no layout.
    bool idle() const
    {
        return model && model->networkPool().activeThreadCount() == 0 && model->transferPool().activeThreadCount() == 0
            && model->filePool().activeThreadCount() == 0 && QQuickTest::qWaitForPolish(window, 0);
    }

    // Watches what the case's controls show until a press has had every effect it will have:
    // the world idle, and no new request, for several turns of the event loop in a row, then
    // the window at rest. Returns the first outcome that differed from `before` on the way (a
    // change undone again counts), or what it left when nothing did.
    Outcome settledOutcome(const ControlCase& control, const Outcome& before)
    {
        std::optional<Outcome> changed;
        std::size_t seen = world->platform().requestCount();
        int quiet = 0;
        const auto watch = [&] {
            Outcome now = outcome(control);
            if (!changed && now != before)
                changed = std::move(now);
        };
        const bool settled = QTest::qWaitFor([&] {
            watch();
            const std::size_t requests = world->platform().requestCount();
            quiet = requests == seen && idle() ? quiet + 1 : 0;
            seen = requests;
            return quiet >= 10;
        }, generousWait);
        EXPECT_TRUE(settled) << "the window never came to rest";
        settle();
        watch();
        return changed ? *changed : outcome(control);
    }

    // ---- One round ----

    // Opens the case's scene in a fresh world and window, presses its control one way, waits
    // for what the click does and returns what the press left behind. With `expected`, waits
    // until that is what it left. A press that is to change nothing is watched until the world
    // has settled, and any change on the way is what it left.
    void round(const ControlCase& control, Way way, bool readerAfterWindow, Outcome& result,
        const std::optional<Outcome>& expected = std::nullopt)
    {
        ASSERT_NO_FATAL_FAILURE(fresh(control.scene, readerAfterWindow));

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
            ASSERT_NO_FATAL_FAILURE(act(target));
        }

        if (!control.done) {
            result = settledOutcome(control, before);
            EXPECT_EQ(result, before);
            return;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return control.done(*this); }, generousWait))
            << "the press did not do what a click does; left " << outcome(control);
        if (expected)
            (void)QTest::qWaitFor([&] { return outcome(control) == *expected; }, generousWait);
        else
            settle();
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

class ControlActionTest : public ActionWindowTest,
                          public ::testing::WithParamInterface<std::tuple<ControlCase, bool>> {};

void PrintTo(const ControlCase& value, std::ostream* out)
{
    *out << value.name;
}

// ---- Scenes ----

Step onPage(Page page, const char* ready, bool signedIn = true)
{
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(test.open(page, signedIn));
        ASSERT_TRUE(test.waitReady(QString::fromLatin1(ready))) << ready;
    };
}

// `first`, then the controls pressed by keys in order, each once it is ready.
Step then(Step first, QStringList presses)
{
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(first(test));
        for (const QString& name : presses)
            ASSERT_NO_FATAL_FAILURE(test.pressKey(name));
    };
}

Step signInSheet(bool typed)
{
    return [=](ActionWindowTest& test) {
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
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(then(onPage(Page::quiz, "randomPaperButton"), {QStringLiteral("randomPaperButton")})(test));
        ASSERT_TRUE(test.waitReady(QStringLiteral("option_101_A")));
        if (answered) {
            ASSERT_NO_FATAL_FAILURE(test.answerAll("quizQuestions"));
        }
    };
}

Step examSheet(bool answered)
{
    return [=](ActionWindowTest& test) {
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
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(onPage(page, ready)(test));
        ASSERT_NO_FATAL_FAILURE(test.click(test.find(QStringLiteral("=") + QString::fromUtf8(title))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !test.shownPopups().isEmpty(); }, generousWait));
    };
}

// `first`, then `opener` pressed by keys, once what it opens (`view`) is shown and at rest.
Step covered(Step first, const char* opener, const char* view)
{
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(then(first, {QString::fromLatin1(opener)})(test));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test.find(QString::fromLatin1(view)) != nullptr; }, generousWait))
            << view << " never showed";
        test.settle();
    };
}

// The settings page with the install location's folder panel open, by keys.
Step folderPanelOpen(bool signedIn)
{
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(then(onPage(Page::settings, "chooseInstallLocationButton", signedIn),
            {QStringLiteral("chooseInstallLocationButton")})(test));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test.popupShown(folderPanelName); }, generousWait))
            << "the folder panel never showed";
        test.settle();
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
    return [=](ActionWindowTest& test) { return test.model->page() == page; };
}
Check popupOpen(const char* name)
{
    return [=](ActionWindowTest& test) { return test.popupShown(QString::fromLatin1(name)); };
}
Check viewShown(const char* name)
{
    return [=](ActionWindowTest& test) { QQuickItem* at = test.item(name); return at && shown(at); };
}
Check viewGone(const char* name)
{
    return [=](ActionWindowTest& test) { QQuickItem* at = test.item(name); return !at || !shown(at); };
}
Check sent(const char* route)
{
    return [=](ActionWindowTest& test) { return test.requested(QString::fromLatin1(route)); };
}
Check addressOpened()
{
    return [](ActionWindowTest& test) { return !test.openedUrls.isEmpty(); };
}
Check folderShown()
{
    return [](ActionWindowTest& test) { return !test.folderList().isEmpty(); };
}
Check both(Check first, Check second)
{
    return [=](ActionWindowTest& test) { return first(test) && second(test); };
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
    return [=](ActionWindowTest& test) {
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
    return [=](ActionWindowTest& test) {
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
     [](ActionWindowTest& test) { return test.item("copyNumberButton")->property("text").toString() == u"群号已复制"; }},
    // Sign-in sheet.
    {"SignInSubmit", signInSheet(true), "loginSubmitButton",
     [](ActionWindowTest& test) { return test.model->signedIn() && !test.model->loginBusy(); }, {}, {}, true},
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
     [](ActionWindowTest& test) { return !chosen("option_102_A")(test); }, {}, choices("^option_102_")},
    {"QuizSubmitAnswers", quizPaper(true), "submitAnswersButton", both(sent("quiz/attempts"), viewShown("quizResult0"))},
    // Careers and the exam sheet.
    {"CareerTab", careers, "careerTab1", chosen("careerTab1"), {}, choices("^careerTab\\d$")},
    {"CareerRefresh", careers, "careerRefreshButton", sent("recruitment/")},
    {"CareerNextPage", careers, "careerNextPage",
     [](ActionWindowTest& test) { return test.item("careerPageNumber")->property("text").toString().contains(u'2'); }},
    {"CareerApply", careers, "careerApplyButton*", popupOpen("careerConfirm")},
    {"CareerWithdraw", then(careers, {QStringLiteral("careerTab1")}), "careerWithdrawButton*", popupOpen("careerConfirm")},
    {"CareerResign", then(careers, {QStringLiteral("careerTab1")}), "careerResignButton*", popupOpen("careerConfirm")},
    {"CareerApplyConfirm", then(careers, {QStringLiteral("careerApplyButton*")}), "careerConfirmButton",
     sent("applications/apply")},
    {"CareerTakeExam", then(careers, {QStringLiteral("careerTab2")}), "careerExamButton0",
     viewShown("certificateExamView")},
    {"ExamSheetClose", examSheet(false), "examCloseButton", viewGone("certificateExamView")},
    {"ExamSheetOption", examSheet(false), "option_*_B", [](ActionWindowTest& test) {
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
     [](ActionWindowTest& test) { return !test.popupShown(QStringLiteral("clearCacheDialog")); }},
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
     [](ActionWindowTest& test) { return !test.model->signedIn(); }},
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
    // Controls behind an open sheet or dialog: no click reaches them, so no action does.
    {"LedgerSheetCoversAchievements", covered(profile, "ledgerButton", "ledgerCloseButton"), "achievementsButton", {},
     {}, {}, true},
    {"MessagesSheetCoversPageTab", covered(home, "messagesButton", "messagesCloseButton"), "nav-6", {}},
    {"ReplacePaperDialogCoversAnswerOption", covered(quizPaper(false), "randomPaperButton", "replacePaperDialogCancel"),
     "option_101_B", {}, {}, choices("^option_101_"), true},
    {"ReplacePaperDialogCoversHistory", covered(quizPaper(false), "randomPaperButton", "replacePaperDialogCancel"),
     "quizHistoryButton", {}},
    {"RegistrationCoversSignInClose", covered(signInSheet(false), "registerButton", "closeRegistrationButton"),
     "closeLoginButton", {}},
    {"RegistrationCoversPasswordReset", covered(signInSheet(false), "registerButton", "closeRegistrationButton"),
     "passwordResetLink", {}, {},
     // No browser opens here: the sheet's own message tells that the page could not be opened.
     [](ActionWindowTest& test) { return QStringList{test.model->loginError().value_or(QString())}; }},
    // Behind the install location's folder panel: nothing starts under it.
    {"FolderPanelCoversGamePageTab", folderPanelOpen(true), "nav-0", {}, {}, {}, true},
    {"FolderPanelCoversProfilePageTab", folderPanelOpen(true), "nav-2", {}},
    {"FolderPanelCoversGameMenu", folderPanelOpen(true), "=游戏", {}},
    {"FolderPanelCoversSignIn", folderPanelOpen(false), "signInButton", {}},
    {"FolderPanelCoversInstallFolder", folderPanelOpen(true), "openInstallFolderButton", {}},
    {"FolderPanelCoversClearCache", folderPanelOpen(true), "clearCacheButton", {}},
    {"FolderPanelCoversUpdateCheck", folderPanelOpen(true), "checkUpdateButton", {}, {QStringLiteral("update.json")}},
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

// ---- The focus after a popup opened by the reader's action closes ----

// A sheet, dialog or menu opened through the reader's action on its opener, then closed with
// Escape or through the reader's action on its own closing control: the focus is on the opener
// again, as it is after an opening by a click or by keys. Opened by a click the opener has the
// focus; the action is to give it the focus the same way.
struct ReturnCase {
    std::string name;
    Step scene;
    const char* opener;
    // What shows once the popup is open (an objectName, or a pattern as for `find`).
    const char* open;
    // Its closing control, pressed through the reader's action; none: Escape closes it.
    const char* closer = nullptr;
    // Where the focus is to be after the closing, when not on the opener: where the sign-in
    // sheet sends it, or where it was for an opener that takes no focus.
    const char* focusAfter = nullptr;
};

void PrintTo(const ReturnCase& value, std::ostream* out)
{
    *out << value.name;
}

class ActionFocusReturnTest : public ActionWindowTest, public ::testing::WithParamInterface<ReturnCase> {};

const Step signedOutHome = onPage(Page::game, "signInButton", false);

// `first`, then the focus on `control`, as Tab would put it there.
Step focusedOn(Step first, const char* control)
{
    return [=](ActionWindowTest& test) {
        ASSERT_NO_FATAL_FAILURE(first(test));
        ASSERT_TRUE(test.waitReady(QString::fromLatin1(control))) << control;
        test.item(control)->forceActiveFocus(Qt::TabFocusReason);
    };
}
const Step signedOutSettings = onPage(Page::settings, "checkUpdateButton", false);

// Each popup twice: closed by Escape, and by the reader's action on its closing control.
std::vector<ReturnCase> returnCases()
{
    struct Opening {
        std::string name;
        Step scene;
        const char* opener;
        const char* open;
        const char* closer; // none: Escape is its one way to close (a menu)
        const char* focusAfter = nullptr;
    };
    const std::vector<Opening> openings{
        // Signed in.
        {"HomePlayerServicesMenu", home, "playerServicesButton", "testersItem", nullptr},
        {"HomeMoreOptionsMenu", home, "moreOptionsButton", "reinstallItem", nullptr},
        {"HomeGroupBrowser", home, "communityEntry_*", "groupBrowserCloseButton", "groupBrowserCloseButton"},
        {"AccountMenu", home, "accountMenuButton", "playerCenterItem", nullptr},
        {"MessagesSheet", home, "messagesButton", "messagesCloseButton", "messagesCloseButton"},
        // A menu bar item takes no focus (nor by a click, nor by keys, after which Escape hands
        // the focus back to where it was): the focus is where it was before.
        {"MenuBarGameMenu", focusedOn(home, "checkUpdatesButton"), "=游戏", "=游戏中心", nullptr, "checkUpdatesButton"},
        {"ProfileMapsSheet", profile, "mapsButton", "mapsCloseButton", "mapsCloseButton"},
        {"ProfileAchievementsSheet", profile, "achievementsButton", "achievementsCloseButton", "achievementsCloseButton"},
        {"ProfileLedgerSheet", profile, "ledgerButton", "ledgerCloseButton", "ledgerCloseButton"},
        {"QuizHistorySheet", quiz, "quizHistoryButton", "historyCloseButton", "historyCloseButton"},
        {"QuizReplacePaperDialog", then(quizPaper(false), {QStringLiteral("option_101_A")}), "randomPaperButton",
         "replacePaperDialogCancel", "replacePaperDialogCancel"},
        {"CareerApplyDialog", careers, "careerApplyButton*", "careerConfirmCancelButton", "careerConfirmCancelButton"},
        {"CareerExamSheet", then(careers, {QStringLiteral("careerTab2")}), "careerExamButton0", "examCloseButton",
         "examCloseButton"},
        {"SettingsClearCacheDialog", settings, "clearCacheButton", "clearCacheCancelButton", "clearCacheCancelButton"},
        // Signed out.
        {"SignedOutSignInSheet", signedOutHome, "signInButton", "closeLoginButton", "closeLoginButton"},
        {"SignedOutPageSignInSheet", onPage(Page::profile, "loginRequiredButton", false), "loginRequiredButton",
         "closeLoginButton", "closeLoginButton"},
        {"SignedOutPlayerServicesMenu", signedOutHome, "playerServicesButton", "testersItem", nullptr},
        {"SignedOutMoreOptionsMenu", signedOutHome, "moreOptionsButton", "reinstallItem", nullptr},
        {"SignedOutGroupBrowser", signedOutHome, "communityEntry_*", "groupBrowserCloseButton", "groupBrowserCloseButton"},
        {"SignedOutMenuBarGameMenu", focusedOn(signedOutHome, "signInButton"), "=游戏", "=游戏中心", nullptr,
         "signInButton"},
        {"SignedOutClearCacheDialog", signedOutSettings, "clearCacheButton", "clearCacheCancelButton",
         "clearCacheCancelButton"},
        // The registration sheet hands the focus to the sign-in sheet's name field, empty here.
        {"SignedOutRegistrationSheet", signInSheet(false), "registerButton", "closeRegistrationButton",
         "closeRegistrationButton", "usernameField"},
    };
    std::vector<ReturnCase> cases;
    for (const Opening& opening : openings) {
        cases.push_back({opening.name + "_Escape", opening.scene, opening.opener, opening.open, nullptr, opening.focusAfter});
        if (opening.closer)
            cases.push_back({opening.name + "_CloseAction", opening.scene, opening.opener, opening.open, opening.closer,
                opening.focusAfter});
    }
    return cases;
}

TEST_P(ActionFocusReturnTest, FocusReturnsToTheOpener)
{
    const ReturnCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fresh(c.scene, false));
    const QString openerSpec = QString::fromUtf8(c.opener);
    ASSERT_TRUE(QTest::qWaitFor([&] { QQuickItem* at = find(openerSpec); return at && at->isEnabled(); }, generousWait))
        << c.opener << " never showed";
    settle();
    const QPointer<QQuickItem> opener = find(openerSpec);
    ASSERT_FALSE(opener->hasActiveFocus()) << "the scene left the focus on the opener";

    ASSERT_NO_FATAL_FAILURE(act(opener));
    const QString openSpec = QString::fromUtf8(c.open);
    const auto isOpen = [&] { QQuickItem* at = find(openSpec); return at && shown(at); };
    ASSERT_TRUE(QTest::qWaitFor(isOpen, generousWait)) << c.open << " never showed";
    settle();

    if (c.closer) {
        ASSERT_NO_FATAL_FAILURE(act(find(QString::fromUtf8(c.closer))));
    } else {
        QTest::keyClick(window, Qt::Key_Escape);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }, generousWait)) << "it never closed";

    ASSERT_FALSE(opener.isNull()) << "the opener went away";
    const QPointer<QQuickItem> wanted = c.focusAfter ? find(QString::fromUtf8(c.focusAfter)) : opener.data();
    ASSERT_FALSE(wanted.isNull());
    const QStringList faults = TestSupport::faultsOnceSettled([&] {
        QQuickItem* focus = window->activeFocusItem();
        if (wanted && focus && TestSupport::isWithin(focus, wanted))
            return QStringList();
        return QStringList{QStringLiteral("the focus is on ")
            + (focus ? TestSupport::stopName(focus) : QStringLiteral("nothing"))};
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Popups, ActionFocusReturnTest, ::testing::ValuesIn(returnCases()), TestSupport::ByCaseName());

} // namespace
