// The real window rendered on the offscreen platform: signed out, signed in, compact, the
// configuration error and the shared components. Each test saves PNGs for a look and fails on
// any QML warning.
#include "FrameViewModel.h"
#include "KeyboardChecks.h"
#include "Palette.h"
#include "QmlWindow.h"
#include "SampleWorld.h"
#include "UrlOpener.h"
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

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace {

using Page = Corvane::LauncherModel::LauncherPage;

using TestSupport::findItem;

bool isShown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// Every item of that name in the visual tree (delegates and popups included), in order.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    TestSupport::collect(root, [&](QQuickItem* at) { return at->objectName() == name; }, found);
    return found;
}

class WindowTest : public TestSupport::QmlWindowTest {
protected:
    WindowTest()
        : QmlWindowTest(QStringLiteral(CORVANE_SCREENSHOT_DIR), 400)
    {
    }

    void SetUp() override
    {
        QmlWindowTest::SetUp();
        Launcher::instance()->quitController()->setTerminator([this] { ++terminations; });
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
        settle(50);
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

TEST_F(WindowTest, PageSwitchStartsAFreshPageAtTheTop)
{
    open(world.environment());
    settle(300);
    QQuickItem* area = item(QStringLiteral("pageArea"));
    QQuickItem* loader = item(QStringLiteral("pageLoader"));
    ASSERT_TRUE(area && loader);
    ASSERT_GT(area->property("contentHeight").toDouble(), area->height());
    QPointer<QObject> homePage = loader->property("item").value<QObject*>();
    ASSERT_FALSE(homePage.isNull());

    area->setProperty("contentY", 200);
    model->setPage(Page::versions);
    settle(100);
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
    // The page left behind is gone; coming back builds it anew.
    EXPECT_TRUE(homePage.isNull());
    model->setPage(Page::game);
    settle(100);
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
    QObject* again = loader->property("item").value<QObject*>();
    ASSERT_NE(again, nullptr);

    // Setting the page shown again keeps the page and its place.
    area->setProperty("contentY", 120);
    model->setPage(Page::game);
    settle(100);
    EXPECT_EQ(area->property("contentY").toDouble(), 120);
    EXPECT_EQ(loader->property("item").value<QObject*>(), again);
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
    QMetaObject::invokeMethod(alert, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, 3000));

    // An empty text is a notice too: the alert opens with no message.
    for (const QString& empty : {QString(), QStringLiteral("")}) {
        model->setNotice(empty);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, 3000));
        EXPECT_EQ(alert->property("message").toString(), QString());
        QMetaObject::invokeMethod(alert, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, 3000));
    }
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

TEST_F(WindowTest, FooterAndSidebarTextsAreWholeWhileThereIsRoom)
{
    open(world.environment());
    settle(200);
    // Texts whose width is not a whole number of pixels: a cap at that width rounded down cut them.
    QQuickItem* status = item(QStringLiteral("statusLine"));
    ASSERT_NE(status, nullptr);
    for (const char* text : {"macOS 游戏 1.2.0 已安装并通过校验", "准备就绪", "正在下载 1.2.0 · 37% · 12.4 MB/s", "已退出登录"}) {
        model->setStatus(QString::fromUtf8(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return status->property("text").toString() == QString::fromUtf8(text); }, 2000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        EXPECT_FALSE(status->property("truncated").toBool()) << text;
        EXPECT_GE(status->width(), status->property("implicitWidth").toReal()) << text;
    }
    QList<QQuickItem*> titles;
    for (const char* name : {"nav-0", "nav-1", "nav-2", "nav-3", "nav-4", "nav-5", "nav-6", "nav-feedback"})
        TestSupport::collect(item(QString::fromLatin1(name)), [](QQuickItem* at) { return at->inherits("QQuickText") && at->isVisible(); }, titles);
    ASSERT_FALSE(titles.isEmpty());
    for (QQuickItem* title : titles)
        EXPECT_FALSE(title->property("truncated").toBool()) << title->property("text").toString().toStdString();
}

TEST_F(WindowTest, ShortSidebarScrollsItsEntriesAndKeepsBrandAndBadge)
{
    openData(R"(
        import QtQuick
        import Corvane
        Window {
            width: 202; height: 420; visible: true; color: Theme.surface
            FrameViewModel { id: frame }
            Sidebar { objectName: "sidebarUnderTest"; anchors.fill: parent; frameModel: frame }
        }
    )");
    settle(200);
    save("shell-sidebar-short.png");
    QQuickItem* navigation = item(QStringLiteral("sidebarNavigation"));
    ASSERT_NE(navigation, nullptr);
    EXPECT_LT(navigation->height(), navigation->property("contentHeight").toDouble());
    // The brand row above and the client badge below keep their full heights.
    EXPECT_EQ(navigation->mapToScene(QPointF(0, 0)).y(), 88);
    QQuickItem* root = item(QStringLiteral("sidebarUnderTest"));
    ASSERT_NE(root, nullptr);
    QQuickItem* badge = root->childItems().last();
    EXPECT_TRUE(badge->isVisible());
    EXPECT_LE(badge->mapToScene(QPointF(0, badge->height())).y(), 420 - 22 + 0.5);
    EXPECT_GE(badge->mapToScene(QPointF(0, 0)).y(), navigation->mapToScene(QPointF(0, navigation->height())).y() + 15 + 22 - 0.5);

    // The last entry is reached by scrolling.
    QQuickItem* feedback = item(QStringLiteral("nav-feedback"));
    ASSERT_NE(feedback, nullptr);
    navigation->setProperty("contentY",
        navigation->property("contentHeight").toDouble() - navigation->height());
    settle(50);
    EXPECT_LE(feedback->mapToScene(QPointF(0, feedback->height())).y(),
        navigation->mapToScene(QPointF(0, navigation->height())).y() + 0.5);
}

// A list rebuilt just before the window takes a new size: the layout arranges the new entries,
// never the old ones already deleted (Qt 6.4 arranges a resized layout before its next polish).
TEST_F(WindowTest, ResizeRightAfterARebuiltListArrangesOnlyTheNewEntries)
{
    Shell::configureApplication(*qApp);
    openData(R"(
        import QtQuick
        import QtQuick.Layouts
        Window {
            property var entries: ["a", "b", "c"]
            width: 600; height: 100; visible: true
            RowLayout {
                objectName: "entries"
                width: parent.width
                spacing: 0
                Repeater {
                    model: entries
                    delegate: Rectangle { Layout.fillWidth: true; implicitHeight: 20 }
                }
            }
        }
    )");
    QQuickItem* row = item("entries");
    ASSERT_NE(row, nullptr);
    for (int round = 0; round < 20; ++round) {
        window->setProperty("entries", round % 2 ? QVariantList{"a", "b", "c"} : QVariantList{"d", "e"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int width = round % 2 ? 600 : 500;
        window->resize(width, 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->width() == width; }, 5000));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window, 5000));
        const QList<QQuickItem*> shown = row->childItems();
        qreal total = 0;
        for (QQuickItem* entry : shown)
            total += entry->width();
        EXPECT_EQ(total, width);
    }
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

TEST_F(WindowTest, LoginPromptOnlyAsksForTheSheet)
{
    open(world.environment());
    model->setPage(Page::profile);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        button = item(QStringLiteral("loginRequiredButton"));
        return isShown(button);
    }, 5000));
    EXPECT_EQ(TestSupport::accessibleName(button), QStringLiteral("登录账号以查看玩家中心"));
    press(QStringLiteral("loginRequiredButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("loginView"))); }, 5000));
    EXPECT_TRUE(model->showLogin());
    // A second press while the sheet is up changes nothing: still asked for, one sheet.
    QMetaObject::invokeMethod(button, "clicked");
    settle(200);
    EXPECT_TRUE(model->showLogin());
    EXPECT_EQ(itemsNamed(TestSupport::windowRoot(window), QStringLiteral("loginView")).size(), 1);
    EXPECT_EQ(model->page(), Page::profile);
}

TEST_F(WindowTest, MarkdownLinksOpenOnlyHttpsAsWritten)
{
    open(world.environment());
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane\n"
        "Window { width: 700; height: 200; color: Theme.background\n"
        "  MarkdownView { x: 20; y: 20; width: 660\n"
        "    text: '# **标题** [说明](https://example.com/h)\\n"
        "[官网](https://www.example.com/a) 与 [明文](http://example.com/b) 与 [大写](HTTPS://example.com/c) 与 [相对](/d)' }\n"
        "}"), "MarkdownProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QTest::qWait(200);

    const QList<QQuickItem*> rows = itemsNamed(probeWindow->contentItem(), QStringLiteral("markdownRow"));
    ASSERT_EQ(rows.size(), 2);
    // Clicks every link where it is drawn.
    int links = 0;
    for (QQuickItem* row : rows) {
        QString last;
        for (int x = 0; x < int(row->width()); ++x) {
            QString href;
            QMetaObject::invokeMethod(row, "linkAt", Q_RETURN_ARG(QString, href), Q_ARG(qreal, qreal(x)),
                Q_ARG(qreal, row->height() / 2));
            if (!href.isEmpty() && href != last) {
                ++links;
                const QPointF at = row->mapToScene(QPointF(x + 2, row->height() / 2));
                QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier, at.toPoint());
                QTest::qWait(50);
            }
            last = href;
        }
    }
    UrlOpener::setOpener({});
    EXPECT_EQ(links, 5);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.com/h"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://www.example.com/a"));
}

TEST_F(WindowTest, MarkdownLinksAreReachedOneByOneFromTheKeyboard)
{
    open(world.environment());
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport QtQuick.Layouts\nimport Corvane\n"
        "Window { width: 700; height: 300; color: Theme.background\n"
        "  ColumnLayout { x: 20; y: 20; width: 660\n"
        "    QuietButton { objectName: 'before'; text: '之前' }\n"
        "    MarkdownView { Layout.fillWidth: true\n"
        "      text: '[官网](https://www.example.com/a) 与 [明文](http://example.com/b)\\n纯文本一行\\n**[粗体](https://example.com/c)**' }\n"
        "    QuietButton { objectName: 'after'; text: '之后' }\n"
        "  }\n"
        "}"), "MarkdownKeysProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    probeWindow->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(probeWindow));
    const QList<QQuickItem*> rows = itemsNamed(probeWindow->contentItem(), QStringLiteral("markdownRow"));
    ASSERT_EQ(rows.size(), 3);
    const auto selected = [](QQuickItem* row) { return row->property("selectedText").toString(); };

    findItem(probeWindow->contentItem(), QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    ASSERT_TRUE(rows[0]->hasActiveFocus());
    EXPECT_EQ(selected(rows[0]), QStringLiteral("官网"));
    EXPECT_EQ(TestSupport::accessibleName(rows[0]), QStringLiteral("官网"));
    QTest::keyClick(probeWindow, Qt::Key_Return);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    EXPECT_EQ(selected(rows[0]), QStringLiteral("明文"));
    QTest::keyClick(probeWindow, Qt::Key_Space); // not https: nothing opens
    // The plain line is no stop; the styled link is.
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    ASSERT_TRUE(rows[2]->hasActiveFocus());
    EXPECT_EQ(selected(rows[0]), QString());
    EXPECT_EQ(selected(rows[2]), QStringLiteral("粗体"));
    QTest::keyClick(probeWindow, Qt::Key_Enter);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    EXPECT_TRUE(findItem(probeWindow->contentItem(), QStringLiteral("after"))->hasActiveFocus());
    QTest::keyClick(probeWindow, Qt::Key_Backtab);
    EXPECT_TRUE(rows[2]->hasActiveFocus());
    QTest::keyClick(probeWindow, Qt::Key_Backtab);
    EXPECT_TRUE(rows[0]->hasActiveFocus());

    // Focus from a click marks nothing, so Return then opens nothing.
    findItem(probeWindow->contentItem(), QStringLiteral("after"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier,
                      rows[1]->mapToScene(QPointF(4, rows[1]->height() / 2)).toPoint());
    ASSERT_TRUE(rows[1]->hasActiveFocus());
    QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier,
                      rows[0]->mapToScene(QPointF(rows[0]->width() - 4, rows[0]->height() / 2)).toPoint());
    ASSERT_TRUE(rows[0]->hasActiveFocus());
    EXPECT_EQ(selected(rows[0]), QString());
    QTest::keyClick(probeWindow, Qt::Key_Return);

    // To assistive technology a row with links is a link that it presses (the marked one, else
    // the first); a plain row is text.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(rows[2]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows[1])->role(), QAccessible::StaticText);
    ASSERT_TRUE(link->actionInterface());
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.example.com/a"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://example.com/c"));
    EXPECT_EQ(opened[2].toString(), QStringLiteral("https://example.com/c"));
}

TEST_F(WindowTest, MetricFiguresShrinkToTheirFloorThenTruncateAndKeepTheFullFigureInTheirHelp)
{
    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane\n"
        "Window { width: 900; height: 400; color: Theme.background\n"
        "  DashboardMetric { objectName: 'dash'; x: 10; y: 10; width: 400; title: '总资产'; value: '1234567890123'; unit: '电网券'; icon: 'banknote' }\n"
        "  DashboardMetric { objectName: 'dashDetail'; x: 420; y: 10; width: 400; title: '累计缴税'; value: '356000'; unit: '元'; icon: 'building.2'; detail: '本季度已缴' }\n"
        "  SmallMetric { objectName: 'small'; x: 10; y: 200; width: 400; title: '城市利润'; value: '98765432'; icon: 'clock' }\n"
        "}"), "MetricProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QQuickItem* root = probeWindow->contentItem();
    const auto figureOf = [&](const char* tile) { return findItem(findItem(root, QString::fromLatin1(tile)), QStringLiteral("metricFigure")); };
    const auto captionOf = [&](const char* tile) {
        return findItem(findItem(root, QString::fromLatin1(tile)), QStringLiteral("metricCaption"))->property("text").toString();
    };

    // Shortened figure; the help text keeps the figure as sent, with the unit only on the large tile.
    EXPECT_EQ(figureOf("dash")->property("text").toString(), QStringLiteral("1.23万亿"));
    EXPECT_EQ(figureOf("dash")->property("helpText").toString(), QStringLiteral("1234567890123 电网券"));
    EXPECT_EQ(captionOf("dash"), QStringLiteral("电网券"));
    EXPECT_EQ(figureOf("dashDetail")->property("text").toString(), QStringLiteral("356000"));
    EXPECT_EQ(figureOf("dashDetail")->property("helpText").toString(), QStringLiteral("356000 元"));
    EXPECT_EQ(captionOf("dashDetail"), QStringLiteral("本季度已缴"));
    EXPECT_EQ(figureOf("small")->property("text").toString(), QStringLiteral("9.88千万"));
    EXPECT_EQ(figureOf("small")->property("helpText").toString(), QStringLiteral("98765432"));

    struct Case {
        const char* tile;
        double inset;   // both sides together
        double size;
        double floor;
    };
    for (const Case& c : {Case{"dash", 36, 24, 0.65}, Case{"small", 24, 14, 0.7}}) {
        SCOPED_TRACE(c.tile);
        QQuickItem* tile = findItem(root, QString::fromLatin1(c.tile));
        QQuickItem* figure = figureOf(c.tile);
        const double full = figure->implicitWidth();
        ASSERT_GT(full, 0);
        // Narrower than the figure: it shrinks to fit and is not cut.
        tile->setWidth(c.inset + full * 0.8);
        QTest::qWait(100);
        const double fitted = figure->property("fittedSize").toDouble();
        EXPECT_LT(fitted, c.size);
        EXPECT_GT(fitted, c.size * c.floor);
        EXPECT_FALSE(figure->property("overflows").toBool());
        // A long title gives way rather than widen the figure past the tile.
        tile->setProperty("title", QStringLiteral("一个很长很长很长很长很长很长的标题"));
        QTest::qWait(100);
        EXPECT_DOUBLE_EQ(figure->property("fittedSize").toDouble(), fitted);
        EXPECT_LE(figure->mapToItem(tile, QPointF(figure->width(), 0)).x(), tile->width() - c.inset / 2 + 0.5);
        // Below the floor: held at the floor and truncated.
        tile->setWidth(c.inset + full * c.floor * 0.6);
        QTest::qWait(100);
        EXPECT_DOUBLE_EQ(figure->property("fittedSize").toDouble(), c.size * c.floor);
        QQuickItem* drawn = nullptr;
        for (QQuickItem* child : figure->childItems())
            if (child->inherits("QQuickText"))
                drawn = child;
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(drawn->isVisible());
        EXPECT_TRUE(drawn->property("truncated").toBool());
    }
    ASSERT_TRUE(probeWindow->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-narrow-metrics.png")));
}

// ---- Keyboard, accessibility and plain text ----

TEST_F(WindowTest, TabReachesEveryFrameControlInOrderAndSpaceOrReturnPressesIt)
{
    open(world.environment());
    settle(200);
    const QStringList pages = {QStringLiteral("nav-0"), QStringLiteral("nav-1"), QStringLiteral("nav-3"),
        QStringLiteral("nav-4"), QStringLiteral("nav-5"), QStringLiteral("nav-2"), QStringLiteral("nav-6")};
    const QStringList signedOut = pages + QStringList{QStringLiteral("nav-feedback"), QStringLiteral("websiteButton"),
        QStringLiteral("signInButton")};
    EXPECT_EQ(frameTabOrder().join(u' ').toStdString(), signedOut.join(u' ').toStdString());
    QTest::keyClick(window, Qt::Key_Tab);
    save("shell-keyboard-focus.png");
    EXPECT_EQ(TestSupport::accessibilityGaps(TestSupport::windowRoot(window), item(QStringLiteral("pageLoader"))).join(u'\n').toStdString(), "");

    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const Page order[] = {Page::game, Page::rankings, Page::quiz, Page::career, Page::versions, Page::profile,
        Page::settings};
    for (int i = 0; i < pages.size(); ++i) {
        model->setPage(i == 0 ? Page::settings : Page::game);
        press(pages[i], i % 2 ? Qt::Key_Return : Qt::Key_Space);
        EXPECT_EQ(model->page(), order[i]) << pages[i].toStdString();
    }
    press(QStringLiteral("nav-feedback"), Qt::Key_Return);
    press(QStringLiteral("websiteButton"), Qt::Key_Space);
    UrlOpener::setOpener({});
    EXPECT_EQ(opened.size(), 2u);
    press(QStringLiteral("signInButton"), Qt::Key_Return);
    EXPECT_TRUE(model->showLogin());
    model->setShowLogin(false);
    settle(200);

    // Signed in: the messages button and the account menu take their places.
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("accountMenuButton"))); }, 5000));
    settle(200);
    const QStringList signedIn = pages + QStringList{QStringLiteral("nav-feedback"), QStringLiteral("websiteButton"),
        QStringLiteral("messagesButton"), QStringLiteral("accountMenuButton")};
    EXPECT_EQ(frameTabOrder().join(u' ').toStdString(), signedIn.join(u' ').toStdString());
    press(QStringLiteral("messagesButton"), Qt::Key_Space);
    EXPECT_TRUE(frameModel()->messagesOpen());
    frameModel()->setMessagesOpen(false);
    settle(200);
    press(QStringLiteral("accountMenuButton"), Qt::Key_Return);
    QObject* menu = object(QStringLiteral("accountMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
    // The open menu's entries are named too; the opener is a named menu button.
    EXPECT_EQ(TestSupport::accessibilityGaps(TestSupport::windowRoot(window), item(QStringLiteral("pageLoader"))).join(u'\n').toStdString(), "");
    QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(item(QStringLiteral("accountMenuButton")));
    ASSERT_NE(opener, nullptr);
    EXPECT_TRUE(opener->role() == QAccessible::ButtonMenu || opener->role() == QAccessible::Button);
    EXPECT_EQ(opener->text(QAccessible::Name), QString::fromUtf8(DevHarness::SampleWorld::displayName));
    QTest::keyClick(window, Qt::Key_Escape);
    settle(100);
}

TEST_F(WindowTest, ConfigurationCoverTakesTheKeyboardToo)
{
    auto environment = world.environment();
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    settle(200);
    ASSERT_TRUE(isShown(item(QStringLiteral("configurationCover"))));
    // Tab reaches only "退出启动器"; "登录账号" behind the cover is out of reach.
    EXPECT_EQ(TestSupport::tabWalk(window).join(u' ').toStdString(), "quitLauncherButton");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Space);
    settle(100);
    EXPECT_FALSE(model->showLogin());
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowTest, AlertsAnswerReturnAndSpace)
{
    open(world.environment());
    settle(200);
    QObject* notice = object(QStringLiteral("noticeAlert"));
    QObject* quit = object(QStringLiteral("quitAlert"));
    ASSERT_TRUE(notice && quit);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        model->setNotice(QStringLiteral("提示内容"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice->property("opened").toBool(); }, 3000));
        EXPECT_EQ(window->activeFocusItem()->objectName(), QStringLiteral("alertButton"));
        QTest::keyClick(window, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, 2000)) << key;

        model->setActivity(Corvane::LauncherModel::GameActivity::installing);
        EXPECT_FALSE(Launcher::instance()->quitController()->requestQuit());
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit->property("opened").toBool(); }, 3000));
        // Both alerts have their button; the shown one holds the focus.
        QQuickItem* button = window->activeFocusItem();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QStringLiteral("alertButton"));
        EXPECT_TRUE(TestSupport::isWithin(button, qobject_cast<QQuickItem*>(quit->property("contentItem").value<QObject*>())));
        EXPECT_TRUE(button->hasActiveFocus());
        EXPECT_TRUE(TestSupport::focusRing(button)->isVisible());
        QTest::keyClick(window, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Launcher::instance()->quitController()->busyAlertVisible(); }, 2000))
            << key;
        model->setActivity(Corvane::LauncherModel::GameActivity::idle);
        settle(100);
    }
    EXPECT_EQ(terminations, 0);
}

TEST_F(WindowTest, MenusNameTheirShortcuts)
{
    open(world.environment());
    QObject* menu = object(QStringLiteral("gameMenu"));
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
    save("shell-game-menu.png");
    QStringList shortcuts;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (at->objectName() == u"shortcutText" && at->isVisible())
            shortcuts.append(at->property("text").toString());
        for (QQuickItem* child : at->childItems())
            collect(child);
    };
    collect(TestSupport::windowRoot(window));
    EXPECT_EQ(shortcuts.join(u' ').toStdString(), "Ctrl+1 Ctrl+R Ctrl+,");
    QMetaObject::invokeMethod(menu, "close");
}

TEST_F(WindowTest, MenuBarOpensFromTheKeyboardAndArrowsMoveBetweenItsMenus)
{
    open(world.environment());
    settle(200);
    QObject* appMenu = object(QStringLiteral("applicationMenu"));
    QObject* gameMenu = object(QStringLiteral("gameMenu"));
    ASSERT_TRUE(appMenu && gameMenu);
    const auto opened = [](QObject* menu) { return menu->property("opened").toBool(); };
    const auto focusedText = [&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->property("text").toString().toStdString() : std::string();
    };
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"F10", [&] { QTest::keyClick(window, Qt::Key_F10); }},
        {"Alt", [&] {
             QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
             QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
         }},
    };
    for (const Case& way : cases) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(appMenu); }, 2000));
        // The first entry has the focus: Return would choose it.
        EXPECT_EQ(focusedText(), "退出 Corvane");
        QTest::keyClick(window, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(gameMenu) && !opened(appMenu); }, 2000));
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(focusedText(), "游戏中心");
        save("shell-menu-bar-keyboard.png");
        QTest::keyClick(window, Qt::Key_Left);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(appMenu) && !opened(gameMenu); }, 2000));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(appMenu) && !opened(gameMenu); }, 2000));
        settle(100);
    }
    // Alt that goes with another key is a shortcut, not a request for the menus.
    QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
    settle(200);
    EXPECT_FALSE(opened(appMenu));
}

TEST_F(WindowTest, GameMenuShortcutsActAlsoBehindTheConfigurationCover)
{
    auto environment = world.environment();
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    settle(200);
    ASSERT_TRUE(isShown(item(QStringLiteral("configurationCover"))));

    // The pages change behind the cover, and the header follows them.
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    settle(100);
    EXPECT_EQ(model->page(), Page::settings);
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("设置"));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    settle(100);
    EXPECT_EQ(model->page(), Page::game);
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("首页"));
    EXPECT_EQ(terminations, 0);
}

TEST_F(WindowTest, CheckForUpdatesRunsOneRefreshAtATime)
{
    open(world.environment());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The start-up refresh first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions") > 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshBusy(); }, 10000));
    const auto before = world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions");

    // The versions reply is held, so the second press surely comes while the first refresh runs.
    const auto gate = world.platform().hold("GET", "/wp-json/tarvo/v1/versions");
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() == 1; }, 10000));
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    settle(200);
    EXPECT_TRUE(model->refreshBusy());
    EXPECT_EQ(gate->arrivals(), 1u);
    gate->release();
    world.platform().unhold("GET", "/wp-json/tarvo/v1/versions");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshBusy(); }, 10000));
    settle(200);
    EXPECT_EQ(world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions"), before + 1);
}

// Listens on 127.0.0.1 and counts the connections made to it.
class ConnectionCounter {
public:
    ConnectionCounter()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->close();
            }
        });
    }
    QString imageMarkup() const
    {
        return QStringLiteral("<b>粗体</b><img src=\"http://127.0.0.1:%1/x.png\">").arg(server.serverPort());
    }
    QTcpServer server;
    int connections = 0;
};

TEST_F(WindowTest, ToolTipsShowMarkupAsTextAndLoadNothing)
{
    ConnectionCounter counter;
    ASSERT_TRUE(counter.server.isListening());
    const QString markup = counter.imageMarkup();
    open(world.environment());
    model->setStatus(markup);

    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane\n"
        "Window { width: 600; height: 200; color: Theme.background\n"
        "  property string markup\n"
        "  FittedFigure { objectName: 'figure'; x: 20; y: 20; width: 160; height: 30; text: '12 万'; helpText: markup }\n"
        "  CardHeading { x: 20; y: 100; width: 540; title: markup; icon: 'bolt.fill'; actionTitle: '查看' }\n"
        "}"), "ToolTipProbe.qml", {{QStringLiteral("markup"), markup}});
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();

    struct Case {
        QQuickWindow* window;
        const char* target;
        QString expected;
    };
    const Case cases[] = {
        {window, "statusLine", markup},
        {probeWindow, "figure", markup},
        {probeWindow, "cardHeadingLink", QStringLiteral("查看") + markup},
    };
    for (const Case& check : cases) {
        QQuickItem* target = findItem(TestSupport::windowRoot(check.window), QString::fromLatin1(check.target));
        ASSERT_NE(target, nullptr) << check.target;
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(check.window, centre);
        QQuickItem* tip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            tip = findItem(TestSupport::windowRoot(check.window), QStringLiteral("plainToolTipText"));
            for (QQuickItem* at = tip; at; at = at->parentItem())
                if (!at->isVisible())
                    return false;
            return tip != nullptr;
        }, 3000)) << check.target;
        EXPECT_EQ(tip->property("text").toString(), check.expected) << check.target;
        EXPECT_EQ(tip->property("textFormat").toInt(), int(Qt::PlainText)) << check.target;
        // A card's link stays muted under the pointer: it has no hover look.
        if (QByteArray(check.target) == "cardHeadingLink") {
            EXPECT_EQ(target->property("color").value<QColor>(), Palette::textMuted());
        }
        QTest::qWait(300);
        QTest::mouseMove(check.window, QPoint(2, check.window->height() - 2));
        QTest::qWait(100);
    }
    save("shell-status-tooltip.png");
    QTest::qWait(500);
    EXPECT_EQ(counter.connections, 0);
}

TEST_F(WindowTest, AvatarKeepsItsInitialWhenThePictureFailsOrIsRefused)
{
    world.platform().on("GET", "/missing.png", TestSupport::Reply::text("gone", 404, "text/plain"));
    world.platform().on("GET", "/notes.png", TestSupport::Reply::text("<html>not a picture</html>", 200, "image/png"));
    trustPlatformImages();
    open(world.environment());

    const std::string secure = world.platform().url("/missing.png");
    const QString plainHttp = QString::fromStdString(secure).replace(QStringLiteral("https://"), QStringLiteral("http://"));
    struct Case {
        QString address;
        bool requested;
    };
    const Case cases[] = {
        {QString::fromStdString(secure), true},
        {QString::fromStdString(world.platform().url("/notes.png")), true},
        {plainHttp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const std::size_t before = world.platform().requestCount("GET", "/missing.png");
        const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
            "import QtQuick\nimport Corvane\n"
            "Window { width: 120; height: 120; color: Theme.background\n"
            "  property string address\n"
            "  PlayerAvatar { objectName: 'avatar'; x: 20; y: 20; name: 'ampere'; url: address; size: 40 }\n"
            "}"), "AvatarFailureProbe.qml", {{QStringLiteral("address"), c.address}});
        ASSERT_NE(probe, nullptr);
        QQuickWindow* probeWindow = probe.get();
        QQuickItem* picture = findItem(probeWindow->contentItem(), QStringLiteral("avatarPicture"));
        ASSERT_NE(picture, nullptr);
        if (c.requested)
            ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 3; }, 10000)); // Error
        else
            QTest::qWait(300);
        EXPECT_FALSE(findItem(probeWindow->contentItem(), QStringLiteral("avatarCanvas"))->isVisible());
        QQuickItem* initial = findItem(probeWindow->contentItem(), QStringLiteral("avatarInitial"));
        EXPECT_TRUE(initial->isVisible());
        EXPECT_EQ(initial->property("text").toString(), QStringLiteral("A"));
        if (!c.requested) {
            EXPECT_EQ(picture->property("source").toUrl(), QUrl());
            EXPECT_EQ(world.platform().requestCount("GET", "/missing.png"), before);
        }
    }
    // The image loader's own diagnostics for the two failed pictures are all the runtime says;
    // anything else is a fault.
    const QStringList warnings = TestSupport::QmlWarnings::finish();
    TestSupport::QmlWarnings::start();
    EXPECT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    for (const QString& warning : warnings)
        EXPECT_TRUE(warning.contains(QStringLiteral("QQuickImage: Error"))) << warning.toStdString();
}

TEST_F(WindowTest, AvatarImageIsDecodedAtTheFrameSize)
{
    // A large picture from the platform.
    QImage large(1600, 1000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    ASSERT_NO_FATAL_FAILURE(servePng("/avatar.png", large));
    trustPlatformImages();

    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane\n"
        "Window { width: 200; height: 200; color: Theme.background\n"
        "  property string address\n"
        "  PlayerAvatar { objectName: 'avatar'; x: 20; y: 20; name: 'ampere'; url: address; size: 40 }\n"
        "}"), "AvatarProbe.qml", 
        {{QStringLiteral("address"), QString::fromStdString(world.platform().url("/avatar.png"))}});
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QQuickItem* picture = findItem(probeWindow->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, 10000));
    // Covers the 40-point square (64 × 40 for this aspect), never the full 1600 × 1000.
    const double side = 40 * probeWindow->effectiveDevicePixelRatio();
    EXPECT_LE(std::min(picture->implicitWidth(), picture->implicitHeight()), std::ceil(side));
    EXPECT_GE(std::min(picture->implicitWidth(), picture->implicitHeight()), std::floor(side));
    EXPECT_LE(std::max(picture->implicitWidth(), picture->implicitHeight()), 2 * side);
}

} // namespace

namespace {

// A picture that arrives while its avatar is hidden (a card or page not shown) is drawn once
// the avatar shows, and again when it changes size.
TEST_F(WindowTest, AvatarPictureLoadedWhileHiddenIsDrawnWhenShown)
{
    QImage square(64, 64, QImage::Format_RGB32);
    square.fill(QColor(0, 128, 128));
    ASSERT_NO_FATAL_FAILURE(servePng("/hidden-avatar.png", square));
    trustPlatformImages();

    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane\n"
        "Window { width: 200; height: 200; color: Theme.background\n"
        "  property string address\n"
        "  Item { objectName: 'holder'; visible: false; x: 20; y: 20; width: 120; height: 120\n"
        "    PlayerAvatar { objectName: 'avatar'; name: 'ampere'; url: address; size: 40 } }\n"
        "}"), "AvatarHiddenProbe.qml",
        {{QStringLiteral("address"), QString::fromStdString(world.platform().url("/hidden-avatar.png"))}});
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QQuickItem* picture = findItem(probeWindow->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, 10000));
    QTest::qWait(200);

    QQuickItem* avatar = findItem(probeWindow->contentItem(), QStringLiteral("avatar"));
    const auto pictureDrawn = [&] {
        const QImage shot = probeWindow->grabWindow();
        const qreal ratio = probeWindow->effectiveDevicePixelRatio();
        // Beside the initial, inside the rounded corners.
        const QPointF at = avatar->mapToScene(QPointF(avatar->width() * 0.25, avatar->height() * 0.5)) * ratio;
        const QColor colour = shot.pixelColor(at.toPoint());
        return std::abs(colour.red() - 0) <= 12 && std::abs(colour.green() - 128) <= 12 && std::abs(colour.blue() - 128) <= 12;
    };
    findItem(probeWindow->contentItem(), QStringLiteral("holder"))->setVisible(true);
    EXPECT_TRUE(QTest::qWaitFor(pictureDrawn, 3000));
    avatar->setProperty("size", 80);
    EXPECT_TRUE(QTest::qWaitFor(pictureDrawn, 3000));
    ASSERT_TRUE(probeWindow->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-avatar-shown.png")));
}

} // namespace
