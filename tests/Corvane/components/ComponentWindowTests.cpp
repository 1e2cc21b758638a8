// The shared views in the real window and in probe windows of their own on the offscreen
// platform: buttons, plain texts and tool tips, the sign-in prompt, Markdown links and fitted
// figures. Each test saves PNGs for a look and fails on any QML warning.
#include "WindowTest.h"

namespace {

// Builds the gallery QML in the fixture's engine after open(), shows it, and grabs one settled
// frame for the screenshot before it checks sizes and text format on items that it finds by
// objectName.
TEST_F(WindowTest, SharedComponents)
{
    open(world.environment());
    QQmlComponent component(engine.get(), QUrl::fromLocalFile(QStringLiteral(CORVANE_GALLERY_QML)));
    std::unique_ptr<QObject> gallery(component.create());
    // create() returns null when loading or instantiation fails; errorString() then puts the QML
    // errors into the failure message.
    ASSERT_TRUE(gallery) << component.errorString().toStdString();
    // qobject_cast yields null unless the gallery's root object is a Window, and the next
    // assertion catches that.
    auto* galleryWindow = qobject_cast<QQuickWindow*>(gallery.get());
    ASSERT_NE(galleryWindow, nullptr);
    galleryWindow->show();
    // Exposure and settling come before grabWindow(), so the saved PNG shows a drawn frame and not
    // a blank one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(galleryWindow));
    TestSupport::settleWindow(galleryWindow);
    const QImage image = galleryWindow->grabWindow();
    ASSERT_TRUE(image.save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-components.png")));

    // The accent button's sizes.
    auto* accent = findItem(galleryWindow->contentItem(), QStringLiteral("accentRegular"));
    auto* compact = findItem(galleryWindow->contentItem(), QStringLiteral("accentCompact"));
    auto* quiet = findItem(galleryWindow->contentItem(), QStringLiteral("quiet"));
    ASSERT_TRUE(accent && compact && quiet);
    // The heights are compared exactly, so a fractional height such as 44.5 fails.
    EXPECT_EQ(accent->height(), 44);
    EXPECT_EQ(compact->height(), 34);
    EXPECT_EQ(quiet->height(), 35);
    // Markup from the platform is drawn as written.
    auto* plain = findItem(galleryWindow->contentItem(), QStringLiteral("plainMarkup"));
    ASSERT_NE(plain, nullptr);
    // textFormat comes back as an int and is compared with Qt::PlainText, so rich or auto-detected
    // formats fail.
    EXPECT_EQ(plain->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(WindowTest, LoginPromptOnlyAsksForTheSheet)
{
    open(world.environment());
    model->setPage(Page::profile);
    QQuickItem* button = nullptr;
    // The button is looked up again on each poll because it may not exist yet just after the page
    // changes; the last pointer found is kept for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        button = item(QStringLiteral("loginRequiredButton"));
        return isShown(button);
    }, generousWait));
    EXPECT_EQ(TestSupport::accessibleName(button), QStringLiteral("登录账号以查看玩家中心"));
    // The prompt is pressed from the keyboard through the fixture's press(), not with a pointer.
    press(QStringLiteral("loginRequiredButton"), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("loginView"))); }, generousWait));
    EXPECT_TRUE(model->showLogin());
    // A second press while the sheet is up changes nothing: still asked for, one sheet.
    QMetaObject::invokeMethod(button, "clicked");
    settle();
    EXPECT_TRUE(model->showLogin());
    // Counted from the window root, so a second loginView anywhere in the window would fail the
    // test, not just one under the page.
    EXPECT_EQ(itemsNamed(TestSupport::windowRoot(window), QStringLiteral("loginView")).size(), 1);
    EXPECT_EQ(model->page(), Page::profile);
}

// Replaces the URL opener with a recorder, then finds each drawn link by scanning rows with linkAt
// and clicks it, expecting only the two lowercase https links to open, in click order.
TEST_F(WindowTest, MarkdownLinksOpenOnlyHttpsAsWritten)
{
    open(world.environment());
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane.Components\n"
        "Window { width: 700; height: 200; color: Theme.background\n"
        "  MarkdownView { x: 20; y: 20; width: 660\n"
        "    text: '# **标题** [说明](https://example.com/h)\\n"
        "[官网](https://www.example.com/a) 与 [明文](http://example.com/b) 与 [大写](HTTPS://example.com/c) 与 [相对](/d)' }\n"
        "}"), "MarkdownProbe.qml");
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return itemsNamed(probeWindow->contentItem(), QStringLiteral("markdownRow")).size() == 2; }, generousWait));
    TestSupport::settleWindow(probeWindow);

    const QList<QQuickItem*> rows = itemsNamed(probeWindow->contentItem(), QStringLiteral("markdownRow"));
    ASSERT_EQ(rows.size(), 2);
    // Clicks every link where it is drawn.
    int links = 0;
    for (QQuickItem* row : rows) {
        QString last;
        // Scans every pixel column at mid-height; a non-empty href that differs from the previous
        // column marks the start of a link, and the empty gaps between links reset last, so each
        // link is counted and clicked once.
        for (int x = 0; x < int(row->width()); ++x) {
            QString href;
            QMetaObject::invokeMethod(row, "linkAt", Q_RETURN_ARG(QString, href), Q_ARG(qreal, qreal(x)),
                Q_ARG(qreal, row->height() / 2));
            if (!href.isEmpty() && href != last) {
                ++links;
                // The click lands two pixels right of the link's first column, inside its drawn
                // text.
                const QPointF at = row->mapToScene(QPointF(x + 2, row->height() / 2));
                QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier, at.toPoint());
            }
            last = href;
        }
    }
    // 5 links: one in the heading plus four on the second line, whether or not they open.
    EXPECT_EQ(links, 5);
    // Waits for the two expected opens, settles, then requires exactly two, so an http, uppercase
    // HTTPS or relative link that opened late would still fail the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() >= 2; }, generousWait));
    TestSupport::settleWindow(probeWindow); // a refused link opened late would show now
    // Restores the default opener before the checks; the recorder captures this test's local
    // vector.
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.com/h"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://www.example.com/a"));
}

// Walks links with Tab and Backtab between two buttons. It opens with Return, Enter and the
// accessible press action, and checks that an http link, a plain line and click-given focus open
// nothing.
TEST_F(WindowTest, MarkdownLinksAreReachedOneByOneFromTheKeyboard)
{
    open(world.environment());
    std::vector<QUrl> opened;
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport QtQuick.Layouts\nimport Corvane.Components\n"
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
    // The window must be active before key clicks go to the focused item.
    probeWindow->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(probeWindow));
    const QList<QQuickItem*> rows = itemsNamed(probeWindow->contentItem(), QStringLiteral("markdownRow"));
    ASSERT_EQ(rows.size(), 3);
    // selectedText shows which link in a row is marked for the keyboard; it is empty when none is.
    const auto selected = [](QQuickItem* row) { return row->property("selectedText").toString(); };

    // Focus starts on the button before the view, so the first Tab enters the first row.
    findItem(probeWindow->contentItem(), QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    ASSERT_TRUE(rows[0]->hasActiveFocus());
    EXPECT_EQ(selected(rows[0]), QStringLiteral("官网"));
    // The row's accessible name follows the marked link.
    EXPECT_EQ(TestSupport::accessibleName(rows[0]), QStringLiteral("官网"));
    // Return opens the marked https link, which becomes opened[0].
    QTest::keyClick(probeWindow, Qt::Key_Return);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    EXPECT_EQ(selected(rows[0]), QStringLiteral("明文"));
    QTest::keyClick(probeWindow, Qt::Key_Space); // not https: nothing opens
    // The plain line is no stop; the styled link is.
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    ASSERT_TRUE(rows[2]->hasActiveFocus());
    // Leaving a row clears its marked link.
    EXPECT_EQ(selected(rows[0]), QString());
    EXPECT_EQ(selected(rows[2]), QStringLiteral("粗体"));
    // Enter opens the bold link as Return does, giving opened[1].
    QTest::keyClick(probeWindow, Qt::Key_Enter);
    QTest::keyClick(probeWindow, Qt::Key_Tab);
    EXPECT_TRUE(findItem(probeWindow->contentItem(), QStringLiteral("after"))->hasActiveFocus());
    // Backtab also skips the plain middle row.
    QTest::keyClick(probeWindow, Qt::Key_Backtab);
    EXPECT_TRUE(rows[2]->hasActiveFocus());
    QTest::keyClick(probeWindow, Qt::Key_Backtab);
    EXPECT_TRUE(rows[0]->hasActiveFocus());

    // Focus from a click marks nothing, so Return then opens nothing.
    findItem(probeWindow->contentItem(), QStringLiteral("after"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier,
                      rows[1]->mapToScene(QPointF(4, rows[1]->height() / 2)).toPoint());
    ASSERT_TRUE(rows[1]->hasActiveFocus());
    // Clicks near the right end of the first row: the row gets focus but no link is marked.
    QTest::mouseClick(probeWindow, Qt::LeftButton, Qt::NoModifier,
                      rows[0]->mapToScene(QPointF(rows[0]->width() - 4, rows[0]->height() / 2)).toPoint());
    ASSERT_TRUE(rows[0]->hasActiveFocus());
    EXPECT_EQ(selected(rows[0]), QString());
    // This Return opens nothing; the final count of three below shows it.
    QTest::keyClick(probeWindow, Qt::Key_Return);

    // To assistive technology a row with links is a link that it presses (the marked one, else
    // the first); a plain row is text.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(rows[2]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows[1])->role(), QAccessible::StaticText);
    ASSERT_TRUE(link->actionInterface());
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press action opens the row's only link, so opened[2] repeats the bold link's URL.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    UrlOpener::setOpener({});
    // 3 = Return plus Enter plus the accessible press; the Space on the http link and the Return
    // after the click add none.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.example.com/a"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://example.com/c"));
    EXPECT_EQ(opened[2].toString(), QStringLiteral("https://example.com/c"));
}

// Listens on 127.0.0.1 and counts the connections made to it.
class ConnectionCounter {
public:
    // Listens on loopback on a port the system picks; any client that tried to fetch the image in
    // imageMarkup() would show up in connections.
    ConnectionCounter()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Drains every pending socket in one signal, since several can queue before the slot
            // runs; each one is counted and closed at once.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->close();
            }
        });
    }
    QString imageMarkup() const
    {
        // serverPort() is 0 unless listen() succeeded, which is why the test asserts isListening()
        // before it builds the markup.
        return QStringLiteral("<b>粗体</b><img src=\"http://127.0.0.1:%1/x.png\">").arg(server.serverPort());
    }
    QTcpServer server;
    int connections = 0;
};

// Puts bold and image markup into the status line, a fitted figure's help text and a card heading,
// hovers each one and requires a plain-text tooltip with the markup verbatim, then checks that no
// request reached the image's server.
TEST_F(WindowTest, ToolTipsShowMarkupAsTextAndLoadNothing)
{
    ConnectionCounter counter;
    ASSERT_TRUE(counter.server.isListening());
    const QString markup = counter.imageMarkup();
    open(world.environment());
    // setStatus feeds the main window's status line, which is the first case below.
    model->setStatus(markup);

    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane.Components\n"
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
        // Hovers the target's centre, mapped to scene coordinates and rounded to a whole point for
        // mouseMove.
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(check.window, centre);
        QQuickItem* tip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (tip = shownToolTip(check.window)) != nullptr; }, generousWait)) << check.target;
        EXPECT_EQ(tip->property("text").toString(), check.expected) << check.target;
        EXPECT_EQ(tip->property("textFormat").toInt(), int(Qt::PlainText)) << check.target;
        // A card's link stays muted under the pointer: it has no hover look.
        TestSupport::settleWindow(check.window);
        if (QByteArray(check.target) == "cardHeadingLink") {
            EXPECT_EQ(target->property("color").value<QColor>(), Palette::textMuted());
        }
        // Moves the pointer to near the bottom-left corner, away from the targets, so the tooltip
        // closes.
        QTest::mouseMove(check.window, QPoint(2, check.window->height() - 2));
        // The next case must not read this tooltip.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownToolTip(check.window) == nullptr; }, generousWait)) << check.target;
    }
    save("shell-status-tooltip.png");
    // Time for a picture load, were one started, to reach the counter.
    QTest::qWait(500);
    EXPECT_EQ(counter.connections, 0);
}

} // namespace
