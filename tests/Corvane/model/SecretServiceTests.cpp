// The session in the real Secret Service. These tests run only under scripts/with-keyring.sh,
// which says whether its private D-Bus session has a Secret Service (CORVANE_SECRET_SERVICE=1)
// or none at all (=0); CTest runs them both ways.
#include <cstdlib>

#include <LauncherKit/UserSession.h>

#include "ModelHarness.h"
#include "model/SessionKeychain.h"

using namespace ModelTest;

namespace {

std::optional<bool> secretServiceExpected()
{
    const char* value = std::getenv("CORVANE_SECRET_SERVICE");
    if (!value)
        return std::nullopt;
    return std::string_view(value) == "1";
}

std::optional<QString> waitForNotice(LauncherModel& model)
{
    // No notice in the end is an answer too: the caller compares the absent value.
    (void)QTest::qWaitFor([&] { return model.notice().has_value(); }, TestSupport::generousWait);
    return model.notice();
}

} // namespace

TEST(SecretService, RememberedSessionSurvivesARestartAndSignOutRemovesIt)
{
    const auto available = secretServiceExpected();
    if (!available)
        GTEST_SKIP() << "runs under scripts/with-keyring.sh";

    Harness harness;
    harness.realKeychain = true;
    auto& first = harness.makeModel();
    ASSERT_TRUE(harness.signIn(4, true));
    ASSERT_TRUE(first.session().has_value());
    const auto session = *first.session();

    if (*available) {
        EXPECT_FALSE(first.notice().has_value());
        // The item holds exactly the session.
        Corvane::SecretServiceKeychain keychain;
        std::optional<LauncherKit::UserSession> stored;
        ASSERT_TRUE(finish([](Corvane::SecretServiceKeychain& item, std::optional<LauncherKit::UserSession>& out) -> QCoro::Task<> {
            out = co_await Corvane::restoreSessionFromKeychain(item);
        }(keychain, stored)));
        // Compared without printing: the session holds its token.
        EXPECT_TRUE(stored == session) << "the stored item differs from the session";
    } else {
        EXPECT_EQ(first.notice(), std::optional<QString>(QStringLiteral("钥匙串无法保存登录，本次登录仍可使用。")));
        EXPECT_EQ(first.status(), QStringLiteral("登录成功"));
    }

    // A new launcher restores the remembered session (or says it could not).
    auto& second = harness.makeModel();
    ASSERT_TRUE(finish(second.start()));
    if (*available) {
        EXPECT_TRUE(second.session() == std::optional(session)) << "the restored session differs";
        EXPECT_FALSE(second.notice().has_value());
    } else {
        EXPECT_FALSE(second.session().has_value());
        EXPECT_EQ(second.notice(), std::optional<QString>(QStringLiteral("无法从钥匙串恢复登录，请手动登录。")));
        ASSERT_TRUE(harness.signIn(4, false));
        second.setNotice(std::nullopt);
    }

    ASSERT_TRUE(finish(second.signOut()));
    if (*available) {
        QTest::qWait(300);
        EXPECT_FALSE(second.notice().has_value());
        auto& third = harness.makeModel();
        harness.defaults().setRememberLogin(true);
        ASSERT_TRUE(finish(third.start()));
        EXPECT_FALSE(third.session().has_value());
        EXPECT_FALSE(third.notice().has_value());
    } else {
        EXPECT_EQ(waitForNotice(second),
                  std::optional<QString>(QStringLiteral("无法清除钥匙串登录信息，请在“钥匙串访问”中移除 Corvane 会话。")));
        EXPECT_FALSE(second.session().has_value());
    }
}
