#pragma once
// A fixture for view-model tests of one page or sheet on the harness's model (the loopback test
// platform): open() makes the view model as its QML would; each one is released at the end.
#include "ModelHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace PageTesting {

template <class ViewModel>
class ViewModelTest : public ::testing::Test {
protected:
    void SetUp() override { harness.makeModel(); }

    void TearDown() override
    {
        for (ViewModel* vm : opened)
            vm->release();
    }

    ViewModel* open()
    {
        auto* vm = new ViewModel;
        opened.push_back(vm);
        vm->setModel(harness.model.get());
        vm->appear();
        return vm;
    }

    // Until the view model is neither busy nor running a task.
    static bool settled(ViewModel* vm, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return !vm->busy() && vm->runningTasks() == 0; }, timeoutMs);
    }

    ModelTest::Harness harness;
    std::vector<ViewModel*> opened;
};

} // namespace PageTesting
