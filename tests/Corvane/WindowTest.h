#pragma once
// The launcher's real window against the sample world on the offscreen platform, for the frame's
// and the shared views' window tests: opening it, finding items, pressing keys, probe windows of
// a test's own QML, and pictures served by the loopback platform.
#include "FrameViewModel.h"
#include "KeyboardChecks.h"
#include "Palette.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "UrlOpener.h"
#include "WindowController.h"
#include "model/LauncherModel.h"
#include "platform/ApplicationFolders.h"
#include "platform/ConfigurationFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>


using Page = Corvane::LauncherModel::LauncherPage;

using TestSupport::findItem;
using TestSupport::generousWait;

inline bool isShown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// Every item of that name in the visual tree (delegates and popups included), in order.
inline QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    TestSupport::collect(root, [&](QQuickItem* at) { return at->objectName() == name; }, found);
    return found;
}

// The shared plain tooltip's text drawn in `window` now (it and every item above it visible), if any.
inline QQuickItem* shownToolTip(QQuickWindow* window)
{
    for (QQuickItem* tip : itemsNamed(TestSupport::windowRoot(window), QStringLiteral("plainToolTipText"))) {
        bool drawn = true;
        for (QQuickItem* at = tip; at && drawn; at = at->parentItem())
            drawn = at->isVisible();
        if (drawn)
            return tip;
    }
    return nullptr;
}

class WindowTest : public TestSupport::QmlWindowTest {
protected:
    WindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_SCREENSHOT_DIR))
    {
    }

    void SetUp() override
    {
        QmlWindowTest::SetUp();
        WindowController::instance()->quitController()->setTerminator([this] { ++terminations; });
    }

    void releaseModel() override { model.reset(); }

    void open(Corvane::LauncherEnvironment environment, int width = 1340, int height = 900)
    {
        Shell::configureApplication(*qApp);
        model = std::make_unique<Corvane::LauncherModel>(std::move(environment), world.httpSession());
        ASSERT_NO_FATAL_FAILURE(openMain(model.get(), width, height, false));
    }

    QObject* object(const QString& name)
    {
        for (QObject* found : window->findChildren<QObject*>())
            if (found->objectName() == name)
                return found;
        return nullptr;
    }
    FrameViewModel* frameModel() { return item(QStringLiteral("contentView"))->property("viewModel").value<FrameViewModel*>(); }

    // The frame's own stops: a page's controls are the page's business.
    QStringList frameTabOrder()
    {
        QQuickItem* pages = item(QStringLiteral("pageLoader"));
        return TestSupport::startingAt(TestSupport::tabWalk(window, 300,
            [pages](QQuickItem* focused) { return TestSupport::isWithin(focused, pages); },
            [](QQuickItem* focused) {
                // Focus that came by Tab is shown.
                if (focused->inherits("QQuickAbstractButton")) {
                    QQuickItem* ring = TestSupport::focusRing(focused);
                    EXPECT_TRUE(ring && ring->isVisible()) << TestSupport::stopName(focused).toStdString();
                }
            }), QStringLiteral("nav-0"));
    }

    // Gives `name` the keyboard focus as Tab does and presses `key` on it.
    void press(const QString& name, Qt::Key key)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus()) << name.toStdString();
        QTest::keyClick(window, key);
        settle();
    }
    QQuickItem* overlayItem(const QString& name)
    {
        // Popups live in the window's overlay, a sibling of the content item.
        return findItem(window->contentItem()->parentItem(), name);
    }

    // A window of the test's own QML, built in the launcher's engine, shown and exposed; null
    // (with the reason recorded as a failure) when the QML does not build.
    std::unique_ptr<QQuickWindow> showProbe(const QString& qml, const char* fileName, const QVariantMap& properties = {})
    {
        QQmlComponent component(engine.get());
        component.setData(qml.toUtf8(),
                          QUrl::fromLocalFile(QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(fileName)));
        std::unique_ptr<QObject> created(component.isReady() ? component.createWithInitialProperties(properties) : nullptr);
        auto* probeWindow = qobject_cast<QQuickWindow*>(created.get());
        if (!probeWindow) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        created.release();
        probeWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(probeWindow));
        return std::unique_ptr<QQuickWindow>(probeWindow);
    }

    bool signIn()
    {
        return TestSupport::signIn(*model, DevHarness::SampleWorld::username, DevHarness::SampleWorld::password);
    }

    // The window's images trust the loopback platform as the model does, until the test ends.
    void trustPlatformImages()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!untrustedImages)
            untrustedImages = tls;
        tls.addCaCertificates(QString::fromStdString(world.platform().caFile().string()));
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    void TearDown() override
    {
        if (untrustedImages)
            QSslConfiguration::setDefaultConfiguration(*untrustedImages);
        QmlWindowTest::TearDown();
    }

    // Serves `image` as a PNG at `path` of the platform.
    void servePng(const std::string& path, const QImage& image)
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        world.platform().on("GET", path, TestSupport::Reply::text(std::string(png.constData(), png.size()), 200, "image/png"));
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
    int terminations = 0;
    std::optional<QSslConfiguration> untrustedImages;
};

