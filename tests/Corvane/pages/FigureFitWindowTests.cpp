// Long figures and ranks in the real window: a figure from the platform is shown whole, shrunk,
// or cut at its end with "…" (the whole figure in its help text), never clipped at its start or
// drawn outside its view; a rank of many digits stays inside its badge and its cell. Screenshots
// are saved for a look.
#include "PageWindowTest.h"
#include "career/CareerViewModel.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;
using ModelTest::Routes;
using TestSupport::Reply;

// 38 integer digits: the longest amount the platform may send.
const std::string longest = "12345678901234567890123456789012345678";

bool isA(QQuickItem* item, const char* type)
{
    return QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type));
}

QList<QQuickItem*> shownOfType(QQuickItem* root, const char* type)
{
    QList<QQuickItem*> found;
    TestSupport::collect(root, [type](QQuickItem* at) { return isA(at, type) && shown(at); }, found);
    return found;
}

QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The text a figure view draws: whichever of its texts is shown.
QQuickItem* drawnText(QQuickItem* figure)
{
    for (QQuickItem* child : figure->childItems())
        if (child->isVisible() && (child->inherits("QQuickText") || child->inherits("QQuickTextInput")))
            return child;
    return nullptr;
}

// Where the drawn glyphs lie in the scene: the text's content, placed by its alignment.
QRectF glyphs(QQuickItem* text)
{
    const qreal content = text->property("contentWidth").toReal();
    const int alignment = text->property("horizontalAlignment").toInt();
    qreal left = 0;
    if (alignment & Qt::AlignRight)
        left = text->width() - content;
    else if (alignment & Qt::AlignHCenter)
        left = (text->width() - content) / 2;
    return text->mapRectToScene(QRectF(left, 0, content, text->height()));
}

// A figure view shows its text whole or cut at the end with "…", inside its own bounds, with
// the whole figure in its help text whenever the text is cut.
void expectFits(QQuickItem* figure, const std::string& whole)
{
    QQuickItem* text = drawnText(figure);
    ASSERT_NE(text, nullptr);
    const QRectF bounds = sceneRect(figure);
    const QRectF drawn = glyphs(text);
    EXPECT_GE(drawn.left(), bounds.left() - 0.5) << "starts left of its view";
    EXPECT_LE(drawn.right(), bounds.right() + 0.5) << "runs past its view";
    const bool cut = text->property("truncated").toBool();
    if (cut) {
        // Grouped or not, every digit of the figure is in the help text.
        QString digits = figure->property("helpText").toString();
        // A figure that labels a button leaves its tooltip to the button.
        for (QQuickItem* up = figure->parentItem(); digits.isEmpty() && up; up = up->parentItem())
            digits = up->property("help").toString();
        digits.remove(u',');
        EXPECT_NE(digits.indexOf(QString::fromStdString(whole)), -1) << "a cut figure keeps the whole figure in its help text";
    } else {
        EXPECT_EQ(text->property("text").toString(), figure->property("text").toString());
    }
}

class FigureFitWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        const std::string amount = "\"" + longest + "\"";
        harness.platform.on("POST", Routes::summary, Reply::json(ModelTest::dataReply(
            R"({"goldBalance":)" + amount + R"(,"earnedVoucherBalance":)" + amount + R"(,"nexoVoucherBalance":)" + amount
            + R"(,"loanOutstanding":)" + amount + R"(,"earnedVoucherPending":)" + amount + R"(,"taxPaid":)" + amount
            + R"(,"residentTaxPaid":)" + amount + R"(,"gridTaxPaid":)" + amount + R"(,"completedMissions":)" + amount
            + R"(,"hasLayoutSave":true,"hasLayoutSaveKnown":true,"profile":{"nuclearLevel":7,"totalElapsedGameHours":)"
            + amount + R"(,"totalLifetimeRevenue":)" + amount + "}}")));
        // The balance board: ten-digit ranks with the longest values.
        std::string rows;
        for (int i = 0; i < 3; ++i)
            rows += std::string(i ? "," : "") + R"({"rank":)" + std::to_string(3000000000LL + i) + R"(,"userId":")"
                + std::to_string(7000 + i) + R"(","displayName":"北岸电力)" + std::to_string(i) + R"(","balance":)" + amount
                + R"(,"level":3})";
        harness.platform.on("GET", "/wp-json/tarvo/v1/ranking/balance",
                            Reply::json(ModelTest::dataReply(R"({"items":[)" + rows + "]}")));
        // The knowledge board's two extra columns, with the longest accuracy and vouchers too.
        std::string knowledge;
        for (int i = 0; i < 3; ++i)
            knowledge += std::string(i ? "," : "") + R"({"rank":)" + std::to_string(3000000000LL + i) + R"(,"userId":")"
                + std::to_string(7000 + i) + R"(","displayName":"南湖储能)" + std::to_string(i) + R"(","knowledgePoints":)"
                + amount + R"(,"accuracy":"99.99999999999999999999","earnedGridVouchers":)" + amount + "}";
        harness.platform.on("POST", Routes::knowledgeBoard,
                            Reply::json(ModelTest::dataReply(R"({"items":[)" + knowledge + "]}")));
    }
};

// Every figure view of the player center, at a wide and at the narrowest window.
TEST_F(FigureFitWindowTest, PlayerCenterFiguresStayInsideTheirViews)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    model->setPage(LauncherModel::LauncherPage::profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("figuresColumn")); }, generousWait));

    struct Width {
        const char* name;
        int width;
    };
    for (const Width& size : {Width{"wide", 1340}, Width{"narrow", 1040}}) {
        SCOPED_TRACE(size.name);
        window->resize(size.width, 900);
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        const QList<QQuickItem*> figures = shownOfType(item("playerCenterView"), "FittedFigure");
        // Four asset tiles, three tax tiles and the information rows.
        EXPECT_GE(figures.size(), 12);
        for (QQuickItem* figure : figures) {
            SCOPED_TRACE(figure->property("text").toString().toStdString());
            expectFits(figure, longest);
        }
        save(size.width == 1340 ? "figures-player-center-wide.png" : "figures-player-center-narrow.png");
    }

    // The row of the fault: cut at its end, never at its start, and whole in its help text.
    QQuickItem* pending = nullptr;
    for (QQuickItem* row : shownOfType(item("playerCenterView"), "PlayerInfoRow"))
        if (row->property("title").toString() == QStringLiteral("待入账奖励"))
            pending = findItem(row, QStringLiteral("infoValue"));
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->property("helpText").toString().left(16), QStringLiteral("12,345,678,901,2"));
    QQuickItem* text = drawnText(pending);
    ASSERT_NE(text, nullptr);
    if (text->property("truncated").toBool()) {
        EXPECT_TRUE(text->property("text").toString().startsWith(pending->property("text").toString().left(4)));
    }
}

// The home page's player card and preview cards, with ten-digit ranks in the balance card.
TEST_F(FigureFitWindowTest, HomeFiguresAndPreviewRanksStayInside)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher(1040, 1400));
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<QQuickItem*> ranks = shownOfType(window->contentItem(), "RankNumber");
        return ranks.size() >= 3;
    }, generousWait));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
    save("figures-home.png");

    for (QQuickItem* figure : shownOfType(item("playerCard"), "FittedFigure")) {
        SCOPED_TRACE(figure->property("text").toString().toStdString());
        expectFits(figure, longest);
    }
    for (QQuickItem* row : shownOfType(window->contentItem(), "QQuickRowLayout")) {
        if (row->objectName() != QStringLiteral("rankingPreviewRow"))
            continue;
        QQuickItem* badge = findItem(row, QStringLiteral("rankingPreviewRank"));
        ASSERT_NE(badge, nullptr);
        QQuickItem* digits = findItem(badge, QStringLiteral("rankNumberText"));
        SCOPED_TRACE(digits->property("text").toString().toStdString());
        EXPECT_EQ(digits->property("text").toString().size(), 10);
        const QRectF cell = sceneRect(badge);
        const QRectF drawn = glyphs(digits);
        EXPECT_GE(drawn.left(), cell.left());
        EXPECT_LE(drawn.right(), cell.right());
        EXPECT_GE(cell.left(), sceneRect(row).left());
        // The name column starts after the badge.
        QQuickItem* name = findItem(row, QStringLiteral("rankingPreviewName"));
        ASSERT_NE(name, nullptr);
        EXPECT_GE(sceneRect(name).left(), cell.right());
        for (QQuickItem* figure : shownOfType(row, "FittedFigure"))
            expectFits(figure, longest);
    }
}

// The board list: a ten-digit rank stays right of the panel's border and left of the avatar,
// and every figure column (the knowledge board's two extra ones too) keeps its figure inside.
TEST_F(FigureFitWindowTest, LongRanksAndFiguresStayInTheirCellsOfTheBoardList)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    struct Board {
        const char* name;
        LauncherKit::RankingMetric metric;
        int figureColumns;
    };
    for (const Board& board : {Board{"balance", LauncherKit::RankingMetric::balance, 1},
                               Board{"knowledge", LauncherKit::RankingMetric::knowledge, 3}}) {
        SCOPED_TRACE(board.name);
        model->setRankingMetric(board.metric);
        model->setPage(LauncherModel::LauncherPage::rankings);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QList<QQuickItem*> rows = shownOfType(window->contentItem(), "RankingListRow");
            return rows.size() == 3 && shownOfType(rows.first(), "FittedFigure").size() == board.figureColumns;
        }, generousWait));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        save(board.figureColumns == 1 ? "figures-rankings.png" : "figures-rankings-knowledge.png");

        for (QQuickItem* row : shownOfType(window->contentItem(), "RankingListRow")) {
            QQuickItem* badge = findItem(row, QStringLiteral("rankingRowRank"));
            QQuickItem* cell = findItem(row, QStringLiteral("rankingRowRankCell"));
            ASSERT_TRUE(badge && cell);
            QQuickItem* digits = findItem(badge, QStringLiteral("rankNumberText"));
            SCOPED_TRACE(digits->property("text").toString().toStdString());
            const QRectF drawn = glyphs(digits);
            EXPECT_GE(drawn.left(), sceneRect(badge).left());
            EXPECT_LE(drawn.right(), sceneRect(badge).right());
            EXPECT_GE(sceneRect(badge).left(), sceneRect(cell).left() - 0.5);
            EXPECT_GE(sceneRect(cell).left(), sceneRect(row).left() + 20 - 0.5) << "inside the panel's padding";
            const QList<QQuickItem*> avatars = shownOfType(row, "PlayerAvatar");
            ASSERT_EQ(avatars.size(), 1);
            EXPECT_LE(sceneRect(badge).right(), sceneRect(avatars.first()).left()) << "runs onto the avatar";
            for (QQuickItem* figure : shownOfType(row, "FittedFigure")) {
                SCOPED_TRACE(figure->objectName().toStdString());
                const QString whole = figure->objectName() == QStringLiteral("rankingRowAccuracy")
                    ? QStringLiteral("99.99999999999999999999") : QString::fromStdString(longest);
                expectFits(figure, whole.toStdString());
            }
        }
    }
}

// The rank badge alone: short ranks keep the fixed frame, long ones shrink and then widen it.
TEST_F(FigureFitWindowTest, RankBadgeFitsItsDigits)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    struct Case {
        const char* name;
        double rank;
        bool compact;
        bool keepsFrame;
    };
    const Case cases[] = {
        {"two digits large", 7, false, true},
        {"three digits large", 123, false, true},
        {"ten digits large", 3000000000.0, false, false},
        {"two digits compact", 2, true, true},
        {"ten digits compact", 3000000000.0, true, false},
        {"nineteen digits compact", 9000000000000000000.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* badge = place(QByteArray("RankNumber { x: 40; y: 40; compact: ") + (c.compact ? "true" : "false")
                                  + "; rank: " + QByteArray::number(c.rank, 'f', 0) + " }");
        ASSERT_NE(badge, nullptr);
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        const double frame = c.compact ? 24 : 34;
        if (c.keepsFrame)
            EXPECT_EQ(badge->width(), frame);
        else
            EXPECT_GT(badge->width(), frame);
        EXPECT_EQ(badge->height(), c.compact ? 26 : 34);
        QQuickItem* digits = findItem(badge, QStringLiteral("rankNumberText"));
        const QRectF drawn = glyphs(digits);
        EXPECT_GE(drawn.left(), sceneRect(badge).left());
        EXPECT_LE(drawn.right(), sceneRect(badge).right());
        // Shrunk at most to 0.7 of its size.
        EXPECT_GE(digits->property("font").value<QFont>().pixelSize(), int(0.7 * (c.compact ? 12 : 15)));
        delete placed;
        placed = nullptr;
    }
}

// Each shared figure view with the longest figure in a narrow place.
TEST_F(FigureFitWindowTest, EverySharedFigureViewFitsTheLongestFigure)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    const QByteArray value = QByteArray::fromStdString(longest);
    struct Case {
        const char* name;
        QByteArray qml;
    };
    const Case cases[] = {
        {"dashboard metric", "DashboardMetric { width: 180; title: '金币余额'; value: '" + value
                                 + "'; unit: '金币'; icon: 'ticket'; color: Theme.warning; detail: '' }"},
        {"small metric", "SmallMetric { width: 130; title: '收益电网券'; value: '" + value
                             + "'; icon: 'ticket'; color: Theme.accent }"},
        {"information row", "PlayerInfoRow { width: 260; title: '待入账奖励'; icon: 'hourglass'; value: '" + value
                                + " 电网券' }"},
        {"fitted figure", "FittedFigure { width: 120; height: 24; text: '" + value + "'; helpText: '" + value
                              + "'; selectable: true; horizontalAlignment: Text.AlignRight }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* view = place("Item { x: 30; y: 30; width: 400; height: 200\n" + c.qml + " }");
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        const QList<QQuickItem*> figures = shownOfType(view, "FittedFigure");
        ASSERT_EQ(figures.size(), 1);
        expectFits(figures.first(), longest);
        // Cut at its end: what is shown begins as the figure does.
        QQuickItem* text = drawnText(figures.first());
        EXPECT_TRUE(text->property("truncated").toBool());
        delete placed;
        placed = nullptr;
    }
}

// Job-market salaries: whole whenever the card has room, cut with the tooltip only when not,
// however the cards came to be shown.
class SalaryFitWindowTest : public FigureFitWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    CareerViewModel* careers()
    {
        QQuickItem* view = item("careerView");
        return view ? view->property("viewModel").value<CareerViewModel*>() : nullptr;
    }
    bool postingsShown()
    {
        return QTest::qWaitFor([&] {
            QQuickItem* last = item("careerPosting2");
            return last && shown(last) && careers() && !careers()->busy();
        }, generousWait);
    }
};

TEST_P(SalaryFitWindowTest, SalariesAreCutOnlyWithoutRoom)
{
    harness.platform.on("POST", "/wp-json/tarvo/v1/launcher/recruitment/market/postings",
                        Reply::envelope(R"({"perPage":30,"total":3,"items":[
            {"title":"巡检员","monthlySalary":"800","company":{"companyName":"北岸电力","ownerName":"林澜"},"postingKey":"pk-1"},
            {"title":"调度","monthlySalary":"1703","company":{"companyName":"南湖储能","ownerName":"周岚"},"postingKey":"pk-2"},
            {"title":"值班长","monthlySalary":")" + longest + R"(","company":{"companyName":"远山光伏","ownerName":"沈青"},"postingKey":"pk-3"}]})"));
    for (const char* route : {"catalog", "my"})
        harness.platform.on("POST", std::string("/wp-json/tarvo/v1/launcher/recruitment/") + route, Reply::envelope("{}"));
    ASSERT_NO_FATAL_FAILURE(openLauncher(1040, 900));
    const std::string way = GetParam();
    if (way == "signedInOnThePage") {
        model->setPage(LauncherModel::LauncherPage::career);
        ASSERT_TRUE(QTest::qWaitFor([&] { return careers() != nullptr; }, generousWait));
        ASSERT_TRUE(harness.signIn(1));
    } else {
        ASSERT_TRUE(harness.signIn(1));
        model->setPage(LauncherModel::LauncherPage::career);
        ASSERT_TRUE(QTest::qWaitFor([&] { return careers() != nullptr; }, generousWait));
    }
    ASSERT_TRUE(postingsShown());
    if (way == "backFromAnotherTab") {
        careers()->setTab(QStringLiteral("我的任职"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item("careerMarketTab")) && !careers()->busy(); }, generousWait));
        careers()->setTab(QStringLiteral("岗位市场"));
        ASSERT_TRUE(postingsShown());
    }
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
    save(("figures-career-market-" + way + ".png").c_str());

    // The longest salary a posting can show (the short form of 38 digits) still has room on
    // the narrowest card: all three are whole, right of their titles and inside their cards.
    for (const char* name : {"careerPosting0", "careerPosting1", "careerPosting2"}) {
        SCOPED_TRACE(name);
        QQuickItem* card = item(name);
        QQuickItem* salary = findItem(card, QStringLiteral("careerPostingSalary"));
        ASSERT_NE(salary, nullptr);
        EXPECT_FALSE(salary->property("truncated").toBool()) << salary->property("text").toString().toStdString();
        EXPECT_TRUE(salary->property("text").toString().endsWith(QStringLiteral(" 收益券 / 月")));
        const QRectF drawn = glyphs(salary);
        EXPECT_LE(drawn.right(), sceneRect(card).right());
        EXPECT_GE(drawn.left(), glyphs(findItem(card, QStringLiteral("careerPostingTitle"))).right());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SalaryFitWindowTest,
                         ::testing::Values("openedOnTheMarket", "signedInOnThePage", "backFromAnotherTab"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
