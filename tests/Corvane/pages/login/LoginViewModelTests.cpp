// The sign-in sheet's logic against the loopback platform, through the real model: what the
// sheet sends, what it shows after each kind of answer, and its own rules (focus, the
// registration hand-over, the password-reset link).
#include "ModelHarness.h"
#include "login/LoginViewModel.h"
#include "login/PasswordSelection.h"

#include <LauncherKit/LauncherConfiguration.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Corvane::LauncherModel;
using ModelTest::Harness;
using ModelTest::Routes;
using TestSupport::Reply;
using Field = LoginViewModel::Field;
using Message = LoginViewModel::Message;

// Compares a secret without ever printing it.
bool sameSecret(const std::string& actual, const char* expected) { return actual == expected; }

// Each test gets a fresh harness and model. Sheets are created per test through present().
class LoginViewModelTest : public ::testing::Test {
protected:
    void SetUp() override { harness.makeModel(); }

    // A sheet as the frame presents it.
    std::unique_ptr<LoginViewModel> present()
    {
        // The model is set before shown() is called, so the sheet can prefill from stored
        // defaults, as the remembered-name test expects.
        auto sheet = std::make_unique<LoginViewModel>();
        sheet->setModel(harness.model.get());
        sheet->shown();
        return sheet;
    }

    // Dereferences the harness model, which SetUp has always created.
    LauncherModel& model() { return *harness.model; }

    // The login requests the platform recorded, in the order they were sent. Tests index them as
    // the first and second attempt.
    std::vector<TestSupport::RecordedRequest> logins() const
    {
        return harness.platform.requests("POST", Routes::login);
    }

    Harness harness;
};

TEST_F(LoginViewModelTest, SignsInWithTheTypedNameAndClosesTheSheet)
{
    model().setShowLogin(true);
    auto sheet = present();
    // With no remembered name, the check box starts on and the caret starts in the name field.
    EXPECT_TRUE(sheet->remember());
    EXPECT_EQ(sheet->focusField(), Field::Username);
    QSignalSpy dismissed(sheet.get(), &LoginViewModel::dismissRequested);

    // The name has spaces around it. The request body below carries it trimmed, while the stored
    // last name keeps the spaces.
    sheet->setUsername(QStringLiteral("  user-7 "));
    sheet->setPassword(QStringLiteral("pass word1"));
    sheet->setPasswordVisible(true);
    EXPECT_TRUE(sheet->signInEnabled());

    // The task is launched but not awaited, so the busy state can be read while the request is
    // still in flight.
    auto done = ModelTest::launch(sheet->submitTask(false));
    // Every attempt hides the password at once.
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->dismissible());
    EXPECT_FALSE(sheet->signInEnabled());
    EXPECT_EQ(sheet->signInTitle(), QStringLiteral("正在安全登录…"));
    // Waits for the launched task to report that it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));

    ASSERT_TRUE(model().signedIn());
    EXPECT_EQ(model().session()->userID, 7);
    EXPECT_FALSE(model().showLogin());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(sheet->password().isEmpty());
    EXPECT_EQ(sheet->signInTitle(), QStringLiteral("安全登录"));

    const auto sent = logins();
    ASSERT_EQ(sent.size(), 1u);
    const auto body = sent[0].json();
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(LauncherKit::Dictionary::text(*body, "user_name"), "user-7");
    EXPECT_TRUE(sameSecret(LauncherKit::Dictionary::text(*body, "user_password"), "pass word1"));
    // The check box was left on, so the request sends "true". A normal submit sends no takeover
    // key.
    EXPECT_EQ(LauncherKit::Dictionary::text(*body, "rememberpassword"), "true");
    EXPECT_FALSE(body->contains("force_takeover"));
    // The name is remembered as typed, for the next sheet.
    EXPECT_EQ(harness.defaults().lastUsername(), QStringLiteral("  user-7 "));
    EXPECT_TRUE(harness.defaults().rememberLogin());
}

TEST_F(LoginViewModelTest, RememberedNamePrefillsAndPutsTheCaretIntoThePassword)
{
    harness.defaults().setLastUsername(QStringLiteral("grid_master"));
    auto sheet = present();
    EXPECT_EQ(sheet->username(), QStringLiteral("grid_master"));
    // A remembered name fills the name field, so the caret goes straight to the password.
    EXPECT_EQ(sheet->focusField(), Field::Password);
    // The check box starts on, whatever was stored.
    harness.defaults().setRememberLogin(false);
    // A freshly presented sheet has the check box on, even though the stored setting is off.
    EXPECT_TRUE(present()->remember());
}

TEST_F(LoginViewModelTest, RefusedPasswordKeepsTheFormAndShowsThePlatformText)
{
    harness.platform.on("POST", Routes::login,
                        Reply::json(R"({"success":false,"code":"wrong_password","message":"账号或密码错误。"})"));
    auto sheet = present();
    QSignalSpy dismissed(sheet.get(), &LoginViewModel::dismissRequested);
    sheet->setUsername(QStringLiteral("user-3"));
    sheet->setPassword(QStringLiteral("wrong1"));
    sheet->setPasswordVisible(true);
    // The refusal comes from the platform's reply. The message shown is the platform's own text,
    // not a local one.
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));

    EXPECT_FALSE(model().signedIn());
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(sheet->messageKind(), Message::ErrorMessage);
    EXPECT_EQ(sheet->messageText(), QStringLiteral("账号或密码错误。"));
    EXPECT_FALSE(sheet->conflict());
    // The typed name and password survive the refusal, only the password is hidden, and the button
    // is enabled again.
    EXPECT_EQ(sheet->username(), QStringLiteral("user-3"));
    EXPECT_TRUE(sameSecret(sheet->password().toStdString(), "wrong1"));
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_TRUE(sheet->signInEnabled());

    // The sheet presented again starts clean: no old error, empty hidden password, remember on.
    sheet.reset();
    // A new sheet from the same model drops the last attempt's error, password and visibility.
    auto again = present();
    EXPECT_EQ(again->messageKind(), Message::NoMessage);
    EXPECT_TRUE(again->password().isEmpty());
    EXPECT_FALSE(again->passwordVisible());
    EXPECT_TRUE(again->remember());
}

TEST_F(LoginViewModelTest, ConflictThenTakeoverSignsInWithTheTakeoverFlag)
{
    // The conflict reply is queued, so it answers only the first attempt. The takeover attempt
    // then gets the platform's normal reply and signs in.
    harness.platform.enqueue("POST", Routes::login,
                             Reply::json(R"({"success":false,"launcher_session_conflict":true,"code":"session_conflict",)"
                                         R"("message":"账号已在另一台设备登录。"})",
                                         409));
    auto sheet = present();
    QSignalSpy dismissed(sheet.get(), &LoginViewModel::dismissRequested);
    sheet->setUsername(QStringLiteral("user-5"));
    sheet->setPassword(QStringLiteral("secret5"));
    // With the check box off, the takeover request below sends rememberpassword "false".
    sheet->setRemember(false);
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));

    // The alert stands over the sheet, with the platform's text in the message slot.
    EXPECT_TRUE(sheet->conflict());
    EXPECT_EQ(sheet->messageText(), QStringLiteral("账号已在另一台设备登录。"));
    EXPECT_EQ(dismissed.count(), 0);

    // "取消": the alert goes, the sheet and its message stay.
    sheet->setConflict(false);
    EXPECT_FALSE(model().loginConflict());
    EXPECT_EQ(sheet->messageKind(), Message::ErrorMessage);

    // "接管并登录": the same name and password again, with the takeover flag.
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(true)));
    ASSERT_TRUE(model().signedIn());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(sheet->password().isEmpty());
    EXPECT_FALSE(model().loginConflict());

    const auto sent = logins();
    ASSERT_EQ(sent.size(), 2u);
    const auto first = sent[0].json();
    const auto second = sent[1].json();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->contains("force_takeover"));
    EXPECT_EQ(LauncherKit::Dictionary::text(*second, "force_takeover"), "1");
    EXPECT_EQ(LauncherKit::Dictionary::text(*second, "user_name"), "user-5");
    EXPECT_TRUE(sameSecret(LauncherKit::Dictionary::text(*second, "user_password"), "secret5"));
    EXPECT_EQ(LauncherKit::Dictionary::text(*second, "rememberpassword"), "false");
}

TEST_F(LoginViewModelTest, DisabledAccountIsRefused)
{
    // The platform reports success but with the account switch off, so the model refuses the
    // session and the sheet shows its own text.
    harness.platform.on("POST", Routes::login,
                        Reply::json(R"({"success":true,"user_ApplicationSwitch":false,"user_id":9,)"
                                    R"("launcher_session_token":"token-9"})"));
    auto sheet = present();
    sheet->setUsername(QStringLiteral("user-9"));
    sheet->setPassword(QStringLiteral("secret9"));
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));
    EXPECT_FALSE(model().signedIn());
    EXPECT_EQ(sheet->messageText(), QStringLiteral("该账号已被禁用。"));
    EXPECT_FALSE(sheet->conflict());
}

TEST_F(LoginViewModelTest, SignInButtonNeedsANameAndAPassword)
{
    struct Case {
        const char* name;
        const char* password;
        bool enabled;
    };
    // Whitespace alone does not count as a name, but a password counts as soon as it holds any
    // character.
    const Case cases[] = {
        {"", "secret", false},
        {" \t\n", "secret", false}, // white space alone is no name
        {"user-1", "", false},
        {"user-1", " ", true},      // the password counts as typed
        {" user-1 ", "secret", true},
    };
    auto sheet = present();
    // The same sheet is reused for every case, so each case sets both fields before the check.
    for (const Case& c : cases) {
        sheet->setUsername(QString::fromUtf8(c.name));
        sheet->setPassword(QString::fromUtf8(c.password));
        EXPECT_EQ(sheet->signInEnabled(), c.enabled) << "name \"" << c.name << "\"";
    }
}

TEST_F(LoginViewModelTest, ReturnWithEmptyFieldsShowsTheModelsRefusal)
{
    auto sheet = present();
    sheet->setUsername(QStringLiteral("   "));
    sheet->setPassword(QStringLiteral("secret"));
    ASSERT_FALSE(sheet->signInEnabled());
    // Return in the password field submits regardless of the button.
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));
    EXPECT_EQ(sheet->messageText(), QStringLiteral("请输入账号和密码。"));
    EXPECT_EQ(sheet->messageKind(), Message::ErrorMessage);
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::login), 0u);
}

TEST_F(LoginViewModelTest, OneSignInAtATime)
{
    // Holds the first login at the platform, so the sheet stays busy while the two further submits
    // are tried.
    auto gate = harness.platform.hold("POST", Routes::login);
    auto sheet = present();
    sheet->setUsername(QStringLiteral("user-2"));
    sheet->setPassword(QStringLiteral("secret2"));
    auto first = ModelTest::launch(sheet->submitTask(false));
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(sheet->busy());
    // Both extra submits, the normal one and the takeover, finish without sending anything, so
    // only one request is counted after the gate opens.
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(true)));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, TestSupport::generousWait));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::login), 1u);
    EXPECT_TRUE(model().signedIn());
}

TEST_F(LoginViewModelTest, NoSignInWhileTheRegistrationSheetIsOpen)
{
    auto sheet = present();
    sheet->setUsername(QStringLiteral("user-4"));
    sheet->openRegistration();
    sheet->setPassword(QStringLiteral("secret4"));
    // While the registration sheet is open, a submit sends nothing and leaves no error behind.
    ASSERT_TRUE(ModelTest::finish(sheet->submitTask(false)));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::login), 0u);
    EXPECT_FALSE(model().loginError().has_value());
}

TEST_F(LoginViewModelTest, RegistrationHandsTheNewNameBackWithANotice)
{
    auto sheet = present();
    sheet->setUsername(QStringLiteral("someone"));
    sheet->setPassword(QStringLiteral("typed"));
    sheet->setPasswordVisible(true);
    // An old error is set so the next step can show that opening registration clears it.
    model().setLoginError(QStringLiteral("旧的错误"));

    // Opening registration drops the typed password, hides it and clears the model's error.
    sheet->openRegistration();
    EXPECT_TRUE(sheet->showRegistration());
    EXPECT_TRUE(sheet->password().isEmpty());
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_FALSE(model().loginError().has_value());

    // The registration sheet reports the new account, then closes itself.
    RegistrationViewModel registration;
    sheet->attachRegistration(&registration);
    // Focus is cleared first, so the Password focus after closing can only come from the
    // registration hand-over.
    sheet->setFocusField(Field::None);
    // The registered name replaces the typed one and a notice is shown.
    emit registration.registered(QStringLiteral("newbie"));
    EXPECT_EQ(sheet->username(), QStringLiteral("newbie"));
    EXPECT_EQ(sheet->messageKind(), Message::NoticeMessage);
    EXPECT_EQ(sheet->messageText(), QStringLiteral("注册成功，请使用新账号登录。"));
    // Closing the registration sheet with a name present puts the caret in the password.
    sheet->setShowRegistration(false);
    EXPECT_EQ(sheet->focusField(), Field::Password);

    // An error takes the notice's place; pressing the registration button again drops the notice.
    model().setLoginError(QStringLiteral("账号或密码错误。"));
    // A new model error replaces the notice. Opening registration again leaves no message at all.
    EXPECT_EQ(sheet->messageKind(), Message::ErrorMessage);
    sheet->openRegistration();
    EXPECT_EQ(sheet->messageKind(), Message::NoMessage);

    // Closed without registering and with an empty name: the caret goes to the name.
    sheet->setUsername(QString());
    sheet->setShowRegistration(false);
    // With an empty name, closing puts the caret in the name field instead.
    EXPECT_EQ(sheet->focusField(), Field::Username);
}

TEST_F(LoginViewModelTest, RegistrationSheetGetsTheModelsClient)
{
    // The route is set on the harness platform, so a counted request proves the registration sheet
    // talks through the model's client.
    harness.platform.on("POST", "/wp-json/nexo/api/nexo_user_return",
                        Reply::json(R"({"success":true,"message":"已发送"})"));
    auto sheet = present();
    RegistrationViewModel registration;
    sheet->attachRegistration(&registration);
    registration.setEmail(QStringLiteral("p@example.com"));
    ASSERT_TRUE(ModelTest::finish(registration.sendCodeTask()));
    EXPECT_EQ(registration.status(), QStringLiteral("已发送"));
    EXPECT_EQ(harness.platform.requestCount("POST", "/wp-json/nexo/api/nexo_user_return"), 1u);
}

TEST_F(LoginViewModelTest, PasswordResetOpensTheWebsiteAndReportsAFailure)
{
    auto sheet = present();
    sheet->setUsername(QStringLiteral("user-1"));
    sheet->setPassword(QStringLiteral("typed1"));
    std::vector<QUrl> opened;
    bool browserWorks = true;
    // The opener records every URL and returns browserWorks, so the test decides whether opening
    // the browser succeeds.
    sheet->setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return browserWorks;
    });
    const auto& page = LauncherKit::LauncherConfiguration::passwordReset();

    sheet->setPasswordVisible(true);
    sheet->openPasswordReset();
    ASSERT_EQ(opened.size(), 1u);
    // The opened URL is exactly the configured reset page, and its path is /reset-password/.
    EXPECT_EQ(opened[0].toString().toStdString(), page.text());
    EXPECT_EQ(opened[0].path(), QStringLiteral("/reset-password/"));
    // Opening the reset page always hides the password, whether or not the browser opened.
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_EQ(sheet->messageKind(), Message::NoMessage);

    browserWorks = false;
    sheet->setPasswordVisible(true);
    sheet->openPasswordReset();
    EXPECT_EQ(sheet->messageKind(), Message::ErrorMessage);
    // When the browser fails to open, the message names the configured host and path so the user
    // can go there by hand. Both fields are kept.
    EXPECT_EQ(sheet->messageText(), QStringLiteral("无法打开浏览器，请前往 ")
                  + QString::fromStdString(*page.host) + QStringLiteral("/reset-password/ 找回密码。"));
    EXPECT_FALSE(sheet->passwordVisible());
    EXPECT_EQ(sheet->username(), QStringLiteral("user-1"));
    EXPECT_TRUE(sameSecret(sheet->password().toStdString(), "typed1"));
}

TEST_F(LoginViewModelTest, ReturnInTheNameMovesToThePasswordAndClosingDropsIt)
{
    auto sheet = present();
    // Return in the name field moves the caret to the password. closing() then drops the typed
    // password and hides it.
    sheet->usernameSubmitted();
    EXPECT_EQ(sheet->focusField(), Field::Password);
    sheet->setPassword(QStringLiteral("typed"));
    sheet->setPasswordVisible(true);
    sheet->closing();
    EXPECT_TRUE(sheet->password().isEmpty());
    EXPECT_FALSE(sheet->passwordVisible());
}

TEST(PasswordSelectionRestore, KeepsTheSelectionWithinTheText)
{
    using Range = PasswordSelection::Range;
    struct Case {
        std::optional<Range> saved;
        int length;
        Range expected;
    };
    // The range is clipped to the text. {4,5} at length 6 would end at 9, so its length is cut to
    // 6 − 4 = 2. {9,2} starts past the end and becomes a caret at 6. No saved range gives a caret
    // after the last character.
    const Case cases[] = {
        {std::nullopt, 6, {6, 0}},  // the input had no focus: caret after the last character
        {std::nullopt, 0, {0, 0}},  // empty password
        {Range{2, 0}, 6, {2, 0}},   // caret in the middle stays
        {Range{1, 3}, 6, {1, 3}},   // selection stays
        {Range{4, 5}, 6, {4, 2}},   // selection cut at the end of the text
        {Range{9, 2}, 6, {6, 0}},   // saved position beyond the text
        {Range{6, 0}, 6, {6, 0}},
    };
    for (const Case& c : cases) {
        const Range got = PasswordSelection::restored(c.saved, c.length);
        EXPECT_EQ(got.location, c.expected.location);
        EXPECT_EQ(got.length, c.expected.length);
    }
    // The layout's form: null or {location, length} in, [start, end] out.
    EXPECT_EQ(PasswordSelection::restore(QVariant(), 4), (QVariantList{4, 4}));
    const QVariantMap saved{{QStringLiteral("location"), 1}, {QStringLiteral("length"), 2}};
    EXPECT_EQ(PasswordSelection::restore(saved, 4), (QVariantList{1, 3}));
}

} // namespace
