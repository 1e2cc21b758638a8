// The real window rendered on the offscreen platform: signed out, signed in, compact, the
// configuration error, the sidebar, the menus and the frame's keyboard order. Each test saves
// PNGs for a look and fails on any QML warning.
#include "MemoryKeychain.h"
#include "WindowTest.h"

// Links in the Corvane QML module's static plugin, so that the window and the inline documents
// handed to openData, which import Corvane, can find its types.
Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace {

// One window taken through the signed-out start, a sign-in and two page switches made by the
// model, checking at each step which header controls show and saving a PNG of each state.
TEST_F(WindowTest, SignedOutThenSignedIn)
{
    open(world.environment());
    EXPECT_EQ(window->title(), QStringLiteral("澜川能城 · Corvane"));
    // The window keeps at least 1040 points of width, so the frame is never laid out narrower than
    // that.
    EXPECT_GE(window->minimumWidth(), 1040);
    // The start task ran: the refresh reaches the platform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions") > 0; }, generousWait));

    // Signed out, only the sign-in button stands in the header; the messages button and the
    // account menu wait for a session.
    EXPECT_TRUE(isShown(item(QStringLiteral("signInButton"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("messagesButton"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("accountMenuButton"))));
    EXPECT_EQ(item(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("首页"));
    // 202 is the wide sidebar, which the default size gets because it is at least 1180 wide; below
    // that the sidebar is 76 (see CompactSidebarBelow1180).
    EXPECT_EQ(item(QStringLiteral("sidebar"))->width(), 202);
    EXPECT_FALSE(isShown(item(QStringLiteral("configurationCover"))));
    save("shell-signed-out.png");

    // ASSERT, not EXPECT: the waits below would only time out on a window that stayed signed out.
    ASSERT_TRUE(signIn());
    // The wait ends only once the messages button is shown and its text carries the count 3. A
    // button shown before its count is filled in does not end it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* messages = item(QStringLiteral("messagesButton"));
        return isShown(messages) && messages->property("text").toString() == QStringLiteral("消息 3");
    }, generousWait));
    EXPECT_FALSE(isShown(item(QStringLiteral("signInButton"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("headerAvatar"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("accountMenuButton"))));
    save("shell-signed-in.png");

    // A page switch by the model (as the menu does) moves the title and the page.
    model->setPage(Page::rankings);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item(QStringLiteral("pageTitle"))->property("text").toString() == QStringLiteral("玩家排行榜"); },
        generousWait));
    model->setPage(Page::profile);
    save("shell-profile-page.png");
}

// A restarted launcher whose Secret Service answers late (a busy machine): the header and the
// main button agree at every step. While the remembered session is on its way neither shows a
// player nor offers a sign-in; once it comes, both show the player.
TEST_F(WindowTest, ARememberedSessionThatComesLateShowsNoHalfSignedInWindow)
{
    // A session stored as the launcher stores one, so the restart finds a player to restore
    // without signing in.
    LauncherKit::UserSession remembered;
    remembered.userID = 7;
    remembered.username = "player-7";
    remembered.displayName = "远山";
    remembered.token = "sample-session-token";
    // encode() gives the stored form; the keychain item holds exactly those bytes, with the size
    // passed so no byte is cut.
    const std::string stored = remembered.encode();
    auto keychain = std::make_shared<TestSupport::MemoryKeychain::State>();
    keychain->item = QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
    // With holdReads set, the launcher's read stays unanswered until the flag is cleared below;
    // that is the late Secret Service.
    keychain->holdReads = true;
    Corvane::LauncherEnvironment environment = world.environment();
    environment.keychain = std::make_unique<TestSupport::MemoryKeychain>(keychain);
    // Remember-login makes the start read the keychain at all; without it there would be no
    // session to restore and no wait.
    environment.defaults->setRememberLogin(true);
    open(std::move(environment));
    // One read, and only one, has arrived: the launcher is now waiting on the held answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keychain->reads == 1; }, generousWait));

    // Names the shown controls among the four header candidates, in a fixed order, so the
    // comparisons below catch both an extra control and a missing one.
    const auto header = [&] {
        QStringList shown;
        for (const char* name : {"restoringSessionLabel", "signInButton", "accountMenuButton", "headerAvatar"})
            if (isShown(item(name)))
                shown.append(QString::fromLatin1(name));
        return shown;
    };
    QQuickItem* primary = nullptr;
    // primary is captured by the wait, so the checks after the release look at the same item.
    ASSERT_TRUE(QTest::qWaitFor([&] { primary = item("primaryButton"); return isShown(primary); }, generousWait));
    // While restoring, the label alone shows. A sign-in button would offer a sign-in for a player
    // who is on the way, and the account controls would show a player not yet known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return header() == QStringList{QStringLiteral("restoringSessionLabel")}; },
                                generousWait))
        << header().join(u", ").toStdString();
    EXPECT_EQ(item("restoringSessionLabel")->property("text").toString(), QStringLiteral("正在恢复登录…"));
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("正在恢复登录…"));
    // A disabled main button cannot open the sign-in sheet while the session is still coming.
    EXPECT_FALSE(primary->isEnabled()) << "the main button would open the sign-in sheet";
    save("shell-restoring-session.png");

    // Lets the held read answer; the remembered session now arrives.
    keychain->holdReads = false;
    // The model is waited on first, then the header, so a header that lags behind a signed-in
    // model fails the second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn() && !model->sessionRestoring(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return header() == QStringList{QStringLiteral("accountMenuButton"), QStringLiteral("headerAvatar")};
    }, generousWait)) << header().join(u", ").toStdString();
    EXPECT_EQ(item("accountMenuButton")->property("text").toString(), QStringLiteral("远山"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return primary->isEnabled(); }, generousWait));
    // Signed in, the main button no longer offers the sign-in-and-download action.
    EXPECT_NE(primary->property("text").toString(), QStringLiteral("登录并下载"));
}

TEST_F(WindowTest, CompactSidebarBelow1180)
{
    // 1179 is one point below the width at which the sidebar widens.
    open(world.environment(), 1179, 760);
    QQuickItem* sidebar = item(QStringLiteral("sidebar"));
    QQuickItem* loader = item(QStringLiteral("pageLoader"));
    ASSERT_TRUE(sidebar && loader);
    // Both widths give the same remainder: 1179 − 76 − 1054 = 49, and below, 1180 − 202 − 929 =
    // 49. Only the sidebar's width changes between the two layouts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->width() == 76 && loader->width() == 1054; }, generousWait))
        << sidebar->width() << " " << loader->width();
    save("shell-compact.png");

    window->resize(1180, 760);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->width() == 202 && loader->width() == 929; }, generousWait))
        << sidebar->width() << " " << loader->width();

    // Wide windows: the page block stops at 1508 points, centred.
    window->resize(1900, 900);
    // The page block is capped at 1508 and the loader sits 24 inside it on each side: 1508 − 2 ×
    // 24 = 1460.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->width() == 1460; }, generousWait)) << loader->width();
    // Reaching the width does not mean the x has been placed yet; settle lets the centring catch
    // up before x is read.
    settle();
    const double area = item(QStringLiteral("pageArea"))->width();
    // For example, an area 1698 wide puts the loader at (1698 − 1508) / 2 + 24 = 119.
    EXPECT_DOUBLE_EQ(loader->x(), (area - 1508) / 2 + 24);
}

TEST_F(WindowTest, PageSwitchStartsAFreshPageAtTheTop)
{
    open(world.environment());
    QQuickItem* area = item(QStringLiteral("pageArea"));
    QQuickItem* loader = item(QStringLiteral("pageLoader"));
    ASSERT_TRUE(area && loader);
    // The home page must be taller than the area; otherwise setting contentY to 200 could not
    // scroll it, and the return to 0 would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->property("contentHeight").toDouble() > area->height(); }, generousWait));
    settle();
    // QPointer turns null once the page object is deleted, so the wait below can tell the old page
    // was thrown away rather than kept.
    QPointer<QObject> homePage = loader->property("item").value<QObject*>();
    ASSERT_FALSE(homePage.isNull());
    // The page in the page area once it has loaded.
    const auto pageShown = [&] {
        // Status 1 is the Loader's Ready; while it loads there is no page to compare.
        return loader->property("status").toInt() == 1 ? loader->property("item").value<QObject*>() : nullptr;
    };

    // The home page is scrolled before the switch, so a new page that kept the old offset would
    // show at 200.
    area->setProperty("contentY", 200);
    model->setPage(Page::versions);
    // The page left behind is gone; coming back builds it anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return homePage.isNull() && pageShown(); }, generousWait));
    settle();
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
    QPointer<QObject> versionsPage = pageShown();
    model->setPage(Page::game);
    ASSERT_TRUE(QTest::qWaitFor([&] { return versionsPage.isNull() && pageShown(); }, generousWait));
    settle();
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
    QObject* again = pageShown();
    ASSERT_NE(again, nullptr);

    // Setting the page shown again keeps the page and its place.
    area->setProperty("contentY", 120);
    // Choosing the page already shown must neither reload it nor scroll it: the offset stays 120
    // and the item is the same object.
    model->setPage(Page::game);
    settle();
    EXPECT_EQ(area->property("contentY").toDouble(), 120);
    EXPECT_EQ(loader->property("item").value<QObject*>(), again);
}

// The new page is shown at its top wherever the focus was on the page left behind: a control
// lost with the old page once handed the focus to the control of the new page nearest to where
// it had been, and showing that one scrolled the new page down.
TEST_F(WindowTest, PageSwitchShowsTheNewPageAtItsTopWhereverTheFocusWas)
{
    // Enough releases that the version history scrolls.
    std::string releases;
    // Twelve releases, 1.12.0 down to 1.1.0, with a comma before every entry but the first, so the
    // joined text is a valid JSON array.
    for (int minor = 12; minor >= 1; --minor)
        releases += std::string(minor < 12 ? "," : "") + R"({"version":"1.)" + std::to_string(minor)
            + R"(.0","updateTitle":"电网调度更新","updateTime":"2026-11-01","updateDescription":"## 新内容\n- 新增高压线路\n- 修复若干问题"})";
    // The platform answers the versions request with those releases inside a reply whose code is
    // 0.
    world.platform().on("GET", "/wp-json/tarvo/v1/versions",
                        TestSupport::Reply::json(R"({"code":0,"data":{"updateDocuments":[)" + releases + "]}}"));
    // Wide enough for the full sidebar but only 760 high, so most pages scroll and a wrong scroll
    // shows.
    open(world.environment(), 1340, 760);
    ASSERT_TRUE(signIn());
    QQuickItem* area = item(QStringLiteral("pageArea"));
    QQuickItem* loader = item(QStringLiteral("pageLoader"));
    ASSERT_TRUE(area && loader);

    const auto shownPage = [&] {
        return loader->property("status").toInt() == 1 ? loader->property("item").value<QQuickItem*>() : nullptr;
    };
    // Chooses `page` in the sidebar with the mouse.
    const auto choose = [&](Page page) {
        // Returning when the page is already chosen matters: a click on it would delete no page,
        // and the wait for old.isNull() would time out.
        if (frameModel()->page() == static_cast<int>(page))
            return;
        QPointer<QQuickItem> old = shownPage();
        // Sidebar entries are named nav- followed by the page's number, so the page enum finds its
        // entry.
        click(item(QStringLiteral("nav-") + QString::number(static_cast<int>(page))));
        // All three must hold: the old page deleted, the new one loaded, and the frame model on
        // the new page. ASSERT inside a lambda only leaves the lambda, hence
        // ASSERT_NO_FATAL_FAILURE at each call.
        ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull() && shownPage() && frameModel()->page() == static_cast<int>(page); },
                                    generousWait));
    };
    // Once the focus has settled on a shown control (it has, wherever it went), the page is at
    // its top and that control is in view.
    const auto expectAtTop = [&] {
        // The focus may pass through several items as the new page builds; the wait holds out for
        // a tab stop that is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* focus = window->activeFocusItem();
            return focus && focus->activeFocusOnTab() && isShown(focus);
        }, generousWait));
        settle();
        EXPECT_EQ(area->property("contentY").toDouble(), 0);
        QQuickItem* focus = window->activeFocusItem();
        const QRectF inWindow = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        // Every focused control, header or page, must lie whole inside the window.
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(inWindow)) << TestSupport::stopName(focus).toStdString();
        // Only controls inside the page area scroll with it, so only those are held to the area's
        // visible rectangle.
        if (TestSupport::isWithin(focus, area)) {
            const QRectF inArea = focus->mapRectToItem(area, QRectF(0, 0, focus->width(), focus->height()));
            EXPECT_TRUE(QRectF(0, 0, area->width(), area->height()).contains(inArea)) << TestSupport::stopName(focus).toStdString();
        }
    };
    // The shown control lowest in view on the current page gets the focus, as Tab would give it.
    const auto focusLowestInView = [&] {
        QList<QQuickItem*> stops;
        TestSupport::collect(shownPage(), [&](QQuickItem* at) {
            // A stop counts only if Tab could reach it and it is enabled, shown and wholly inside
            // the visible part of the area, top and bottom.
            if (!at->activeFocusOnTab() || !at->isEnabled() || !isShown(at))
                return false;
            const QRectF inArea = at->mapRectToItem(area, QRectF(0, 0, at->width(), at->height()));
            return inArea.top() >= 0 && inArea.bottom() <= area->height();
        }, stops);
        ASSERT_FALSE(stops.isEmpty());
        // The comparator orders by y in the area, so max_element returns the lowest stop; of stops
        // at the same height, the first one collected.
        QQuickItem* lowest = *std::max_element(stops.cbegin(), stops.cend(), [&](QQuickItem* a, QQuickItem* b) {
            return a->mapToItem(area, QPointF(0, 0)).y() < b->mapToItem(area, QPointF(0, 0)).y();
        });
        // TabFocusReason gives the focus as Tab would, which is the case the focus handling on a
        // page switch has to cope with.
        lowest->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(lowest->hasActiveFocus());
    };

    // 玩家中心 › 我的成就 › Escape › 版本记录.
    ASSERT_NO_FATAL_FAILURE(choose(Page::profile));
    QQuickItem* achievements = nullptr;
    // achievements is kept, so the Escape check below can see the focus come back to this very
    // button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(achievements = item(QStringLiteral("achievementsButton"))); }, generousWait));
    press(QStringLiteral("achievementsButton"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("playerAchievementsView"))); }, generousWait));
    QTest::keyClick(window, Qt::Key_Escape);
    // The focus is back on a control of the profile page, and that page is about to be deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return achievements->hasActiveFocus(); }, generousWait));
    // With the focus on the button of a page that is going away, the switch to the versions page
    // must still show it from its top.
    ASSERT_NO_FATAL_FAILURE(choose(Page::versions));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("versionCard11"))); }, generousWait));
    // The history must be more than 200 taller than the area, so a page pulled down after a
    // focused control would show a nonzero contentY.
    ASSERT_GT(area->property("contentHeight").toDouble(), area->height() + 200) << "the history must scroll";
    {
        SCOPED_TRACE("profile, achievements, escape, versions");
        expectAtTop();
    }

    // 首页 › 版本记录, from a control low on the home page; then every page after every other,
    // chosen with the mouse and by the menu's shortcut from the keyboard.
    const std::vector<std::pair<Page, Page>> switches{
        {Page::game, Page::versions}, {Page::versions, Page::profile}, {Page::profile, Page::game},
        {Page::game, Page::rankings}, {Page::rankings, Page::quiz},   {Page::quiz, Page::career},
        {Page::career, Page::settings}, {Page::settings, Page::profile}};
    // The pairs form a chain, each "to" the next "from", so choose(from) switches only in the
    // first round, from the versions page to the game page. In the rest it finds the page current
    // and returns at once.
    for (const auto& [from, to] : switches) {
        SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " to " + std::to_string(static_cast<int>(to)));
        ASSERT_NO_FATAL_FAILURE(choose(from));
        // Polish first, so focusLowestInView measures positions the layout has finished.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window, generousWait));
        ASSERT_NO_FATAL_FAILURE(focusLowestInView());
        ASSERT_NO_FATAL_FAILURE(choose(to));
        expectAtTop();
    }
    // The game menu's "游戏中心" (Ctrl+1) from the keyboard, with the focus low on another page.
    ASSERT_NO_FATAL_FAILURE(choose(Page::profile));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window, generousWait));
    // The focus sits low on the profile page before the keyboard shortcut takes the window
    // elsewhere.
    ASSERT_NO_FATAL_FAILURE(focusLowestInView());
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    // The shortcut goes through the menu, not the sidebar, so the wait is on the frame model's
    // page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameModel()->page() == static_cast<int>(Page::game); }, generousWait));
    expectAtTop();
    save("shell-page-switch-top.png");
}

TEST_F(WindowTest, NoticeAlertClearsTheNotice)
{
    open(world.environment());
    QObject* alert = object(QStringLiteral("noticeAlert"));
    ASSERT_NE(alert, nullptr);
    // Markup in the text; the alert has to open for it whatever the message holds.
    model->setNotice(QStringLiteral("本机已退出登录；<b>服务器</b>暂未确认退出。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, generousWait));
    save("shell-notice.png");
    QMetaObject::invokeMethod(alert, "close");
    // Closing the alert is what clears the model's notice; the alert does not leave it set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, generousWait));

    // The same text again opens the alert again.
    model->setNotice(QStringLiteral("again"));
    // Having been cleared, a new notice opens the alert again instead of being taken for the one
    // already shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("visible").toBool(); }, generousWait));
    QMetaObject::invokeMethod(alert, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, generousWait));

    // An empty text is a notice too: the alert opens with no message.
    for (const QString& empty : {QString(), QStringLiteral("")}) {
        // A null QString and an empty one both count as a notice: the optional has a value even
        // though the text is empty.
        model->setNotice(empty);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, generousWait));
        // Either way the message reads as an empty QString.
        EXPECT_EQ(alert->property("message").toString(), QString());
        QMetaObject::invokeMethod(alert, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, generousWait));
    }
}

TEST_F(WindowTest, RefusedConfigurationCoversTheWindowAndQuitsThroughTheRules)
{
    auto environment = world.environment();
    // The configuration file points at missing.json in the world's folder, a file the test relies
    // on not being there, so the launcher refuses the configuration.
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    EXPECT_TRUE(model->configurationError().has_value());
    QQuickItem* cover = item(QStringLiteral("configurationCover"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(cover); }, generousWait));
    settle();
    // start() does nothing while the configuration is refused: no request reaches the platform.
    EXPECT_EQ(world.platform().requestCount(), 0u);
    save("shell-configuration-error.png");

    QQuickItem* quit = item(QStringLiteral("quitLauncherButton"));
    ASSERT_NE(quit, nullptr);
    // The click lands on the button's centre in scene coordinates, where the cover's button itself
    // receives it.
    const QPointF centre = quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    // The quit runs through the quit rules once and ends in exactly one termination.
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowTest, QuitRefusedDuringInstallShowsTheAlert)
{
    open(world.environment());
    model->setActivity(Corvane::LauncherModel::GameActivity::installing);
    // Installing is a busy activity: the request is refused, and the refusal is what opens the
    // quit alert.
    EXPECT_FALSE(WindowController::instance()->quitController()->requestQuit());
    QObject* alert = object(QStringLiteral("quitAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, generousWait));
    save("shell-quit-alert.png");
    // No termination even after the alert opened.
    EXPECT_EQ(terminations, 0);
    // The alert is dismissed and the activity returned to idle, so the test ends with no install
    // under way.
    WindowController::instance()->quitController()->dismissBusyAlert();
    model->setActivity(Corvane::LauncherModel::GameActivity::idle);
}

TEST_F(WindowTest, ClosingTheWindowKeepsTheLauncherAndASecondStartShowsIt)
{
    open(world.environment());
    // With quit-on-last-window-closed off, closing the only window leaves the launcher running.
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, generousWait));
    // Time for a quit that the closed window might have queued; a hidden window draws no
    // frames to settle on.
    QTest::qWait(100);
    EXPECT_NE(Launcher::instance()->model(), nullptr);
    EXPECT_EQ(terminations, 0);

    // activationRequested is what a second start sends; the hidden window must show and be exposed
    // again.
    emit WindowController::instance()->activationRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, generousWait));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

TEST_F(WindowTest, SidebarEntriesInOrder)
{
    open(world.environment());
    settle();
    // Sidebar order differs from page numbers: after nav-1 come nav-3, nav-4 and nav-5, then nav-2
    // and nav-6.
    const char* order[] = {"nav-0", "nav-1", "nav-3", "nav-4", "nav-5", "nav-2", "nav-6", "nav-feedback"};
    // Starting at −1 lets an entry at the window's top, y 0, pass the first comparison.
    double previous = -1;
    for (const char* name : order) {
        QQuickItem* entry = item(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        const double y = entry->mapToScene(QPointF(0, 0)).y();
        // Strictly increasing y puts each entry below the last.
        EXPECT_GT(y, previous) << name;
        previous = y;
    }
    // Choosing an entry switches the page; the feedback entry does not.
    std::vector<QUrl> opened;
    // Recording opener: URLs are counted instead of opened.
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    // nav-5 is the versions page, as the check below shows; the feedback entry opens one URL and
    // leaves the page unchanged.
    for (const char* name : {"nav-5", "nav-feedback"}) {
        QQuickItem* entry = item(QString::fromLatin1(name));
        QTest::mouseClick(window, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    }
    // Reset before opened goes out of scope; a recording opener left in place would still refer to
    // the destroyed vector.
    UrlOpener::setOpener({});
    EXPECT_EQ(model->page(), Page::versions);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return item(QStringLiteral("pageTitle"))->property("text").toString() == QStringLiteral("版本记录"); },
        generousWait));
}

TEST_F(WindowTest, FooterAndSidebarTextsAreWholeWhileThereIsRoom)
{
    open(world.environment());
    settle();
    // Texts whose width is not a whole number of pixels: a cap at that width rounded down cut them.
    QQuickItem* status = item(QStringLiteral("statusLine"));
    ASSERT_NE(status, nullptr);
    // Four status texts of different lengths, all of which must show whole at the default width.
    for (const char* text : {"macOS 游戏 1.2.0 已安装并通过校验", "准备就绪", "正在下载 1.2.0 · 37% · 12.4 MB/s", "已退出登录"}) {
        model->setStatus(QString::fromUtf8(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return status->property("text").toString() == QString::fromUtf8(text); }, generousWait));
        // Polish before reading truncated, since the width settles with the layout, after the text
        // changes.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window));
        EXPECT_FALSE(status->property("truncated").toBool()) << text;
        // The width must reach the implicit width, or the text could not be whole.
        EXPECT_GE(status->width(), status->property("implicitWidth").toReal()) << text;
    }
    QList<QQuickItem*> titles;
    // Gathers every visible text item inside each sidebar entry, the wide layout's titles.
    for (const char* name : {"nav-0", "nav-1", "nav-2", "nav-3", "nav-4", "nav-5", "nav-6", "nav-feedback"})
        TestSupport::collect(item(QString::fromLatin1(name)), [](QQuickItem* at) { return at->inherits("QQuickText") && at->isVisible(); }, titles);
    // Without titles, the loop below would pass without checking anything.
    ASSERT_FALSE(titles.isEmpty());
    for (QQuickItem* title : titles)
        EXPECT_FALSE(title->property("truncated").toBool()) << title->property("text").toString().toStdString();
}

TEST_F(WindowTest, ShortSidebarScrollsItsEntriesAndKeepsBrandAndBadge)
{
    // A window holding the sidebar alone, 202 wide and 420 high, too short for all its entries.
    openData(R"(
        import QtQuick
        import Corvane
        Window {
            width: 202; height: 420; visible: true; color: Theme.surface
            FrameViewModel { id: frame }
            Sidebar { objectName: "sidebarUnderTest"; anchors.fill: parent; frameModel: frame }
        }
    )");
    settle();
    save("shell-sidebar-short.png");
    QQuickItem* navigation = item(QStringLiteral("sidebarNavigation"));
    ASSERT_NE(navigation, nullptr);
    // The entries' list is shorter than its content, so it scrolls.
    EXPECT_LT(navigation->height(), navigation->property("contentHeight").toDouble());
    // The brand row above and the client badge below keep their full heights.
    EXPECT_EQ(navigation->mapToScene(QPointF(0, 0)).y(), 88);
    QQuickItem* root = item(QStringLiteral("sidebarUnderTest"));
    ASSERT_NE(root, nullptr);
    // The badge is taken to be the sidebar's last child item.
    QQuickItem* badge = root->childItems().last();
    EXPECT_TRUE(badge->isVisible());
    // The badge ends at least 22 points above the window's 420-point bottom, with half a point of
    // rounding: 420 − 22 + 0.5 = 398.5.
    EXPECT_LE(badge->mapToScene(QPointF(0, badge->height())).y(), 420 - 22 + 0.5);
    // Between the list's bottom and the badge's top there are at least 15 + 22 = 37 points, less
    // half a point of rounding.
    EXPECT_GE(badge->mapToScene(QPointF(0, 0)).y(), navigation->mapToScene(QPointF(0, navigation->height())).y() + 15 + 22 - 0.5);

    // The last entry is reached by scrolling.
    QQuickItem* feedback = item(QStringLiteral("nav-feedback"));
    ASSERT_NE(feedback, nullptr);
    // Scrolls to the end: contentY is the content height less the visible height.
    navigation->setProperty("contentY",
        navigation->property("contentHeight").toDouble() - navigation->height());
    // The feedback entry's bottom comes inside the list's visible bottom once the scroll has
    // applied.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return feedback->mapToScene(QPointF(0, feedback->height())).y()
            <= navigation->mapToScene(QPointF(0, navigation->height())).y() + 0.5;
    }, generousWait));
}

// A list rebuilt just before the window takes a new size: the layout arranges the new entries,
// never the old ones already deleted (Qt 6.4 arranges a resized layout before its next polish).
TEST_F(WindowTest, ResizeRightAfterARebuiltListArrangesOnlyTheNewEntries)
{
    // The shell's application setup is applied before openData, so the inline window is built with
    // it in place.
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
        // Rounds alternate between two entries at 500 wide (even rounds, round 0 first) and three
        // at 600 (odd rounds).
        window->setProperty("entries", round % 2 ? QVariantList{"a", "b", "c"} : QVariantList{"d", "e"});
        // Deletes the old delegates at once, before the resize, so a layout still arranging them
        // would reach deleted items.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int width = round % 2 ? 600 : 500;
        window->resize(width, 100);
        // The resize must reach the row before the entries are measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->width() == width; }, generousWait));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window, generousWait));
        const QList<QQuickItem*> shown = row->childItems();
        qreal total = 0;
        for (QQuickItem* entry : shown)
            total += entry->width();
        // With spacing 0 and every entry filling, the new entries' widths sum to the row's: two at
        // 500 are 250 each, three at 600 are 200 each.
        EXPECT_EQ(total, width);
    }
}

// ---- Keyboard, accessibility and plain text ----

TEST_F(WindowTest, TabReachesEveryFrameControlInOrderAndSpaceOrReturnPressesIt)
{
    open(world.environment());
    settle();
    const QStringList pages = {QStringLiteral("nav-0"), QStringLiteral("nav-1"), QStringLiteral("nav-3"),
        QStringLiteral("nav-4"), QStringLiteral("nav-5"), QStringLiteral("nav-2"), QStringLiteral("nav-6")};
    const QStringList signedOut = pages + QStringList{QStringLiteral("nav-feedback"), QStringLiteral("websiteButton"),
        QStringLiteral("signInButton")};
    // Tab order signed out: the seven page entries in sidebar order, then feedback, the website
    // button and the sign-in button.
    EXPECT_EQ(frameTabOrder().join(u' ').toStdString(), signedOut.join(u' ').toStdString());
    // One Tab puts the focus ring on the first stop for the screenshot.
    QTest::keyClick(window, Qt::Key_Tab);
    save("shell-keyboard-focus.png");
    // An empty joined list means no accessibility gaps were reported.
    EXPECT_EQ(TestSupport::accessibilityGaps(TestSupport::windowRoot(window), item(QStringLiteral("pageLoader"))).join(u'\n').toStdString(), "");

    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const Page order[] = {Page::game, Page::rankings, Page::quiz, Page::career, Page::versions, Page::profile,
        Page::settings};
    // Each round first sets another page, settings before the game entry and the game page before
    // the rest, so every press has a change to make. Even rounds press Space, odd rounds Return.
    for (int i = 0; i < pages.size(); ++i) {
        model->setPage(i == 0 ? Page::settings : Page::game);
        press(pages[i], i % 2 ? Qt::Key_Return : Qt::Key_Space);
        // order lists the page each entry of pages should show, in the same order.
        EXPECT_EQ(model->page(), order[i]) << pages[i].toStdString();
    }
    press(QStringLiteral("nav-feedback"), Qt::Key_Return);
    press(QStringLiteral("websiteButton"), Qt::Key_Space);
    UrlOpener::setOpener({});
    // Two URLs, one from feedback and one from the website button.
    EXPECT_EQ(opened.size(), 2u);
    press(QStringLiteral("signInButton"), Qt::Key_Return);
    EXPECT_TRUE(model->showLogin());
    model->setShowLogin(false);
    // The login view is waited away, so the sign-in below starts from the plain frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isShown(item(QStringLiteral("loginView"))); }, generousWait));
    settle();

    // Signed in: the messages button and the account menu take their places.
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("accountMenuButton"))); }, generousWait));
    settle();
    const QStringList signedIn = pages + QStringList{QStringLiteral("nav-feedback"), QStringLiteral("websiteButton"),
        QStringLiteral("messagesButton"), QStringLiteral("accountMenuButton")};
    // Signed in, the messages button and the account menu take the sign-in button's place at the
    // end of the order.
    EXPECT_EQ(frameTabOrder().join(u' ').toStdString(), signedIn.join(u' ').toStdString());
    press(QStringLiteral("messagesButton"), Qt::Key_Space);
    EXPECT_TRUE(frameModel()->messagesOpen());
    frameModel()->setMessagesOpen(false);
    // The messages view is waited away before the account menu is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isShown(item(QStringLiteral("gameMessagesView"))); }, generousWait));
    settle();
    press(QStringLiteral("accountMenuButton"), Qt::Key_Return);
    QObject* menu = object(QStringLiteral("accountMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, generousWait));
    // The open menu's entries are named too; the opener is a named menu button.
    EXPECT_EQ(TestSupport::accessibilityGaps(TestSupport::windowRoot(window), item(QStringLiteral("pageLoader"))).join(u'\n').toStdString(), "");
    QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(item(QStringLiteral("accountMenuButton")));
    ASSERT_NE(opener, nullptr);
    // Either role is accepted for the menu's opener.
    EXPECT_TRUE(opener->role() == QAccessible::ButtonMenu || opener->role() == QAccessible::Button);
    // The opener's accessible name is the signed-in player's display name.
    EXPECT_EQ(opener->text(QAccessible::Name), QString::fromUtf8(DevHarness::SampleWorld::displayName));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, generousWait));
}

TEST_F(WindowTest, ConfigurationCoverTakesTheKeyboardToo)
{
    auto environment = world.environment();
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("configurationCover"))); }, generousWait));
    settle();
    // Tab reaches only "退出启动器"; "登录账号" behind the cover is out of reach.
    EXPECT_EQ(TestSupport::tabWalk(window).join(u' ').toStdString(), "quitLauncherButton");
    // The focus moves among that one stop however many Tabs come, so Space presses the quit
    // button.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, generousWait));
    // The sign-in behind the cover was not reached.
    EXPECT_FALSE(model->showLogin());
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowTest, AlertsAnswerReturnAndSpace)
{
    open(world.environment());
    settle();
    QObject* notice = object(QStringLiteral("noticeAlert"));
    QObject* quit = object(QStringLiteral("quitAlert"));
    ASSERT_TRUE(notice && quit);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        model->setNotice(QStringLiteral("提示内容"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice->property("opened").toBool(); }, generousWait));
        // An opened alert gives its button the focus at once, so Return or Space answers it.
        EXPECT_EQ(window->activeFocusItem()->objectName(), QStringLiteral("alertButton"));
        QTest::keyClick(window, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->notice().has_value(); }, generousWait)) << key;

        model->setActivity(Corvane::LauncherModel::GameActivity::installing);
        EXPECT_FALSE(WindowController::instance()->quitController()->requestQuit());
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit->property("opened").toBool(); }, generousWait));
        // Both alerts have their button; the shown one holds the focus.
        QQuickItem* button = window->activeFocusItem();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QStringLiteral("alertButton"));
        // The focused button must be the quit alert's, not the one from the notice alert closed
        // just before.
        EXPECT_TRUE(TestSupport::isWithin(button, qobject_cast<QQuickItem*>(quit->property("contentItem").value<QObject*>())));
        EXPECT_TRUE(button->hasActiveFocus());
        // The focus ring shows, so the keyboard user sees which button answers.
        EXPECT_TRUE(TestSupport::focusRing(button)->isVisible());
        QTest::keyClick(window, key);
        // The key closes the quit alert without quitting; the terminations check after the loop
        // confirms it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !WindowController::instance()->quitController()->busyAlertVisible(); }, generousWait))
            << key;
        model->setActivity(Corvane::LauncherModel::GameActivity::idle);
        // The closed alert gives the focus back before the next round opens one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !quit->property("visible").toBool(); }, generousWait));
        settle();
    }
    EXPECT_EQ(terminations, 0);
}

TEST_F(WindowTest, MenusNameTheirShortcuts)
{
    open(world.environment());
    QObject* menu = object(QStringLiteral("gameMenu"));
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, generousWait));
    save("shell-game-menu.png");
    QStringList shortcuts;
    // A std::function, because a lambda cannot call itself by name; the walk goes depth first in
    // child order.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (at->objectName() == u"shortcutText" && at->isVisible())
            shortcuts.append(at->property("text").toString());
        for (QQuickItem* child : at->childItems())
            collect(child);
    };
    collect(TestSupport::windowRoot(window));
    // Three shortcut texts in menu order; a menu listing more or fewer fails here.
    EXPECT_EQ(shortcuts.join(u' ').toStdString(), "Ctrl+1 Ctrl+R Ctrl+,");
    QMetaObject::invokeMethod(menu, "close");
}

TEST_F(WindowTest, MenuBarOpensFromTheKeyboardAndArrowsMoveBetweenItsMenus)
{
    open(world.environment());
    settle();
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
             // A lone Alt tap, pressed with its modifier and released with none, is the request
             // for the menus.
             QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
             QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
         }},
    };
    for (const Case& way : cases) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(appMenu); }, generousWait));
        // The first entry has the focus: Return would choose it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusedText() == "退出 Corvane"; }, generousWait)) << focusedText();
        // Right moves to the next menu and closes the one left.
        QTest::keyClick(window, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(gameMenu) && !opened(appMenu); }, generousWait));
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusedText() == "游戏中心"; }, generousWait)) << focusedText();
        // Down moves to the game menu's second entry.
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_TRUE(QTest::qWaitFor([&] { return focusedText() == "检查游戏更新"; }, generousWait)) << focusedText();
        save("shell-menu-bar-keyboard.png");
        // Left goes back to the application menu.
        QTest::keyClick(window, Qt::Key_Left);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(appMenu) && !opened(gameMenu); }, generousWait));
        // Escape closes the menu bar entirely.
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened(appMenu) && !opened(gameMenu); }, generousWait));
        settle();
    }
    // Alt that goes with another key is a shortcut, not a request for the menus: a menu that
    // opened would keep the window busy, so a window at rest shows none came.
    QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
    settle();
    EXPECT_FALSE(opened(appMenu));
}

TEST_F(WindowTest, GameMenuShortcutsActAlsoBehindTheConfigurationCover)
{
    auto environment = world.environment();
    environment.configurationFile = std::make_unique<Corvane::FixedConfigurationFile>(world.folder() / "missing.json");
    open(std::move(environment));
    // The window must be active for the shortcuts to act.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("configurationCover"))); }, generousWait));
    settle();

    // The pages change behind the cover, and the header follows them.
    const auto titleIs = [&](const char* title) {
        return QTest::qWaitFor(
            [&] { return item(QStringLiteral("pageTitle"))->property("text").toString() == QString::fromUtf8(title); },
            generousWait);
    };
    // Ctrl+, opens the settings page, and the header title follows, cover or not.
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(titleIs("设置"));
    EXPECT_EQ(model->page(), Page::settings);
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(titleIs("首页"));
    EXPECT_EQ(model->page(), Page::game);
    // The shortcuts changed pages without quitting.
    EXPECT_EQ(terminations, 0);
}

TEST_F(WindowTest, CheckForUpdatesRunsOneRefreshAtATime)
{
    open(world.environment());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The start-up refresh first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions") > 0; }, generousWait));
    // The start-up refresh must finish first, or its busy flag would hide a second refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshBusy(); }, generousWait));
    // Baseline for the final count; exactly one more request must follow.
    const auto before = world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions");

    // The versions reply is held, so the second press surely comes while the first refresh runs.
    const auto gate = world.platform().hold("GET", "/wp-json/tarvo/v1/versions");
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    // The first Ctrl+R request has reached the held gate and the refresh is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() == 1; }, generousWait));
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    // Time for a second request, were one sent, to reach the platform.
    QTest::qWait(200);
    // While the held reply stays unanswered, the first refresh is still busy, and the second press
    // started none.
    EXPECT_TRUE(model->refreshBusy());
    EXPECT_EQ(gate->arrivals(), 1u);
    gate->release();
    // unhold lets later versions requests be answered again.
    world.platform().unhold("GET", "/wp-json/tarvo/v1/versions");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refreshBusy(); }, generousWait));
    // Time for a request sent after the refresh, were one sent, to reach the platform.
    QTest::qWait(200);
    // Exactly one refresh for the two presses.
    EXPECT_EQ(world.platform().requestCount("GET", "/wp-json/tarvo/v1/versions"), before + 1);
}

} // namespace
