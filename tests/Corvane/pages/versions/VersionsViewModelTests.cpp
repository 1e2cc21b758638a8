// The version history against the loopback platform: the content choice, the cards, and the
// open state of each card across refreshes.
#include "ViewModelTest.h"
#include "versions/VersionsViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ModelTest::Harness;
using ModelTest::Routes;
using TestSupport::Reply;

// Wraps the given rows in a success envelope (code 0, data.updateDocuments). The rows are spliced
// in as raw JSON text, so callers pass comma-separated objects without the surrounding brackets.
Reply documents(const std::string& rows)
{
    return Reply::json(R"({"code":0,"data":{"updateDocuments":[)" + rows + "]}}");
}

// Three releases, newest first. The middle one has an empty title and description, which is why
// row 1's TitleRole is expected to be an empty QString.
const char* threeVersions = R"({"version":"1.2.0","updateTitle":"电网调度更新","updateTime":"2026-12-01","updateDescription":"## 新内容"},)"
                            R"({"version":"1.1.0","updateTitle":"","updateTime":"2026-11-01","updateDescription":""},)"
                            R"({"version":"1.0.0","updateTitle":"首发","updateTime":"2026-10-01","updateDescription":"欢迎"})";

class VersionsTest : public PageTesting::ViewModelTest<VersionsViewModel> {
protected:
    // Registers the reply for the versions route before calling refreshVersions on the model
    // itself rather than through the page. The reply registered last is the one that answers.
    // Returns what ModelTest::finish reports for that task.
    bool refresh(const Reply& reply)
    {
        harness.platform.on("GET", Routes::versions, reply);
        return ModelTest::finish(harness.model->refreshVersions());
    }

    // Reads one role of one row through the model's data() with an index from cards().index(row),
    // as a view would.
    QVariant role(VersionsViewModel* page, int row, int role) { return page->cards().data(page->cards().index(row), role); }
};

TEST_F(VersionsTest, EmptyCardsAndErrorInThatOrder)
{
    auto* page = open();
    EXPECT_EQ(page->content(), VersionsViewModel::Empty);

    // After a successful load, only row 0 is both latest and expanded. Each card's toggle name
    // describes the action its toggle would take, so the open row 0 and the closed row 1 carry
    // different wording.
    ASSERT_TRUE(refresh(documents(threeVersions)));
    EXPECT_EQ(page->content(), VersionsViewModel::Cards);
    ASSERT_EQ(page->cards().rowCount(), 3);
    EXPECT_EQ(role(page, 0, VersionCards::VersionRole).toString(), QStringLiteral("1.2.0"));
    EXPECT_TRUE(role(page, 0, VersionCards::LatestRole).toBool());
    EXPECT_TRUE(role(page, 0, VersionCards::ExpandedRole).toBool());
    EXPECT_EQ(role(page, 0, VersionCards::ToggleNameRole).toString(), QStringLiteral("v1.2.0，收起更新说明"));
    EXPECT_FALSE(role(page, 1, VersionCards::LatestRole).toBool());
    EXPECT_FALSE(role(page, 1, VersionCards::ExpandedRole).toBool());
    EXPECT_EQ(role(page, 1, VersionCards::ToggleNameRole).toString(), QStringLiteral("v1.1.0，展开更新说明"));
    EXPECT_EQ(role(page, 1, VersionCards::TitleRole).toString(), QString());
    EXPECT_EQ(role(page, 2, VersionCards::TimeRole).toString(), QStringLiteral("2026-10-01"));

    // A failed refresh keeps the list in the model but the page shows only the error.
    page->toggle(0);
    page->toggle(1);
    // A code-500 reply still completes the task. Its message becomes errorText, while versions()
    // still holds the three earlier rows.
    ASSERT_TRUE(refresh(Reply::json(R"({"code":500,"message":"版本服务维护中"})")));
    EXPECT_EQ(page->content(), VersionsViewModel::Error);
    EXPECT_EQ(page->errorText(), QStringLiteral("版本服务维护中"));
    EXPECT_EQ(harness.model->versions().size(), 3u);

    // The cards went with the error panel: once it clears they start again, the newest open.
    ASSERT_TRUE(refresh(documents(threeVersions)));
    EXPECT_EQ(page->content(), VersionsViewModel::Cards);
    ASSERT_EQ(page->cards().rowCount(), 3);
    EXPECT_TRUE(page->cards().expanded(0));
    EXPECT_FALSE(page->cards().expanded(1));
    EXPECT_FALSE(page->cards().expanded(2));
}

// The list is loaded before open(), so the page starts from versions the model already has.
TEST_F(VersionsTest, OpenStatesSurviveARefresh)
{
    ASSERT_TRUE(refresh(documents(threeVersions)));
    auto* page = open();
    ASSERT_EQ(page->cards().rowCount(), 3);
    page->toggle(0); // closes the newest
    page->toggle(2); // opens the oldest
    // Counts model resets so the checks below can show that later refreshes change rows in place
    // instead of resetting the model.
    QSignalSpy resets(&page->cards(), &QAbstractItemModel::modelReset);

    // The same list again, then one release more: positions keep their state.
    ASSERT_TRUE(refresh(documents(threeVersions)));
    EXPECT_FALSE(page->cards().expanded(0));
    EXPECT_FALSE(page->cards().expanded(1));
    EXPECT_TRUE(page->cards().expanded(2));

    // A release is prepended, and the open states stay with positions, not versions. Row 0 is now
    // 1.3.0 and stays closed as row 0 was. Row 2 stays open although it now holds 1.1.0. The added
    // row 3 starts closed.
    ASSERT_TRUE(refresh(documents(R"({"version":"1.3.0","updateTitle":"新版本"},)" + std::string(threeVersions))));
    ASSERT_EQ(page->cards().rowCount(), 4);
    EXPECT_EQ(role(page, 0, VersionCards::VersionRole).toString(), QStringLiteral("1.3.0"));
    EXPECT_FALSE(page->cards().expanded(0));
    EXPECT_TRUE(page->cards().expanded(2));
    EXPECT_FALSE(page->cards().expanded(3));
    EXPECT_EQ(resets.count(), 0);

    // Fewer releases drop the surplus cards only.
    ASSERT_TRUE(refresh(documents(R"({"version":"1.3.0"})")));
    ASSERT_EQ(page->cards().rowCount(), 1);
    EXPECT_FALSE(page->cards().expanded(0));
}

TEST_F(VersionsTest, RefreshWhileOneRunsStartsAnother)
{
    // The gate holds requests on the versions route. Both refreshes must reach the platform (two
    // arrivals) before release, which shows the second refresh is not dropped while the first is
    // pending.
    auto gate = harness.platform.hold("GET", Routes::versions);
    harness.platform.on("GET", Routes::versions, documents(threeVersions));
    auto* page = open();
    page->refresh();
    page->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() >= 2; }, TestSupport::generousWait));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->runningTasks() == 0; }, TestSupport::generousWait));
    EXPECT_EQ(page->cards().rowCount(), 3);
}

} // namespace
