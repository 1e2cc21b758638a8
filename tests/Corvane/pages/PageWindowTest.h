#pragma once
// The pages' window-test fixture: a model on the loopback test platform (the harness) and the
// shared window helpers; screenshots go to the pages' folder.
#include "ModelHarness.h"
#include "QmlWindow.h"

#include <QQmlComponent>
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace PageTesting {

using TestSupport::accessibleName;
using TestSupport::findItem;
using TestSupport::generousWait;
using TestSupport::shown;

// Whether the item's place in the window holds a pixel of about `colour` (each channel within
// `tolerance`): something drawn in that colour, not just the item's existence.
inline bool drawsColour(QQuickWindow* window, QQuickItem* item, const QColor& colour, int tolerance = 48)
{
    const QImage image = window->grabWindow();
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor at = image.pixelColor(x, y);
            if (std::abs(at.red() - colour.red()) <= tolerance && std::abs(at.green() - colour.green()) <= tolerance
                && std::abs(at.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

class PageWindowTest : public TestSupport::QmlWindowTest {
protected:
    PageWindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR))
    {
    }

    // The harness's model in the main window.
    void openLauncher(int width = 1340, int height = 900)
    {
        model = &harness.makeModel();
        ASSERT_NO_FATAL_FAILURE(openMain(model, width, height));
    }

    void releaseModel() override { harness.model.reset(); }

    void TearDown() override
    {
        delete placed;
        placed = nullptr;
        QmlWindowTest::TearDown();
    }

    // Builds QML of the test's own in the window, for views that no page of the test's places.
    QQuickItem* place(const QByteArray& qml)
    {
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Corvane.Components\nimport Corvane.Pages\n" + qml,
                          QUrl(QStringLiteral("qrc:/page-test.qml")));
        QObject* object = component.beginCreate(engine->rootContext());
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto* created = qobject_cast<QQuickItem*>(object);
        if (created)
            created->setParentItem(window->contentItem());
        component.completeCreate();
        placed = created;
        return created;
    }

    ModelTest::Harness harness;
    Corvane::LauncherModel* model = nullptr;
    QQuickItem* placed = nullptr;
};

} // namespace PageTesting
