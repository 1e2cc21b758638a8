#pragma once
// A fixture for view-model tests of one page or sheet on the harness's model (the loopback test
// platform): open() makes the view model as its QML would; each one is released at the end.
#include "ModelHarness.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace PageTesting {

// Lets go of a view model as its page does when it goes (after `meanwhile`, if any) and waits
// until it has freed itself; false when it is still alive after `timeoutMs`.
template <class ViewModel>
bool released(ViewModel* vm, int timeoutMs = TestSupport::generousWait, const std::function<void()>& meanwhile = {})
{
    if (!vm)
        return true;
    QPointer<ViewModel> watch(vm);
    vm->release();
    if (meanwhile)
        meanwhile();
    return QTest::qWaitFor([&] { return watch.isNull(); }, timeoutMs);
}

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
    static bool settled(ViewModel* vm, int timeoutMs = TestSupport::generousWait)
    {
        return QTest::qWaitFor([&] { return !vm->busy() && vm->runningTasks() == 0; }, timeoutMs);
    }

    ModelTest::Harness harness;
    std::vector<ViewModel*> opened;
};

} // namespace PageTesting
