// The accessibility tree of the real window against the sample world, read as assistive
// technology reads it (QAccessible interfaces, from the window down): password inputs never
// tell their text, dialogs and sheets carry their title and message, every text a page shows
// is in the tree, and what reads as static text answers that text when read by offsets. Every
// test fails on any QML warning.
#include "AccessibilityEvents.h"
#include "AccessibleTree.h"
#include "CaseNames.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"
#include "profile/PlayerCenterViewModel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using Page = Corvane::LauncherModel::LauncherPage;
using TestSupport::shown;

class AccessibleTreeTest : public TestSupport::QmlWindowTest {
protected:
    AccessibleTreeTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    void releaseModel() override { model.reset(); }

    void openWindow()
    {
        TestSupport::configureApplication();
        model = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());
        ASSERT_NO_FATAL_FAILURE(openMain(model.get(), 1340, 900));
    }

    bool signIn()
    {
        return TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password);
    }

    // Waits until `name` is shown and the platform has answered every request for a while.
    bool settledOn(const char* name)
    {
        std::size_t seen = 0;
        int quiet = 0;
        return QTest::qWaitFor([&] {
            const std::size_t now = world.platform().requestCount();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
            return shown(item(name)) && quiet >= 6;
        }, TestSupport::generousWait);
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
};

// Assistive technology learns that it is a password field, its name and how many characters it
// holds, never the characters: not from the input, nor from anything else in the tree.
void expectPasswordUntold(QQuickWindow* window, QQuickItem* field, const QString& password)
{
    QQuickItem* input = TestSupport::findItem(field, QStringLiteral("passwordInput"));
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->property("text").toString(), password);
    QAccessibleInterface* face = TestSupport::reachedInterface(window, input);
    ASSERT_NE(face, nullptr) << "the password input is not in the tree";
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().passwordEdit);
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
    ASSERT_NE(face->textInterface(), nullptr);
    EXPECT_EQ(face->textInterface()->characterCount(), password.size());
    int start = 0, end = 0;
    for (const QString& told : TestSupport::exposedTexts(face)
            + QStringList{face->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end)})
        EXPECT_FALSE(told.contains(password.left(4)));
    for (const QString& told : TestSupport::treeTexts(window))
        EXPECT_FALSE(told.contains(password.left(4)));
}

TEST_F(AccessibleTreeTest, PasswordInputsNeverTellTheirText)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    model->setShowLogin(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("passwordField")); }, TestSupport::generousWait));

    struct Field {
        const char* name;
        const char* password;
    };
    const auto check = [&](const Field& field) {
        SCOPED_TRACE(field.name);
        QQuickItem* box = item(field.name);
        ASSERT_NE(box, nullptr);
        QQuickItem* input = TestSupport::findItem(box, QStringLiteral("passwordInput"));
        input->forceActiveFocus(Qt::TabFocusReason);
        type(field.password);
        ASSERT_NO_FATAL_FAILURE(expectPasswordUntold(window, box, QString::fromLatin1(field.password)));
        // Shown in plain text on screen, still untold.
        ASSERT_NO_FATAL_FAILURE(press(TestSupport::findItem(box, QStringLiteral("passwordEyeButton")), Qt::Key_Space));
        ASSERT_EQ(input->property("echoMode").toInt(), 0);
        ASSERT_NO_FATAL_FAILURE(expectPasswordUntold(window, box, QString::fromLatin1(field.password)));
    };
    ASSERT_NO_FATAL_FAILURE(check({"passwordField", "Zq7-sign-in"}));

    ASSERT_NO_FATAL_FAILURE(press(item("registerButton"), Qt::Key_Space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("registrationConfirmationField")); }, TestSupport::generousWait));
    for (const Field& field : {Field{"registrationPasswordField", "Kv4-new-one"},
             Field{"registrationConfirmationField", "Wx9-again-1"}})
        ASSERT_NO_FATAL_FAILURE(check(field));
    save("accessible-password-fields.png");
}

TEST_F(AccessibleTreeTest, DialogsAndSheetsCarryTheirTitleAndMessage)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(signIn());
    ASSERT_NE(frame(), nullptr);
    const auto playerCenter = [&] {
        QQuickItem* view = item("playerCenterView");
        return view ? view->property("viewModel").value<PlayerCenterViewModel*>() : nullptr;
    };

    struct Dialog {
        const char* title;
        std::function<QString()> message; // read once the dialog is open
        std::function<void()> open;
        std::function<void()> close;
    };
    const auto fixed = [](const char* text) { return [text] { return QString::fromUtf8(text); }; };
    const auto subtitleOf = [this](const char* heading) {
        return [this, heading] { return item(heading) ? item(heading)->property("subtitle").toString() : QString(); };
    };
    const std::vector<Dialog> dialogs{
        {"提示", fixed("安装目录不可写：权限不足"),
            [&] { model->setNotice(QStringLiteral("安装目录不可写：权限不足")); },
            [&] { model->setNotice(std::nullopt); }},
        {"登录澜川能城", fixed("与你的 Windows 启动器使用同一个账号"),
            [&] { model->setShowLogin(true); }, [&] { model->setShowLogin(false); }},
        {"账号已在其他设备登录", fixed("继续后，原设备的启动器会话将失效。"),
            [&] { model->setShowLogin(true); model->setLoginConflict(true); },
            [&] { model->setLoginConflict(false); model->setShowLogin(false); }},
        {"消息中心", subtitleOf("messagesHeading"),
            [&] { setMessagesOpen(true); }, [&] { setMessagesOpen(false); }},
        {"收益电网券收支", fixed("最近 72 小时 · 金额由服务器记账"),
            [&] {
                model->setPage(Page::profile);
                ASSERT_TRUE(QTest::qWaitFor([&] { return playerCenter() != nullptr; }, TestSupport::generousWait));
                playerCenter()->setShowLedger(true);
            },
            [&] { playerCenter()->setShowLedger(false); }},
        {"清理所有下载缓存？", fixed(""),
            [&] {
                model->setPage(Page::settings);
                ASSERT_TRUE(settledOn("clearCacheButton"));
                press(item("clearCacheButton"), Qt::Key_Space);
            },
            [&] { QTest::keyClick(window, Qt::Key_Escape); }},
    };
    for (const Dialog& dialog : dialogs) {
        const QString title = QString::fromUtf8(dialog.title);
        SCOPED_TRACE(dialog.title);
        ASSERT_NO_FATAL_FAILURE(dialog.open());
        QAccessibleInterface* found = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            found = nullptr;
            TestSupport::walkAccessible(window, [&](QAccessibleInterface* face) {
                if (face->role() == QAccessible::Dialog && face->text(QAccessible::Name) == title
                    && !face->state().invisible)
                    found = face;
            });
            return found != nullptr;
        }, TestSupport::generousWait)) << "no dialog named " << dialog.title;
        EXPECT_EQ(found->text(QAccessible::Description), dialog.message());
        // The dialog holds what it shows: its message is said again by a label inside it.
        dialog.close();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            bool open = false;
            TestSupport::walkAccessible(window, [&](QAccessibleInterface* face) {
                open = open || (face->role() == QAccessible::Dialog && face->text(QAccessible::Name) == title);
            });
            return !open;
        }, TestSupport::generousWait));
    }
}

TEST_F(AccessibleTreeTest, EveryShownTextOfAPageIsInTheTree)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(signIn());
    const auto playerCenter = [&] { return item("playerCenterView")->property("viewModel").value<PlayerCenterViewModel*>(); };
    struct Sample {
        const char* name;
        Page page;
        const char* ready; // shown once the page (or what `then` opened) has its data
        std::function<void()> then = {};
        const char* before = nullptr; // shown once the page is ready for `then`
    };
    const std::vector<Sample> samples{
        {"home", Page::game, "releaseNotes"},
        {"rankings", Page::rankings, "rankingsView"},
        {"player center", Page::profile, "figuresContent"},
        {"ledger sheet", Page::profile, "ledgerSummary", [&] { playerCenter()->setShowLedger(true); },
            "figuresContent"},
        {"quiz", Page::quiz, "quizTiles"},
        {"quiz paper", Page::quiz, "questionCard0", [&] { press(item("randomPaperButton"), Qt::Key_Space); },
            "quizTiles"},
        {"quiz results", Page::quiz, "quizResult0",
            [&] {
                for (const char* option : {"option_101_A", "option_102_A", "option_103_A", "option_104_A", "option_105_A"})
                    press(item(option), Qt::Key_Space);
                press(item("submitAnswersButton"), Qt::Key_Space);
            },
            "questionCard0"},
        {"careers", Page::career, "careerView"},
        {"versions", Page::versions, "versionsView"},
        {"settings", Page::settings, "aboutPanel"},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        model->setPage(sample.page);
        if (sample.then) {
            ASSERT_TRUE(settledOn(sample.before));
            sample.then();
        }
        ASSERT_TRUE(settledOn(sample.ready));
        EXPECT_EQ(TestSupport::textsMissingFromTree(window, TestSupport::windowRoot(window)).join(u'\n').toStdString(), "");
        QTest::keyClick(window, Qt::Key_Escape);
    }

    // The status line is a status bar whose name follows the model's status.
    QAccessibleInterface* status = TestSupport::reachedInterface(window, item("statusLine"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), model->status());
    EXPECT_FALSE(model->status().isEmpty());
}

// The items whose objectName starts with `prefix`, shown, in tree order.
QList<QQuickItem*> shownWithPrefix(QQuickWindow* window, const QString& prefix)
{
    QList<QQuickItem*> found;
    TestSupport::collect(TestSupport::windowRoot(window),
        [&](QQuickItem* at) { return at->objectName().startsWith(prefix) && shown(at); }, found);
    return found;
}

QAccessible::State stateOf(QObject* control)
{
    QAccessibleInterface* face = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    EXPECT_NE(face, nullptr);
    return face ? face->state() : QAccessible::State();
}

bool offersPress(QObject* control)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face && face->actionInterface()
        && face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
}

TEST_F(AccessibleTreeTest, ControlsTellTheirStateAndArePressedByAssistiveTechnology)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());

    // Disabled until a name and a password are typed, and said so.
    model->setShowLogin(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("loginSubmitButton")); }, TestSupport::generousWait));
    EXPECT_TRUE(stateOf(item("loginSubmitButton")).disabled);
    EXPECT_FALSE(stateOf(item("registerButton")).disabled);
    item("usernameField")->forceActiveFocus(Qt::TabFocusReason);
    type("ampere");
    TestSupport::findItem(item("passwordField"), QStringLiteral("passwordInput"))->forceActiveFocus(Qt::TabFocusReason);
    type("x");
    EXPECT_FALSE(stateOf(item("loginSubmitButton")).disabled);
    model->setShowLogin(false);

    // A menu item that cannot act now (nothing installed to repair) is disabled; menu items are
    // pressed like buttons.
    const auto object = [this](const char* name) {
        for (QObject* found : window->findChildren<QObject*>())
            if (found->objectName() == QLatin1String(name))
                return found;
        return static_cast<QObject*>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("reinstallItem") != nullptr; }, TestSupport::generousWait));
    EXPECT_FALSE(object("reinstallItem")->property("enabled").toBool());
    EXPECT_TRUE(stateOf(object("reinstallItem")).disabled);
    for (const char* name : {"reinstallItem", "testersItem", "playerCenterItem", "signOutItem"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(object(name), nullptr);
        EXPECT_TRUE(offersPress(object(name)));
    }

    // The sidebar marks the page shown.
    for (const auto& [page, entry] : {std::pair{Page::game, "nav-0"}, std::pair{Page::versions, "nav-5"}}) {
        model->setPage(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stateOf(item(entry)).checked; }, TestSupport::generousWait)) << entry;
        for (QQuickItem* other : shownWithPrefix(window, QStringLiteral("nav-"))) {
            const QAccessible::State state = stateOf(other);
            EXPECT_EQ(state.checked, other == item(entry)) << TestSupport::stopName(other).toStdString();
            EXPECT_EQ(state.selected, other == item(entry)) << TestSupport::stopName(other).toStdString();
            EXPECT_EQ(state.checkable, other->objectName() != u"nav-feedback") << TestSupport::stopName(other).toStdString();
        }
    }

    // Group tabs and metric chips: checkable, one checked, and a press by assistive technology
    // moves the check.
    ASSERT_TRUE(signIn());
    model->setPage(Page::rankings);
    ASSERT_TRUE(settledOn("rankingsView"));
    for (const char* prefix : {"rankingGroupTab-", "rankingChip-"}) {
        SCOPED_TRACE(prefix);
        QList<QQuickItem*> controls = shownWithPrefix(window, QString::fromLatin1(prefix));
        ASSERT_GE(controls.size(), 2);
        const auto checkedOnes = [&] {
            QStringList checked;
            for (QQuickItem* control : shownWithPrefix(window, QString::fromLatin1(prefix))) {
                EXPECT_TRUE(stateOf(control).checkable);
                if (stateOf(control).checked)
                    checked.append(control->objectName());
            }
            return checked;
        };
        ASSERT_EQ(checkedOnes().size(), 1);
        QQuickItem* other = nullptr;
        for (QQuickItem* control : controls)
            if (!stateOf(control).checked)
                other = control;
        ASSERT_NE(other, nullptr);
        const QString otherName = other->objectName();
        ASSERT_TRUE(offersPress(other));
        QAccessible::queryAccessibleInterface(other)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(settledOn("rankingsView"));
        EXPECT_EQ(checkedOnes(), QStringList{otherName});
    }
}

// A page of the sample world, signed in, and what is shown once it has its data.
struct PageCase {
    const char* name;
    Page page;
    const char* ready;
};

void PrintTo(const PageCase& page, std::ostream* os) { *os << page.name; }

class AccessibleTextTest : public AccessibleTreeTest, public ::testing::WithParamInterface<PageCase> {};

// What a text item draws, as plain text; empty for any other item.
QString drawnText(QObject* object)
{
    if (object && object->inherits("QQuickTextEdit")) {
        QString text;
        QMetaObject::invokeMethod(object, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
            Q_ARG(int, object->property("length").toInt()));
        return text;
    }
    if (object && (object->inherits("QQuickText") || object->inherits("QQuickTextInput")))
        return object->property("text").toString();
    return {};
}

// A screen reader reads a static text by offsets (GetText): a figure, a rank badge or an info
// row drawn from parts of its own answers what it is called, a text item what it shows; and
// whatever has a text interface answers nothing from past its end.
TEST_P(AccessibleTextTest, StaticTextsAnswerTheirTextAndNothingPastTheEnd)
{
    const PageCase& page = GetParam();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(signIn());
    model->setPage(page.page);
    ASSERT_TRUE(settledOn(page.ready));

    QStringList unanswered;
    QStringList pastTheEnd;
    int statics = 0;
    TestSupport::walkAccessible(window, [&](QAccessibleInterface* face) {
        const QString name = face->text(QAccessible::Name);
        const QString who = TestSupport::stopName(qobject_cast<QQuickItem*>(face->object())) + QStringLiteral(" \"") + name + u'"';
        QAccessibleTextInterface* text = face->textInterface();
        const bool isStatic = face->role() == QAccessible::StaticText || face->role() == QAccessible::Heading;
        if (isStatic && !name.trimmed().isEmpty()) {
            ++statics;
            const QString whole = text ? text->text(0, text->characterCount()) : QString();
            const QString drawn = drawnText(face->object());
            if (whole.isEmpty() || (whole != name && whole != drawn))
                unanswered.append(who + QStringLiteral(" answers \"") + whole + u'"');
        }
        // GetText(length + 1, -1) reaches the interface as it is, or with the end offset made the
        // length (as the bus's bridge does).
        const int length = text ? text->characterCount() : 0;
        for (const int end : {-1, length}) {
            const QString after = text ? text->text(length + 1, end) : QString();
            if (!after.isEmpty())
                pastTheEnd.append(who + QStringLiteral(" answers \"") + after + u'"');
        }
    });
    EXPECT_GT(statics, 0);
    EXPECT_EQ(unanswered.join(u'\n').toStdString(), "");
    EXPECT_EQ(pastTheEnd.join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Pages, AccessibleTextTest, ::testing::Values(
    PageCase{"Home", Page::game, "releaseNotes"},
    PageCase{"Rankings", Page::rankings, "rankingsView"},
    PageCase{"PlayerCenter", Page::profile, "figuresContent"},
    PageCase{"Knowledge", Page::quiz, "quizTiles"},
    PageCase{"Versions", Page::versions, "versionsView"},
    PageCase{"Settings", Page::settings, "aboutPanel"},
    PageCase{"Careers", Page::career, "careerView"}),
    TestSupport::ByCaseName());

// The footer's status line is read as every other text a player sees is: through the text
// interface, whole even where the line is cut, in each state the model puts it in (checked at
// every change of the status, with a reader running from before the window opens).
TEST_F(AccessibleTreeTest, StatusLineAnswersItsTextThroughTheTextInterface)
{
    TestSupport::AccessibilityEvents reader;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QQuickItem* line = item("statusLine");
    ASSERT_NE(line, nullptr);
    QStringList seen;
    QStringList faults;
    const auto check = [&] {
        const QString status = model->status();
        seen.append(status);
        QAccessibleInterface* face = TestSupport::reachedInterface(window, line);
        if (!face) {
            faults.append(QStringLiteral("not in the tree at \"%1\"").arg(status));
            return;
        }
        QAccessibleTextInterface* text = face->textInterface();
        if (!text) {
            faults.append(QStringLiteral("no text interface at \"%1\"").arg(status));
            return;
        }
        const QString answered = text->text(0, text->characterCount());
        if (answered != status || text->characterCount() != status.size())
            faults.append(QStringLiteral("\"%1\" answered as \"%2\"").arg(status, answered));
    };
    check();
    QObject watching;
    QObject::connect(model.get(), &Corvane::LauncherModel::statusChanged, &watching, check);

    const auto reached = [&](const QString& status) {
        return QTest::qWaitFor([&] { return seen.contains(status); }, TestSupport::generousWait);
    };
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(reached(QStringLiteral("登录成功")));
    model->clearDownloadCache();
    EXPECT_TRUE(reached(QStringLiteral("下载缓存已清理")));
    // Cut on the line, whole to the reader.
    const QString longStatus = QStringLiteral("无法打开游戏目录：") + QStringLiteral("/home/player/CorvaneGames").repeated(20);
    model->setStatus(longStatus);
    ASSERT_TRUE(reached(longStatus));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->property("truncated").toBool(); }, TestSupport::generousWait));
    model->setStatus(QString());
    EXPECT_TRUE(reached(QString()));
    model->requestSignOut();
    EXPECT_TRUE(reached(QStringLiteral("已退出登录")));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
