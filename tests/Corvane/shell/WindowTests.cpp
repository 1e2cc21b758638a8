// The real window rendered on the offscreen platform: signed out, signed in, compact, the
// configuration error and the shared components. Each test saves PNGs for a look and fails on
// any QML warning.
#include "Launcher.h"
#include "QmlWarnings.h"
#include "SampleWorld.h"
#include "Shell.h"
#include "UrlOpener.h"
#include "model/LauncherModel.h"
#include "platform/ApplicationFolders.h"
#include "platform/ConfigurationFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace {

using Page = Corvane::LauncherModel::LauncherPage;

using TestSupport::findItem;

bool isShown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::QmlWarnings::start();
        QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
        Launcher::instance()->quitController()->setTerminator([this] { ++terminations; });
    }

    void TearDown() override
    {
        engine.reset();
        Launcher::instance()->setModel(nullptr);
        model.reset();
        const QStringList warnings = TestSupport::QmlWarnings::finish();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    void open(Corvane::LauncherEnvironment environment, int width = 1340, int height = 900)
    {
        Shell::configureApplication(*qApp);
        model = std::make_unique<Corvane::LauncherModel>(std::move(environment), world.httpSession());
        Shell::attachModel(*qApp, model.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        Shell::configureEngine(*engine);
        engine->load(Shell::mainWindowUrl());
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const QString& name) { return findItem(window->contentItem(), name); }
    QQuickItem* overlayItem(const QString& name)
    {
        // Popups live in the window's overlay, a sibling of the content item.
        return findItem(window->contentItem()->parentItem(), name);
    }

    void settle(int ms = 400) { QTest::qWait(ms); }

    void save(const char* name)
    {
        settle();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        const QString path = QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    bool signIn()
    {
        model->requestSubmitLogin(QString::fromLatin1(DevHarness::SampleWorld::username),
            QString::fromLatin1(DevHarness::SampleWorld::password), false, false);
        return QTest::qWaitFor([&] { return model->signedIn() && !model->loginBusy(); }, 15000);
    }

    DevHarness::SampleWorld world;
    std::unique_ptr<Corvane::LauncherModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    int terminations = 0;
};

TEST_F(WindowTest, SignedOutThenSignedIn)
{
    open(world.environment());
    EXPECT_EQ(window->title(), QStringLiteral("澜川能城 · Corvane"));
    EXPECT_GE(window->minimumWidth(), 1040);
    // The start task ran: the refresh reaches the platform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions") > 0; }, 10000));

    EXPECT_TRUE(isShown(item(QStringLiteral("signInButton"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("messagesButton"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("accountMenuButton"))));
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("首页"));
    EXPECT_EQ(item(QStringLiteral("sidebar"))->width(), 202);
    EXPECT_FALSE(isShown(item(QStringLiteral("configurationCover"))));
    save("shell-signed-out.png");

    ASSERT_TRUE(signIn());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* messages = item(QStringLiteral("messagesButton"));
        return isShown(messages) && messages->property("text").toString() == QStringLiteral("消息 3");
    }, 10000));
    EXPECT_FALSE(isShown(item(QStringLiteral("signInButton"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("headerAvatar"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("accountMenuButton"))));
    save("shell-signed-in.png");

    // A page switch by the model (as the menu does) moves the title and the page.
    model->setPage(Page::rankings);
    settle(100);
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("玩家排行榜"));
    model->setPage(Page::profile);
    save("shell-profile-page.png");
}

TEST_F(WindowTest, CompactSidebarBelow1180)
{
    open(world.environment(), 1179, 760);
    settle(200);
    EXPECT_EQ(item(QStringLiteral("sidebar"))->width(), 76);
    QQuickItem* loader = item(QStringLiteral("pageLoader"));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->width(), 1054);
    save("shell-compact.png");

    window->resize(1180, 760);
    settle(200);
    EXPECT_EQ(item(QStringLiteral("sidebar"))->width(), 202);
    EXPECT_EQ(loader->width(), 929);

    // Wide windows: the page block stops at 1508 points, centred.
    window->resize(1900, 900);
    settle(200);
    EXPECT_EQ(loader->width(), 1460);
    const double area = item(QStringLiteral("pageArea"))->width();
    EXPECT_DOUBLE_EQ(loader->x(), (area - 1508) / 2 + 24);
}

TEST_F(WindowTest, NoticeAlertClearsTheNotice)
{
    open(world.environment());
    model->setNotice(QStringLiteral("本机已退出登录；<b>服务器</b>暂未确认退出。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(overlayItem(QStringLiteral("noticeAlert"))) ||
        overlayItem(QStringLiteral("noticeAlert")) == nullptr; }, 3000));
    save("shell-notice.png");
    QObject* alert = nullptr;
    for (QObject* object : window->findChildren<QObject*>())
        if (object->objectName() == QStringLiteral("noticeAlert"))
            alert = object;
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("opened").toBool() || alert->property("visible").toBool());
    QMetaObject::invokeMethod(alert, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, 3000));

    // The same text again opens the alert again.
    model->setNotice(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("visible").toBool(); }, 3000));
}

TEST_F(WindowTest, RefusedConfigurationCoversTheWindowAndQuitsThroughTheRules)
{
    auto environment = world.environment();
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    settle(300);
    EXPECT_TRUE(model->configurationError().has_value());
    QQuickItem* cover = item(QStringLiteral("configurationCover"));
    ASSERT_TRUE(isShown(cover));
    // start() does nothing while the configuration is refused: no request reaches the platform.
    EXPECT_EQ(world.platform().requestCount(), 0u);
    save("shell-configuration-error.png");

    QQuickItem* quit = item(QStringLiteral("quitLauncherButton"));
    ASSERT_NE(quit, nullptr);
    const QPointF centre = quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowTest, QuitRefusedDuringInstallShowsTheAlert)
{
    open(world.environment());
    model->setActivity(Corvane::LauncherModel::GameActivity::installing);
    EXPECT_FALSE(Launcher::instance()->quitController()->requestQuit());
    settle(200);
    save("shell-quit-alert.png");
    EXPECT_EQ(terminations, 0);
    Launcher::instance()->quitController()->dismissBusyAlert();
    model->setActivity(Corvane::LauncherModel::GameActivity::idle);
}

TEST_F(WindowTest, ClosingTheWindowKeepsTheLauncherAndASecondStartShowsIt)
{
    open(world.environment());
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    window->close();
    QTest::qWait(100);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(Launcher::instance()->model(), nullptr);
    EXPECT_EQ(terminations, 0);

    emit Launcher::instance()->activationRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

TEST_F(WindowTest, SidebarEntriesInOrder)
{
    open(world.environment());
    settle(200);
    const char* order[] = {"nav-0", "nav-1", "nav-3", "nav-4", "nav-5", "nav-2", "nav-6", "nav-feedback"};
    double previous = -1;
    for (const char* name : order) {
        QQuickItem* entry = item(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        const double y = entry->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, previous) << name;
        previous = y;
    }
    // Choosing an entry switches the page; the feedback entry does not.
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    for (const char* name : {"nav-5", "nav-feedback"}) {
        QQuickItem* entry = item(QString::fromLatin1(name));
        QTest::mouseClick(window, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    }
    UrlOpener::setOpener({});
    EXPECT_EQ(model->page(), Page::versions);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("版本记录"));
}

TEST_F(WindowTest, SharedComponents)
{
    open(world.environment());
    QQmlComponent component(engine.get(), QUrl::fromLocalFile(QStringLiteral(CORVANE_GALLERY_QML)));
    std::unique_ptr<QObject> gallery(component.create());
    ASSERT_TRUE(gallery) << component.errorString().toStdString();
    auto* galleryWindow = qobject_cast<QQuickWindow*>(gallery.get());
    ASSERT_NE(galleryWindow, nullptr);
    galleryWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(galleryWindow));
    QTest::qWait(500);
    const QImage image = galleryWindow->grabWindow();
    ASSERT_TRUE(image.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-components.png")));

    // The accent button's sizes.
    auto* accent = findItem(galleryWindow->contentItem(), QStringLiteral("accentRegular"));
    auto* compact = findItem(galleryWindow->contentItem(), QStringLiteral("accentCompact"));
    auto* quiet = findItem(galleryWindow->contentItem(), QStringLiteral("quiet"));
    ASSERT_TRUE(accent && compact && quiet);
    EXPECT_EQ(accent->height(), 44);
    EXPECT_EQ(compact->height(), 34);
    EXPECT_EQ(quiet->height(), 35);
    // Markup from the platform is drawn as written.
    auto* plain = findItem(galleryWindow->contentItem(), QStringLiteral("plainMarkup"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->property("textFormat").toInt(), int(Qt::PlainText));
}

} // namespace
