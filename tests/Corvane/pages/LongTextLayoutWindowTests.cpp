// Layouts with long platform texts, in the real window on the offscreen platform: a text wraps or
// is cut inside its own card and never pushes a neighbour out of line. Each test checks the
// geometry and saves a PNG for a look.
#include "CommunitySamples.h"
#include "PageWindowTest.h"
#include "community/CommunityEntriesViewModel.h"
#include "profile/PlayerCenterViewModel.h"
#include "profile/WalletLedgerViewModel.h"
#include "rankings/RankingsViewModel.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace PageTesting;
using TestSupport::collect;
using TestSupport::Reply;

// The longest figure the boards take: 38 integer digits and a fraction (39 digits in all).
const std::string digits39 = "12345678901234567890123456789012345678.9";

// An item's rectangle in the window's coordinates.
QRectF scene(QQuickItem* item)
{
    // Maps the item's origin into window coordinates and keeps its own width and height, so the
    // rectangle matches the window only where no scale lies between the item and the window. A
    // null item gives a null QRectF.
    return item ? QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height())) : QRectF();
}

// True when `inner` lies inside `outer` (half a point of rounding allowed).
bool inside(QQuickItem* inner, QQuickItem* outer)
{
    // Widens `outer` by half a point on every side before the test. For example, a podium spanning
    // x 0 to 300 is taken as -0.5 to 300.5, so a card ending at 300.4 still counts as inside.
    return scene(outer).adjusted(-0.5, -0.5, 0.5, 0.5).contains(scene(inner));
}

using LongTextLayoutTest = PageWindowTest;

TEST_F(LongTextLayoutTest, PodiumCardsStayInLineWithTheLongestFigures)
{
    std::string rows;
    // Builds five comma-joined rows, with no comma before rank 1. Each row has a long company name
    // and the 39-digit balance, so every card gets the widest figure the board allows.
    for (int rank = 1; rank <= 5; ++rank)
        rows += std::string(rank > 1 ? "," : "") + R"({"rank":)" + std::to_string(rank) + R"(,"userId":")"
            + std::to_string(4000 + rank) + R"(","displayName":"一座很长很长名字的城市电网运营公司第 )" + std::to_string(rank)
            + R"( 号","balance":")" + digits39 + R"(","level":30})";
    // The reply is registered before the launcher opens and the page is chosen, so the balance
    // board the rankings page fetches receives these rows.
    harness.platform.on("GET", "/wp-json/tarvo/v1/ranking/balance",
                        Reply::json(R"({"code":0,"data":{"items":[)" + rows + "]}}"));
    ASSERT_NO_FATAL_FAILURE(openLauncher(1100, 900));
    ASSERT_TRUE(harness.signIn(1));
    // The metric is set before the page so that the board loaded is the balance board, which is
    // the one the route above serves.
    model->setRankingMetric(LauncherKit::RankingMetric::balance);
    model->setPage(Corvane::LauncherModel::LauncherPage::rankings);
    // The cards are laid out over several passes after they appear: the figures fit only once
    // the row has its final width.
    const QStringList faults = TestSupport::faultsOnceSettled([&] {
        QQuickItem* podium = item("rankingPodium");
        QList<QQuickItem*> cards;
        collect(podium, [](QQuickItem* at) { return at->objectName() == "rankingPodiumCard"; }, cards);
        // A missing podium, or a card count other than three, is reported as one fault. The
        // per-card checks below are then skipped, since they index `cards[0]`.
        if (!shown(podium) || cards.size() != 3)
            return QStringList{QStringLiteral("no podium of three cards")};
        QStringList found;
        for (QQuickItem* card : cards) {
            const auto fault = [&](const char* what) {
                found.append(QStringLiteral("card at x %1: %2").arg(scene(card).x()).arg(QLatin1String(what)));
            };
            if (!inside(card, podium))
                fault("outside the podium");
            // Every card, including the first, is compared with `cards[0]`, which trivially passes
            // against itself. Differences of up to half a point are allowed for rounding.
            if (std::abs(scene(card).top() - scene(cards[0]).top()) > 0.5)
                fault("not in line with the first card");
            if (std::abs(card->height() - cards[0]->height()) > 0.5 || std::abs(card->width() - cards[0]->width()) > 0.5)
                fault("not the size of the first card");
            QQuickItem* figure = findItem(card, QStringLiteral("rankingPodiumValue"));
            if (!figure) {
                fault("no figure");
                // With no figure, the two figure checks cannot run, but the card's layout faults
                // found so far are still kept.
                continue;
            }
            if (!inside(figure, card))
                fault("figure outside the card");
            // The whole figure is shown, not cut.
            if (figure->property("truncated").toBool())
                fault("figure cut");
        }
        return found;
    });
    EXPECT_EQ(faults.join(u'\n').toStdString(), "");
    save("long-podium.png");
    // The wider window is only saved for a look; the geometry checks above ran at 1100 points.
    window->resize(1340, 900);
    settle();
    save("long-podium-wide.png");
}

TEST_F(LongTextLayoutTest, PostingSalaryStaysOnTheTitlesFirstLine)
{
    const std::string base = "/wp-json/tarvo/v1/launcher/recruitment/";
    // Catalog and own-career routes answer with empty lists, so the market's single posting is the
    // only card on the page.
    harness.platform.on("POST", base + "catalog", Reply::envelope(R"({"certificates":[]})"));
    harness.platform.on("POST", base + "my", Reply::envelope(R"({"certificates":[],"employment":[],"myApplications":[]})"));
    harness.platform.on("POST", base + "market/postings", Reply::envelope(R"({"perPage":30,"total":1,"items":[
        {"title":"澜川东区二百二十千伏变电站夜班调度与设备巡检值班员（含节假日轮值、应急抢修、跨城输电协调、新能源并网消纳与储能电站联合调度）",
         "monthlySalary":"25600000.5","company":{"companyName":"北岸电力","ownerName":"林澜"},
         "contractMonths":12,"workShift":"夜班","hiredCount":3,"headcount":5,"responsibilities":["监视负荷曲线"],
         "postingKey":"pk-1"}]})"));
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    model->setPage(Corvane::LauncherModel::LauncherPage::career);
    // Waits for the first posting card, then lets layout passes finish before any geometry is
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("careerPosting0")); }, generousWait));
    settle();
    QQuickItem* card = item("careerPosting0");
    QQuickItem* title = within(card, QStringLiteral("careerPostingTitle"));
    QQuickItem* salary = within(card, QStringLiteral("careerPostingSalary"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(salary, nullptr);
    // A title that fits on one line would share its baseline with the salary trivially, so the
    // case only proves something when the title wraps.
    EXPECT_GT(title->property("lineCount").toInt(), 1) << "the sample title must wrap";
    EXPECT_TRUE(inside(salary, card));
    // The title's right edge may not pass the salary's left edge, so the two texts never overlap
    // across the row.
    EXPECT_LE(scene(title).right(), scene(salary).left());
    // On the first line: the two texts share their first baseline.
    const qreal titleBaseline = scene(title).top() + title->property("topPadding").toReal()
        + QFontMetricsF(title->property("font").value<QFont>()).ascent();
    const qreal salaryBaseline = scene(salary).top() + salary->property("topPadding").toReal()
        + QFontMetricsF(salary->property("font").value<QFont>()).ascent();
    EXPECT_NEAR(salaryBaseline, titleBaseline, 1.5);
    save("long-posting.png");
}

TEST_F(LongTextLayoutTest, LedgerSummaryTilesShareTheRowEqually)
{
    // One figure of a single digit and two long ones (39 and 16 digits) go into the three tiles,
    // so equal widths show that the text does not size the tiles.
    harness.platform.on("POST", WalletLedgerViewModel::route,
                        Reply::envelope(R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":3,
                            "windowEndUnixSeconds":1765872000,"hasMore":false,"earnedVoucherBalance":")" + digits39
                                        + R"(","summary":{"income":"1","expense":"98765432109876.5"},"items":[]})"));
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    model->setPage(Corvane::LauncherModel::LauncherPage::profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("playerCenterView")); }, generousWait));
    // Reads the page's view model from the QML item and opens the ledger through it, rather than
    // through its button.
    auto* center = item("playerCenterView")->property("viewModel").value<PlayerCenterViewModel*>();
    ASSERT_NE(center, nullptr);
    center->setShowLedger(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("ledgerSummary")); }, generousWait));
    settle();
    QQuickItem* summary = item("ledgerSummary");
    QList<QQuickItem*> tiles;
    collect(summary, [](QQuickItem* at) { return at->objectName() == "ledgerSummaryTile"; }, tiles);
    ASSERT_EQ(tiles.size(), 3);
    for (QQuickItem* tile : tiles) {
        // One point of slack, since shares of the row are rounded to whole points.
        EXPECT_NEAR(tile->width(), tiles[0]->width(), 1.0); // shares rounded to whole points
        EXPECT_TRUE(inside(tile, summary));
        EXPECT_TRUE(inside(findItem(tile, QStringLiteral("metricFigure")), tile));
    }
    save("long-ledger-summary.png");
}

TEST_F(LongTextLayoutTest, GroupBrowserKeepsTheScanCaptionInItsColumn)
{
    DevHarness::scriptCommunity(harness.platform, 0);
    // Group one carries a long name, a long description and a QR image URL from the fake platform.
    // Group two is short and has no QR.
    const std::string home = R"({"communityGroups":[{"id":"g1","name":")"
        + std::string("澜川能城电网调度与储能经营玩家交流一群（新手答疑、版本讨论、跨城输电合作与活动报名专用）")
        + R"(","number":"712345678","description":")"
        + std::string("本群用于新手答疑、调度心得交流与版本更新讨论；请勿发布广告与外挂信息，违者移出。"
                      "活动报名、跨城输电合作、储能经营心得、电价政策解读、地图分享与存档互助都欢迎，"
                      "管理员会定期整理精华帖并置顶，进群请先阅读群公告，修改群名片为游戏内昵称。")
        + R"(","qrUrl":")" + harness.platform.url("/samples/qr-qq-1.png") + R"("},)"
        + R"({"id":"g2","name":"二群","number":"798765432","description":"短。"}]})";
    harness.platform.on("POST", "/wp-json/tarvo/v1/launcher/dashboard",
                        Reply::envelope(R"({"messageSummary":{"unreadCount":0,"items":[]},"homeContent":)" + home + "}"));
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    // The entries are placed in a scene of their own, 600 points wide at (40, 80) inside a 1340 by
    // 900 rectangle.
    place("Rectangle { width: 1340; height: 900; color: Theme.background\n"
          "  CommunityEntries { objectName: \"entries\"; x: 40; y: 80; width: 600 } }");
    QQuickItem* qq = nullptr;
    // `qq` is reassigned on each poll, so after the wait it holds the entry that was found shown.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qq = within(item("entries"), QStringLiteral("communityEntry_qq"));
        return shown(qq);
    }, generousWait));
    press(qq, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("groupBrowser")); }, generousWait));
    settle();
    // Saved before the checks, so a run that stops at the null-column assertion still leaves a
    // picture.
    save("long-group-browser.png");
    QQuickItem* column = item("groupInfoColumn");
    QQuickItem* name = item("groupName");
    QQuickItem* description = item("groupDescription");
    QQuickItem* caption = item("scanCaption");
    ASSERT_NE(column, nullptr);
    // The long name must fill exactly three lines and report itself cut.
    EXPECT_EQ(name->property("lineCount").toInt(), 3);
    EXPECT_TRUE(name->property("truncated").toBool());
    for (QQuickItem* part : {name, item("groupNumber"), description, caption}) {
        SCOPED_TRACE(part->objectName().toStdString());
        EXPECT_TRUE(inside(part, column));
    }
    // The description has to end above the caption's top, so the caption is never covered by it.
    EXPECT_LE(scene(description).bottom(), scene(caption).top());
    // The column keeps a fixed 320-point height however long the texts are.
    EXPECT_NEAR(column->height(), 320, 0.5);
    // Beside the QR card, top-aligned.
    EXPECT_NEAR(scene(column).top(), scene(item("qrCard")).top(), 0.5);
    // Writes the same file again once the checks have run.
    save("long-group-browser.png");
}

} // namespace
