// The registration sheet's logic against the loopback platform: the form rules, the e-mail
// code request with its 60-second wait (on a clock the test moves), the hand-over of the new
// account and the failures.
#include "ModelHarness.h"
#include "login/RegistrationViewModel.h"

#include <LauncherKit/APIClient.h>
#include <LauncherKit/LauncherConfiguration.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ModelTest::finish;
using ModelTest::launch;
using TestSupport::Reply;
using Field = RegistrationViewModel::Field;

constexpr const char* accountRoute = "/wp-json/nexo/api/nexo_user_return";

// A clock the test moves by hand. The sheet reads `now()` through the shared pointer handed over
// in `setClock`, so a change to `current` is what the sheet sees on its next look.
class FakeClock final : public RegistrationClock {
public:
    TimePoint now() const override { return current; }
    // Starts 1000 hours past the clock's zero rather than at it; only `advance` moves it forward
    // after that.
    TimePoint current = TimePoint{} + 1000h;
};

// Plain equality of a sent or kept field with the expected text, used for the codes and passwords
// of the form.
bool sameSecret(const std::string& actual, const char* expected) { return actual == expected; }

class RegistrationViewModelTest : public ::testing::Test {
protected:
    // Order matters: the client is built against the loopback platform's address before the sheet
    // gets it, and the clock is set before `shown()`. The default replies are in place before the
    // route handler is registered, so the first request already has an answer.
    void SetUp() override
    {
        // Starts from the fallback configuration and replaces only the base address, so every
        // request of the client goes to the loopback platform.
        LauncherKit::LauncherConfiguration configuration = LauncherKit::LauncherConfiguration::fallback();
        configuration.apiBaseURL = *LauncherKit::URL::parse(platform.baseURL());
        client = std::make_shared<LauncherKit::APIClient>(configuration, "device-1", "1.0.0",
            std::make_shared<LauncherKit::HTTPSession>(platform.sessionOptions()));
        sheet.setClient(client, &pool);
        sheet.setClock(clock);
        sheet.shown();
        codeAnswer(Reply::json(R"({"success":true,"message":"验证码已发送至邮箱。"})"));
        registrationAnswer(Reply::json(R"({"success":true})"));
        // One handler serves both actions of the shared route. It reads `codeReply` and
        // `registrationReply` only when a request arrives, so a test may change them with
        // `codeAnswer` or `registrationAnswer` at any point before sending.
        platform.on("POST", accountRoute, [this](const httplib::Request& request, httplib::Response& response) {
            const auto body = LauncherKit::decodeObject(request.body);
            // A body that does not decode, or has no action, yields an empty action.
            const std::string action = body ? LauncherKit::Dictionary::text(*body, "action") : std::string();
            // Only the action "verification" gets the code reply; any other action, the empty one
            // included, gets the registration reply.
            const Reply reply = action == "verification" ? codeReply : registrationReply;
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        });
    }

    void codeAnswer(Reply reply) { codeReply = std::move(reply); }
    void registrationAnswer(Reply reply) { registrationReply = std::move(reply); }

    // The JSON bodies of recorded POSTs to the route whose action equals `action`, in arrival
    // order; requests without a JSON body are skipped. After `fillWithCode`, for example,
    // `sent("verification")` holds one body and `sent("reg")` none.
    std::vector<LauncherKit::JSONObject> sent(const std::string& action) const
    {
        std::vector<LauncherKit::JSONObject> bodies;
        for (const auto& request : platform.requests("POST", accountRoute))
            if (auto body = request.json(); body && LauncherKit::Dictionary::text(*body, "action") == action)
                bodies.push_back(*body);
        return bodies;
    }

    // Moves the fake clock and then calls `tick()` so the sheet looks at the clock again; the
    // tests read the countdown and button titles only after this pair of steps.
    void advance(std::chrono::milliseconds by)
    {
        clock->current += by;
        sheet.tick();
    }

    // A code sent to `address` and the rest of the form filled in validly.
    void fillWithCode(const QString& address = QStringLiteral("player@example.com"))
    {
        // The padded name is handed over and sent trimmed, as
        // `SuccessfulRegistrationHandsOverTheTrimmedName` checks.
        sheet.setUsername(QStringLiteral("  new.player_1 "));
        sheet.setEmail(address);
        // `finish` runs the task to its end; `sentToEmail` is set only when the platform answered
        // with success.
        ASSERT_TRUE(finish(sheet.sendCodeTask()));
        ASSERT_TRUE(sheet.sentToEmail().has_value());
        // The padded code is sent trimmed, yet kept as typed in the form after a failure, as
        // `FailedRegistrationKeepsTheForm` checks.
        sheet.setCode(QStringLiteral(" 123456 "));
        sheet.setPassword(QStringLiteral("abc123"));
        sheet.setConfirmation(QStringLiteral("abc123"));
    }

    TestSupport::TestPlatform platform;
    // Members are destroyed in reverse order: the sheet goes first, then the client, then the
    // pool, which waits for its running tasks, and only then the platform those tasks talk to.
    QThreadPool pool;
    std::shared_ptr<LauncherKit::APIClient> client;
    // Shared between the test, which moves it, and the sheet, which reads it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RegistrationViewModel sheet;
    Reply codeReply;
    Reply registrationReply;
};

// The countdown rounds any part of a second up: 59.2 s left shows 60, 1.001 s shows 2, a single
// nanosecond shows 1, and zero or negative time left shows 0.
TEST(RegistrationCountdown, RoundsUpToWholeSeconds)
{
    using TimePoint = RegistrationClock::TimePoint;
    const TimePoint now = TimePoint{} + 100h;
    struct Case {
        std::chrono::nanoseconds left;
        int expected;
    };
    const Case cases[] = {
        {60s, 60}, {59'200ms, 60}, {59s, 59}, {1'001ms, 2}, {1s, 1}, {200ms, 1}, {1ns, 1}, {0s, 0}, {-5s, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegistrationViewModel::countdown(now, now + c.left), c.expected) << c.left.count() << " ns";
    // The distant past of a fresh sheet.
    EXPECT_EQ(RegistrationViewModel::countdown(now, TimePoint::min()), 0);
}

// The send button needs only a non-blank address: "  \t" leaves it disabled, while " x" enables it
// although it is no valid address; validity is checked when sending.
TEST_F(RegistrationViewModelTest, FreshSheet)
{
    EXPECT_EQ(sheet.focusField(), Field::Username);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(sheet.sendCodeEnabled());
    sheet.setEmail(QStringLiteral("  \t"));
    EXPECT_FALSE(sheet.sendCodeEnabled());
    sheet.setEmail(QStringLiteral(" x"));
    EXPECT_TRUE(sheet.sendCodeEnabled());
    EXPECT_EQ(sheet.createTitle(), QStringLiteral("创建账号"));
    EXPECT_TRUE(sheet.dismissible());
}

// Each case breaks the first rule it expects, so a message appears only when every earlier rule
// holds; the second case breaks every rule and still reports the name. The last case is valid but
// no code was sent.
TEST_F(RegistrationViewModelTest, FormRulesInTheirOrder)
{
    struct Case {
        const char* username;
        const char* email;
        const char* password;
        const char* confirmation;
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"ab", "p@example.com", "abc123", "abc123", "123456", "用户名需为 3–32 位字母、数字、点、下划线或短横线。"},
        {"bad name", "not-an-address", "abc", "x", "1", "用户名需为 3–32 位字母、数字、点、下划线或短横线。"},
        {"player", "p@example", "abc123", "abc123", "123456", "请输入有效的邮箱地址。"},
        {"player", "", "abc123", "abc123", "123456", "请输入有效的邮箱地址。"},
        {"player", "p@example.com", "abcdef", "abcdef", "123456", "密码需为 6–128 个字符，并同时包含字母和数字。"},
        {"player", "p@example.com", "12345", "12345", "123456", "密码需为 6–128 个字符，并同时包含字母和数字。"},
        {"player", "p@example.com", "abc123", "abc124", "123456", "两次输入的密码不一致。"},
        {"player", "p@example.com", "abc123", "abc123", "12345", "请输入 6 位邮箱验证码。"},
        {"player", "p@example.com", "abc123", "abc123", "12a456", "请输入 6 位邮箱验证码。"},
        // A valid form, but no code was sent to this address.
        {"player", "p@example.com", "abc123", "abc123", "123456", "请先为当前邮箱获取验证码。"},
    };
    for (const Case& c : cases) {
        // Focus is set to Password before each case so the check after it can tell whether the
        // task moved the caret.
        sheet.setFocusField(Field::Password);
        sheet.setUsername(QString::fromUtf8(c.username));
        sheet.setEmail(QString::fromUtf8(c.email));
        sheet.setPassword(QString::fromUtf8(c.password));
        sheet.setConfirmation(QString::fromUtf8(c.confirmation));
        sheet.setCode(QString::fromUtf8(c.code));
        ASSERT_TRUE(finish(sheet.createAccountTask()));
        ASSERT_TRUE(sheet.error().has_value()) << c.expected;
        EXPECT_EQ(sheet.error()->toStdString(), c.expected);
        EXPECT_FALSE(sheet.busy());
        // Only the missing code moves the caret, to the address.
        const bool missingCode = std::string(c.expected) == "请先为当前邮箱获取验证码。";
        EXPECT_EQ(sheet.focusField(), missingCode ? Field::Email : Field::Password) << c.expected;
    }
    // Every refusal happens before any request is made.
    EXPECT_EQ(platform.requestCount(), 0u);
}

// A doubled "@" is refused locally: the caret goes to the address, no wait starts and nothing is
// sent.
TEST_F(RegistrationViewModelTest, InvalidAddressIsRefusedBeforeSending)
{
    sheet.setEmail(QStringLiteral("player@@example.com"));
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(sheet.error(), QStringLiteral("请输入有效的邮箱地址。"));
    EXPECT_EQ(sheet.focusField(), Field::Email);
    EXPECT_EQ(sheet.resendCountdown(), 0);
    EXPECT_EQ(platform.requestCount(), 0u);
}

// The address is trimmed of spaces and the newline, but its letter case is kept.
TEST_F(RegistrationViewModelTest, CodeGoesToTheTrimmedAddressAndTheWaitCountsDown)
{
    sheet.setEmail(QStringLiteral("  Player@Example.com \n"));
    // The gate keeps the request waiting at the platform until `release`, so the busy state can be
    // checked while it is open.
    auto gate = platform.hold("POST", accountRoute);
    auto done = launch(sheet.sendCodeTask());
    // Waits until the request has reached the platform, so `busy` is checked during the request
    // and not before it.
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(sheet.busy());
    EXPECT_TRUE(sheet.sendingCode());
    EXPECT_FALSE(sheet.dismissible());
    EXPECT_FALSE(sheet.sendCodeEnabled());
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("发送中…"));
    EXPECT_EQ(sheet.createTitle(), QStringLiteral("创建账号")); // the create button shows no progress
    // Neither action starts a second request meanwhile.
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    ASSERT_TRUE(finish(sheet.createAccountTask()));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));

    const auto requests = sent("verification");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LauncherKit::Dictionary::text(requests[0], "email"), "Player@Example.com");
    EXPECT_EQ(platform.requestCount(), 1u);
    EXPECT_EQ(sheet.status(), QStringLiteral("验证码已发送至邮箱。"));
    EXPECT_EQ(sheet.sentToEmail(), QStringLiteral("Player@Example.com"));
    EXPECT_EQ(sheet.focusField(), Field::Code);
    EXPECT_FALSE(sheet.busy());

    // A successful send starts the 60-second wait at once.
    EXPECT_EQ(sheet.resendCountdown(), 60);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("60 秒后重发"));
    EXPECT_FALSE(sheet.sendCodeEnabled());
    // 800 ms gone leaves 59.2 s, which rounds up to 60.
    advance(800ms); // 59.2 s left
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("60 秒后重发"));
    // 59.8 s gone leaves 0.2 s: the countdown shows 1 and a send is still refused.
    advance(59'000ms); // 0.2 s left
    EXPECT_EQ(sheet.resendCountdown(), 1);
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(platform.requestCount(), 1u);
    // Exactly 60 s gone: the countdown is 0 and, as a code went to this address, the title offers
    // to send again.
    advance(200ms);
    EXPECT_EQ(sheet.resendCountdown(), 0);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("重新发送"));
    EXPECT_TRUE(sheet.sendCodeEnabled());
}

// A success without a message gets the sheet's own status text.
TEST_F(RegistrationViewModelTest, PlatformWithoutMessageGetsTheClientsText)
{
    codeAnswer(Reply::json(R"({"success":true})"));
    sheet.setEmail(QStringLiteral("p@example.com"));
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(sheet.status(), QStringLiteral("验证码已发送，请检查邮箱。"));
}

// A 429 reply starts the wait although no code was sent, so after it ends the title returns to the
// fresh wording rather than the resend one.
TEST_F(RegistrationViewModelTest, TooManyRequestsStartsTheWaitWithoutACode)
{
    codeAnswer(Reply::json(R"({"success":false,"code":"rate_limited","message":"请求过于频繁，请稍后再试。"})", 429));
    sheet.setEmail(QStringLiteral("p@example.com"));
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(sheet.error(), QStringLiteral("请求过于频繁，请稍后再试。"));
    EXPECT_FALSE(sheet.status().has_value());
    EXPECT_FALSE(sheet.sentToEmail().has_value());
    EXPECT_EQ(sheet.resendCountdown(), 60);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("60 秒后重发"));
    EXPECT_FALSE(sheet.sendCodeEnabled());
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(platform.requestCount(), 1u);

    advance(30s);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("30 秒后重发"));
    advance(30s);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(sheet.sendCodeEnabled());
}

// Failures other than 429 start no wait and leave the button enabled. The third reply has no
// success field at all, and its message is still shown.
TEST_F(RegistrationViewModelTest, OtherFailuresLeaveTheButtonAvailable)
{
    struct Case {
        Reply reply;
        const char* expected;
    };
    const Case cases[] = {
        {Reply::json(R"({"success":false,"message":"该邮箱已注册。"})"), "该邮箱已注册。"},
        {Reply::json(R"({"success":false})"), "服务器拒绝了本次请求。"},
        {Reply::json(R"({"message":"邮件服务暂不可用。"})", 503), "邮件服务暂不可用。"},
    };
    sheet.setEmail(QStringLiteral("p@example.com"));
    for (const Case& c : cases) {
        codeAnswer(c.reply);
        ASSERT_TRUE(finish(sheet.sendCodeTask()));
        EXPECT_EQ(sheet.error()->toStdString(), c.expected);
        EXPECT_EQ(sheet.resendCountdown(), 0);
        EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("获取验证码"));
        EXPECT_TRUE(sheet.sendCodeEnabled());
    }

    // After an earlier code to the same address the button offers to send again.
    codeAnswer(Reply::json(R"({"success":true})"));
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    // Lets the wait of the successful send run out so the next send is accepted.
    advance(60s);
    codeAnswer(Reply::json(R"({"success":false,"message":"发送失败。"})"));
    ASSERT_TRUE(finish(sheet.sendCodeTask()));
    EXPECT_EQ(sheet.error(), QStringLiteral("发送失败。"));
    EXPECT_EQ(sheet.sentToEmail(), QStringLiteral("p@example.com"));
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("重新发送"));
}

// Any change of the address drops the sent address, the code and the status; typing the old
// address again brings none of them back.
TEST_F(RegistrationViewModelTest, ChangingTheAddressDropsTheSentCode)
{
    fillWithCode(QStringLiteral("player@example.com"));
    ASSERT_TRUE(sheet.status().has_value());

    // One letter changed (its case included) and changed back: the code is gone for good.
    sheet.setEmail(QStringLiteral("Player@example.com"));
    EXPECT_FALSE(sheet.sentToEmail().has_value());
    EXPECT_TRUE(sheet.code().isEmpty());
    EXPECT_FALSE(sheet.status().has_value());
    sheet.setEmail(QStringLiteral("player@example.com"));
    EXPECT_FALSE(sheet.sentToEmail().has_value());

    // The running wait goes on for the new address.
    EXPECT_EQ(sheet.resendCountdown(), 60);
    sheet.setCode(QStringLiteral("123456"));
    sheet.setFocusField(Field::Confirmation);
    ASSERT_TRUE(finish(sheet.createAccountTask()));
    EXPECT_EQ(sheet.error(), QStringLiteral("请先为当前邮箱获取验证码。"));
    // The missing-code refusal moves the caret to the address, and no registration request is
    // sent.
    EXPECT_EQ(sheet.focusField(), Field::Email);
    EXPECT_TRUE(sent("reg").empty());

    // Any later change clears the error too.
    sheet.setEmail(QStringLiteral("player2@example.com"));
    EXPECT_FALSE(sheet.error().has_value());
    // Once the wait ends, the title is the fresh one, since no code went to the current address.
    advance(60s);
    EXPECT_EQ(sheet.sendCodeTitle(), QStringLiteral("获取验证码"));
}

// While the request is open the sheet hides both passwords and cannot be dismissed. On success it
// emits the trimmed name, asks to be dismissed and empties code, password and confirmation.
TEST_F(RegistrationViewModelTest, SuccessfulRegistrationHandsOverTheTrimmedName)
{
    fillWithCode(QStringLiteral(" player@example.com "));
    sheet.setPasswordVisible(true);
    sheet.setConfirmationVisible(true);
    QSignalSpy registered(&sheet, &RegistrationViewModel::registered);
    QSignalSpy dismissed(&sheet, &RegistrationViewModel::dismissRequested);

    auto gate = platform.hold("POST", accountRoute);
    auto done = launch(sheet.createAccountTask());
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.sendingCode());
    EXPECT_TRUE(sheet.createInProgress());
    EXPECT_EQ(sheet.createTitle(), QStringLiteral("正在创建…"));
    EXPECT_FALSE(sheet.passwordVisible());
    EXPECT_FALSE(sheet.confirmationVisible());
    EXPECT_FALSE(sheet.dismissible());
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));

    ASSERT_EQ(registered.count(), 1);
    EXPECT_EQ(registered.at(0).at(0).toString(), QStringLiteral("new.player_1"));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(sheet.password().isEmpty());
    EXPECT_TRUE(sheet.confirmation().isEmpty());
    EXPECT_TRUE(sheet.code().isEmpty());
    EXPECT_FALSE(sheet.busy());

    const auto requests = sent("reg");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LauncherKit::Dictionary::text(requests[0], "user_name"), "new.player_1");
    // The padded address of `fillWithCode` is sent trimmed.
    EXPECT_EQ(LauncherKit::Dictionary::text(requests[0], "email"), "player@example.com");
    EXPECT_TRUE(sameSecret(LauncherKit::Dictionary::text(requests[0], "verification_code"), "123456"));
    EXPECT_TRUE(sameSecret(LauncherKit::Dictionary::text(requests[0], "password"), "abc123"));
}

// A refused registration keeps every field as typed, the code with its spaces included, and the
// sent address, but hides the password again.
TEST_F(RegistrationViewModelTest, FailedRegistrationKeepsTheForm)
{
    registrationAnswer(Reply::json(R"({"success":false,"code":"bad_code","message":"验证码错误或已过期。"})"));
    fillWithCode();
    sheet.setPasswordVisible(true);
    QSignalSpy registered(&sheet, &RegistrationViewModel::registered);
    ASSERT_TRUE(finish(sheet.createAccountTask()));
    EXPECT_EQ(sheet.error(), QStringLiteral("验证码错误或已过期。"));
    EXPECT_FALSE(sheet.status().has_value());
    EXPECT_EQ(registered.count(), 0);
    EXPECT_TRUE(sameSecret(sheet.code().toStdString(), " 123456 "));
    EXPECT_TRUE(sameSecret(sheet.password().toStdString(), "abc123"));
    EXPECT_TRUE(sameSecret(sheet.confirmation().toStdString(), "abc123"));
    EXPECT_FALSE(sheet.passwordVisible());
    EXPECT_FALSE(sheet.busy());
    EXPECT_TRUE(sheet.sentToEmail().has_value());
}

// Return moves the caret through the form in this order; Return in the confirmation starts
// registration instead of moving on.
TEST_F(RegistrationViewModelTest, ReturnWalksTheFormAndClosingDropsTheSecrets)
{
    const std::pair<Field, Field> steps[] = {
        {Field::Username, Field::Email},
        {Field::Email, Field::Code},
        {Field::Code, Field::Password},
        {Field::Password, Field::Confirmation},
    };
    for (const auto& [from, to] : steps) {
        sheet.submitField(from);
        EXPECT_EQ(sheet.focusField(), to);
    }
    // Return in the confirmation registers (here: refused for the short name).
    sheet.submitField(Field::Confirmation);
    // `submitField` returns no task, so the test waits for the refusal to arrive; the fixture's
    // name is still empty here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.error().has_value(); }, TestSupport::generousWait));

    sheet.setCode(QStringLiteral("123456"));
    sheet.setPassword(QStringLiteral("abc123"));
    sheet.setConfirmation(QStringLiteral("abc123"));
    sheet.setPasswordVisible(true);
    sheet.setConfirmationVisible(true);
    // Closing empties the code and both passwords and hides both of them.
    sheet.closing();
    EXPECT_TRUE(sheet.code().isEmpty());
    EXPECT_TRUE(sheet.password().isEmpty());
    EXPECT_TRUE(sheet.confirmation().isEmpty());
    EXPECT_FALSE(sheet.passwordVisible());
    EXPECT_FALSE(sheet.confirmationVisible());
}

// A sheet of its own, with no clock set, is destroyed while its request is held. After release the
// task still runs to its end, and the test passes once `done` turns true within the wait.
TEST_F(RegistrationViewModelTest, SheetClosedDuringARequestStaysQuiet)
{
    auto gate = platform.hold("POST", accountRoute);
    auto closing = std::make_unique<RegistrationViewModel>();
    closing->setClient(client, &pool);
    closing->setEmail(QStringLiteral("p@example.com"));
    auto done = launch(closing->sendCodeTask());
    ASSERT_TRUE(gate->waitForArrivals(1));
    closing.reset();
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
}

} // namespace
