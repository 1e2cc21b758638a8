// The wallet ledger's rows are a lazily built list: the keys that scroll every other area of the
// launcher (Page Down, Page Up, End, Home, the arrows) scroll it too, from whichever control of
// the sheet has the focus; and "加载更多" after the rows is reached by Tab from the sheet's
// opening, wherever the list stands, and pressed by keys or by the reader.
#include "AccessibilityEvents.h"
#include "PageWindowTest.h"
#include "profile/PlayerCenterViewModel.h"
#include "profile/WalletLedgerViewModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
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

// `rows` ledger rows from `first` on, as one page's "items".
std::string ledgerItems(int first, int rows)
{
    std::string items;
    for (int row = first; row < first + rows; ++row)
        items += std::string(row > first ? "," : "") + R"({"description":"第 )" + std::to_string(row + 1)
            + R"( 笔售电收入","occurredAtUtc":"2026-12-16T08:00:00Z","amount":"12.5","direction":"income","balanceAfter":"4200"})";
    return items;
}

std::string ledgerPage(const std::string& items, bool more)
{
    return R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
        "windowEndUnixSeconds":1765872000,"hasMore":)" + std::string(more ? "true" : "false")
        + R"(,"nextCursor":"page-2","earnedVoucherBalance":"4200","summary":{"income":"100","expense":"0"},"items":[)"
        + items + "]}";
}

// The ledger sheet opened over the player center, signed in, once `rows` rows have come.
class LedgerSheetTest : public PageWindowTest {
protected:
    // Null, with the failure reported, when the sheet or its rows never came.
    WalletLedgerViewModel* openLedger(int rows)
    {
        openLauncher();
        if (HasFatalFailure() || !harness.signIn(1)) {
            ADD_FAILURE() << "no window or no sign-in";
            return nullptr;
        }
        model->setPage(LauncherModel::LauncherPage::profile);
        if (!QTest::qWaitFor([&] { return item("playerCenterView") != nullptr; }, generousWait)) {
            ADD_FAILURE() << "the player center never showed";
            return nullptr;
        }
        item("playerCenterView")->property("viewModel").value<PlayerCenterViewModel*>()->setShowLedger(true);
        if (!QTest::qWaitFor([&] { return shown(item("walletLedgerView")); }, generousWait)) {
            ADD_FAILURE() << "the ledger sheet never showed";
            return nullptr;
        }
        auto* ledger = item("walletLedgerView")->property("viewModel").value<WalletLedgerViewModel*>();
        if (!QTest::qWaitFor([&] { return ledger->entryCount() == rows && !ledger->busy(); }, generousWait)) {
            ADD_FAILURE() << "the sheet never held " << rows << " rows";
            return nullptr;
        }
        return ledger;
    }
};

class LedgerKeyboardScrollTest : public LedgerSheetTest, public ::testing::WithParamInterface<LedgerLength> {
protected:
    // More rows than the sheet shows at once: a few, or so many that most are never built.
    void SetUp() override
    {
        LedgerSheetTest::SetUp();
        const int rows = GetParam().rows;
        harness.platform.on("POST", WalletLedgerViewModel::route, Reply::envelope(ledgerPage(ledgerItems(0, rows), false)));
        ASSERT_NE(openLedger(rows), nullptr);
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

enum class Press { space, returnKey, readerAction };

struct LoadMorePress {
    const char* name;
    Press press;
};

void PrintTo(const LoadMorePress& value, std::ostream* out)
{
    *out << value.name;
}

class LedgerLoadMoreTest : public LedgerSheetTest, public ::testing::WithParamInterface<LoadMorePress> {};

// Two pages of 30 rows at the platform, the sheet shows a few: from the sheet's opening Tab
// reaches "加载更多", in view, and pressing it asks for the second page.
TEST_P(LedgerLoadMoreTest, TabReachesLoadMoreFromTheOpeningAndItLoadsTheNextPage)
{
    std::optional<TestSupport::AccessibilityEvents> reader;
    if (GetParam().press == Press::readerAction)
        reader.emplace();
    harness.platform.enqueue("POST", WalletLedgerViewModel::route, Reply::envelope(ledgerPage(ledgerItems(0, 30), true)));
    harness.platform.on("POST", WalletLedgerViewModel::route, Reply::envelope(ledgerPage(ledgerItems(30, 30), false)));
    WalletLedgerViewModel* ledger = openLedger(30);
    ASSERT_NE(ledger, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item("ledgerCloseButton"); }, generousWait));
    settle();

    // Tab from the opening: each stop once, until "加载更多" or back at the start.
    QQuickItem* more = nullptr;
    for (int stop = 0; stop < 10 && !more; ++stop) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* focus = window->activeFocusItem();
        ASSERT_NE(focus, nullptr);
        if (focus->objectName() == u"ledgerMoreButton")
            more = focus;
        else
            ASSERT_NE(focus, item("ledgerCloseButton")) << "Tab came back to 关闭 without reaching 加载更多";
    }
    ASSERT_NE(more, nullptr) << "Tab never reached 加载更多";
    QQuickItem* sheet = item("walletLedgerView");
    const auto inView = [&] {
        const QRectF button = more->mapRectToScene(QRectF(0, 0, more->width(), more->height()));
        const QRectF area = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
        return area.contains(button);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QQuickTest::qWaitForPolish(window, generousWait) && inView(); }, generousWait))
        << "加载更多 has the focus out of view";
    save((std::string("ledger-load-more-focused-") + GetParam().name + ".png").c_str());

    const std::size_t before = harness.platform.requestCount("POST", WalletLedgerViewModel::route);
    switch (GetParam().press) {
    case Press::space:
        QTest::keyClick(window, Qt::Key_Space);
        break;
    case Press::returnKey:
        QTest::keyClick(window, Qt::Key_Return);
        break;
    case Press::readerAction: {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(more);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
    }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ledger->entryCount() == 60 && !ledger->busy(); }, generousWait))
        << "the second page never came";
    const auto sent = harness.platform.requests("POST", WalletLedgerViewModel::route);
    ASSERT_EQ(sent.size(), before + 1);
    const auto body = sent.back().json();
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->at("cursor"), LauncherKit::JSONValue::string("page-2"));
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerLoadMoreTest,
    ::testing::Values(LoadMorePress{"Space", Press::space}, LoadMorePress{"Return", Press::returnKey},
                      LoadMorePress{"ReaderAction", Press::readerAction}),
    [](const ::testing::TestParamInfo<LoadMorePress>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerKeyboardScrollTest,
    ::testing::Values(LedgerLength{"EightRows", 8}, LedgerLength{"ThreeHundredRows", 300}),
    [](const ::testing::TestParamInfo<LedgerLength>& info) { return std::string(info.param.name); });

} // namespace
