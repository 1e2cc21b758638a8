// The rankings page's group tabs and board chips as a screen reader reads them: tabs are page
// tabs, chips one choice among their row, and the ones shown as selected are checked from the
// moment the page opens, whether the reader ran before the page opened or started later.
#include "AccessibilityEvents.h"
#include "PageWindowTest.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;

QAccessible::State stateOf(QQuickItem* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->state() : QAccessible::State();
}

QAccessible::Role roleOf(QQuickItem* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->role() : QAccessible::NoRole;
}

class RankingTabsAccessibilityTest : public PageWindowTest {
protected:
    void TearDown() override
    {
        reader.reset();
        PageWindowTest::TearDown();
    }

    // A screen reader starts: accessibility is switched on through the platform, as a running
    // reader does, so controls made afterwards see it too.
    void startReader() { reader.emplace(); }

    std::optional<TestSupport::AccessibilityEvents> reader;

    // The shown controls whose objectName starts with `prefix`.
    QList<QQuickItem*> shownWithPrefix(const QString& prefix)
    {
        QList<QQuickItem*> found;
        TestSupport::collect(TestSupport::windowRoot(window), [&](QQuickItem* at) {
            return at->objectName().startsWith(prefix) && shown(at);
        }, found);
        return found;
    }

    // Every control of the prefix has `role` and is checkable; returns the names of the checked.
    QStringList checkedAmong(const char* prefix, QAccessible::Role role)
    {
        QStringList checked;
        const QList<QQuickItem*> controls = shownWithPrefix(QString::fromLatin1(prefix));
        EXPECT_GE(controls.size(), 2) << prefix;
        for (QQuickItem* control : controls) {
            EXPECT_EQ(roleOf(control), role) << control->objectName().toStdString();
            EXPECT_TRUE(stateOf(control).checkable) << control->objectName().toStdString();
            if (stateOf(control).checked)
                checked.append(control->objectName());
        }
        return checked;
    }
};

struct ReaderStart {
    const char* name;
    bool beforePage;
};

// A failure names the case, not its bytes.
void PrintTo(const ReaderStart& value, std::ostream* out)
{
    *out << value.name;
}

class ReaderStarts : public RankingTabsAccessibilityTest, public ::testing::WithParamInterface<ReaderStart> {};

// The tax board opened from elsewhere: the group "账户排行" and the chip of tax are the checked ones.
TEST_P(ReaderStarts, SelectedTabAndChipAreCheckedWhenThePageOpens)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    if (GetParam().beforePage)
        startReader();
    model->setRankingMetric(LauncherKit::RankingMetric::tax);
    model->setPage(LauncherModel::LauncherPage::rankings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("rankingChip-tax")); }, generousWait));
    if (!GetParam().beforePage)
        startReader();
    ASSERT_TRUE(QAccessible::isActive()) << "accessibility could not be switched on in the test process";

    EXPECT_EQ(checkedAmong("rankingGroupTab-", QAccessible::PageTab), QStringList{QStringLiteral("rankingGroupTab-账户排行")});
    EXPECT_EQ(checkedAmong("rankingChip-", QAccessible::RadioButton), QStringList{QStringLiteral("rankingChip-tax")});

    // Space on another group's tab moves the check there, and onto that group's first board.
    ASSERT_TRUE(tabTo(item("rankingGroupTab-城市经营")));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("rankingChip-cityProfit")); }, generousWait));
    EXPECT_EQ(checkedAmong("rankingGroupTab-", QAccessible::PageTab), QStringList{QStringLiteral("rankingGroupTab-城市经营")});
    EXPECT_EQ(checkedAmong("rankingChip-", QAccessible::RadioButton), QStringList{QStringLiteral("rankingChip-cityProfit")});

    // Space on a chip that is already checked keeps it checked.
    ASSERT_TRUE(tabTo(item("rankingChip-cityProfit")));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::cityProfit);
    EXPECT_EQ(checkedAmong("rankingChip-", QAccessible::RadioButton), QStringList{QStringLiteral("rankingChip-cityProfit")});
    // And on the next chip moves the check.
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(window->activeFocusItem() == item("rankingChip-cityScore"));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rankingMetric() == LauncherKit::RankingMetric::cityScore; }, generousWait));
    EXPECT_EQ(checkedAmong("rankingChip-", QAccessible::RadioButton), QStringList{QStringLiteral("rankingChip-cityScore")});
}

INSTANTIATE_TEST_SUITE_P(RankingTabs, ReaderStarts,
    ::testing::Values(ReaderStart{"ReaderRunsBeforeThePageOpens", true}, ReaderStart{"ReaderStartsOnTheOpenPage", false}),
    [](const ::testing::TestParamInfo<ReaderStart>& info) { return std::string(info.param.name); });

} // namespace
