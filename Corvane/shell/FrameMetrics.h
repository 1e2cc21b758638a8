#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The content width the frame hands to every page. A page shown outside the frame (or
// before the frame has laid out) reads the default.
struct LauncherContentWidthKey {
    static constexpr double defaultValue = 1000;
};

// The frame's width rules, pure functions of the window's content width.
class FrameMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(double minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(double defaultWidth READ defaultWidth CONSTANT)
    Q_PROPERTY(double defaultHeight READ defaultHeight CONSTANT)
    Q_PROPERTY(double defaultContentWidth READ defaultContentWidth CONSTANT)
    Q_PROPERTY(double pagePadding READ pagePadding CONSTANT)
    Q_PROPERTY(double maximumPageBlock READ maximumPageBlock CONSTANT)

public:
    explicit FrameMetrics(QObject* parent = nullptr) : QObject(parent) {}

    static constexpr double compactBelow = 1180;
    static constexpr double compactSidebarWidth = 76;
    static constexpr double fullSidebarWidth = 202;
    static constexpr double maximumContentWidth = 1460;

    static double minimumWidth() { return 1040; }
    static double minimumHeight() { return 720; }
    static double defaultWidth() { return 1340; }
    static double defaultHeight() { return 900; }
    static double defaultContentWidth() { return LauncherContentWidthKey::defaultValue; }
    static double pagePadding() { return 24; }
    // The padded page block: the widest page plus its two paddings.
    static double maximumPageBlock() { return maximumContentWidth + 2 * 24; }

    Q_INVOKABLE static bool compact(double windowWidth) { return windowWidth < compactBelow; }
    Q_INVOKABLE static double sidebarWidth(double windowWidth)
    {
        return compact(windowWidth) ? compactSidebarWidth : fullSidebarWidth;
    }
    // The page's own width inside its padding: the window less the sidebar, its 1-point
    // line and the two 24-point paddings, never wider than 1460.
    Q_INVOKABLE static double contentWidth(double windowWidth)
    {
        const double width = windowWidth - sidebarWidth(windowWidth) - 49;
        return width < maximumContentWidth ? width : maximumContentWidth;
    }
};
