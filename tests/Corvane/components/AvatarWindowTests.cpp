// The player avatar in the real window on the offscreen platform: its initial when there is no
// picture, the picture decoded at the frame's size, and drawn once it shows; what a hostile
// picture or server may cost; each avatar drawing its own address. Each test fails on any QML
// warning.
#include "WindowTest.h"

#include "CaseNames.h"
#include "PictureBytes.h"
#include "TranslucentPictures.h"
#include "RemotePicture.h"

namespace {

// AvatarPicture's statuses as QML reads them.
constexpr int ready = 1;
constexpr int loading = 2;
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

// The colour drawn at the middle of `avatar` (no name, so no initial stands there).
QColor middleColour(QQuickWindow* window, QQuickItem* avatar)
{
    const QPointF at = avatar->mapToScene(QPointF(avatar->width() / 2, avatar->height() / 2))
        * window->effectiveDevicePixelRatio();
    return window->grabWindow().pixelColor(at.toPoint());
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12
        && std::abs(a.blue() - b.blue()) <= 12;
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
    // Covers the 40-point square, never the full 1600 × 1000: what is kept is the centred square
    // of the largest avatar the launcher draws (the player center's, 54 points), which every
    // avatar of the address shares.
    const double ratio = probeWindow->effectiveDevicePixelRatio();
    EXPECT_GE(std::min(picture->implicitWidth(), picture->implicitHeight()), std::floor(40 * ratio));
    EXPECT_LE(std::max(picture->implicitWidth(), picture->implicitHeight()), std::ceil(54 * ratio));
}

// Pictures with partial transparency are drawn on the card as a reference decoder draws them:
// 16-bit RGBA, 16-bit grey with alpha and a palette with tRNS, each at its size and scaled down.
TEST_F(WindowTest, TranslucentPicturesAreDrawnAsTheReferenceDrawsThem)
{
    struct Shown {
        const char* name;
        TestSupport::TranslucentKind kind;
        int side;
    };
    const Shown shown[] = {
        {"rgba16", TestSupport::TranslucentKind::rgba16, 40},
        {"rgba16-large", TestSupport::TranslucentKind::rgba16, 900},
        {"grey-alpha16", TestSupport::TranslucentKind::greyAlpha16, 40},
        {"grey-alpha16-large", TestSupport::TranslucentKind::greyAlpha16, 900},
        {"palette", TestSupport::TranslucentKind::paletteWithTrns, 40},
        {"palette-large", TestSupport::TranslucentKind::paletteWithTrns, 900},
    };
    QVariantList addresses;
    for (const Shown& picture : shown) {
        const std::string route = std::string("/translucent/") + picture.name;
        world.platform().on("GET", route, TestSupport::Reply::text(
            TestSupport::text(TestSupport::translucentPng(picture.kind, picture.side, picture.side)), 200, "image/png"));
        addresses.append(QString::fromStdString(world.platform().url(route)));
    }
    trustPlatformImages();
    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane.Components\n"
        "Window { width: 420; height: 80; color: Theme.panel\n"
        "  property var addresses\n"
        "  Row { x: 10; y: 10; spacing: 10\n"
        "    Repeater { model: addresses\n"
        "      RemotePicture { objectName: 'translucent'; width: 54; height: 54; crop: true; source: modelData } } }\n"
        "}"), "TranslucentProbe.qml", {{QStringLiteral("addresses"), addresses}});
    ASSERT_NE(probe, nullptr);
    const QList<QQuickItem*> pictures = itemsNamed(probe->contentItem(), QStringLiteral("translucent"));
    ASSERT_EQ(pictures.size(), qsizetype(std::size(shown)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(pictures.begin(), pictures.end(), settled); }, generousWait));
    TestSupport::settleWindow(probe.get());
    const QColor card = probe->color();
    const auto drawsReference = [&](qsizetype at) {
        const QColor expected = TestSupport::composited(TestSupport::translucentColour(shown[at].kind), card);
        const QColor drawn = middleColour(probe.get(), pictures[at]);
        return std::abs(drawn.red() - expected.red()) <= 3 && std::abs(drawn.green() - expected.green()) <= 3
            && std::abs(drawn.blue() - expected.blue()) <= 3;
    };
    for (qsizetype at = 0; at < pictures.size(); ++at) {
        SCOPED_TRACE(shown[at].name);
        EXPECT_EQ(pictures[at]->property("status").toInt(), ready);
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawsReference(at); }, generousWait))
            << qPrintable(middleColour(probe.get(), pictures[at]).name());
    }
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

// Avatars in a probe window of the launcher's engine: `avatars` (QML) in a row, with the
// window's `address` set to the platform's `route` (or the window's properties as given).
class AvatarProbeTest : public WindowTest {
protected:
    std::unique_ptr<QQuickWindow> showAvatars(const char* fileName, const QString& avatars, QVariantMap properties)
    {
        trustPlatformImages();
        open(world.environment());
        return showProbe(QStringLiteral("import QtQuick\nimport Corvane.Components\n"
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

// Pictures whose decoded size is not what they declare, whose shape would need far more pixels
// than the square shows, or that are no raster picture at all: the avatars keep at most the
// square of the largest of them in device pixels, or refuse the picture and keep the initial.
struct OversizedPicture {
    const char* name;
    std::function<std::string()> bytes;
    const char* type;
    bool refused;
};

void PrintTo(const OversizedPicture& c, std::ostream* out)
{
    *out << c.name;
}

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
    // Both share one decode, at the larger avatar's square.
    const qreal largest = std::max(pictures[0]->width(), pictures[1]->width());
    for (QQuickItem* picture : pictures) {
        SCOPED_TRACE(picture->width());
        const QQuickItem* initial = findItem(picture->parentItem(), QStringLiteral("avatarInitial"));
        if (c.refused) {
            EXPECT_EQ(picture->property("status").toInt(), failed);
            EXPECT_FALSE(picture->isVisible());
            EXPECT_TRUE(initial->isVisible());
        } else {
            EXPECT_EQ(picture->property("status").toInt(), ready);
            EXPECT_LE(picture->implicitWidth(), std::ceil(largest * ratio));
            EXPECT_LE(picture->implicitHeight(), std::ceil(largest * ratio));
            // Decoded once for the window: every avatar of the address draws the same pixels.
            EXPECT_EQ(qobject_cast<RemotePicture*>(picture)->image().cacheKey(),
                      qobject_cast<RemotePicture*>(pictures[0])->image().cacheKey());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AvatarOversizedPictureTest, ::testing::Values(
    // 31 megapixels once decoded.
    OversizedPicture{"GifCanvasOfMoreThan24Megapixels", [] { return gifCanvas(5600, 5600); }, "image/gif", true},
    // 200 MB once decoded, for a 96-point square: more than any avatar could need.
    OversizedPicture{"GifCanvasOf25Megapixels", [] { return gifCanvas(5000, 5000); }, "image/gif", true},
    OversizedPicture{"GifCanvasOf4Megapixels", [] { return gifCanvas(2000, 2000); }, "image/gif", false},
    OversizedPicture{"PngFarWiderThanTall", [] { return png(filled(4000, 20, Qt::darkCyan)); }, "image/png", false},
    // An avatar is a raster picture: an SVG, whatever it draws, is refused before it is parsed.
    OversizedPicture{"SvgEmbeddingAHugeGif", [] {
        return TestSupport::text(TestSupport::svgEmbedding(TestSupport::gifCanvas(5600, 5600), 1));
    }, "image/svg+xml", true},
    OversizedPicture{"SvgNamingALocalFile", [] {
        const QString face = QStringLiteral(CORVANE_SCREENSHOT_DIR "/avatar-local-face.png");
        filled(64, 64, Qt::darkCyan).save(face, "PNG");
        return TestSupport::text(TestSupport::svgNamingFile(face));
    }, "image/png", true},
    OversizedPicture{"SvgNamingALocalFileByItsAddress", [] {
        const QString face = QStringLiteral(CORVANE_SCREENSHOT_DIR "/avatar-local-face.png");
        filled(64, 64, Qt::darkCyan).save(face, "PNG");
        return TestSupport::text(TestSupport::svgNamingFile(QUrl::fromLocalFile(face).toString()));
    }, "image/svg+xml", true}),
    TestSupport::ByCaseName());

// What a failing or hostile address costs: one download for the whole window however many
// avatars show it, a few redirects at most, each hop to a safe address only, and no reply over
// 8 MiB. Every path served here begins with /pictures/.
struct PictureServer {
    const char* name;
    std::function<void(TestSupport::TestPlatform&)> serve; // serves /pictures/first
    bool shown;
    std::size_t mostRequests; // to /pictures/, for all the avatars together
};

const QColor servedColour(214, 40, 160);

// A picture, followed by zeros up to `size` bytes when given: decoders stop at its end.
std::string servedPicture(std::size_t size = 0)
{
    std::string bytes = png(filled(16, 16, servedColour));
    bytes.resize(std::max(size, bytes.size()), '\0');
    return bytes;
}

void PrintTo(const PictureServer& c, std::ostream* out)
{
    *out << c.name;
}

class AvatarPictureServerTest : public AvatarProbeTest, public ::testing::WithParamInterface<PictureServer> {};

TEST_P(AvatarPictureServerTest, IsAskedOnceForTheWholeWindow)
{
    const PictureServer& c = GetParam();
    c.serve(world.platform());
    const std::unique_ptr<QQuickWindow> probe = showAvatars("AvatarServerProbe.qml", QStringLiteral(
        "Repeater { model: avatars; PlayerAvatar { url: address; size: 24 + 16 * index } }"), "/pictures/first");
    ASSERT_NE(probe, nullptr);
    const auto pictures = [&] { return itemsNamed(probe->contentItem(), QStringLiteral("avatarPicture")); };
    const auto allSettled = [&](qsizetype count) {
        const QList<QQuickItem*> found = pictures();
        return found.size() == count && std::all_of(found.begin(), found.end(), settled);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allSettled(1); }, generousWait));
    // Avatars that appear after the first download ended.
    probe->setProperty("avatars", 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allSettled(4); }, generousWait));
    TestSupport::settleWindow(probe.get());

    std::size_t requests = 0;
    for (const TestSupport::RecordedRequest& request : world.platform().requests())
        requests += request.path.rfind("/pictures/", 0) == 0 ? 1 : 0;
    EXPECT_GE(requests, 1U);
    EXPECT_LE(requests, c.mostRequests);
    for (QQuickItem* picture : pictures()) {
        EXPECT_EQ(picture->property("status").toInt(), c.shown ? ready : failed);
        if (c.shown) {
            EXPECT_TRUE(near(middleColour(probe.get(), picture->parentItem()), servedColour));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, AvatarPictureServerTest, ::testing::Values(
    PictureServer{"NotFound", [](TestSupport::TestPlatform& platform) {
        platform.on("GET", "/pictures/first", TestSupport::Reply::text("gone", 404, "text/plain"));
    }, false, 1},
    PictureServer{"ExactlyEightMebibytes", [](TestSupport::TestPlatform& platform) {
        platform.on("GET", "/pictures/first", TestSupport::Reply::text(servedPicture(8 << 20), 200, "image/png"));
    }, true, 1},
    PictureServer{"OverEightMebibytes", [](TestSupport::TestPlatform& platform) {
        platform.on("GET", "/pictures/first", TestSupport::Reply::text(servedPicture((8 << 20) + 1), 200, "image/png"));
    }, false, 1},
    PictureServer{"RedirectLoop", [](TestSupport::TestPlatform& platform) {
        platform.on("GET", "/pictures/first", TestSupport::Reply::redirect(platform.url("/pictures/first")));
    }, false, 4},
    // A CDN's hops are followed.
    PictureServer{"ThreeRedirects", [](TestSupport::TestPlatform& platform) {
        platform.on("GET", "/pictures/first", TestSupport::Reply::redirect(platform.url("/pictures/second")));
        platform.on("GET", "/pictures/second", TestSupport::Reply::redirect("/pictures/third"));
        platform.on("GET", "/pictures/third", TestSupport::Reply::redirect(platform.url("/pictures/face")));
        platform.on("GET", "/pictures/face", TestSupport::Reply::text(servedPicture(), 200, "image/png"));
    }, true, 4},
    // Only addresses that pass the https check are loaded, after a redirect as before it.
    PictureServer{"RedirectToAnAddressWithAUser", [](TestSupport::TestPlatform& platform) {
        std::string face = platform.url("/pictures/face");
        face.insert(face.find("//") + 2, "ampere@");
        platform.on("GET", "/pictures/first", TestSupport::Reply::redirect(face));
        platform.on("GET", "/pictures/face", TestSupport::Reply::text(servedPicture(), 200, "image/png"));
    }, false, 1}),
    TestSupport::ByCaseName());

// Every avatar draws the picture of its own address, whichever download ends first, for
// addresses that differ only in their query too.
TEST_F(AvatarProbeTest, EachAvatarShowsThePictureOfItsOwnAddress)
{
    struct Face {
        const char* route;
        QColor colour;
    };
    const Face faces[] = {
        {"/faces/slow.png", QColor(214, 40, 160)},
        {"/faces/quick.png", QColor(250, 200, 20)},
        {"/faces/face.png?id=1", QColor(40, 90, 230)},
        {"/faces/face.png?id=2", QColor(30, 200, 90)},
    };
    for (const Face& face : faces)
        world.platform().on("GET", face.route, TestSupport::Reply::text(png(filled(32, 32, face.colour)), 200, "image/png"));
    // The first picture arrives last.
    const std::shared_ptr<TestSupport::Gate> slow = world.platform().hold("GET", "/faces/slow.png");
    QVariantList addresses;
    for (const Face& face : faces)
        addresses.append(QString::fromStdString(world.platform().url(face.route)));
    const std::unique_ptr<QQuickWindow> probe = showAvatars("AvatarOwnAddressProbe.qml", QStringLiteral(
        "Repeater { model: address; PlayerAvatar { url: modelData; size: 48 } }"), {{QStringLiteral("address"), addresses}});
    ASSERT_NE(probe, nullptr);
    const QList<QQuickItem*> pictures = itemsNamed(probe->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_EQ(pictures.size(), qsizetype(std::size(faces)));
    const auto drawsOwn = [&](qsizetype from) {
        for (qsizetype at = from; at < pictures.size(); ++at)
            if (!near(middleColour(probe.get(), pictures[at]->parentItem()), faces[at].colour))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawsOwn(1); }, generousWait));
    EXPECT_EQ(pictures[0]->property("status").toInt(), loading);
    slow->release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawsOwn(0); }, generousWait));
    ASSERT_TRUE(probe->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-avatars-own-pictures.png")));
}

// A sign-in loads every picture afresh: one changed at the platform under the same address is
// drawn, the one shown stays until the new one has arrived, and a failure is asked again. Within
// the sign-in, an address is still fetched once for the window.
TEST_F(AvatarProbeTest, SignInDrawsAPictureChangedAtThePlatform)
{
    const QColor before(214, 40, 160);
    const QColor after(30, 200, 90);
    const QColor late(250, 200, 20);
    world.platform().on("GET", "/faces/changing.png", TestSupport::Reply::text(png(filled(32, 32, before)), 200, "image/png"));
    world.platform().on("GET", "/faces/late.png", TestSupport::Reply::text("gone", 404, "text/plain"));
    const QVariantList addresses{QString::fromStdString(world.platform().url("/faces/changing.png")),
                                 QString::fromStdString(world.platform().url("/faces/late.png"))};
    const std::unique_ptr<QQuickWindow> probe = showAvatars("AvatarSignInProbe.qml", QStringLiteral(
        "Repeater { model: address; PlayerAvatar { url: modelData; size: 48 } }"), {{QStringLiteral("address"), addresses}});
    ASSERT_NE(probe, nullptr);
    const QList<QQuickItem*> pictures = itemsNamed(probe->contentItem(), QStringLiteral("avatarPicture"));
    ASSERT_EQ(pictures.size(), 2);
    const auto draws = [&](QQuickItem* picture, const QColor& colour) {
        return picture->isVisible() && near(middleColour(probe.get(), picture->parentItem()), colour);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return draws(pictures[0], before) && settled(pictures[1]); }, generousWait));
    ASSERT_EQ(pictures[1]->property("status").toInt(), failed);

    // The player changes both at the platform; the changed picture is slow to come.
    world.platform().on("GET", "/faces/changing.png", TestSupport::Reply::text(png(filled(32, 32, after)), 200, "image/png"));
    world.platform().on("GET", "/faces/late.png", TestSupport::Reply::text(png(filled(32, 32, late)), 200, "image/png"));
    const std::shared_ptr<TestSupport::Gate> slow = world.platform().hold("GET", "/faces/changing.png");
    std::vector<int> statuses;
    QObject watching;
    QObject::connect(qobject_cast<RemotePicture*>(pictures[0]), &RemotePicture::statusChanged, &watching,
        [&] { statuses.push_back(pictures[0]->property("status").toInt()); });

    ASSERT_TRUE(signIn());
    ASSERT_TRUE(slow->waitForArrivals(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return draws(pictures[1], late); }, generousWait));
    EXPECT_TRUE(draws(pictures[0], before)); // no flash to the initial while the new one comes
    slow->release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return draws(pictures[0], after); }, generousWait));
    EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [](int status) { return status == ready; }));
    EXPECT_EQ(world.platform().requestCount("GET", "/faces/changing.png"), 2U);
    EXPECT_EQ(world.platform().requestCount("GET", "/faces/late.png"), 2U);

    // A further avatar of the address in the same sign-in shares the new picture.
    probe->setProperty("address", addresses + QVariantList{addresses[0]});
    const auto all = [&] { return itemsNamed(probe->contentItem(), QStringLiteral("avatarPicture")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return all().size() == 3 && draws(all()[2], after); }, generousWait));
    EXPECT_EQ(world.platform().requestCount("GET", "/faces/changing.png"), 2U);
}

} // namespace
