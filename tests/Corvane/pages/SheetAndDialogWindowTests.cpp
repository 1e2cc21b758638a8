// Sheets and confirmation dialogs as a screen reader meets them in the real window: each is one
// dialog, named by its title and described by its subtitle or message; it opens with a control
// focused, and closing it with Escape gives the focus back to the control that opened it.
#include "PageWindowTest.h"
#include "AccessibleTree.h"
#include "career/CareerViewModel.h"
#include "profile/WalletLedgerViewModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;
using TestSupport::Reply;

const std::string recruitment = "/wp-json/tarvo/v1/launcher/recruitment/";

struct ShownDialog {
    QString name;
    QString description;
};

// The dialogs a screen reader finds in the window: interfaces of the dialog role not marked
// invisible.
QList<ShownDialog> shownDialogs(QQuickWindow* window)
{
    QList<ShownDialog> dialogs;
    TestSupport::walkAccessible(window, [&](QAccessibleInterface* face) {
        if (face->role() == QAccessible::Dialog && !face->state().invisible)
            dialogs.append({face->text(QAccessible::Name), face->text(QAccessible::Description)});
    });
    return dialogs;
}

class SheetAndDialogWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        // As when a screen reader runs: the controls take their accessible roles and states.
        QAccessible::setActive(true);
        auto& platform = harness.platform;
        platform.on("POST", recruitment + "catalog", Reply::envelope(R"({"certificates":[
            {"id":"grid-op","name":"电网运行值班员","open":true,"validityDays":180,"exam":{"questionCount":1,"durationSeconds":1800,"passScore":80}}]})"));
        platform.on("POST", recruitment + "my", Reply::envelope(R"({"certificates":[],"employment":[],"myApplications":[]})"));
        platform.on("POST", recruitment + "market/postings", Reply::envelope(R"({"perPage":30,"total":0,"items":[]})"));
        platform.on("POST", recruitment + "exams/start", Reply::envelope(R"({"attemptKey":"att-1","certificateName":"电网运行值班员",
            "passScore":80,"remainingSeconds":3600,"questions":[
            {"questionId":"q1","stem":"220 kV 母线的额定电压是多少？","options":[{"optionId":"A","text":"220 kV"},{"optionId":"B","text":"110 kV"}]}]})"));
        ASSERT_NO_FATAL_FAILURE(openLauncher());
    }

    void TearDown() override
    {
        QAccessible::setActive(false);
        PageWindowTest::TearDown();
    }

    // Waits until exactly one dialog is shown and returns it.
    ShownDialog onlyDialog()
    {
        QList<ShownDialog> dialogs;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialogs = shownDialogs(window);
            return dialogs.size() == 1 && !dialogs.front().name.isEmpty();
        }, generousWait)) << dialogs.size() << " dialogs shown";
        return dialogs.isEmpty() ? ShownDialog{} : dialogs.front();
    }

    bool focusInside(const char* name)
    {
        return QTest::qWaitFor([&] {
            QQuickItem* focused = window->activeFocusItem();
            return focused && TestSupport::focusOnShownControl(window) && TestSupport::isWithin(focused, item(name));
        }, generousWait);
    }

    bool focusOn(const char* name)
    {
        return QTest::qWaitFor([&] { return item(name) && window->activeFocusItem() == item(name); }, generousWait);
    }
};

struct SheetCase {
    const char* name;
    const char* title;
    const char* description;
    const char* view; // the sheet's content
    const char* opener;
    std::function<void()> reachOpener;
};

// The exam sheet is opened by a button that is disabled while the exam starts: the focus goes
// back to it all the same, not to the control that held it meanwhile.
TEST_F(SheetAndDialogWindowTest, SheetsAreOneNamedDialogFocusTheirFirstControlAndEscapeReturnsToTheOpener)
{
    harness.platform.on("POST", WalletLedgerViewModel::route,
                        Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
                            "windowEndUnixSeconds":1765872000,"hasMore":false,"earnedVoucherBalance":"1","summary":{"income":"1","expense":"0"},
                            "items":[{"description":"售电收入","amount":"1","direction":"income","balanceAfter":"1"}]})"));
    ASSERT_TRUE(harness.signIn(1));
    const SheetCase cases[] = {
        {"exam", "电网运行值班员", "80 分及格 · 成绩由服务器判定", "certificateExamView", "careerExamButton0",
            [this] {
                model->setPage(LauncherModel::LauncherPage::career);
                ASSERT_TRUE(QTest::qWaitFor([&] { return item("careerView") != nullptr; }, generousWait));
                auto* careers = item("careerView")->property("viewModel").value<CareerViewModel*>();
                careers->setTab(QStringLiteral("岗位证书"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerExamButton0")) && !careers->busy(); }, generousWait));
            }},
        {"ledger", "收益电网券收支", "最近 72 小时 · 金额由服务器记账", "walletLedgerView", "ledgerButton",
            [this] {
                model->setPage(LauncherModel::LauncherPage::profile);
                ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("ledgerButton")); }, generousWait));
            }},
    };
    for (const SheetCase& sheet : cases) {
        SCOPED_TRACE(sheet.name);
        ASSERT_NO_FATAL_FAILURE(sheet.reachOpener());
        ASSERT_TRUE(tabTo(item(sheet.opener)));
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(sheet.view)); }, generousWait));

        const ShownDialog dialog = onlyDialog();
        EXPECT_EQ(dialog.name, QString::fromUtf8(sheet.title));
        EXPECT_EQ(dialog.description, QString::fromUtf8(sheet.description));
        EXPECT_TRUE(focusInside(sheet.view)) << "no control of the sheet has the focus";
        save((std::string("sheet-") + sheet.name + "-opened.png").c_str());

        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item(sheet.view) == nullptr; }, generousWait));
        EXPECT_TRUE(focusOn(sheet.opener)) << "focus on "
            << TestSupport::stopName(window->activeFocusItem()).toStdString();
        EXPECT_TRUE(shownDialogs(window).isEmpty());
    }
}

TEST_F(SheetAndDialogWindowTest, ConfirmationsAreOneNamedDialogThatStartOnTheirDefaultAnswer)
{
    // "清理所有下载缓存？" has no message; the safe answer "取消" has the focus.
    model->setPage(LauncherModel::LauncherPage::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("clearCacheButton")); }, generousWait));
    ASSERT_TRUE(tabTo(item("clearCacheButton")));
    QTest::keyClick(window, Qt::Key_Space);
    ShownDialog dialog = onlyDialog();
    EXPECT_EQ(dialog.name, QStringLiteral("清理所有下载缓存？"));
    EXPECT_EQ(dialog.description, QString());
    EXPECT_TRUE(focusOn("clearCacheCancelButton"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(focusOn("clearCacheButton"));
    EXPECT_TRUE(shownDialogs(window).isEmpty());

    // "提示" tells its message; its one button "知道了" has the focus and Return answers it.
    model->setNotice(QStringLiteral("安装目录不可写：权限不足"));
    dialog = onlyDialog();
    EXPECT_EQ(dialog.name, QStringLiteral("提示"));
    EXPECT_EQ(dialog.description, QStringLiteral("安装目录不可写：权限不足"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleName(window->activeFocusItem()) == QStringLiteral("知道了"); }, generousWait));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, generousWait));
    EXPECT_TRUE(focusOn("clearCacheButton"));
}

} // namespace
