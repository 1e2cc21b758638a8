/*
 * Tests sign-in, sign-out and session loss on the model through the harness's fake platform and a
 * fake keychain. The keychain exposes item, refuse, writes and removes. submitLogin(name,
 * password, remember, takeover) checks its input, posts the login, and stores or removes the
 * keychain item according to remember. It then clears the previous account's data, announces a new
 * accountTaskID and refreshes the account. signOut resets the local state first and then posts a
 * logout carrying the session token. handleError and the heartbeat sign out only for
 * invalid-session errors, and keychain failures become notices without undoing a sign-in.
 */
#include <QSignalSpy>

#include <LauncherKit/LauncherError.h>
#include <LauncherKit/UserSession.h>

#include "ModelHarness.h"

using namespace ModelTest;
using TestSupport::Reply;

namespace {

// Returns the body of the most recent login POST. Returns an empty object if no login was sent or
// its body is not JSON.
LauncherKit::JSONObject lastLoginBody(Harness& harness)
{
    auto requests = harness.platform.requests("POST", Routes::login);
    return requests.empty() ? LauncherKit::JSONObject{} : requests.back().json().value_or(LauncherKit::JSONObject{});
}

// Wraps a LauncherError with message, code and HTTP status in an exception pointer, in the form
// handleError receives. The code defaults to empty and the status to 0.
std::exception_ptr failure(std::string message, std::string code = {}, std::int64_t status = 0)
{
    return std::make_exception_ptr(LauncherKit::LauncherError(std::move(message), std::move(code), status));
}

} // namespace

// A whitespace-only name trims to empty and is refused like an empty password. The check happens
// before any request, and loginBusy is false afterwards.
TEST(SignIn, EmptyNameOrPasswordIsRefusedWithoutARequest)
{
    Harness harness;
    auto& model = harness.makeModel();
    for (const auto& [name, password] : {std::pair{QStringLiteral("   \n"), QStringLiteral("secret")},
                                         std::pair{QStringLiteral("user-1"), QString()}}) {
        ASSERT_TRUE(finish(model.submitLogin(name, password, true, false)));
        EXPECT_EQ(model.loginError(), std::optional<QString>(QStringLiteral("请输入账号和密码。")));
        EXPECT_FALSE(model.loginBusy());
    }
    // The count covers both iterations: neither refusal reached the platform.
    EXPECT_EQ(harness.platform.requestCount(), 0u);
}

// The name is sent trimmed, but lastUsername keeps the text exactly as typed. A password of only
// spaces is not empty, so it is accepted and sent unchanged. force_takeover is omitted when
// takeover is false.
TEST(SignIn, SendsTheTrimmedNameTheUntouchedPasswordAndRemembersTheTypedName)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.submitLogin(QStringLiteral("  user-4 \t"), QStringLiteral("   "), true, false)));

    const auto body = lastLoginBody(harness);
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "user_name"), "user-4");
    EXPECT_TRUE(LauncherKit::Dictionary::text(body, "user_password") == "   "); // compared, never printed
    EXPECT_EQ(LauncherKit::Dictionary::text(body, "rememberpassword"), "true");
    EXPECT_EQ(body.count("force_takeover"), 0u);
    EXPECT_EQ(harness.defaults().lastUsername(), std::optional<QString>(QStringLiteral("  user-4 \t")));
    EXPECT_TRUE(harness.defaults().rememberLogin());
    ASSERT_TRUE(model.session().has_value());
    EXPECT_EQ(model.session()->userID, 4);
}

TEST(SignIn, RememberedSignInStoresTheSessionAndLoadsTheAccount)
{
    Harness harness;
    auto& model = harness.makeModel();
    model.setShowLogin(true);
    // After the sign-in, the task ID must differ both from this value and from the "signed-out"
    // key.
    const QString before = model.accountTaskID();

    // Hold the account refresh: the sheet closes at once while the sign-in is still busy.
    auto gate = harness.platform.hold("POST", Routes::summary);
    // With summary held, the sheet is already closed and the status set to success. loginBusy
    // stays true until the account refresh completes.
    auto done = launch(model.submitLogin(QStringLiteral("user-6"), QStringLiteral("pw"), true, false));
    ASSERT_TRUE(arrived(gate));
    // The short wait lets queued events run after the request reached the gate, before the state
    // is read.
    QTest::qWait(20);
    EXPECT_FALSE(model.showLogin());
    EXPECT_TRUE(model.loginBusy());
    EXPECT_TRUE(model.accountBusy());
    EXPECT_EQ(model.status(), QStringLiteral("登录成功"));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));

    EXPECT_FALSE(model.loginBusy());
    EXPECT_FALSE(model.accountBusy());
    EXPECT_FALSE(model.loginError().has_value());
    EXPECT_NE(model.accountTaskID(), before);
    EXPECT_NE(model.accountTaskID(), QStringLiteral("signed-out"));
    ASSERT_TRUE(harness.keychain->item.has_value());
    // The stored item must decode through UserSession::decode into the model's current session.
    const auto stored = LauncherKit::UserSession::decode(harness.keychain->item->toStdString());
    // Compared without printing: the session holds its token.
    EXPECT_TRUE(stored == *model.session()) << "the stored item differs from the session";
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "6");
    EXPECT_EQ(LauncherKit::Dictionary::text(model.dashboard(), "owner"), "6");
    EXPECT_TRUE(model.release().has_value());
    EXPECT_FALSE(model.notice().has_value());
}

TEST(SignIn, WithoutRememberTheStoredItemIsRemoved)
{
    Harness harness;
    // A pre-existing item is removed when signing in with remember false, and rememberLogin is
    // stored as false.
    harness.keychain->item = QByteArray("old");
    harness.makeModel();
    ASSERT_TRUE(harness.signIn(2, false));
    EXPECT_FALSE(harness.keychain->item.has_value());
    EXPECT_FALSE(harness.defaults().rememberLogin());
    EXPECT_FALSE(harness.model->notice().has_value());
}

TEST(SignIn, KeychainRefusalIsANoticeAndTheSignInStands)
{
    for (const bool remember : {true, false}) {
        Harness harness;
        // With refuse set, both saving and removing fail. Remember true gives the save notice and
        // false gives the remove notice. The sign-in still succeeds, and rememberLogin follows the
        // choice.
        harness.keychain->refuse = true;
        auto& model = harness.makeModel();
        ASSERT_TRUE(harness.signIn(2, remember));
        EXPECT_TRUE(model.session().has_value());
        EXPECT_EQ(model.status(), QStringLiteral("登录成功"));
        EXPECT_EQ(model.notice(), std::optional<QString>(remember
                                                             ? QStringLiteral("钥匙串无法保存登录，本次登录仍可使用。")
                                                             : QStringLiteral("无法清除钥匙串登录信息，请在“钥匙串访问”中移除 Corvane 会话。")));
        EXPECT_EQ(harness.defaults().rememberLogin(), remember);
    }
}

TEST(SignIn, ConflictThenTakeover)
{
    Harness harness;
    auto& model = harness.makeModel();
    // A 409 with launcher_session_conflict sets loginConflict and the server message. It creates
    // no session and makes no keychain writes or removes.
    harness.platform.enqueue("POST", Routes::login,
                             Reply::json(R"({"launcher_session_conflict":"1","message":"已在其他设备登录"})", 409));
    ASSERT_TRUE(finish(model.submitLogin(QStringLiteral("user-8"), QStringLiteral("pw"), false, false)));
    EXPECT_TRUE(model.loginConflict());
    EXPECT_EQ(model.loginError(), std::optional<QString>(QStringLiteral("已在其他设备登录")));
    EXPECT_FALSE(model.session().has_value());
    EXPECT_FALSE(model.loginBusy());
    EXPECT_EQ(harness.keychain->writes + harness.keychain->removes, 0);

    // Resubmitting with takeover true sends force_takeover "1". This succeeds and clears the
    // conflict and the error.
    ASSERT_TRUE(finish(model.submitLogin(QStringLiteral("user-8"), QStringLiteral("pw"), false, true)));
    EXPECT_EQ(LauncherKit::Dictionary::text(lastLoginBody(harness), "force_takeover"), "1");
    EXPECT_FALSE(model.loginConflict());
    EXPECT_FALSE(model.loginError().has_value());
    ASSERT_TRUE(model.session().has_value());
    EXPECT_EQ(model.session()->userID, 8);
}

TEST(SignIn, RefusalsShowTheirTextAndChangeNothingElse)
{
    struct Case {
        std::string reply;
        int status;
        QString expected;
    };
    // The first case has success true and a token but user_ApplicationSwitch 0. It is still
    // refused, with the model's own disabled-account text rather than a server message.
    for (const Case& item : {Case{R"({"success":true,"user_id":9,"launcher_session_token":"t","user_ApplicationSwitch":0})",
                                  200, QStringLiteral("该账号已被禁用。")},
                             Case{R"({"success":false,"message":"密码错误"})", 200, QStringLiteral("密码错误")},
                             Case{R"({"message":"维护中"})", 503, QStringLiteral("维护中")}}) {
        Harness harness;
        auto& model = harness.makeModel();
        harness.platform.enqueue("POST", Routes::login, Reply::json(item.reply, item.status));
        ASSERT_TRUE(finish(model.submitLogin(QStringLiteral("user-9"), QStringLiteral("pw"), true, false)));
        EXPECT_EQ(model.loginError(), std::optional<QString>(item.expected));
        EXPECT_FALSE(model.loginConflict());
        EXPECT_FALSE(model.loginBusy());
        EXPECT_FALSE(model.session().has_value());
        // A refused login leaves the key at "signed-out", so no account work was announced.
        EXPECT_EQ(model.accountTaskID(), QStringLiteral("signed-out"));
        EXPECT_EQ(harness.keychain->writes + harness.keychain->removes, 0);
    }
}

TEST(SignIn, ASecondSubmissionWhileTheFirstRunsIsIgnored)
{
    Harness harness;
    auto& model = harness.makeModel();
    auto gate = harness.platform.hold("POST", Routes::login);
    auto first = launch(model.submitLogin(QStringLiteral("user-1"), QStringLiteral("pw"), false, false));
    ASSERT_TRUE(arrived(gate));
    // The second submission returns without a request while the first is held. The session that
    // results is user-1's, id 1.
    ASSERT_TRUE(finish(model.submitLogin(QStringLiteral("user-2"), QStringLiteral("pw"), false, false)));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, TestSupport::generousWait));
    EXPECT_EQ(harness.platform.requestCount("POST", Routes::login), 1u);
    EXPECT_EQ(model.session()->userID, 1);
}

TEST(SignIn, ANewAccountStartsWithoutThePreviousAccountsData)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.refresh()));
    ASSERT_TRUE(harness.signIn(1));
    // Account 1 has catalog, versions, account data and a balance ranking loaded before the
    // switch.
    ASSERT_TRUE(finish(model.loadRanking(LauncherKit::RankingMetric::balance, false)));
    ASSERT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "1");

    // While the second account's data are still on their way, nothing of the first is left.
    auto gate = harness.platform.hold("POST", Routes::validate);
    auto done = launch(model.submitLogin(QStringLiteral("user-2"), QStringLiteral("pw"), false, false));
    ASSERT_TRUE(arrived(gate));
    QTest::qWait(20);
    EXPECT_EQ(model.session()->userID, 2);
    EXPECT_TRUE(model.summary().empty());
    EXPECT_TRUE(model.dashboard().empty());
    EXPECT_FALSE(model.release().has_value());
    // The ranking board is reset to a default-constructed state, not merely hidden.
    EXPECT_EQ(model.rankingBoard(LauncherKit::RankingMetric::balance), Corvane::RankingBoardState{});
    EXPECT_TRUE(model.catalog().has_value());
    EXPECT_EQ(model.versions().size(), 2u);
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, TestSupport::generousWait));
    EXPECT_EQ(LauncherKit::Dictionary::text(model.summary(), "owner"), "2");
}

TEST(SignOut, WithoutASessionStillResetsAndSendsNothing)
{
    Harness harness;
    // A stale item and rememberLogin true are set up to show that signing out without a session
    // still clears both.
    harness.keychain->item = QByteArray("stale");
    auto& model = harness.makeModel();
    harness.defaults().setRememberLogin(true);
    const QUuid generation = model.generation();
    QSignalSpy taskID(&model, &LauncherModel::accountTaskIDChanged);

    ASSERT_TRUE(finish(model.signOut()));
    QTest::qWait(20);
    // The generation changes even with no session, so any in-flight reply is dropped. The key was
    // already "signed-out", so no change signal fires.
    EXPECT_NE(model.generation(), generation);
    EXPECT_EQ(model.accountTaskID(), QStringLiteral("signed-out"));
    EXPECT_EQ(taskID.count(), 0); // the text did not change
    EXPECT_EQ(model.status(), QStringLiteral("已退出登录"));
    EXPECT_FALSE(harness.defaults().rememberLogin());
    EXPECT_FALSE(harness.keychain->item.has_value());
    // With no token to send, no logout request is made.
    EXPECT_EQ(harness.platform.requestCount(), 0u);
}

TEST(SignOut, SignsOutLocallyThenOnThePlatform)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(finish(model.refresh()));
    ASSERT_TRUE(harness.signIn(3, true));
    model.setPage(LauncherModel::LauncherPage::settings);
    QSignalSpy taskID(&model, &LauncherModel::accountTaskIDChanged);

    ASSERT_TRUE(finish(model.signOut()));
    // Exactly one accountTaskIDChanged fires, for the switch to the "signed-out" key.
    EXPECT_EQ(taskID.count(), 1);
    EXPECT_FALSE(model.session().has_value());
    EXPECT_TRUE(model.summary().empty());
    EXPECT_TRUE(model.dashboard().empty());
    EXPECT_FALSE(model.release().has_value());
    EXPECT_EQ(model.status(), QStringLiteral("已退出登录"));
    EXPECT_FALSE(harness.keychain->item.has_value());
    EXPECT_FALSE(harness.defaults().rememberLogin());
    // What does not belong to the account stays.
    EXPECT_EQ(model.page(), LauncherModel::LauncherPage::settings);
    EXPECT_TRUE(model.catalog().has_value());
    EXPECT_EQ(model.versions().size(), 2u);

    const auto logout = harness.platform.requests("POST", Routes::logout);
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_TRUE(LauncherKit::Dictionary::text(*logout[0].json(), "launcher_session_token") == "token-3")
        << "the sign-out did not carry the session's token";
    EXPECT_FALSE(model.notice().has_value());
}

TEST(SignOut, AnUnconfirmedPlatformSignOutIsShownAndWinsOverTheKeychainText)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // The keychain refuses and the logout reply is dropped. Both produce a notice, and the
    // unconfirmed-logout text must be the one left.
    harness.keychain->refuse = true;
    harness.platform.on("POST", Routes::logout, Reply::drop());
    ASSERT_TRUE(finish(model.signOut()));
    // The wait lets both the keychain and logout outcomes arrive before the notice is read.
    QTest::qWait(50);
    EXPECT_FALSE(model.session().has_value());
    EXPECT_EQ(model.notice(),
              std::optional<QString>(QStringLiteral("本机已退出登录；服务器暂未确认退出，可在下次登录时接管会话。")));
}

TEST(SignOut, AKeychainRefusalAtTheLocalSignOutIsShown)
{
    Harness harness;
    auto& model = harness.makeModel();
    harness.keychain->refuse = true;
    ASSERT_TRUE(finish(model.signOut()));
    // The keychain notice can arrive after signOut returns, so the test waits for it.
    // rememberLogin is still cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notice().has_value(); }, TestSupport::generousWait));
    EXPECT_EQ(*model.notice(), QStringLiteral("无法清除钥匙串登录信息，请在“钥匙串访问”中移除 Corvane 会话。"));
    EXPECT_FALSE(harness.defaults().rememberLogin());
}

TEST(SignOut, IsRefusedWhileTheGameRunsOrInstalls)
{
    // Both a running game and an install in progress block sign-out. The notice is set, the
    // session and generation stay, and no logout is sent.
    for (const bool running : {true, false}) {
        Harness harness;
        auto& model = harness.makeModel();
        ASSERT_TRUE(harness.signIn(3));
        if (running)
            model.setGameRunning(true);
        else
            model.setActivity(LauncherModel::GameActivity::installing);
        const QUuid generation = model.generation();
        ASSERT_TRUE(finish(model.signOut()));
        EXPECT_EQ(model.notice(), std::optional<QString>(QStringLiteral("请等待游戏退出或安装完成后再退出登录。")));
        EXPECT_TRUE(model.session().has_value());
        EXPECT_EQ(model.generation(), generation);
        EXPECT_EQ(harness.platform.requestCount("POST", Routes::logout), 0u);
    }
}

TEST(SessionLoss, HandleErrorSignsOutOnlyForAnInvalidSession)
{
    struct Case {
        std::exception_ptr error;
        bool signsOut;
    };
    // Sign-out happens for status 401, or for code session_expired or launcher_session_invalid
    // whatever the status. A network code, a 500, OperationCancelled or another exception type
    // keeps the session.
    const Case cases[] = {
        {failure("登录已失效", "", 401), true},
        {failure("会话过期", "session_expired", 200), true},
        {failure("会话无效", "launcher_session_invalid"), true},
        {failure("无法连接服务器，请检查网络后重试。", "network"), false},
        {failure("服务器暂时不可用", "", 500), false},
        {std::make_exception_ptr(LauncherKit::OperationCancelled{}), false},
        {std::make_exception_ptr(std::runtime_error("other")), false},
    };
    for (const Case& item : cases) {
        Harness harness;
        auto& model = harness.makeModel();
        ASSERT_TRUE(harness.signIn(3));
        const QString status = model.status();
        model.handleError(item.error);
        // The wait allows a sign-out that completes after handleError returns.
        QTest::qWait(20);
        EXPECT_EQ(model.session().has_value(), !item.signsOut);
        if (item.signsOut) {
            // On sign-out the notice is errorText of the same error, and the status becomes the
            // signed-out text.
            EXPECT_EQ(model.notice(), std::optional<QString>(Corvane::errorText(item.error)));
            EXPECT_EQ(model.status(), QStringLiteral("已退出登录"));
        } else {
            EXPECT_FALSE(model.notice().has_value());
            EXPECT_EQ(model.status(), status);
        }
    }
}

TEST(SessionLoss, TheInvalidSessionMessageReplacesAKeychainNotice)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    // The keychain refuses during the sign-out caused by the 401. The notice ends as the error's
    // message, not the keychain text.
    harness.keychain->refuse = true;
    model.handleError(failure("登录已失效", "", 401));
    QTest::qWait(50);
    EXPECT_EQ(model.notice(), std::optional<QString>(QStringLiteral("登录已失效")));
}

TEST(SessionLoss, HeartbeatSignsOutOnAnInvalidSessionAndKeepsItOtherwise)
{
    Harness harness;
    // A 100 ms interval makes the heartbeat repeat within the wait once start() has run.
    harness.heartbeatInterval = std::chrono::milliseconds(100);
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(3));
    ASSERT_TRUE(finish(model.start()));

    // A server error keeps the session and says the network is unavailable.
    harness.platform.on("POST", Routes::validate, Reply::json(R"({"message":"busy"})", 500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == QStringLiteral("网络暂不可用，操作前将重新验证登录。"); }, TestSupport::generousWait));
    EXPECT_TRUE(model.session().has_value());
    EXPECT_FALSE(model.notice().has_value());

    // The platform refuses the session: signed out with the validation's own text.
    harness.platform.on("POST", Routes::validate, Reply::json(R"({"success":true,"session_valid":false,"message":"x"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.session().has_value(); }, TestSupport::generousWait));
    EXPECT_EQ(model.notice(), std::optional<QString>(QStringLiteral("登录已过期或已在其他设备登录，请重新登录。")));
    EXPECT_EQ(model.status(), QStringLiteral("已退出登录"));
}

TEST(SessionLoss, A401FromAnyAccountRequestSignsOut)
{
    // A 401 from any of these five routes signs out and ends accountBusy. Its message becomes the
    // notice. knowledgeBoard is reached through a knowledge ranking load instead of an account
    // refresh.
    for (const char* route : {Routes::validate, Routes::release, Routes::summary, Routes::dashboard, Routes::knowledgeBoard}) {
        SCOPED_TRACE(route);
        Harness harness;
        auto& model = harness.makeModel();
        ASSERT_TRUE(harness.signIn(3));
        harness.platform.on("POST", route, Reply::json(R"({"message":"请重新登录"})", 401));
        if (std::string_view(route) == Routes::knowledgeBoard)
            ASSERT_TRUE(finish(model.loadRanking(LauncherKit::RankingMetric::knowledge, true)));
        else
            ASSERT_TRUE(finish(model.refreshAccount()));
        EXPECT_FALSE(model.session().has_value());
        EXPECT_FALSE(model.accountBusy());
        EXPECT_EQ(model.notice(), std::optional<QString>(QStringLiteral("请重新登录")));
        EXPECT_EQ(model.status(), QStringLiteral("已退出登录"));
    }
}

TEST(SignIn, TheNewKeyIsAnnouncedOnlyOnceTheNewSessionStandsWithoutTheOldData)
{
    Harness harness;
    auto& model = harness.makeModel();
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_FALSE(model.summary().empty());

    // Pages reload for every key they are told of: each must see the account it belongs to.
    struct Seen {
        QString key;
        std::optional<std::int64_t> user;
        bool summaryEmpty;
    };
    std::vector<Seen> seen;
    // The slot records the state at the moment of the signal. This checks that the session is set
    // and old data cleared before the key is announced.
    QObject::connect(&model, &Corvane::LauncherModel::accountTaskIDChanged, &model, [&] {
        const auto session = model.session();
        seen.push_back({model.accountTaskID(), session ? std::optional(session->userID) : std::nullopt,
                        model.summary().empty()});
    });
    ASSERT_TRUE(harness.signIn(2)); // another account, without signing out first
    // signOutLocally is called without waiting, and the size check follows at once, so its change
    // signal is emitted synchronously.
    model.signOutLocally();

    // Two announcements are expected: account 2 with an empty summary, then "signed-out" with no
    // user.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].user, std::optional<std::int64_t>(2));
    EXPECT_TRUE(seen[0].summaryEmpty);
    EXPECT_EQ(seen[1].key, QStringLiteral("signed-out"));
    EXPECT_EQ(seen[1].user, std::nullopt);
    EXPECT_TRUE(seen[1].summaryEmpty);
}
