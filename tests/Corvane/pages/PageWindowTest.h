#pragma once
// The pages' window-test fixture: a model on the loopback test platform (the harness) and the
// shared window helpers; screenshots go to the pages' folder.
#include "ModelHarness.h"
#include "QmlWindow.h"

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

    ModelTest::Harness harness;
    Corvane::LauncherModel* model = nullptr;
};

} // namespace PageTesting
