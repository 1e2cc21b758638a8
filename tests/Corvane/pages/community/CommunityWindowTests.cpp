// The community views in the real window on the offscreen platform, against the sample data of
// the development harness: the messages sheet, the terrain maps sheet, the group entries with
// their browser and the role strip. Keyboard use, plain text, pictures; PNGs for a look; any QML
// warning fails the test.
#include "CommunitySamples.h"
#include "PageWindowTest.h"
#include "Palette.h"
#include "PictureBytes.h"
#include "UrlOpener.h"
#include "community/CommunityEntriesViewModel.h"
#include "RemotePicture.h"
#include "community/TerrainMapsViewModel.h"
#include "messages/GameMessagesViewModel.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;
using ModelTest::Routes;
using TestSupport::Reply;

// "全部标为已读" as the platform names it.
constexpr const char* readRoute = "/wp-json/tarvo/v1/launcher/platform-messages/read";

// Every control that Tab reaches under `root` carries an accessible name; returns the unnamed.
QStringList unnamedControls(QQuickItem* root)
{
    QStringList unnamed;
    // An invisible item is skipped together with its whole subtree, so controls inside a hidden
    // panel are never reported, even if their own visible flag is set.
    if (!root || !root->isVisible())
        return unnamed;
    // Only items that take focus on Tab and are enabled are checked. A disabled control, such as
    // the viewMapButton of a card without a viewer, is never reported.
    if (root->activeFocusOnTab() && root->isEnabled()) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(root);
        // A missing accessible interface counts the same as an empty name. The item is reported by
        // its objectName, or by its meta-object class name when it has none, so a failing
        // expectation lists something a maintainer can search for.
        if (!control || control->text(QAccessible::Name).isEmpty())
            unnamed.append(root->objectName().isEmpty() ? QString::fromLatin1(root->metaObject()->className())
                                                        : root->objectName());
    }
    // Children are visited in childItems order, so the list is built depth first. The tests join
    // it with commas and expect an empty string, which turns the whole list into the failure
    // message.
    for (QQuickItem* child : root->childItems())
        unnamed += unnamedControls(child);
    return unnamed;
}

// Each test starts from a signed-in launcher with the community samples scripted on the harness
// platform. TearDown installs an empty URL opener, so a lambda that a test installed, capturing
// that test's locals by reference, is not called after those locals are gone.
class CommunityWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        // The community routes are scripted before the launcher opens and signs in, so the first
        // requests already find them. EntriesBrowserAndRoleStrip repeats this same call to restore
        // routes it replaced.
        DevHarness::scriptCommunity(harness.platform, 3);
        ASSERT_NO_FATAL_FAILURE(openLauncher());
        // An ASSERT in SetUp fails the test and skips its body, so no test runs against a launcher
        // that did not sign in.
        ASSERT_TRUE(harness.signIn(1024));
        settle();
    }

    void TearDown() override
    {
        UrlOpener::setOpener({});
        PageWindowTest::TearDown();
    }

    std::vector<int> openLongMapList();
    int focusedCard();
    bool focusInMapsView();
    bool focusComesIntoMapsView();

    // The group entries in place of what was placed before, and QQ's browser opened.
    void openQqBrowser()
    {
        // The scene placed earlier, such as a maps sheet, is deleted so that item lookups by
        // objectName find only the new entries. The function is void and reports through ASSERT,
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        delete placed;
        placed = nullptr;
        place("Rectangle { width: 1340; height: 900; color: Theme.background\n"
              "  CommunityEntries { objectName: \"entriesFull\"; x: 40; y: 80 } }");
        QQuickItem* qq = nullptr;
        // The QQ entry is looked up again on every poll, because it may not exist yet right after
        // placing; the wait ends only when it is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            qq = within(item(QStringLiteral("entriesFull")), QStringLiteral("communityEntry_qq"));
            return shown(qq);
        }, generousWait));
        // The click opens QQ's group browser. Callers then wait for items inside it, such as
        // qrFailure or qrRemotePicture.
        click(qq);
    }
};

TEST_F(CommunityWindowTest, MessagesSheetShowsPlainTextAndMarksReadFromTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(setMessagesOpen(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("gameMessagesView"))); }, generousWait));
    settle();
    QQuickItem* sheet = item(QStringLiteral("gameMessagesView"));
    // The heading's subtitle carries the unread count, 3 in the samples. The same subtitle is read
    // again after mark-all-read and must then say 0.
    EXPECT_EQ(within(sheet, QStringLiteral("messagesHeading"))->property("subtitle").toString(),
              QStringLiteral("游戏公告 · 3 条未读"));
    EXPECT_FALSE(shown(within(sheet, QStringLiteral("messagesEmptyState"))));

    // A title and a body holding markup show it as written.
    QQuickItem* card = within(sheet, QStringLiteral("messageCard1"));
    ASSERT_NE(card, nullptr);
    QQuickItem* title = within(card, QStringLiteral("messageTitle"));
    QQuickItem* body = within(card, QStringLiteral("messageBody"));
    // The <b> in the title must come back unchanged and the format must be PlainText, so the
    // markup is shown as literal characters rather than bold.
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("春季维护 <b>公告</b>"));
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(body->property("textFormat").toInt(), int(Qt::PlainText));
    // The body is checked by prefix only: after the img tag it goes on. With PlainText the tag is
    // text, so no picture is fetched from a message body.
    EXPECT_TRUE(body->property("text").toString().startsWith(QStringLiteral("<b>维护</b>期间无法登录。<img")));
    // Card 1 shows the unread dot and card 2 does not, so the dot follows each message's own state
    // rather than the sheet's count.
    EXPECT_TRUE(shown(within(card, QStringLiteral("unreadDot"))));
    EXPECT_FALSE(shown(within(within(sheet, QStringLiteral("messageCard2")), QStringLiteral("unreadDot"))));
    EXPECT_EQ(within(card, QStringLiteral("messageTime"))->property("text").toString(), QStringLiteral("2026-04-28"));
    // Every Tab-reachable control in the sheet must have an accessible name. A non-empty result
    // prints the unnamed controls in the failure.
    EXPECT_EQ(unnamedControls(sheet).join(QStringLiteral(", ")).toStdString(), "");
    save("messages-sheet.png");

    QQuickItem* mark = within(sheet, QStringLiteral("markAllReadButton"));
    ASSERT_TRUE(shown(mark));
    // The button is reached by Tab, so Space below goes through the keyboard path rather than a
    // mouse click.
    ASSERT_TRUE(tabTo(mark));
    save("messages-mark-focused.png");
    QTest::keyClick(window, Qt::Key_Space);
    // The wait ends only at exactly one POST. A second request sent before the poll would make the
    // count skip past 1 and the wait fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.platform.requestCount("POST", readRoute) == 1; }, generousWait));
    const auto sent = harness.platform.requests("POST", readRoute);
    // Only the first recorded request is inspected: its JSON body must have messageId encoding to
    // 57.
    EXPECT_EQ(sent[0].json()->at("messageId").encode(), "57");
    // The button hides once nothing is unread. Waiting for that comes before reading the subtitle,
    // so the model has already applied the change when 0 is expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(mark); }, generousWait));
    EXPECT_EQ(within(sheet, QStringLiteral("messagesHeading"))->property("subtitle").toString(),
              QStringLiteral("游戏公告 · 0 条未读"));
    save("messages-read.png");

    QTest::keyClick(window, Qt::Key_Escape);
    // Escape closes the sheet; messagesOpen must turn false, not just the view hide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesOpen(); }, generousWait));
}

TEST_F(CommunityWindowTest, MessagesSheetEmptyStateAndDashboardError)
{
    // The dashboard route now answers with an empty message summary. The refresh goes straight
    // through the model and must finish before the sheet opens, so the sheet opens with nothing to
    // show.
    harness.platform.on("POST", Routes::dashboard,
                        Reply::json(ModelTest::dataReply(R"({"messageSummary":{"unreadCount":0,"items":[]}})")));
    ASSERT_TRUE(ModelTest::finish(model->refreshDashboard()));
    ASSERT_NO_FATAL_FAILURE(setMessagesOpen(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("gameMessagesView"))); }, generousWait));
    QQuickItem* sheet = item(QStringLiteral("gameMessagesView"));
    EXPECT_TRUE(shown(within(sheet, QStringLiteral("messagesEmptyState"))));
    EXPECT_FALSE(shown(within(sheet, QStringLiteral("messagesErrorLine"))));
    // With no messages there is nothing to mark, so the mark-all button is hidden, not merely
    // disabled.
    EXPECT_FALSE(shown(within(sheet, QStringLiteral("markAllReadButton"))));
    save("messages-empty.png");

    // The error body has a code and a message but no data. After the refresh button sends the next
    // dashboard request, the sheet shows that message verbatim.
    harness.platform.enqueue("POST", Routes::dashboard, Reply::json(R"({"code":"down","message":"看板暂时不可用。"})"));
    click(within(sheet, QStringLiteral("messagesRefreshButton")));
    // The error line exists while hidden, so the pointer can be taken before the wait and polled
    // for visibility.
    QQuickItem* error = within(sheet, QStringLiteral("messagesErrorLine"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(error); }, generousWait));
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("看板暂时不可用。"));
    // The empty state hides while the error shows, so a failed load is not shown as having no
    // messages.
    EXPECT_FALSE(shown(within(sheet, QStringLiteral("messagesEmptyState"))));
    save("messages-error.png");
}

TEST_F(CommunityWindowTest, TerrainMapsSheetCardsThumbnailsAndLinks)
{
    std::vector<QUrl> opened;
    // URL opens are recorded in `opened` instead of reaching the system. TearDown removes this
    // opener.
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    // The maps view is placed alone inside a Sheet rather than opened through the launcher; it
    // loads the maps itself.
    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    // The test waits for mapCard2, the third card, so all three sample maps are built before any
    // is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard2"))); }, generousWait));
    QQuickItem* sheet = item(QStringLiteral("terrainMapsView"));
    // The subtitle combines the three maps created with the limit of 10 from the sample reply.
    EXPECT_EQ(within(sheet, QStringLiteral("mapsHeading"))->property("subtitle").toString(),
              QStringLiteral("已创建 3 张 · 上限 10 张"));

    auto picture = [&](int index) {
        return qobject_cast<RemotePicture*>(
            within(item(QStringLiteral("mapCard%1").arg(index)), QStringLiteral("mapThumbnailPicture")));
    };
    // Both thumbnails are polled together; card 2 is left out because it never loads.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return picture(0)->status() == RemotePicture::Status::Ready && picture(1)->status() == RemotePicture::Status::Ready;
    }, generousWait));
    EXPECT_EQ(picture(2)->status(), RemotePicture::Status::Null); // http: nothing requested
    // Kept at the size the 88 × 64 frame draws it at, not the 176 × 128 sent.
    const qreal ratio = window->effectiveDevicePixelRatio();
    // Example: at a pixel ratio of 1.5 the expected size is 132 × 96, and at 2 it is 176 × 128.
    // ceil keeps a fractional ratio from rounding the size below what the frame shows.
    EXPECT_EQ(picture(0)->imageSize(), QSize(int(std::ceil(88 * ratio)), int(std::ceil(64 * ratio))));

    QQuickItem* second = item(QStringLiteral("mapCard1"));
    // The map name keeps its markup as literal text, like the message titles.
    EXPECT_EQ(within(second, QStringLiteral("mapName"))->property("text").toString(), QStringLiteral("南湖湿地 <b>草稿</b>"));
    EXPECT_EQ(within(second, QStringLiteral("mapName"))->property("textFormat").toInt(), int(Qt::PlainText));
    // A map without a game save shows that in place of a save state, joined with its date by a
    // middle dot.
    EXPECT_EQ(within(second, QStringLiteral("mapStatusLine"))->property("text").toString(),
              QStringLiteral("暂无游戏存档 · 2026-04-20"));
    // The size line joins pixel size, area and format, e.g. 1024 × 768, 36.5 km² and png.
    EXPECT_EQ(within(item(QStringLiteral("mapCard0")), QStringLiteral("mapSizeLine"))->property("text").toString(),
              QStringLiteral("1024 × 768 · 36.5 km² · png"));
    // The third card's view button is disabled. unnamedControls then skips it, because it only
    // checks enabled controls.
    EXPECT_FALSE(within(item(QStringLiteral("mapCard2")), QStringLiteral("viewMapButton"))->isEnabled());
    EXPECT_EQ(unnamedControls(sheet).join(QStringLiteral(", ")).toStdString(), "");
    save("maps-sheet.png");

    QQuickItem* view = within(item(QStringLiteral("mapCard0")), QStringLiteral("viewMapButton"));
    // The first card's button is pressed by keyboard and the create button by mouse, so `opened`
    // must hold exactly these two URLs, in that order.
    ASSERT_TRUE(tabTo(view));
    QTest::keyClick(window, Qt::Key_Space);
    click(within(sheet, QStringLiteral("createMapButton")));
    ASSERT_EQ(opened.size(), 2u);
    // FullyEncoded shows the map key percent-escaped: the characters that would otherwise read as
    // query syntax, and the non-ASCII one, appear as escapes. The full URL is streamed out when it
    // does not match.
    EXPECT_TRUE(opened[0].toString(QUrl::FullyEncoded).endsWith(QStringLiteral("/terrain-download/?map_key=nb%2B001%2F%CE%B1")))
        << opened[0].toString(QUrl::FullyEncoded).toStdString();
    // The create button opens the download page itself, with no map_key query.
    EXPECT_TRUE(opened[1].toString(QUrl::FullyEncoded).endsWith(QStringLiteral("/terrain-download/")));

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("terrainMapsView"))); }, generousWait));
}

// While the maps load, the sheet's spinner is drawn where one can see it.
TEST_F(CommunityWindowTest, TerrainMapsSpinnerShowsWhileLoading)
{
    // The maps request is held at the route until gate->release(), so the loading state lasts as
    // long as the test needs. The assert on arrived checks that the request got there before the
    // spinner is looked for.
    auto gate = harness.platform.hold("GET", "/wp-json/kqm/v1/maps");
    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    ASSERT_TRUE(ModelTest::arrived(gate));
    // The spinner's dots fade in: wait until they are drawn.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* spinner = item(QStringLiteral("mapsLoading"));
            // Both conditions are polled together. shown alone would pass before any dot appears
            // in the window's pixels in the accent colour.
            return shown(spinner) && drawsColour(window, spinner, Palette::accent());
        },
        generousWait));
    save("maps-sheet-loading.png");
    gate->release();
    // Once the held reply is let through, the spinner must hide on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("mapsLoading"))); }, generousWait));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("terrainMapsView"))); }, generousWait));
}

// The map cards built under `root`, by their index.
std::set<int> builtCards(QQuickItem* root)
{
    // Cards are found by the mapCard prefix of their objectName, and the index is the text after
    // those seven characters, so mapCard12 gives 12. Visibility is not checked: a card that is
    // built but scrolled out of view still counts.
    std::set<int> cards;
    if (!root)
        return cards;
    const QString name = root->objectName();
    if (name.startsWith(QStringLiteral("mapCard")))
        cards.insert(name.mid(7).toInt());
    for (QQuickItem* child : root->childItems())
        cards.merge(builtCards(child));
    return cards;
}

// A long list of maps: only the cards in view are built, and only their thumbnails are asked for.
TEST_F(CommunityWindowTest, ALongMapListBuildsAndFetchesOnlyTheCardsInView)
{
    // The reply holds 200 maps under a limit of 500. Each thumbnail URL differs only in its card
    // query, so each request in the log names the card it was made for.
    std::string maps = R"({"limit":500,"maps":[)";
    for (int card = 0; card < 200; ++card)
        maps += std::string(card ? "," : "") + R"({"name":"地图 )" + std::to_string(card)
            + R"(","width":1024,"height":768,"area_km2":36.5,"format":"png","thumb_url":")"
            + harness.platform.url("/samples/map-1.png?card=" + std::to_string(card)) + R"(","map_key":"k)"
            + std::to_string(card) + R"("})";
    harness.platform.on("GET", "/wp-json/kqm/v1/maps", Reply::json(maps + "]}"));
    // The log is cleared so thumbnail requests made for the sample maps before this point are not
    // counted as requests from this list.
    harness.platform.clearLog();
    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard0"))); }, generousWait));
    QQuickItem* list = item(QStringLiteral("mapsList"));
    ASSERT_NE(list, nullptr);
    auto asked = [&] {
        std::set<int> cards;
        for (const auto& request : harness.platform.requests("GET", "/samples/map-1.png"))
            cards.insert(std::stoi(request.query.substr(request.query.find('=') + 1)));
        return cards;
    };
    // Readiness is checked only for built cards, so cards out of view do not hold up the wait. The
    // earlier wait for mapCard0 means the set is never empty here.
    auto allReady = [&] {
        for (int card : builtCards(list)) {
            auto* picture = qobject_cast<RemotePicture*>(
                within(item(QStringLiteral("mapCard%1").arg(card)), QStringLiteral("mapThumbnailPicture")));
            if (!picture || picture->status() != RemotePicture::Status::Ready)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allReady, generousWait));
    const std::set<int> first = builtCards(list);
    // More than 2 cards means the view shows several. Fewer than 20 out of 200 means cards far
    // below were not built.
    EXPECT_GT(first.size(), 2u);
    EXPECT_LT(first.size(), 20u) << "cards far out of view were built";
    // Equality checks both directions: every built card asked for its thumbnail, and no card that
    // was not built asked for one.
    EXPECT_EQ(asked(), first);
    save("maps-sheet-long.png");

    // The list is jumped straight to its end, skipping the middle. positionViewAtEnd is called by
    // name through the meta-object system.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard199"))); }, generousWait));
    ASSERT_TRUE(QTest::qWaitFor(allReady, generousWait));
    const std::set<int> last = builtCards(list);
    EXPECT_LT(last.size(), 20u);
    std::set<int> both = first;
    both.insert(last.begin(), last.end());
    // The log must hold exactly the cards built at the start plus those built at the end. A
    // request for any card in the skipped middle fails the check.
    EXPECT_EQ(asked(), both) << "a picture was asked for a card never built";
    save("maps-sheet-long-end.png");
}

// Forty maps, every seventh without a viewer, in the sheet with the focus on "关闭" and most cards
// not built. Returns the cards whose button can be pressed, in order.
std::vector<int> CommunityWindowTest::openLongMapList()
{
    constexpr int count = 40;
    // A card with card % 7 == 3 gets an empty map_key. Cards 3, 10, 17, 24, 31 and 38 have no
    // viewer, which leaves 34 of the 40 expected.
    const auto viewable = [](int card) { return card % 7 != 3; };
    std::string maps = R"({"limit":500,"maps":[)";
    for (int card = 0; card < count; ++card)
        maps += std::string(card ? "," : "") + R"({"name":"地图 )" + std::to_string(card)
            + R"(","width":1024,"height":768,"area_km2":36.5,"format":"png","map_key":")"
            + (viewable(card) ? "k" + std::to_string(card) : std::string()) + R"("})";
    harness.platform.on("GET", "/wp-json/kqm/v1/maps", Reply::json(maps + "]}"));
    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    std::vector<int> viewables;
    for (int card = 0; card < count; ++card)
        if (viewable(card))
            viewables.push_back(card);
    // EXPECT is used rather than ASSERT because gtest's ASSERT can only return from a void
    // function. Callers check HasFailure() before going on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard0"))); }, generousWait));
    // The focus starts on the close button. The Tab tests treat a return to it as the focus having
    // wrapped past the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == item(QStringLiteral("mapsCloseButton")); },
                                generousWait));
    settle();
    // Fewer than 20 built cards out of 40 means later Tab presses must reach buttons on cards
    // created only when the focus gets there.
    EXPECT_LT(builtCards(item(QStringLiteral("mapsList"))).size(), 20u) << "the test needs cards that are not built";
    return viewables;
}

// The card whose button has the focus, or -1.
int CommunityWindowTest::focusedCard()
{
    // Only a focused item named viewMapButton counts. Its card is the nearest ancestor named
    // mapCard…, so a button under mapCard17 gives 17. Focus on the create or close button gives
    // -1.
    QQuickItem* focus = window->activeFocusItem();
    if (!focus || focus->objectName() != u"viewMapButton")
        return -1;
    for (QQuickItem* at = focus; at; at = at->parentItem())
        if (at->objectName().startsWith(u"mapCard"))
            return at->objectName().mid(7).toInt();
    return -1;
}

// Whether the focused control comes to lie wholly inside the maps list's view.
bool CommunityWindowTest::focusComesIntoMapsView()
{
    // qWaitForPolish lets the list finish laying out after it scrolls to the focused card. The
    // outer wait retries until the geometry check passes or generousWait runs out.
    return QTest::qWaitFor([&] { return QQuickTest::qWaitForPolish(window, generousWait) && focusInMapsView(); },
                           generousWait);
}

bool CommunityWindowTest::focusInMapsView()
{
    QQuickItem* list = item(QStringLiteral("mapsList"));
    QQuickItem* focus = window->activeFocusItem();
    if (!list || !focus)
        return false;
    // Both rectangles are mapped into scene coordinates so they are compared in one space.
    // contains requires the whole button inside the list, so a button half scrolled into view
    // fails.
    const QRectF button = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
    return list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).contains(button);
}

// A long list of maps, some without a viewer: Tab from the sheet's opening reaches the button of
// every card that has one, in order and each in view, though most cards are not built until
// then; Shift+Tab walks back the same way.
TEST_F(CommunityWindowTest, TabReachesEveryMapButtonOfALongList)
{
    const std::vector<int> expected = openLongMapList();
    ASSERT_FALSE(HasFailure());

    std::vector<int> reached;
    // At most three presses per expected card are allowed, so a focus chain that never reaches the
    // last card ends the loop rather than running on. Presses that land on controls other than
    // card buttons are passed over.
    for (int stop = 0; stop < 3 * int(expected.size()); ++stop) {
        QTest::keyClick(window, Qt::Key_Tab);
        if (window->activeFocusItem() == item(QStringLiteral("mapsCloseButton")))
            break;
        const int card = focusedCard();
        if (card < 0)
            continue;
        reached.push_back(card);
        // Each card is checked for visibility as soon as it is reached, before the next Tab moves
        // the focus away.
        EXPECT_TRUE(focusComesIntoMapsView()) << "card " << card << " has the focus out of view";
        if (card == expected.back())
            break;
    }
    // ASSERT, because the Backtab walk below must start from the last viewable card.
    ASSERT_EQ(reached, expected);

    // Back from the last card to the first.
    std::vector<int> back;
    // Backtab is pressed while the focus stays on a card button. The press past the first card
    // leaves the cards, focusedCard gives -1, and the loop ends.
    for (int stop = 0; stop < 3 * int(expected.size()) && focusedCard() >= 0; ++stop) {
        back.push_back(focusedCard());
        QTest::keyClick(window, Qt::Key_Backtab);
    }
    // The walk went from the last card to the first, so it is reversed to compare with the
    // ascending list.
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
}

// Shift+Tab from the sheet's opening enters the list at its last map, which is not built until
// then, and walks back through every map that has a viewer, in order and each in view.
TEST_F(CommunityWindowTest, ShiftTabFromTheOpeningEntersTheMapsAtTheLast)
{
    std::vector<int> expected = openLongMapList();
    ASSERT_FALSE(HasFailure());
    // Backtab is expected to meet the last card first, so the expected order is reversed.
    std::reverse(expected.begin(), expected.end());

    std::vector<int> reached;
    for (int stop = 0; stop < 3 * int(expected.size()); ++stop) {
        QTest::keyClick(window, Qt::Key_Backtab);
        if (window->activeFocusItem() == item(QStringLiteral("mapsCloseButton")))
            break;
        const int card = focusedCard();
        // Until a card is reached, stops on other controls are passed over. Once any card has been
        // reached, leaving the cards ends the walk, so expected must already be complete.
        if (card < 0) {
            if (!reached.empty())
                break;
            continue;
        }
        reached.push_back(card);
        EXPECT_TRUE(focusComesIntoMapsView()) << "card " << card << " has the focus out of view";
    }
    EXPECT_EQ(reached, expected);
}

// The QR code and the thumbnails come through the avatars' loader, with its limits: a GIF of 35
// bytes whose canvas is 31 megapixels is refused, and each view shows its stand-in.
TEST_F(CommunityWindowTest, QrCodeAndThumbnailRefuseAHugeGifCanvas)
{
    // The canvas declares 5600 × 5600, which is 31,360,000 pixels, in a file of a few dozen bytes.
    // The same file is served for the QR code and for the thumbnail.
    const std::string canvas = TestSupport::text(TestSupport::gifCanvas(5600, 5600));
    harness.platform.on("GET", "/samples/qr-qq-1.png", Reply::text(canvas, 200, "image/gif"));
    harness.platform.on("GET", "/samples/map-1.png", Reply::text(canvas, 200, "image/gif"));

    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard1"))); }, generousWait));
    auto* thumbnail = qobject_cast<RemotePicture*>(within(item(QStringLiteral("mapCard0")), QStringLiteral("mapThumbnailPicture")));
    ASSERT_NE(thumbnail, nullptr);
    // The refused picture ends in Error with a null image, not in Ready with a blank one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail->status() == RemotePicture::Status::Error; }, generousWait));
    EXPECT_TRUE(thumbnail->image().isNull());
    // One request only: after refusing the picture the view does not ask for it again.
    EXPECT_EQ(harness.platform.requestCount("GET", "/samples/map-1.png"), 1u);
    // Opening the browser deletes the maps sheet, so the QR code is fetched in a scene of its own.
    ASSERT_NO_FATAL_FAILURE(openQqBrowser());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("qrFailure"))); }, generousWait));
    auto* qr = qobject_cast<RemotePicture*>(item(QStringLiteral("qrRemotePicture")));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->status(), RemotePicture::Status::Error);
    EXPECT_TRUE(qr->image().isNull());
}

// What QR generators and screenshot tools write is shown, on this screen as on one of twice its
// pixel ratio (the same test at QT_SCALE_FACTOR=2): a group QR code of 2400 pixels a side at one
// bit, a 4K screenshot and a phone photo saved progressive as map thumbnails.
TEST_F(CommunityWindowTest, QrCodeAndThumbnailShowWhatToolsWrite)
{
    // A 2400-pixel-a-side QR code is served for the QQ group, with large PNG and JPEG pictures for
    // the first two map thumbnails.
    harness.platform.on("GET", "/samples/qr-qq-1.png", Reply::text(TestSupport::text(TestSupport::qrCodePng(2400)), 200, "image/png"));
    const QByteArray screenshot = TestSupport::encoded(TestSupport::filledPicture(3840, 2160, QColor(250, 200, 20)), "PNG");
    harness.platform.on("GET", "/samples/map-1.png", Reply::text(TestSupport::text(screenshot), 200, "image/png"));
    const QByteArray photo = TestSupport::encoded(TestSupport::filledPicture(4032, 3024, QColor(30, 200, 90)), "JPEG", true);
    harness.platform.on("GET", "/samples/map-2.png", Reply::text(TestSupport::text(photo), 200, "image/jpeg"));

    place("Item { Sheet { objectName: \"mapsSheet\"; shown: true; sheet: Component { TerrainMapsView {} } } }");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("mapCard1"))); }, generousWait));
    const qreal ratio = window->effectiveDevicePixelRatio();
    for (const char* card : {"mapCard0", "mapCard1"}) {
        SCOPED_TRACE(card);
        auto* thumbnail = qobject_cast<RemotePicture*>(within(item(QString::fromLatin1(card)), QStringLiteral("mapThumbnailPicture")));
        ASSERT_NE(thumbnail, nullptr);
        // The wait ends on any status other than Loading, so an Error shows up as a failed
        // expectation instead of a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail->status() != RemotePicture::Status::Loading; }, generousWait));
        EXPECT_EQ(thumbnail->status(), RemotePicture::Status::Ready);
        // The width may not exceed the item's drawn width in device pixels, and the height must
        // reach at least one pixel less than its drawn height. For an 88 × 64 item at ratio 1 that
        // means width ≤ 88 and height ≥ 63, so the picture is neither kept at full size nor shrunk
        // far below the frame.
        EXPECT_LE(thumbnail->image().width(), std::ceil(thumbnail->width() * ratio));
        EXPECT_GE(thumbnail->image().height(), std::floor(thumbnail->height() * ratio) - 1);
    }
    ASSERT_NO_FATAL_FAILURE(openQqBrowser());
    RemotePicture* qr = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qr = qobject_cast<RemotePicture*>(item(QStringLiteral("qrRemotePicture")));
        return qr && qr->status() != RemotePicture::Status::Loading;
    }, generousWait));
    EXPECT_EQ(qr->status(), RemotePicture::Status::Ready);
    EXPECT_FALSE(shown(item(QStringLiteral("qrFailure"))));
    // The QR image's width must lie within one pixel of the drawn width: floor minus 1 at least,
    // ceil at most.
    EXPECT_GE(qr->image().width(), std::floor(qr->width() * ratio) - 1);
    EXPECT_LE(qr->image().width(), std::ceil(qr->width() * ratio));
}

TEST_F(CommunityWindowTest, EntriesBrowserAndRoleStrip)
{
    // The full and compact entries and the role strip are placed together in one column, so their
    // sizes and states can be compared in one scene.
    place("Rectangle { width: 1340; height: 900; color: Theme.background\n"
          "Column { x: 40; y: 80; width: 900; spacing: 16\n"
          "  CommunityEntries { objectName: \"entriesFull\" }\n"
          "  CommunityEntries { objectName: \"entriesCompact\"; compact: true }\n"
          "  RoleSummaryView { width: 900 }\n"
          "} }");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(within(item(QStringLiteral("entriesFull")), QStringLiteral("communityEntry_qq"))); },
        generousWait));
    settle();
    QQuickItem* full = item(QStringLiteral("entriesFull"));
    QQuickItem* qq = within(full, QStringLiteral("communityEntry_qq"));
    QQuickItem* wechat = within(full, QStringLiteral("communityEntry_wechat"));
    ASSERT_TRUE(shown(qq));
    ASSERT_TRUE(shown(wechat));
    // The full row is 46 high and the compact one 34. The compact row also hides the count of
    // groups.
    EXPECT_EQ(qq->height(), 46);
    EXPECT_EQ(within(qq, QStringLiteral("communityEntryCount"))->property("text").toString(), QStringLiteral("2 个群可加入"));
    QQuickItem* compactQQ = within(item(QStringLiteral("entriesCompact")), QStringLiteral("communityEntry_qq"));
    EXPECT_EQ(compactQQ->height(), 34);
    EXPECT_FALSE(shown(within(compactQQ, QStringLiteral("communityEntryCount"))));

    QQuickItem* role = item(QStringLiteral("roleSummaryView"));
    ASSERT_TRUE(shown(role));
    EXPECT_EQ(within(role, QStringLiteral("roleTitleText"))->property("text").toString(), QStringLiteral("供电公司"));
    EXPECT_TRUE(within(within(role, QStringLiteral("roleTile1")), QStringLiteral("roleTileFigure"))
                    ->property("text").toString().startsWith(QStringLiteral("1.23亿 ")));
    save("community-entries.png");

    // The QQ browser from the keyboard.
    ASSERT_TRUE(tabTo(qq));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("groupBrowser"))); }, generousWait));
    QQuickItem* browser = item(QStringLiteral("groupBrowser"));
    // The browser exposes its view model as a property; the test then drives group changes and
    // reads the copied flag through it.
    auto* browserModel = browser->property("viewModel").value<GroupBrowserViewModel*>();
    ASSERT_NE(browserModel, nullptr);
    EXPECT_EQ(within(browser, QStringLiteral("groupBrowserHeading"))->property("text").toString(), QStringLiteral("玩家QQ 群交流"));
    EXPECT_TRUE(shown(within(browser, QStringLiteral("groupPicker"))));
    auto* qr = qobject_cast<RemotePicture*>(within(browser, QStringLiteral("qrRemotePicture")));
    // The number is read only after the QR picture is Ready, when the browser has finished loading
    // this group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qr->status() == RemotePicture::Status::Ready; }, generousWait));
    EXPECT_EQ(within(browser, QStringLiteral("groupNumber"))->property("text").toString(), QStringLiteral("群号  712345678"));

    QQuickItem* copy = within(browser, QStringLiteral("copyNumberButton"));
    ASSERT_TRUE(tabTo(copy));
    QTest::keyClick(window, Qt::Key_Space);
    // Copying sets the model's copied flag, changes the button's text, and puts only the digits on
    // the clipboard, without the label in front of groupNumber's text.
    EXPECT_TRUE(browserModel->copied());
    EXPECT_EQ(copy->property("text").toString(), QStringLiteral("群号已复制"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("712345678"));
    EXPECT_EQ(unnamedControls(browser).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(unnamedControls(item(QStringLiteral("entriesFull"))).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(unnamedControls(role).join(QStringLiteral(", ")).toStdString(), "");
    save("group-browser-qq.png");

    // The second group: its name as written, no usable QR address, copy state reset.
    browserModel->setIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(within(browser, QStringLiteral("qrUnavailable"))); }, generousWait));
    settle();
    EXPECT_FALSE(browserModel->copied());
    EXPECT_EQ(within(browser, QStringLiteral("groupName"))->property("text").toString(), QStringLiteral("澜川能城玩家二群 <i>新</i>"));
    EXPECT_TRUE(shown(within(browser, QStringLiteral("qrUnavailable"))));
    save("group-browser-qq-second.png");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("groupBrowser"))); }, generousWait));
    // Closing the browser clears the entries' selection to an empty string, so no group stays
    // chosen.
    EXPECT_EQ(full->property("viewModel").value<CommunityEntriesViewModel*>()->selection(), QString());

    // The built-in WeChat group, opened with Return: the bundled picture, no number, no copy button.
    ASSERT_TRUE(tabTo(wechat));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("groupBrowser"))); }, generousWait));
    browser = item(QStringLiteral("groupBrowser"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(within(browser, QStringLiteral("qrBundledPicture"))); }, generousWait));
    EXPECT_FALSE(shown(within(browser, QStringLiteral("groupNumber"))));
    EXPECT_FALSE(shown(within(browser, QStringLiteral("copyNumberButton"))));
    EXPECT_FALSE(shown(within(browser, QStringLiteral("groupPicker"))));
    save("group-browser-wechat.png");
    click(within(browser, QStringLiteral("groupBrowserCloseButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("groupBrowser"))); }, generousWait));

    // The window keeps a picture once it arrived: the browser opened again shows it without
    // asking the platform again.
    harness.platform.on("GET", "/samples/qr-qq-1.png", Reply::text("gone", 404, "text/plain"));
    const std::size_t asked = harness.platform.requestCount("GET", "/samples/qr-qq-1.png");
    const auto qrReady = [&] {
        auto* picture = qobject_cast<RemotePicture*>(item(QStringLiteral("qrRemotePicture")));
        return picture && picture->status() == RemotePicture::Status::Ready;
    };
    click(qq);
    ASSERT_TRUE(QTest::qWaitFor(qrReady, generousWait));
    EXPECT_EQ(harness.platform.requestCount("GET", "/samples/qr-qq-1.png"), asked);

    // Choosing the group again loads its picture afresh. A QR address that fails: the failure
    // text, then "重新加载" loads it again.
    browserModel = item(QStringLiteral("groupBrowser"))->property("viewModel").value<GroupBrowserViewModel*>();
    ASSERT_NE(browserModel, nullptr);
    // Moving away to group 1 and back to group 0 fetches group 0's picture again. That request
    // meets the 404 route, so the failure text appears.
    browserModel->setIndex(1);
    browserModel->setIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item(QStringLiteral("qrFailure"))); }, generousWait));
    save("group-browser-qr-failed.png");
    // The sample routes are scripted again, so the retry gets the real picture.
    DevHarness::scriptCommunity(harness.platform, 3);
    click(item(QStringLiteral("qrRetryButton")));
    ASSERT_TRUE(QTest::qWaitFor(qrReady, generousWait));
    EXPECT_FALSE(shown(item(QStringLiteral("qrFailure"))));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("groupBrowser"))); }, generousWait));

    // A role tile opens its leaderboard: the board first, then the page.
    std::vector<QString> order;
    // The two handlers append to `order` as the signals arrive, recording which change came first.
    QObject::connect(model, &Corvane::LauncherModel::rankingMetricChanged, [&] { order.push_back(QStringLiteral("metric")); });
    QObject::connect(model, &Corvane::LauncherModel::pageChanged, [&] { order.push_back(QStringLiteral("page")); });
    QQuickItem* tile = within(role, QStringLiteral("roleTile0"));
    ASSERT_TRUE(tabTo(tile));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::powerEnergy);
    EXPECT_EQ(model->page(), Corvane::LauncherModel::LauncherPage::rankings);
    // The metric changes before the page, so the rankings page opens already on the tile's
    // leaderboard.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("metric"), QStringLiteral("page")}));

    // Return presses a tile too (the strip placed here: the home page's went with the page).
    QQuickItem* incomeTile = within(within(placed, QStringLiteral("roleSummaryView")), QStringLiteral("roleTile1"));
    ASSERT_TRUE(tabTo(incomeTile));
    QTest::keyClick(window, Qt::Key_Return);
    // The second tile selects the income board, which shows Return presses a tile just as Space
    // does.
    EXPECT_EQ(model->rankingMetric(), LauncherKit::RankingMetric::powerIncome);
}

} // namespace
