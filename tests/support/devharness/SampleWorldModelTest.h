#pragma once
// A launcher model against the sample world (configuration, platform, in-memory keychain), for
// tests that need a whole model but no window.
#include "Eventually.h"
#include "SampleWorld.h"
#include "model/LauncherModel.h"

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace DevHarness {

struct SampleWorldModelTest : ::testing::Test {
    SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model
        = std::make_unique<Corvane::LauncherModel>(world.environment(), world.httpSession());

    // Signs in as the sample player and waits for the answer.
    bool signIn()
    {
        model->requestSubmitLogin(QString::fromLatin1(SampleWorld::username),
            QString::fromLatin1(SampleWorld::password), false, false);
        return QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, TestSupport::generousWait);
    }
};

} // namespace DevHarness
