// The one loader of remote pictures without a window: what it decodes and what it refuses, and
// what it fetches from the loopback platform (redirects, failures, the cut while downloading).
#include "PictureBytes.h"
#include "PictureDecoding.h"
#include "RemotePicture.h"
#include "CaseNames.h"
#include "TestPlatform.h"

#include <LauncherKit/HTTPSession.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using TestSupport::Reply;

// The boxes the window draws remote pictures in, in device pixels: the largest avatar, the QR
// code and a map thumbnail, at 150 %.
const QSize avatarBox(81, 81);
const QSize qrBox(456, 456);
const QSize thumbnailBox(132, 96);

struct DecodeCase {
    const char* name;
    std::function<QByteArray()> bytes;
    QSize box;
    bool accepted;
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemotePictureDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// A picture is kept at no more than the box it is drawn in, or refused whole.
TEST_P(RemotePictureDecodeTest, KeepsAtMostTheBoxOrRefuses)
{
    const DecodeCase& c = GetParam();
    for (const bool crop : {true, false}) {
        SCOPED_TRACE(crop ? "cropped" : "fitted");
        const QImage image = RemotePictures::decode(c.bytes(), c.box, crop);
        EXPECT_EQ(!image.isNull(), c.accepted);
        if (image.isNull())
            continue;
        EXPECT_LE(image.width(), c.box.width());
        EXPECT_LE(image.height(), c.box.height());
        // Cropped, it is the part of the box's shape that the box shows.
        if (crop) {
            EXPECT_LE(std::abs(qint64(image.width()) * c.box.height() - qint64(image.height()) * c.box.width()),
                      std::max(c.box.width(), c.box.height()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RemotePictureDecodeTest, ::testing::Values(
    DecodeCase{"PngAvatar", [] { return TestSupport::encoded(TestSupport::filledPicture(640, 480, Qt::darkCyan), "PNG"); }, avatarBox, true},
    DecodeCase{"PngQrCode", [] { return TestSupport::encoded(TestSupport::filledPicture(1200, 1200, Qt::black), "PNG"); }, qrBox, true},
    DecodeCase{"PngFarWiderThanTall", [] { return TestSupport::encoded(TestSupport::filledPicture(4000, 20, Qt::darkCyan), "PNG"); }, avatarBox, true},
    DecodeCase{"JpegPhotoOf15Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(4800, 3200, Qt::darkCyan), "JPEG"); }, avatarBox, true},
    DecodeCase{"ProgressiveJpeg", [] { return TestSupport::encoded(TestSupport::filledPicture(1200, 900, Qt::darkCyan), "JPEG", true); }, thumbnailBox, true},
    DecodeCase{"GifCanvasOf4Megapixels", [] { return TestSupport::gifCanvas(2000, 2000); }, avatarBox, true},
    DecodeCase{"GifThumbnail", [] { return TestSupport::gifCanvas(176, 128); }, thumbnailBox, true},
    // What cannot be decoded scaled is held to what a picture could need.
    DecodeCase{"GifCanvasOf31Megapixels", [] { return TestSupport::gifCanvas(5600, 5600); }, qrBox, false},
    DecodeCase{"GifCanvasOf16Megapixels", [] { return TestSupport::gifCanvas(4000, 4000); }, avatarBox, false},
    // Without a logical screen the decoder draws on the frame's extent, from the canvas's corner.
    DecodeCase{"GifWithoutScreenAndAFrameFarOff", [] { return TestSupport::gifCanvas(0, 0, 3000, 3000); }, avatarBox, false},
    DecodeCase{"PngOf16Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(4000, 4000, Qt::black, QImage::Format_Mono), "PNG"); }, qrBox, false},
    DecodeCase{"ProgressiveJpegOf9Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(3000, 3000, Qt::darkCyan), "JPEG", true); }, avatarBox, false},
    // Only raster pictures, told by their bytes.
    DecodeCase{"SvgEmbeddingAGif", [] { return TestSupport::svgEmbedding(TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "GIF"), 1); }, avatarBox, false},
    DecodeCase{"SvgEmbeddingEightHugeGifs", [] { return TestSupport::svgEmbedding(TestSupport::gifCanvas(5600, 5600), 8); }, avatarBox, false},
    DecodeCase{"SvgBehindAnXmlDeclaration", [] { return "<?xml version='1.0'?>" + TestSupport::svgEmbedding(TestSupport::gifCanvas(16, 16), 1); }, avatarBox, false},
    DecodeCase{"Bitmap", [] { return TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "BMP"); }, avatarBox, false},
    DecodeCase{"Icon", [] { return TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "ICO"); }, avatarBox, false},
    DecodeCase{"Html", [] { return QByteArray("<html>not a picture</html>"); }, avatarBox, false},
    DecodeCase{"PngCutAfterItsHeader", [] { return TestSupport::encoded(TestSupport::filledPicture(64, 64, Qt::darkCyan), "PNG").left(40); }, avatarBox, false}),
    TestSupport::ByCaseName());

// A PNG in a JPEG's clothes is read by neither reader; the bytes' own kind decides.
TEST(RemotePictureDecode, KindIsToldByTheBytesAlone)
{
    const QByteArray png = TestSupport::encoded(TestSupport::filledPicture(32, 32, Qt::darkCyan), "PNG");
    EXPECT_EQ(RemotePictures::readHeader(png).format, RemotePictures::Format::png);
    QByteArray disguised = png;
    disguised.replace(0, 8, QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8));
    EXPECT_TRUE(RemotePictures::decode(disguised, avatarBox, true).isNull());
}

// ---------------------------------------------------------------------------------------------
// Fetching

class RemotePictureFetchTest : public ::testing::Test {
protected:
    std::optional<QByteArray> fetch(const std::string& route)
    {
        return RemotePictures::fetch(http, platform.url(route), {});
    }

    TestSupport::TestPlatform platform;
    LauncherKit::HTTPSession http{platform.sessionOptions()};
};

TEST_F(RemotePictureFetchTest, FollowsAFewSafeRedirectsOnly)
{
    const QByteArray picture = TestSupport::encoded(TestSupport::filledPicture(40, 30, Qt::darkCyan), "PNG");
    platform.on("GET", "/face.png", Reply::text(TestSupport::text(picture), 200, "image/png"));
    platform.on("GET", "/missing.png", Reply::text("gone", 404, "text/plain"));
    platform.on("GET", "/empty.png", Reply::empty());
    platform.on("GET", "/hop1", Reply::redirect(platform.url("/hop2")));
    platform.on("GET", "/hop2", Reply::redirect("/hop3"));
    platform.on("GET", "/hop3", Reply::redirect(platform.url("/face.png")));
    platform.on("GET", "/four", Reply::redirect(platform.url("/hop1")));
    platform.on("GET", "/to-http", Reply::redirect("http" + platform.url("/face.png").substr(5)));
    std::string withUser = platform.url("/face.png");
    withUser.insert(withUser.find("//") + 2, "ampere@");
    platform.on("GET", "/to-user", Reply::redirect(withUser));

    EXPECT_EQ(fetch("/face.png"), picture);
    EXPECT_EQ(fetch("/hop1"), picture);
    for (const char* route : {"/missing.png", "/empty.png", "/four", "/to-http", "/to-user"})
        EXPECT_EQ(fetch(route), std::nullopt) << route;
    // Neither the plain address nor the user's reached the picture, nor a fourth redirect.
    EXPECT_EQ(platform.requestCount("GET", "/face.png"), 2u);
}

// The reply is cut while it arrives: an endless body costs the window 8 MiB and no more, counted
// at the server as the bytes it could send.
TEST_F(RemotePictureFetchTest, EndlessBodyIsCutNearEightMebibytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    constexpr std::size_t serverGivesUpAt = 512 * mebibyte;
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    platform.on("GET", "/endless.png", [sent](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("image/png", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string piece = [] {
                std::string bytes = TestSupport::text(TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "PNG"));
                bytes.resize(64 * 1024, '\0');
                return bytes;
            }();
            if (*sent >= serverGivesUpAt) {
                sink.done();
                return true;
            }
            if (!sink.write(piece.data(), piece.size()))
                return false;
            *sent += piece.size();
            return true;
        });
    });
    EXPECT_EQ(fetch("/endless.png"), std::nullopt);
    // What the two sockets' buffers hold beyond the cut is all that was sent in vain (read as
    // the fetch ends: the server may still be inside its last write).
    EXPECT_GE(sent->load(), 7 * mebibyte);
    EXPECT_LT(sent->load(), 8 * mebibyte + 16 * mebibyte) << sent->load();
}

} // namespace
