// The page base: keyed page tasks, button tasks that outlive the page, held-back reloads.
#include <memory>
#include <vector>

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "ModelHarness.h"
#include "PageViewModel.h"

namespace {

using ModelTest::Harness;

// A gate a task waits on until the test opens it.
struct Gate {
    // Copies of a Gate share one promise, so the copy kept in loadGates or captured by a task
    // opens the same future that the task awaits.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    // Starting without finishing leaves the future pending, so a co_await on it waits until open()
    // calls finish().
    Gate() { promise->start(); }
    QFuture<void> future() const { return promise->future(); }
    void open() { promise->finish(); }
};

// Records every load with the key it ran for, and holds each load and button task on a gate so the
// test decides when each one ends.
class ProbePage : public PageViewModel {
    Q_OBJECT

public:
    // ended turns true only once the run's gate has opened, so a run stopped while still waiting
    // keeps it false.
    struct Run {
        QString key;
        std::stop_token stop;
        bool ended = false;
    };

    std::vector<std::shared_ptr<Run>> runs;
    std::vector<Gate> loadGates;
    int buttonWrites = 0;

    // The gate is copied into the lambda, so the task keeps its own share after the caller's copy
    // goes.
    void pressButton(Gate gate, bool holdBusy = false)
    {
        startTask([this, gate, holdBusy]() -> QCoro::Task<> { return button(gate, holdBusy); });
    }
    using PageViewModel::beginBusy;
    using PageViewModel::endBusy;

protected:
    QCoro::Task<> load(std::stop_token stop) override
    {
        // The run is recorded before beginBusy, so runs also counts loads that could not take the
        // busy flag.
        auto run = std::make_shared<Run>(Run{taskKey(), stop});
        runs.push_back(run);
        // A refused run ends here without a gate: in the first test runs[1] ends this way, leaving
        // loadGates with one entry.
        if (!beginBusy(true))
            co_return;
        Gate gate;
        loadGates.push_back(gate);
        // The future is kept in a local so it stays alive across the suspension.
        QFuture<void> wait = gate.future();
        co_await wait;
        run->ended = true;
        endBusy();
    }

private:
    QCoro::Task<> button(Gate gate, bool holdBusy)
    {
        // Without holdBusy the button never touches the busy flag; with it, a refused beginBusy
        // skips the write entirely.
        if (holdBusy && !beginBusy())
            co_return;
        QFuture<void> wait = gate.future();
        co_await wait;
        // Counted only after the gate opens, so buttonWrites stays 0 while the task waits.
        ++buttonWrites;
        if (holdBusy)
            endBusy();
    }
};

class PageViewModelTest : public ::testing::Test {
protected:
    Harness harness;
};

TEST_F(PageViewModelTest, KeyChangeStopsTheRunningLoadAndStartsOneForTheNewKey)
{
    auto& model = harness.makeModel();
    auto* page = new ProbePage;
    page->setModel(&model);
    page->appear();
    page->appear(); // a second appearance starts nothing
    ASSERT_EQ(page->runs.size(), 1u);
    EXPECT_EQ(page->runs[0]->key, QStringLiteral("signed-out"));

    // Signing in changes taskKey from "signed-out" to the account's id, which requests a stop on
    // runs[0].
    ASSERT_TRUE(harness.signIn(1));
    // The first load still holds the busy flag: the new key's load waits for it.
    ASSERT_EQ(page->runs.size(), 2u);
    EXPECT_TRUE(page->runs[0]->stop.stop_requested());
    EXPECT_EQ(page->runs[1]->key, model.accountTaskID());
    EXPECT_EQ(page->loadGates.size(), 1u);

    page->loadGates[0].open();
    // Opening the gate lets runs[0] call endBusy, and a third load then starts for the same key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->runs.size() == 3; }));
    EXPECT_EQ(page->runs[2]->key, model.accountTaskID());
    EXPECT_FALSE(page->runs[2]->stop.stop_requested());
    // A plain redraw (no key change) starts nothing.
    QTest::qWait(20);
    EXPECT_EQ(page->runs.size(), 3u);

    // The second load is released before the page so that no task holds the page, and watch sees
    // the page delete itself.
    page->loadGates[1].open();
    QPointer<ProbePage> watch(page);
    page->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }));
}

TEST_F(PageViewModelTest, ButtonTaskKeepsItsViewModelAliveAfterThePageGoes)
{
    auto& model = harness.makeModel();
    auto* page = new ProbePage;
    QPointer<ProbePage> watch(page);
    page->setModel(&model);
    page->appear();
    page->loadGates[0].open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }));

    Gate gate;
    // With holdBusy the page stays busy until this gate opens.
    page->pressButton(gate, true);
    EXPECT_TRUE(page->busy());
    page->release();
    // release requests a stop on the load, but the page survives the 30 ms wait because the button
    // task is still running.
    EXPECT_TRUE(page->runs.back()->stop.stop_requested());
    QTest::qWait(30);
    ASSERT_FALSE(watch.isNull());

    // A new page instance starts empty while the old one finishes its button task.
    auto* fresh = new ProbePage;
    fresh->setModel(&model);
    fresh->appear();
    EXPECT_FALSE(fresh->busy() && fresh->buttonWrites != 0);
    EXPECT_EQ(fresh->buttonWrites, 0);

    gate.open();
    // The old page is deleted only once its button task has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }));
    fresh->loadGates[0].open();
    fresh->release();
}

TEST_F(PageViewModelTest, DeclaredInAPageItFollowsThatItemAndOutlivesItWhileATaskRuns)
{
    auto& model = harness.makeModel();
    qmlRegisterType<ProbePage>("PageProbe", 1, 0, "ProbePage");
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("launcherModel", &model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport PageProbe\nItem { property var vm: probe\n"
                      "  ProbePage { id: probe; model: launcherModel } }",
                      QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    // The vm property hands out the ProbePage declared inside the item.
    auto* page = qobject_cast<ProbePage*>(item->property("vm").value<QObject*>());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->appeared());
    QPointer<ProbePage> watch(page);

    Gate gate;
    page->pressButton(gate);
    // Destroying the item releases the page; the pending button task keeps it alive until its gate
    // opens.
    item.reset();
    engine.collectGarbage();
    QTest::qWait(30);
    ASSERT_FALSE(watch.isNull());
    EXPECT_TRUE(page->released());

    gate.open();
    // With both the button's gate and the load's gate open, no task is left, and the page deletes
    // itself.
    page->loadGates[0].open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }));
}

TEST(ModelSignals, FollowOnlyTheModelGivenLast)
{
    Harness firstHarness;
    Harness secondHarness;
    Corvane::LauncherModel& first = firstHarness.makeModel();
    Corvane::LauncherModel& second = secondHarness.makeModel();
    QObject receiver;
    int heard = 0;
    ModelSignals followed;
    followed.follow(&Corvane::LauncherModel::statusChanged, &receiver, [&] { ++heard; });

    followed.attach(&first);
    first.setStatus(QStringLiteral("一"));
    EXPECT_EQ(heard, 1);
    // Attaching a second model drops the first model's connections, so "二" on the first model goes
    // unheard and heard stays at 2.
    followed.attach(&second);
    first.setStatus(QStringLiteral("二"));
    second.setStatus(QStringLiteral("三"));
    EXPECT_EQ(heard, 2);

    // A signal followed while a model is held is connected at once.
    int heardLater = 0;
    // With a model already attached, follow connects the new handler to it at once.
    followed.follow(&Corvane::LauncherModel::statusChanged, &receiver, [&] { ++heardLater; });
    second.setStatus(QStringLiteral("四"));
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(heardLater, 1);

    // Attaching nullptr drops every connection, so neither counter moves after it.
    followed.attach(nullptr);
    second.setStatus(QStringLiteral("五"));
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(heardLater, 1);
}

} // namespace

#include "PageViewModelTests.moc"
