// The sign-in and registration sheets in the real window on the offscreen platform, against the
// loopback platform: what the frame presents, keyboard and mouse on the sheets, the password
// field's switch. Each test saves PNGs for a look and fails on any QML warning.
#include "KeyboardChecks.h"
#include "PageWindowTest.h"
#include "login/LoginViewModel.h"
#include "login/RegistrationViewModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace PageTesting;
using ModelTest::Routes;
using TestSupport::Reply;

// Path the registration sheet posts to when it asks for a code and when it creates the account.
// SetUp answers it with success by default; tests queue a reply on it to override that once, or
// hold it to keep a request pending.
constexpr const char* accountRoute = "/wp-json/nexo/api/nexo_user_return";

// A clock two minutes ahead, so a running resend wait is over.
class ShiftedClock final : public RegistrationClock {
public:
    // Every call returns the real steady-clock time plus two minutes. A 60-second wait begun
    // against the real clock therefore reads as 120 seconds old, and the resend countdown computes
    // to 0.
    TimePoint now() const override { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }
};

// Each test starts from the launcher window with the sign-in sheet still closed. The helpers reach
// each sheet's view model through its QML item's viewModel property, and move focus the way the
// keyboard does.
class SignInSheetWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the harness and its loopback platform exist before a route
        // is registered on them.
        PageWindowTest::SetUp();
        // This is the default answer for the account route. A reply queued with enqueue is used
        // before it, as the 429 in the registration test shows, and a request that arrives after
        // that queue is empty gets this success again.
        harness.platform.on("POST", accountRoute, Reply::json(R"({"success":true,"message":"验证码已发送，请查收。"})"));
        // If opening the launcher failed fatally, SetUp stops here, so no test body runs against a
        // missing window.
        ASSERT_NO_FATAL_FAILURE(openLauncher());
        // Lets the first frame lay out before tests read geometry or focus.
        settle();
    }

    // Returns null while loginView does not exist. Callers that dereference the result directly
    // rely on openSignIn having succeeded first.
    LoginViewModel* loginModel()
    {
        QQuickItem* view = item(QStringLiteral("loginView"));
        return view ? view->property("viewModel").value<LoginViewModel*>() : nullptr;
    }
    // Same lookup for the registration sheet; it is null until the registration view exists.
    RegistrationViewModel* registrationModel()
    {
        QQuickItem* view = item(QStringLiteral("registrationView"));
        return view ? view->property("viewModel").value<RegistrationViewModel*>() : nullptr;
    }

    void openSignIn()
    {
        // Showing the sheet is driven through the launcher model, not a click, so no control takes
        // focus from the click.
        model->setShowLogin(true);
        // A failed wait returns from this helper only. The calling test goes on unless it checks
        // for fatal failures itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("loginView"))); }, generousWait));
        settle();
    }

    // Looks up the text input by name inside the passwordField composite. Focus, caret and echo
    // mode are checked on this input, not on the field around it.
    QQuickItem* passwordInput() { return within(QStringLiteral("passwordField"), QStringLiteral("passwordInput")); }

    // Gives a stop ("field" or "field/part") the keyboard focus as Tab does and presses `key`.
    void press(const QString& stop, Qt::Key key)
    {
        // "passwordField/passwordEyeButton" splits into two parts and is looked up inside the
        // field. A plain name gives one part and goes through item(). A string with two slashes
        // gives three parts and falls back to item() with the whole string.
        const QStringList parts = stop.split(u'/');
        QQuickItem* target = parts.size() == 2 ? within(parts[0], parts[1]) : item(stop);
        ASSERT_NE(target, nullptr) << stop.toStdString();
        target->forceActiveFocus(Qt::TabFocusReason);
        // forceActiveFocus has no effect on a disabled or unfocusable item. This check catches
        // that case before the key lands on some other control.
        ASSERT_TRUE(target->hasActiveFocus()) << stop.toStdString();
        // The key goes to the window, which delivers it to its active focus item, the stop just
        // focused.
        QTest::keyClick(window, key);
        // Bindings and handlers get a chance to run before the caller reads the view model.
        settle();
    }

    // The Tab cycle of the sheet shown now, from `first`, each stop showing its focus.
    QStringList tabCycle(const QString& first)
    {
        // tabWalk presses Tab at most 40 times and calls the lambda on each focused item. The
        // walked stops are then passed through startingAt with `first`, so the expected lists can
        // begin at the sheet's first stop.
        return TestSupport::startingAt(TestSupport::tabWalk(window, 40, {}, [](QQuickItem* focused) {
            // Only QQuickAbstractButton descendants must show a visible focus ring. Text inputs
            // and other items are not checked here.
            if (focused->inherits("QQuickAbstractButton")) {
                QQuickItem* ring = TestSupport::focusRing(focused);
                EXPECT_TRUE(ring && ring->isVisible()) << TestSupport::stopName(focused).toStdString();
            }
        }), first);
    }

    // Joined with spaces so a mismatched cycle prints as one readable line in the failure message.
    static std::string joined(const QStringList& list) { return list.join(u' ').toStdString(); }
};

TEST_F(SignInSheetWindowTest, KeyboardSignInThroughTheSheet)
{
    openSignIn();
    QQuickItem* username = item(QStringLiteral("usernameField"));
    ASSERT_NE(username, nullptr);
    // With no name set, the sheet opens with the caret in the account field.
    EXPECT_TRUE(username->hasActiveFocus());
    // The submit button stays disabled while both fields are empty.
    EXPECT_FALSE(item(QStringLiteral("loginSubmitButton"))->isEnabled());
    save("login-sheet.png");

    type("user-7");
    // Return in the account field moves the focus on to the password input rather than submitting.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return passwordInput()->hasActiveFocus(); }, generousWait));
    type("abcdef");
    EXPECT_EQ(loginModel()->username(), QStringLiteral("user-7"));
    // Only the length is checked: "abcdef" gives 6.
    EXPECT_EQ(loginModel()->password().size(), 6);
    EXPECT_TRUE(item(QStringLiteral("loginSubmitButton"))->isEnabled());
    save("login-filled.png");

    QTest::keyClick(window, Qt::Key_Return);
    // Both conditions are needed; signedIn alone can already be true while the busy flag is still
    // set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("loginView"))); }, generousWait));
    // A successful sign-in both hides the sheet and clears the launcher's showLogin.
    EXPECT_FALSE(model->showLogin());
}

TEST_F(SignInSheetWindowTest, EyeButtonKeepsTheCaretAndTheSelection)
{
    openSignIn();
    LoginViewModel* sheet = loginModel();
    ASSERT_NE(sheet, nullptr);
    QQuickItem* input = passwordInput();
    QQuickItem* eye = within(QStringLiteral("passwordField"), QStringLiteral("passwordEyeButton"));
    ASSERT_NE(eye, nullptr);

    // The account field has the focus: the switch moves it into the password, caret at the end.
    ASSERT_TRUE(item(QStringLiteral("usernameField"))->hasActiveFocus());
    // The fields are set through the model, not typed, so the focus stays in the account field for
    // the first switch.
    sheet->setUsername(QStringLiteral("user-8"));
    sheet->setPassword(QStringLiteral("abcdef"));
    click(eye);
    EXPECT_TRUE(sheet->passwordVisible());
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(sheet->focusField(), LoginViewModel::Password);
    // The caret sits at 6, the length of "abcdef", which is the end of the text.
    EXPECT_EQ(input->property("cursorPosition").toInt(), 6);
    EXPECT_EQ(input->property("echoMode").toInt(), 0); // Normal
    save("login-password-readable.png");

    // Caret in the middle: it stays there, and the input keeps the focus.
    input->setProperty("cursorPosition", 2);
    // This click hides the password again; the caret placed at 2 must not move to the end.
    click(eye);
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("cursorPosition").toInt(), 2);

    // A selection survives two switches.
    QMetaObject::invokeMethod(input, "select", Q_ARG(int, 1), Q_ARG(int, 4));
    // Two clicks bring visibility back to where it started. After each one the selection from 1 to
    // 4 must still be there.
    for (int i = 0; i < 2; ++i) {
        click(eye);
        EXPECT_TRUE(input->hasActiveFocus());
        EXPECT_EQ(input->property("selectionStart").toInt(), 1);
        EXPECT_EQ(input->property("selectionEnd").toInt(), 4);
    }

    // Return after a switch submits once, with the password hidden again.
    sheet->setPasswordVisible(true);
    // The platform keeps the login request pending until release, so the sheet can be checked
    // while the request is in flight.
    auto gate = harness.platform.hold("POST", Routes::login);
    QTest::keyClick(window, Qt::Key_Return);
    // Blocks until the request has reached the platform. By then submitting has already hidden the
    // password.
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_FALSE(sheet->passwordVisible());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loginBusy(); }, generousWait));
    // Exactly one request means Return was not handled twice by the switch and the input.
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::login), 1u);
}

TEST_F(SignInSheetWindowTest, BusySheetRefusesDismissalThenShowsTheConflict)
{
    // The first login request gets this 409 with the conflict flag, even though it is held; the
    // takeover alert appearing after release bears that out.
    harness.platform.enqueue("POST", Routes::login,
                             Reply::json(R"({"success":false,"launcher_session_conflict":true,)"
                                         R"("message":"账号已在其他设备登录。继续登录会使该设备退出。"})",
                                         409));
    openSignIn();
    LoginViewModel* sheet = loginModel();
    sheet->setUsername(QStringLiteral("user-5"));
    sheet->setPassword(QStringLiteral("secret5"));

    auto gate = harness.platform.hold("POST", Routes::login);
    click(item(QStringLiteral("loginSubmitButton")));
    ASSERT_TRUE(gate->waitForArrivals(1));
    // The model turns busy only once the request is out, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->loginBusy(); }, generousWait));
    // Every control on the sheet must be disabled while busy, the dismissing ones included.
    for (const char* name : {"usernameField", "passwordField", "rememberCheckBox", "loginSubmitButton", "registerButton",
                             "closeLoginButton", "passwordResetLink"})
        EXPECT_FALSE(item(QString::fromLatin1(name))->isEnabled()) << name;
    // The eye button of the disabled password field ignores an assistive press as well.
    QAccessibleInterface* eye = QAccessible::queryAccessibleInterface(
        within(QStringLiteral("passwordField"), QStringLiteral("passwordEyeButton")));
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(eye->actionInterface(), nullptr);
    // An assistive press goes through the accessibility action, not the mouse. It must be ignored
    // too, so the password stays hidden.
    eye->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(sheet->passwordVisible());
    // Register and close are pressed through accessibility as well. The checks after settle show
    // that neither opened registration nor closed the sheet.
    for (const char* name : {"registerButton", "closeLoginButton"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(item(QString::fromLatin1(name)));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->actionInterface(), nullptr);
        control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    settle();
    EXPECT_FALSE(sheet->showRegistration());
    EXPECT_TRUE(shown(item(QStringLiteral("loginView"))));
    save("login-busy.png");
    // Escape is refused too: while busy, both the sheet and showLogin stay.
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(shown(item(QStringLiteral("loginView"))));
    EXPECT_TRUE(model->showLogin());

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loginBusy(); }, generousWait));
    // Holding stops here, so the later login requests in this test are answered straight away.
    harness.platform.unhold("POST", Routes::login);
    // The conflict reply opens the takeover alert and also shows the sheet's message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    EXPECT_TRUE(shown(item(QStringLiteral("loginMessage"))));
    save("login-conflict.png");

    // "取消" keeps the sheet and its message.
    click(item(QStringLiteral("takeoverCancelButton")));
    // Cancel clears loginConflict and closes the alert; the message stays on the sheet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model->loginConflict() && !shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    settle();
    EXPECT_TRUE(shown(item(QStringLiteral("loginMessage"))));

    // Signing in again brings the conflict back; "接管并登录" takes the session over.
    harness.platform.enqueue("POST", Routes::login,
                             Reply::json(R"({"success":false,"launcher_session_conflict":true})", 409));
    click(item(QStringLiteral("loginSubmitButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    settle();
    click(item(QStringLiteral("takeoverConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, generousWait));
    const auto sent = harness.platform.requests("POST", Routes::login);
    // Three requests: the held one that met a conflict, the second conflict, and the takeover.
    ASSERT_EQ(sent.size(), 3u);
    // Only the takeover request's body is checked for force_takeover set to "1".
    EXPECT_EQ(LauncherKit::Dictionary::text(*sent[2].json(), "force_takeover"), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("loginView"))); }, generousWait));
}

TEST_F(SignInSheetWindowTest, RegistrationSheetReturnsTheNewAccount)
{
    openSignIn();
    click(item(QStringLiteral("registerButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("registrationView"))); }, generousWait));
    RegistrationViewModel* registration = registrationModel();
    ASSERT_NE(registration, nullptr);
    // The registration sheet opens with the focus in its name field. Send-code stays disabled with
    // no address.
    EXPECT_TRUE(item(QStringLiteral("registrationUsernameField"))->hasActiveFocus());
    EXPECT_FALSE(item(QStringLiteral("sendCodeButton"))->isEnabled());
    save("registration-sheet.png");

    // A refused request (429) holds the button back for a minute.
    harness.platform.enqueue("POST", accountRoute,
                             Reply::json(R"({"success":false,"message":"请求过于频繁，请稍后再试。"})", 429));
    // The surrounding spaces are kept here; the login sheet later receives the name trimmed to
    // "grid_newbie".
    registration->setUsername(QStringLiteral(" grid_newbie "));
    registration->setEmail(QStringLiteral("newbie@example.com"));
    click(item(QStringLiteral("sendCodeButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration->error().has_value(); }, generousWait));
    // The refusal starts a 60-second wait; the button title counts it and the button is disabled.
    EXPECT_EQ(registration->sendCodeTitle(), QStringLiteral("60 秒后重发"));
    EXPECT_FALSE(item(QStringLiteral("sendCodeButton"))->isEnabled());
    EXPECT_TRUE(shown(item(QStringLiteral("registrationMessage"))));
    save("registration-wait.png");

    // The wait over, a code arrives; then the account is created and handed back.
    registration->setClock(std::make_shared<ShiftedClock>());
    // With ShiftedClock the wait reads as over at once, so the button can be pressed again.
    ASSERT_EQ(registration->resendCountdown(), 0);
    click(item(QStringLiteral("sendCodeButton")));
    // The default success reply sets a status and moves the focus into the code field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration->status().has_value(); }, generousWait));
    EXPECT_TRUE(item(QStringLiteral("registrationCodeField"))->hasActiveFocus());
    registration->setCode(QStringLiteral("123456"));
    registration->setPassword(QStringLiteral("abc123"));
    registration->setConfirmation(QStringLiteral("abc123"));
    save("registration-code-sent.png");

    click(item(QStringLiteral("createAccountButton")));
    // Account creation is answered by the default account reply. Success closes the registration
    // sheet and hands the name back to the login sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("registrationView"))); }, generousWait));
    LoginViewModel* sheet = loginModel();
    EXPECT_EQ(sheet->username(), QStringLiteral("grid_newbie"));
    // The login sheet shows a notice, not an error. Because the name is filled in, the caret goes
    // to the password input.
    EXPECT_EQ(sheet->messageKind(), LoginViewModel::NoticeMessage);
    EXPECT_FALSE(sheet->showRegistration());
    ASSERT_TRUE(QTest::qWaitFor([&] { return passwordInput()->hasActiveFocus(); }, generousWait));
    save("login-registered.png");
}

TEST_F(SignInSheetWindowTest, RegistrationRequestLocksTheSheetAndEscapeClosesNeitherSheet)
{
    openSignIn();
    click(item(QStringLiteral("registerButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("registrationView"))); }, generousWait));
    settle();
    RegistrationViewModel* registration = registrationModel();
    ASSERT_NE(registration, nullptr);
    // An address alone is enough to enable send-code; the name stays empty.
    registration->setEmail(QStringLiteral("newbie@example.com"));

    auto gate = harness.platform.hold("POST", accountRoute);
    click(item(QStringLiteral("sendCodeButton")));
    ASSERT_TRUE(gate->waitForArrivals(1));
    settle();
    // The held request keeps the sheet busy, and every control on it is disabled.
    ASSERT_TRUE(registration->busy());
    for (const char* name : {"registrationUsernameField", "registrationEmailField", "registrationCodeField",
                             "sendCodeButton", "registrationPasswordField", "registrationConfirmationField",
                             "backToLoginButton", "createAccountButton", "closeRegistrationButton"})
        EXPECT_FALSE(item(QString::fromLatin1(name))->isEnabled()) << name;
    // Escape reaches neither the busy sheet nor the sign-in sheet beneath it.
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(shown(item(QStringLiteral("registrationView"))));
    EXPECT_TRUE(shown(item(QStringLiteral("loginView"))));
    // showLogin staying true shows that Escape did not reach the login sheet beneath either.
    EXPECT_TRUE(model->showLogin());

    // Released, the request gets the default success, which moves the focus into the code field.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !registration->busy(); }, generousWait));
    // Later account requests are no longer held.
    harness.platform.unhold("POST", accountRoute);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("registrationCodeField"))->hasActiveFocus(); }, generousWait));
    // Idle again: Escape closes the registration sheet only.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("registrationView"))); }, generousWait));
    settle();
    EXPECT_TRUE(shown(item(QStringLiteral("loginView"))));
    // Closing registration clears the login model's showRegistration.
    EXPECT_FALSE(loginModel()->showRegistration());
    // The focus rule runs again: no name yet, so the caret goes into the account field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("usernameField"))->hasActiveFocus(); }, generousWait));
}

// ---- Keyboard and accessibility ----

TEST_F(SignInSheetWindowTest, TabReachesEveryControlOfBothSheetsAndSpaceOrReturnPressesIt)
{
    openSignIn();
    LoginViewModel* sheet = loginModel();
    std::vector<QUrl> opened;
    // The reset link calls this opener instead of opening a URL outside. Returning true reports
    // the opening as done, and the URL is recorded for the count below.
    sheet->setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Both fields are filled so the submit button is enabled; disabled controls take no focus and
    // would be missing from the cycle.
    sheet->setUsername(QStringLiteral("user-3"));
    sheet->setPassword(QStringLiteral("secret3"));
    settle();
    // The reset link comes between the account field and the password input in the Tab order, and
    // the eye button is a stop of its own.
    EXPECT_EQ(joined(tabCycle(QStringLiteral("usernameField"))),
              joined({QStringLiteral("usernameField"), QStringLiteral("passwordResetLink"),
                      QStringLiteral("passwordField/passwordInput"), QStringLiteral("passwordField/passwordEyeButton"),
                      QStringLiteral("rememberCheckBox"), QStringLiteral("loginSubmitButton"),
                      QStringLiteral("registerButton"), QStringLiteral("closeLoginButton")}));
    // An empty string means accessibilityGaps reported nothing for the sheet.
    EXPECT_EQ(TestSupport::accessibilityGaps(item(QStringLiteral("loginView"))).join(u'\n').toStdString(), "");
    QAccessibleInterface* secret = QAccessible::queryAccessibleInterface(passwordInput());
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->text(QAccessible::Name), QStringLiteral("密码"));
    // The input reports itself to assistive tools as a password edit.
    EXPECT_TRUE(secret->state().passwordEdit);

    // Remember starts checked: Space unchecks it, and Return checks it again.
    press(QStringLiteral("rememberCheckBox"), Qt::Key_Space);
    EXPECT_FALSE(sheet->remember());
    press(QStringLiteral("rememberCheckBox"), Qt::Key_Return);
    EXPECT_TRUE(sheet->remember());
    // The eye button shows the password and hands the focus to the input.
    press(QStringLiteral("passwordField/passwordEyeButton"), Qt::Key_Return);
    EXPECT_TRUE(sheet->passwordVisible());
    EXPECT_TRUE(passwordInput()->hasActiveFocus());
    press(QStringLiteral("passwordField/passwordEyeButton"), Qt::Key_Space);
    EXPECT_FALSE(sheet->passwordVisible());
    // Space on the link opens exactly one URL through the opener.
    press(QStringLiteral("passwordResetLink"), Qt::Key_Space);
    EXPECT_EQ(opened.size(), 1u);

    // The registration sheet, with an address so the code button is in the cycle.
    press(QStringLiteral("registerButton"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("registrationView"))); }, generousWait));
    settle();
    RegistrationViewModel* registration = registrationModel();
    // The address enables send-code, which adds it to the cycle between the code and password
    // fields.
    registration->setEmail(QStringLiteral("newbie@example.com"));
    settle();
    EXPECT_EQ(joined(tabCycle(QStringLiteral("registrationUsernameField"))),
              joined({QStringLiteral("registrationUsernameField"), QStringLiteral("registrationEmailField"),
                      QStringLiteral("registrationCodeField"), QStringLiteral("sendCodeButton"),
                      QStringLiteral("registrationPasswordField/passwordInput"),
                      QStringLiteral("registrationPasswordField/passwordEyeButton"),
                      QStringLiteral("registrationConfirmationField/passwordInput"),
                      QStringLiteral("registrationConfirmationField/passwordEyeButton"),
                      QStringLiteral("backToLoginButton"), QStringLiteral("createAccountButton"),
                      QStringLiteral("closeRegistrationButton")}));
    EXPECT_EQ(TestSupport::accessibilityGaps(item(QStringLiteral("registrationView"))).join(u'\n').toStdString(), "");

    press(QStringLiteral("registrationConfirmationField/passwordEyeButton"), Qt::Key_Space);
    EXPECT_TRUE(registration->confirmationVisible());
    press(QStringLiteral("registrationPasswordField/passwordEyeButton"), Qt::Key_Return);
    EXPECT_TRUE(registration->passwordVisible());
    // The default success reply sets the status.
    press(QStringLiteral("sendCodeButton"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration->status().has_value(); }, generousWait));
    press(QStringLiteral("createAccountButton"), Qt::Key_Space);
    EXPECT_TRUE(registration->error().has_value()); // the empty name is refused
    press(QStringLiteral("backToLoginButton"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("registrationView"))); }, generousWait));
    settle();
    // Back at the login sheet, Space on the close button hides it and clears showLogin.
    press(QStringLiteral("closeLoginButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("loginView"))); }, generousWait));
    EXPECT_FALSE(model->showLogin());

    // The sign-in button itself, pressed with Return.
    openSignIn();
    // The sheet is open again, so the fields are set again before Return on the submit button
    // signs in.
    loginModel()->setUsername(QStringLiteral("user-3"));
    loginModel()->setPassword(QStringLiteral("secret3"));
    settle();
    press(QStringLiteral("loginSubmitButton"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, generousWait));
}

TEST_F(SignInSheetWindowTest, TakeoverAlertAnswersTheKeyboard)
{
    // One conflict reply is queued twice, once for each round.
    const auto conflict = Reply::json(R"({"success":false,"launcher_session_conflict":true})", 409);
    harness.platform.enqueue("POST", Routes::login, conflict);
    openSignIn();
    loginModel()->setUsername(QStringLiteral("user-4"));
    loginModel()->setPassword(QStringLiteral("secret4"));
    QTest::keyClick(window, Qt::Key_Return); // from the account field into the password input
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    settle();
    // "接管并登录" is the default answer and shows it; Tab reaches "取消", and Space presses it.
    ASSERT_EQ(TestSupport::stopName(window->activeFocusItem()), QStringLiteral("takeoverConfirmButton"));
    // The default button shows its ring without a Tab, since the alert gave it the focus.
    EXPECT_TRUE(TestSupport::focusRing(window->activeFocusItem())->isVisible());
    save("login-takeover-focus.png");
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(TestSupport::stopName(window->activeFocusItem()), QStringLiteral("takeoverCancelButton"));
    // Space presses the focused cancel button: the conflict clears and no sign-in happens.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    EXPECT_FALSE(model->loginConflict());
    EXPECT_FALSE(model->signedIn());

    // Again, and Return takes the session over.
    harness.platform.enqueue("POST", Routes::login, conflict);
    click(item(QStringLiteral("loginSubmitButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("takeoverAlertContent"))); }, generousWait));
    settle();
    // Return presses the default takeover button, not the focused item's own action.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, generousWait));
    const auto sent = harness.platform.requests("POST", Routes::login);
    // Three requests: the first conflict, the second conflict, and the takeover.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(LauncherKit::Dictionary::text(*sent[2].json(), "force_takeover"), "1");
}

TEST_F(SignInSheetWindowTest, SheetKeepsItsTopEdgeWhenAMessageAppears)
{
    openSignIn();
    QQuickItem* view = item(QStringLiteral("loginView"));
    QQuickItem* button = item(QStringLiteral("loginSubmitButton"));
    // Scene positions are taken before the message appears, so the changes can be compared
    // afterwards.
    const double top = view->mapToScene(QPointF(0, 0)).y();
    const double buttonTop = button->mapToScene(QPointF(0, 0)).y();
    const double height = view->height();

    // The error is set on the launcher model, not on the sheet's own view model.
    model->setLoginError(QStringLiteral("用户名或密码错误。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("loginMessage"))) && view->height() > height; },
                                generousWait)); // the message takes room...
    settle();
    save("login-error-top-edge.png");
    // Exact equality: the sheet grows downwards only.
    EXPECT_EQ(view->mapToScene(QPointF(0, 0)).y(), top); // ...below; the sheet does not move up
    // The submit button moves down to make room for the message.
    EXPECT_GT(button->mapToScene(QPointF(0, 0)).y(), buttonTop);
}

TEST_F(SignInSheetWindowTest, RegistrationFocusedInputIsAlwaysInView)
{
    openSignIn();
    click(item(QStringLiteral("registerButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("registrationView"))); }, generousWait));
    settle();
    QQuickItem* form = item(QStringLiteral("registrationForm"));
    ASSERT_NE(form, nullptr);
    auto inView = [&](QQuickItem* focused) {
        // The focused item's box is mapped into the form's coordinates. Half a pixel of tolerance
        // absorbs fractional layout: a top of -0.3 counts as in view, -0.6 does not.
        const QRectF box = focused->mapRectToItem(form, QRectF(0, 0, focused->width(), focused->height()));
        return box.top() >= -0.5 && box.bottom() <= form->height() + 0.5;
    };
    // Return walks the form down to the confirmation; each input is in view when it has the focus.
    for (int step = 0; step < 5; ++step) {
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(inView(focused)) << TestSupport::stopName(focused).toStdString();
        // There is no Return after the last check, so the form is not submitted before the
        // confirmation input is asserted.
        if (step < 4) {
            QTest::keyClick(window, Qt::Key_Return);
            settle();
        }
    }
    ASSERT_EQ(TestSupport::stopName(window->activeFocusItem()),
              QStringLiteral("registrationConfirmationField/passwordInput"));
    // Return in the confirmation: the refusal takes room from the form, and the input stays in view.
    QTest::keyClick(window, Qt::Key_Return);
    // With the fields empty, Return in the confirmation is refused, and the message takes room
    // from the form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("registrationMessage"))); }, generousWait));
    settle();
    save("registration-message-in-view.png");
    EXPECT_TRUE(inView(window->activeFocusItem())) << TestSupport::stopName(window->activeFocusItem()).toStdString();
    // Shift+Tab back to the top: the name input scrolls back into view.
    for (int i = 0; i < 7 && TestSupport::stopName(window->activeFocusItem()) != u"registrationUsernameField"; ++i)
        QTest::keyClick(window, Qt::Key_Backtab);
    settle();
    // The Backtab loop above is capped at seven presses. From the confirmation input the name
    // field is six stops back, or five when send-code is disabled and out of the cycle, as it is
    // with no address.
    ASSERT_EQ(TestSupport::stopName(window->activeFocusItem()), QStringLiteral("registrationUsernameField"));
    EXPECT_TRUE(inView(window->activeFocusItem()));
}

} // namespace
