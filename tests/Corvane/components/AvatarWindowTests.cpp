// The player avatar in the real window on the offscreen platform: its initial when there is no
// picture, the picture decoded at the frame's size, and drawn once it shows; what a hostile
// picture may cost. Each test fails on any QML warning.
#include "WindowTest.h"

#include "CaseNames.h"

namespace {

// AvatarPicture's statuses as QML reads them.
constexpr int ready = 1;
constexpr int failed = 3;

bool settled(QQuickItem* picture)
{
    const int status = picture->property("status").toInt();
    return status == ready || status == failed;
}

// A GIF of one 1 x 1 frame on a logical screen ("canvas") of width x height: 35 bytes that
// declare a one-pixel picture and decode to the whole canvas.
std::string gifCanvas(quint16 width, quint16 height)
{
    std::string gif = "GIF89a";
    const auto le16 = [&gif](quint16 value) {
        gif += char(value & 0xff);
        gif += char(value >> 8);
    };
    le16(width);
    le16(height);
    gif += std::string("\x80\x00\x00", 3);                 // a global table of two colours
    gif += std::string("\x00\x80\x80\xff\xff\xff", 6);
    gif += '\x2c';                                          // the frame: at 0,0, 1 x 1
    le16(0);
    le16(0);
    le16(1);
    le16(1);
    gif += std::string("\x00\x02\x02\x44\x01\x00\x3b", 7); // its one pixel, then the end
    return gif;
}

std::string png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QImage filled(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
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

// Avatars in a probe window of the launcher's engine: `avatars` (QML) in a row, with the
// window's `address` set to the platform's `route` (or the window's properties as given).
class AvatarProbeTest : public WindowTest {
protected:
    std::unique_ptr<QQuickWindow> showAvatars(const char* fileName, const QString& avatars, QVariantMap properties)
    {
        trustPlatformImages();
        open(world.environment());
        return showProbe(QStringLiteral("import QtQuick\nimport Corvane\n"
            "Window { width: 320; height: 160; color: Theme.background\n"
            "  property var address\n"
            "  property int avatars: 1\n"
            "  Row { x: 10; y: 10; spacing: 10\n") + avatars + QStringLiteral(" }\n}"), fileName, properties);
    }
    std::unique_ptr<QQuickWindow> showAvatars(const char* fileName, const QString& avatars, const std::string& route)
    {
        return showAvatars(fileName, avatars, {{QStringLiteral("address"), QString::fromStdString(world.platform().url(route))}});
    }
};

// Pictures whose decoded size is not what they declare, or whose shape would need far more
// pixels than the square shows: each avatar keeps at most its own square in device pixels, or
// refuses the picture and keeps its initial.
struct OversizedPicture {
    const char* name;
    std::function<std::string()> bytes;
    const char* type;
    bool refused;
};

class AvatarOversizedPictureTest : public AvatarProbeTest, public ::testing::WithParamInterface<OversizedPicture> {};

TEST_P(AvatarOversizedPictureTest, KeepsNoMoreThanTheSquareItIsDrawnIn)
{
    const OversizedPicture& c = GetParam();
    world.platform().on("GET", "/oversized", TestSupport::Reply::text(c.bytes(), 200, c.type));
    const std::unique_ptr<QQuickWindow> probe = showAvatars("AvatarOversizedProbe.qml", QStringLiteral(
        "PlayerAvatar { name: 'ampere'; url: address; size: 40 }\n"
        "PlayerAvatar { name: 'ampere'; url: address; size: 96 }"), "/oversized");
    ASSERT_NE(probe, nullptr);
    const QList<QQuickItem*> pictures = itemsNamed(probe->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(pictures[0]) && settled(pictures[1]); }, generousWait));
    const qreal ratio = probe->effectiveDevicePixelRatio();
    for (QQuickItem* picture : pictures) {
        SCOPED_TRACE(picture->width());
        const QQuickItem* initial = findItem(picture->parentItem(), QStringLiteral("avatarInitial"));
        if (c.refused) {
            EXPECT_EQ(picture->property("status").toInt(), failed);
            EXPECT_FALSE(picture->isVisible());
            EXPECT_TRUE(initial->isVisible());
        } else {
            EXPECT_EQ(picture->property("status").toInt(), ready);
            EXPECT_LE(picture->implicitWidth(), std::ceil(picture->width() * ratio));
            EXPECT_LE(picture->implicitHeight(), std::ceil(picture->height() * ratio));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AvatarOversizedPictureTest, ::testing::Values(
    // 31 megapixels once decoded.
    OversizedPicture{"GifCanvasOfMoreThan24Megapixels", [] { return gifCanvas(5600, 5600); }, "image/gif", true},
    OversizedPicture{"GifCanvasOf16Megapixels", [] { return gifCanvas(4000, 4000); }, "image/gif", false},
    OversizedPicture{"PngFarWiderThanTall", [] { return png(filled(4000, 20, Qt::darkCyan)); }, "image/png", false}),
    TestSupport::ByCaseName());

} // namespace
