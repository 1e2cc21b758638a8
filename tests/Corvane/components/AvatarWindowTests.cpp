// The player avatar in the real window on the offscreen platform: its initial when there is no
// picture, the picture decoded at the frame's size, and drawn once it shows. Each test fails on
// any QML warning.
#include "WindowTest.h"

namespace {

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
            "import QtQuick\nimport Corvane.Components\n"
            "Window { width: 120; height: 120; color: Theme.background\n"
            "  property string address\n"
            "  PlayerAvatar { objectName: 'avatar'; x: 20; y: 20; name: 'ampere'; url: address; size: 40 }\n"
            "}"), "AvatarFailureProbe.qml", {{QStringLiteral("address"), c.address}});
        ASSERT_NE(probe, nullptr);
        QQuickWindow* probeWindow = probe.get();
        QQuickItem* picture = findItem(probeWindow->contentItem(), QStringLiteral("avatarPicture"));
        ASSERT_NE(picture, nullptr);
        if (c.requested)
            ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 3; }, generousWait)); // Error
        else
            QTest::qWait(300); // time for a load that must not start, were it started
        EXPECT_FALSE(picture->isVisible());
        QQuickItem* initial = findItem(probeWindow->contentItem(), QStringLiteral("avatarInitial"));
        EXPECT_TRUE(initial->isVisible());
        EXPECT_EQ(initial->property("text").toString(), QStringLiteral("A"));
        if (!c.requested) {
            EXPECT_EQ(picture->property("source").toUrl(), QUrl());
            EXPECT_EQ(world.platform().requestCount("GET", "/missing.png"), before);
        }
    }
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
        "import QtQuick\nimport Corvane.Components\n"
        "Window { width: 200; height: 200; color: Theme.background\n"
        "  property string address\n"
        "  PlayerAvatar { objectName: 'avatar'; x: 20; y: 20; name: 'ampere'; url: address; size: 40 }\n"
        "}"), "AvatarProbe.qml", 
        {{QStringLiteral("address"), QString::fromStdString(world.platform().url("/avatar.png"))}});
    ASSERT_NE(probe, nullptr);
    QQuickWindow* probeWindow = probe.get();
    QQuickItem* picture = findItem(probeWindow->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, generousWait));
    // Covers the 40-point square (64 × 40 for this aspect), never the full 1600 × 1000.
    const double side = 40 * probeWindow->effectiveDevicePixelRatio();
    EXPECT_LE(std::min(picture->implicitWidth(), picture->implicitHeight()), std::ceil(side));
    EXPECT_GE(std::min(picture->implicitWidth(), picture->implicitHeight()), std::floor(side));
    EXPECT_LE(std::max(picture->implicitWidth(), picture->implicitHeight()), 2 * side);
}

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
        "import QtQuick\nimport Corvane.Components\n"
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, generousWait));
    TestSupport::settleWindow(probeWindow); // the loaded picture is taken in while still hidden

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
    EXPECT_TRUE(QTest::qWaitFor(pictureDrawn, generousWait));
    avatar->setProperty("size", 80);
    EXPECT_TRUE(QTest::qWaitFor(pictureDrawn, generousWait));
    ASSERT_TRUE(probeWindow->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-avatar-shown.png")));
}

} // namespace
