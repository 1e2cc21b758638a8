// The development harness's sample world answers as the platform does: sign-in, registration
// and the versions page's records.
#include "SampleWorldModelTest.h"
#include "model/LauncherModel.h"

#include <LauncherKit/AccountRegistration.h>
#include <LauncherKit/LauncherError.h>

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using SampleWorldTest = DevHarness::SampleWorldModelTest;

TEST_F(SampleWorldTest, OnlyTheRightPasswordSignsIn)
{
    model->requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username), QStringLiteral("not-the-password"),
        false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loginBusy() && model->loginError().has_value(); }, TestSupport::generousWait));
    EXPECT_FALSE(model->signedIn());
    EXPECT_EQ(*model->loginError(), QString::fromUtf8(DevHarness::SampleWorld::wrongPasswordText));
    EXPECT_TRUE(signIn());
}

TEST_F(SampleWorldTest, RegistrationNeedsTheCodeSentToTheAddressThenTheAccountSignsIn)
{
    LauncherKit::APIClient& api = model->api();
    const LauncherKit::AccountRegistration registration("grid_newbie", "newbie@example.com", "abc123", "abc123",
        DevHarness::SampleWorld::registrationCode);
    // No code requested for the address yet: refused with the platform's own text.
    EXPECT_THROW(api.registerAccount(registration, {}), LauncherKit::LauncherError);

    EXPECT_NE(api.requestRegistrationCode("newbie@example.com", {}).find("newbie@example.com"), std::string::npos);
    const LauncherKit::AccountRegistration wrongCode("grid_newbie", "newbie@example.com", "abc123", "abc123", "000000");
    EXPECT_THROW(api.registerAccount(wrongCode, {}), LauncherKit::LauncherError);
    EXPECT_NO_THROW(api.registerAccount(registration, {}));
    // The name is taken now.
    api.requestRegistrationCode("newbie@example.com", {});
    EXPECT_THROW(api.registerAccount(registration, {}), LauncherKit::LauncherError);

    model->requestSubmitLogin(QStringLiteral("grid_newbie"), QStringLiteral("abc123"), false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, TestSupport::generousWait));
}

// The harness's versions page has titles, times and notes to show: its records carry the
// platform's member names.
TEST_F(SampleWorldTest, VersionRecordsHaveTitlesAndNotes)
{
    const std::vector<LauncherKit::VersionRecord> versions = model->api().versions({});
    ASSERT_EQ(versions.size(), 2u);
    for (const LauncherKit::VersionRecord& record : versions) {
        SCOPED_TRACE(record.version);
        EXPECT_FALSE(record.title.empty());
        EXPECT_FALSE(record.time.empty());
        EXPECT_FALSE(record.notes.empty());
    }
}

} // namespace
