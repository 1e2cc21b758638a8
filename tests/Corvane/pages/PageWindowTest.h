#pragma once
// The pages' window-test fixture: a model on the loopback test platform (the harness) and the
// shared window helpers; screenshots go to the pages' folder.
#include "ModelHarness.h"
#include "QmlWindow.h"

#include <QQmlComponent>

namespace PageTesting {

using TestSupport::accessibleName;
using TestSupport::findItem;
using TestSupport::shown;

class PageWindowTest : public TestSupport::QmlWindowTest {
protected:
    explicit PageWindowTest(int pause = 350)
        : QmlWindowTest(QStringLiteral(CORVANE_PAGES_SCREENSHOT_DIR), pause)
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
        component.setData("import QtQuick\nimport Corvane\n" + qml, QUrl(QStringLiteral("qrc:/page-test.qml")));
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
