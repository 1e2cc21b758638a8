// The shared plain tooltip is made only when first asked to show: before that it takes no
// popup and no place in a layout; the first showing still waits for the delay, and a tooltip
// asked to show while its row is being made shows too.
#include "WindowTest.h"

namespace {

QList<QObject*> toolTipPopups(QQuickWindow* window)
{
    QList<QObject*> popups;
    for (QObject* at : window->findChildren<QObject*>())
        if (at->inherits("QQuickToolTip"))
            popups.append(at);
    return popups;
}

TEST_F(WindowTest, PlainToolTipIsMadeOnFirstHoverAndWaitsForItsDelay)
{
    open(world.environment());
    // Declared straight in a layout, where an item would take a slot and spacing.
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport QtQuick.Layouts\nimport Corvane.Components\n"
        "Window { width: 400; height: 300; color: Theme.background\n"
        "  ColumnLayout { objectName: 'column'; x: 20; y: 120; spacing: 10\n"
        "    Rectangle { objectName: 'first'; implicitWidth: 160; implicitHeight: 40; color: 'gray'\n"
        "      HoverHandler { id: hover } }\n"
        "    PlainToolTip { visible: hover.hovered && text !== ''; text: '<b>累计</b> 356,000' }\n"
        "    Rectangle { objectName: 'second'; implicitWidth: 160; implicitHeight: 40; color: 'gray' }\n"
        "  }\n"
        "}"), "PlainToolTipProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QQuickItem* first = findItem(TestSupport::windowRoot(probeWindow), QStringLiteral("first"));
    QQuickItem* second = findItem(TestSupport::windowRoot(probeWindow), QStringLiteral("second"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(probeWindow, generousWait));
    // Nothing but the spacing stands between the two rectangles.
    const qreal secondTop = second->y();
    EXPECT_DOUBLE_EQ(secondTop, first->y() + first->height() + 10);
    EXPECT_TRUE(toolTipPopups(probeWindow).isEmpty());

    QTest::mouseMove(probeWindow, first->mapToScene(QPointF(80, 20)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toolTipPopups(probeWindow).isEmpty(); }, generousWait));
    // Made at once, shown only after its delay of half a second.
    EXPECT_FALSE(toolTipPopups(probeWindow).constFirst()->property("visible").toBool());
    EXPECT_EQ(shownToolTip(probeWindow), nullptr);
    QQuickItem* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tip = shownToolTip(probeWindow)) != nullptr; }, generousWait));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("<b>累计</b> 356,000"));
    EXPECT_EQ(tip->property("textFormat").toInt(), int(Qt::PlainText));
    // Above the item it is declared in (the layout), and the layout did not move.
    QQuickItem* column = findItem(TestSupport::windowRoot(probeWindow), QStringLiteral("column"));
    ASSERT_NE(column, nullptr);
    EXPECT_LT(tip->mapToItem(column, QPointF(0, tip->height())).y(), 0);
    EXPECT_DOUBLE_EQ(second->y(), secondTop);

    // Leaving hides it; coming back shows the same one again.
    QTest::mouseMove(probeWindow, QPoint(390, 290));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownToolTip(probeWindow) == nullptr; }, generousWait));
    QTest::mouseMove(probeWindow, first->mapToScene(QPointF(80, 20)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownToolTip(probeWindow) != nullptr; }, generousWait));
    EXPECT_EQ(toolTipPopups(probeWindow).size(), 1);
}

TEST_F(WindowTest, PlainToolTipAskedToShowWhileBeingMadeShows)
{
    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane.Components\n"
        "Window { width: 400; height: 300; color: Theme.background\n"
        "  Rectangle { x: 20; y: 60; width: 160; height: 40; color: 'gray'\n"
        "    PlainToolTip { visible: true; text: '已在指针下' } }\n"
        "}"), "PlainToolTipAtOnceProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickItem* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tip = shownToolTip(probe.get())) != nullptr; }, generousWait));
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("已在指针下"));
}

} // namespace
