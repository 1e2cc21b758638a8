// The player center's large metric tile beside the shared small one, placed in the real window
// on the offscreen platform: a figure too wide for its tile shrinks to a floor, then is cut, and
// keeps the full figure in its help text. Fails on any QML warning.
#include "PageWindowTest.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

class MetricFigureWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLauncher());
        settle();
    }
};

TEST_F(MetricFigureWindowTest, MetricFiguresShrinkToTheirFloorThenTruncateAndKeepTheFullFigureInTheirHelp)
{
    // The player center's large tile beside the shared small one: both fit a figure alike.
    QQuickItem* root = place(
        "Rectangle { width: 900; height: 400; z: 100; color: Theme.background\n"
        "  DashboardMetric { objectName: 'dash'; x: 10; y: 10; width: 400; title: '总资产'; value: '1234567890123'; unit: '电网券'; icon: 'banknote' }\n"
        "  DashboardMetric { objectName: 'dashDetail'; x: 420; y: 10; width: 400; title: '累计缴税'; value: '356000'; unit: '元'; icon: 'building.2'; detail: '本季度已缴' }\n"
        "  SmallMetric { objectName: 'small'; x: 10; y: 200; width: 400; title: '城市利润'; value: '98765432'; icon: 'clock' }\n"
        "}");
    ASSERT_NE(root, nullptr);
    settle();
    const auto figureOf = [&](const char* tile) { return findItem(findItem(root, QString::fromLatin1(tile)), QStringLiteral("metricFigure")); };
    const auto captionOf = [&](const char* tile) {
        return findItem(findItem(root, QString::fromLatin1(tile)), QStringLiteral("metricCaption"))->property("text").toString();
    };

    // Shortened figure; the help text keeps the figure as sent, with the unit only on the large tile.
    EXPECT_EQ(figureOf("dash")->property("text").toString(), QStringLiteral("1.23万亿"));
    EXPECT_EQ(figureOf("dash")->property("helpText").toString(), QStringLiteral("1234567890123 电网券"));
    EXPECT_EQ(captionOf("dash"), QStringLiteral("电网券"));
    EXPECT_EQ(figureOf("dashDetail")->property("text").toString(), QStringLiteral("356000"));
    EXPECT_EQ(figureOf("dashDetail")->property("helpText").toString(), QStringLiteral("356000 元"));
    EXPECT_EQ(captionOf("dashDetail"), QStringLiteral("本季度已缴"));
    EXPECT_EQ(figureOf("small")->property("text").toString(), QStringLiteral("9.88千万"));
    EXPECT_EQ(figureOf("small")->property("helpText").toString(), QStringLiteral("98765432"));

    struct Case {
        const char* tile;
        double inset;   // both sides together
        double size;
        double floor;
    };
    for (const Case& c : {Case{"dash", 36, 24, 0.65}, Case{"small", 24, 14, 0.7}}) {
        SCOPED_TRACE(c.tile);
        QQuickItem* tile = findItem(root, QString::fromLatin1(c.tile));
        QQuickItem* figure = figureOf(c.tile);
        const double full = figure->implicitWidth();
        ASSERT_GT(full, 0);
        // Narrower than the figure: it shrinks to fit and is not cut.
        tile->setWidth(c.inset + full * 0.8);
        ASSERT_TRUE(QTest::qWaitFor([&] { return figure->property("fittedSize").toDouble() < c.size; }, generousWait));
        settle();
        const double fitted = figure->property("fittedSize").toDouble();
        EXPECT_LT(fitted, c.size);
        EXPECT_GT(fitted, c.size * c.floor);
        EXPECT_FALSE(figure->property("overflows").toBool());
        // A long title gives way rather than widen the figure past the tile.
        tile->setProperty("title", QStringLiteral("一个很长很长很长很长很长很长的标题"));
        settle(); // laid out again; the figure must keep its size
        EXPECT_DOUBLE_EQ(figure->property("fittedSize").toDouble(), fitted);
        EXPECT_LE(figure->mapToItem(tile, QPointF(figure->width(), 0)).x(), tile->width() - c.inset / 2 + 0.5);
        // Below the floor: held at the floor and truncated.
        tile->setWidth(c.inset + full * c.floor * 0.6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return figure->property("overflows").toBool(); }, generousWait));
        settle();
        EXPECT_DOUBLE_EQ(figure->property("fittedSize").toDouble(), c.size * c.floor);
        QQuickItem* drawn = nullptr;
        for (QQuickItem* child : figure->childItems())
            if (child->inherits("QQuickText"))
                drawn = child;
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(drawn->isVisible());
        EXPECT_TRUE(drawn->property("truncated").toBool());
    }
    save("narrow-metrics.png");
}

} // namespace
