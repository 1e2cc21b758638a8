#pragma once
// A window for window tests on the offscreen platform: the launcher's main window around a
// model (or QML of a test's own), items found by objectName, keyboard and mouse, settling,
// PNG screenshots, and the QML warnings every window test fails on.
#include "Eventually.h"
#include "KeyboardChecks.h"
#include "QmlWarnings.h"

#include "Launcher.h"
#include "Shell.h"
#include "model/LauncherModel.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace TestSupport {

inline QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// Signs in through the model as the sign-in sheet does, and waits for the answer.
inline bool signIn(Corvane::LauncherModel& model, const char* username, const char* password)
{
    model.requestSubmitLogin(QString::fromLatin1(username), QString::fromLatin1(password), false, false);
    return QTest::qWaitFor([&] { return model.signedIn() && !model.loginBusy(); }, generousWait);
}

// Waits until `faults` (what a test asserts, as a list of what is wrong) finds nothing, and
// returns what it found last. A layout or a focus change ends over several passes, late on a
// loaded machine: a check made once, however long after the window settled, can see it half-done.
inline QStringList faultsOnceSettled(const std::function<QStringList()>& faults, int boundMs = generousWait)
{
    QStringList found;
    static_cast<void>(QTest::qWaitFor([&] { found = faults(); return found.isEmpty(); }, boundMs));
    return found;
}

// Until the window is at rest: no item waits for polish, a frame has been drawn since the call,
// and no further frame is asked for during `quietMs` (a running animation or transition asks
// for one every tick). A window that keeps animating (a busy indicator) ends the wait at
// `boundMs` without failing: a test waits for what it asserts itself.
inline void settleWindow(QQuickWindow* window, int quietMs = 120, int boundMs = 3000)
{
    if (!window)
        return;
    int frames = 0;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    QObject watching; // frames drawn on the render thread are reported on this thread
    QObject::connect(window, &QQuickWindow::frameSwapped, &watching, [&] {
        ++frames;
        sinceFrame.restart();
    });
    window->update();
    // Reaching the bound is no failure (see above).
    static_cast<void>(QTest::qWaitFor(
        [&] { return frames > 0 && sinceFrame.elapsed() >= quietMs && QQuickTest::qWaitForPolish(window, 0); }, boundMs));
}

// The application set up as the launcher sets itself up (fonts, names, styles). Tests below the
// shell reach it, and the main window below, only through the test platform.
inline void configureApplication()
{
    Shell::configureApplication(*qApp);
}

// A fresh engine set up as the launcher sets up its own, with its main window around `model`
// loaded (or, without a model, none yet).
inline std::unique_ptr<QQmlApplicationEngine> launcherEngine(Corvane::LauncherModel* model = nullptr)
{
    if (model)
        Shell::attachModel(*qApp, model);
    auto engine = std::make_unique<QQmlApplicationEngine>();
    Shell::configureEngine(*engine);
    if (model)
        engine->load(Shell::mainWindowUrl());
    return engine;
}

class QmlWindow {
public:
    // Screenshots go to `screenshotDir`.
    explicit QmlWindow(QString screenshotDir)
        : screenshotDir(std::move(screenshotDir))
    {
    }

    // Starts collecting QML warnings and makes the screenshot folder.
    void begin() const
    {
        QmlWarnings::start();
        QDir().mkpath(screenshotDir);
    }

    // A fresh engine set up as the launcher sets up its own.
    void makeEngine() { engine = launcherEngine(); }

    // The launcher's main window around `model`, shown at `width` × `height`; with `activate`
    // it also waits for the keyboard focus.
    void openMain(Corvane::LauncherModel* model, int width = 1340, int height = 900, bool activate = true)
    {
        engine = launcherEngine(model);
        ASSERT_NO_FATAL_FAILURE(takeWindow());
        window->resize(width, height);
        ASSERT_NO_FATAL_FAILURE(expose(activate));
        ASSERT_NO_FATAL_FAILURE(waitForPage());
    }

    // The first page is built after the window's first frame: waits until the page area holds it.
    void waitForPage() const
    {
        QQuickItem* loader = item("pageLoader");
        ASSERT_NE(loader, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([loader] { return loader->property("status").toInt() == 1; }, TestSupport::generousWait))
            << "the page never finished loading";
    }

    // A window of the test's own QML, on the engine made before (or a fresh one).
    void openData(const QByteArray& qml, const QUrl& url = {})
    {
        if (!engine)
            makeEngine();
        engine->loadData(qml, url);
        ASSERT_NO_FATAL_FAILURE(takeWindow());
        ASSERT_NO_FATAL_FAILURE(expose(true));
    }

    // The engine's first window becomes `window`.
    void takeWindow()
    {
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
    }

    void expose(bool activate = true)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!activate)
            return;
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Drops the window and the launcher's hold on the model (before the model itself goes).
    void closeWindow()
    {
        engine.reset();
        window = nullptr;
        Launcher::instance()->setModel(nullptr);
    }

    static void expectNoQmlWarnings()
    {
        const QStringList warnings = QmlWarnings::finish();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    // Searches popups too: they live in the window's overlay, beside the content item.
    QQuickItem* item(const QString& name) const { return findItem(windowRoot(window), name); }
    QQuickItem* item(const char* name) const { return item(QString::fromUtf8(name)); }
    QQuickItem* within(QQuickItem* parent, const QString& name) const { return findItem(parent, name); }
    QQuickItem* within(const QString& parent, const QString& name) const { return findItem(item(parent), name); }

    // The frame's messages sheet, opened or closed as the header's button and the sheet's close
    // do. Tests below the shell reach the frame only through here, by its properties.
    QObject* frame() const
    {
        QQuickItem* content = item("contentView");
        return content ? content->property("viewModel").value<QObject*>() : nullptr;
    }
    bool messagesOpen() const { return frame() && frame()->property("messagesOpen").toBool(); }
    void setMessagesOpen(bool open) const
    {
        ASSERT_NE(frame(), nullptr);
        ASSERT_TRUE(frame()->setProperty("messagesOpen", open));
    }

    // Until the window is at rest (see settleWindow).
    void settle() const { settleWindow(window); }

    // Until the target is shown where the player would see it: an item just created by a reply
    // stands where it was made until the window's next polish and is then laid out over several
    // passes; its centre in the scene once it stays put.
    QPointF atRest(QQuickItem* target) const
    {
        const auto centreOf = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
        QPointF centre = centreOf();
        int stillPasses = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (!QQuickTest::qWaitForPolish(window, TestSupport::generousWait))
                    return false;
                const QPointF now = centreOf();
                stillPasses = now == centre && shown(target) && target->width() > 0 && target->height() > 0 ? stillPasses + 1 : 0;
                centre = now;
                return stillPasses >= 3;
            },
            generousWait))
            << target->objectName().toStdString() << " never came to rest";
        return centre;
    }

    // Waits for the target to come to rest first: a click at an early centre lands on whatever
    // was there before.
    void click(QQuickItem* target) const
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = atRest(target);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Types ASCII text into the focused input.
    void type(const char* text) const
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window, *c);
    }

    // Gives the control the keyboard focus as the Tab key would, then presses `key`.
    void press(QQuickItem* control, Qt::Key key = Qt::Key_Return) const
    {
        ASSERT_NE(control, nullptr);
        control->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasActiveFocus());
        QTest::keyClick(window, key);
    }

    // Chooses the first option of every question shown under `view`, with Space as a player would.
    void chooseFirstOptions(QQuickItem* view) const
    {
        ASSERT_NE(view, nullptr);
        QList<QQuickItem*> options;
        collect(view, [](QQuickItem* at) {
            return at->objectName().startsWith(u"option_") && at->objectName().endsWith(u"_A") && shown(at);
        }, options);
        ASSERT_FALSE(options.isEmpty());
        for (QQuickItem* option : options)
            press(option, Qt::Key_Space);
    }

    // Tabs until `target` has the focus; false when it never gets it. The frame has many stops
    // before a page's own, so the limit is generous.
    bool tabTo(QQuickItem* target, int limit = 300) const
    {
        for (int i = 0; i < limit && target; ++i) {
            if (target->hasActiveFocus())
                return true;
            QTest::keyClick(window, Qt::Key_Tab);
        }
        return target && target->hasActiveFocus();
    }

    // Settles, then saves the window as `name` in the screenshot folder.
    void save(const char* name) const
    {
        settle();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString path = screenshotDir + u'/' + QString::fromLatin1(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

private:
    QString screenshotDir;
};

// A test fixture around one window: collects QML warnings from the start and fails on any at the
// end, after the window and then the test's model (releaseModel) are gone.
class QmlWindowTest : public ::testing::Test, public QmlWindow {
protected:
    explicit QmlWindowTest(QString screenshotDir)
        : QmlWindow(std::move(screenshotDir))
    {
    }

    void SetUp() override { begin(); }

    void TearDown() override
    {
        closeWindow();
        releaseModel();
        expectNoQmlWarnings();
    }

    virtual void releaseModel() {}
};

} // namespace TestSupport
