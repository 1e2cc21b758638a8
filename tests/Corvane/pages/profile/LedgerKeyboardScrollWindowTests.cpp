// The wallet ledger's rows are a lazily built list: the keys that scroll every other area of the
// launcher (Page Down, Page Up, End, Home, the arrows) scroll it too, from whichever control of
// the sheet has the focus.
#include "PageWindowTest.h"
#include "profile/PlayerCenterViewModel.h"
#include "profile/WalletLedgerViewModel.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;
using TestSupport::Reply;

struct LedgerLength {
    const char* name;
    int rows;
};

// A failure names the case, not its bytes.
void PrintTo(const LedgerLength& value, std::ostream* out)
{
    *out << value.name;
}

class LedgerKeyboardScrollTest : public PageWindowTest, public ::testing::WithParamInterface<LedgerLength> {
protected:
    // More rows than the sheet shows at once: a few, or so many that most are never built.
    void SetUp() override
    {
        PageWindowTest::SetUp();
        const int rows = GetParam().rows;
        std::string items;
        for (int row = 0; row < rows; ++row)
            items += std::string(row ? "," : "") + R"({"description":"第 )" + std::to_string(row + 1)
                + R"( 笔售电收入","occurredAtUtc":"2026-12-16T08:00:00Z","amount":"12.5","direction":"income","balanceAfter":"4200"})";
        harness.platform.on("POST", WalletLedgerViewModel::route,
                            Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
                                "windowEndUnixSeconds":1765872000,"hasMore":false,"earnedVoucherBalance":"4200",
                                "summary":{"income":"100","expense":"0"},"items":[)" + items + "]}"));
        ASSERT_NO_FATAL_FAILURE(openLauncher());
        ASSERT_TRUE(harness.signIn(1));
        model->setPage(LauncherModel::LauncherPage::profile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("playerCenterView") != nullptr; }, generousWait));
        item("playerCenterView")->property("viewModel").value<PlayerCenterViewModel*>()->setShowLedger(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("walletLedgerView")); }, generousWait));
        auto* ledger = item("walletLedgerView")->property("viewModel").value<WalletLedgerViewModel*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ledger->entryCount() == rows && !ledger->busy(); }, generousWait));
        list = item("ledgerList");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QQuickTest::qWaitForPolish(window, generousWait) && contentY() == 0
                                                 && list->property("contentHeight").toReal() > list->height(); }, generousWait))
            << "the rows fit: nothing to scroll";
    }

    qreal contentY() const { return list->property("contentY").toReal(); }
    bool atEnd() const { return list->property("atYEnd").toBool(); }

    QQuickItem* list = nullptr;
};

TEST_P(LedgerKeyboardScrollTest, PageKeysArrowsHomeAndEndScrollTheRows)
{
    // From the sheet's close button, the control that has the focus when it opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item("ledgerCloseButton"); }, generousWait));
    QTest::keyClick(window, Qt::Key_PageDown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() > 0; }, generousWait)) << "Page Down did not scroll";
    const qreal afterPage = contentY();
    QTest::keyClick(window, Qt::Key_PageUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() < afterPage; }, generousWait)) << "Page Up did not scroll";
    QTest::keyClick(window, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atEnd(); }, generousWait)) << "End did not reach the last row";
    save((std::string("ledger-keyboard-end-") + GetParam().name + ".png").c_str());
    QTest::keyClick(window, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() <= list->property("originY").toReal(); }, generousWait))
        << "Home did not reach the first row";
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() > list->property("originY").toReal(); }, generousWait))
        << "Down did not scroll";
    const qreal afterDown = contentY();
    QTest::keyClick(window, Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentY() < afterDown; }, generousWait)) << "Up did not scroll";
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerKeyboardScrollTest,
    ::testing::Values(LedgerLength{"EightRows", 8}, LedgerLength{"ThreeHundredRows", 300}),
    [](const ::testing::TestParamInfo<LedgerLength>& info) { return std::string(info.param.name); });

} // namespace
