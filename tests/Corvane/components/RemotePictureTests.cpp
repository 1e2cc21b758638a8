// The one loader of remote pictures without a window: what it decodes and what it refuses, and
// what it fetches from the loopback platform (redirects, failures, the cut while downloading).
#include "PictureBytes.h"
#include "TranslucentPictures.h"
#include <QColorSpace>
#include <QPainter>
#include "PictureDecoding.h"
#include "ToolPictures.h"
#include "RemotePicture.h"
#include "CaseNames.h"
#include "TestPlatform.h"

#include <LauncherKit/HTTPSession.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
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
    DecodeCase{"GifCanvasOf16Megapixels", [] { return TestSupport::gifCanvas(4000, 4000); }, avatarBox, true},
    DecodeCase{"GifCanvasOf25Megapixels", [] { return TestSupport::gifCanvas(5000, 5000); }, avatarBox, false},
    // Without a logical screen the decoder draws on the frame's extent, from the canvas's corner.
    DecodeCase{"GifWithoutScreenAndAFrameFarOff", [] { return TestSupport::gifCanvas(0, 0, 5000, 5000); }, avatarBox, false},
    DecodeCase{"PngOf36Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(6000, 6000, Qt::black, QImage::Format_Mono), "PNG"); }, qrBox, false},
    DecodeCase{"ProgressiveJpegOf9Megapixels", [] { return TestSupport::encoded(TestSupport::filledPicture(3000, 3000, Qt::darkCyan), "JPEG", true); }, avatarBox, true},
    // A JPEG whose scans hold one component each keeps all its coefficients while it decodes.
    DecodeCase{"NonInterleavedJpegOf20Megapixels", [] {
        return TestSupport::jpegPicture({5000, 4000, {{1, 1, 90}, {1, 1, 140}, {1, 1, 100}}, false});
    }, avatarBox, true},
    DecodeCase{"NonInterleavedJpegOf35Megapixels", [] {
        return TestSupport::jpegPicture({7000, 5000, {{1, 1, 90}, {1, 1, 140}, {1, 1, 100}}, false});
    }, avatarBox, false},
    DecodeCase{"NonInterleavedJpegOf48MegapixelsWithoutData", [] {
        return TestSupport::jpegPicture({8000, 6000, {{1, 1, 90}, {1, 1, 140}, {1, 1, 100}}, false, false, true});
    }, avatarBox, false},
    DecodeCase{"NonInterleavedJpeg", [] {
        return TestSupport::jpegPicture({800, 600, {{2, 2, 90}, {1, 1, 140}, {1, 1, 100}}, false});
    }, thumbnailBox, true},
    // Only raster pictures, told by their bytes.
    DecodeCase{"SvgEmbeddingAGif", [] { return TestSupport::svgEmbedding(TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "GIF"), 1); }, avatarBox, false},
    DecodeCase{"SvgEmbeddingEightHugeGifs", [] { return TestSupport::svgEmbedding(TestSupport::gifCanvas(5600, 5600), 8); }, avatarBox, false},
    DecodeCase{"SvgBehindAnXmlDeclaration", [] { return "<?xml version='1.0'?>" + TestSupport::svgEmbedding(TestSupport::gifCanvas(16, 16), 1); }, avatarBox, false},
    DecodeCase{"Bitmap", [] { return TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "BMP"); }, avatarBox, false},
    DecodeCase{"Icon", [] { return TestSupport::encoded(TestSupport::filledPicture(16, 16, Qt::darkCyan), "ICO"); }, avatarBox, false},
    DecodeCase{"Html", [] { return QByteArray("<html>not a picture</html>"); }, avatarBox, false},
    DecodeCase{"PngCutAfterItsHeader", [] { return TestSupport::encoded(TestSupport::filledPicture(64, 64, Qt::darkCyan), "PNG").left(40); }, avatarBox, false}),
    TestSupport::ByCaseName());

// What phones, screenshot tools and QR generators write is shown on every screen: decoded for its
// box at ratio 1 and 2 and kept at no more than the box.
struct OrdinaryCase {
    std::string name;
    TestSupport::OrdinaryPicture picture;
    int ratio;
};

void PrintTo(const OrdinaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemotePictureOrdinaryTest : public ::testing::TestWithParam<OrdinaryCase> {};

TEST_P(RemotePictureOrdinaryTest, IsShownOnEveryScreen)
{
    const OrdinaryCase& c = GetParam();
    const QSize box = c.picture.use.points * c.ratio;
    const QImage image = RemotePictures::decode(c.picture.bytes(), box, c.picture.use.crop);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), box.width());
    EXPECT_LE(image.height(), box.height());
    // Fitted, it fills the box along one side; cropped, along both.
    EXPECT_TRUE(image.width() >= box.width() - 1 || image.height() >= box.height() - 1) << image.width() << "x" << image.height();
    if (c.picture.use.crop) {
        EXPECT_TRUE(image.width() >= box.width() - 1 && image.height() >= box.height() - 1);
    }
}

std::vector<OrdinaryCase> ordinaryCases()
{
    std::vector<OrdinaryCase> cases;
    for (const TestSupport::OrdinaryPicture& picture : TestSupport::ordinaryPictures())
        for (const int ratio : {1, 2})
            cases.push_back({std::string(picture.name) + "AtRatio" + std::to_string(ratio), picture, ratio});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, RemotePictureOrdinaryTest, ::testing::ValuesIn(ordinaryCases()), TestSupport::ByCaseName());

// A picture with partial transparency is drawn as a reference decoder draws it over the card:
// 16-bit RGBA and grey with alpha (once drawn with their alpha squared, 0.70 as 0.49) and a PNG8
// palette with a tRNS chunk (once drawn opaque in other colours when scaled down), each scaled
// down and not, for the avatar's cropped square and the QR code's fitted box, at ratios 1 to 3.
struct TranslucentCase {
    std::string name;
    TestSupport::TranslucentKind kind;
    int side; // of the square picture, in pixels
    double ratio;
};

void PrintTo(const TranslucentCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemotePictureTranslucentTest : public ::testing::TestWithParam<TranslucentCase> {};

TEST_P(RemotePictureTranslucentTest, IsDrawnAsTheReferenceDrawsIt)
{
    const TranslucentCase& c = GetParam();
    const QByteArray png = TestSupport::translucentPng(c.kind, c.side, c.side);
    const QColor card(13, 27, 37);
    const QColor expected = TestSupport::composited(TestSupport::translucentColour(c.kind), card);
    for (const TestSupport::PictureUse& use : {TestSupport::avatarUse, TestSupport::qrCodeUse}) {
        const QSize box(int(std::ceil(use.points.width() * c.ratio)), int(std::ceil(use.points.height() * c.ratio)));
        SCOPED_TRACE(std::to_string(box.width()) + (use.crop ? " cropped" : " fitted"));
        QImage shown = RemotePictures::decode(png, box, use.crop);
        ASSERT_FALSE(shown.isNull());
        // Drawn on the card as the window draws it: source over.
        QImage drawn(shown.size(), QImage::Format_RGB32);
        drawn.fill(card);
        QPainter painter(&drawn);
        painter.drawImage(0, 0, shown);
        painter.end();
        const QColor at = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
        EXPECT_NEAR(at.red(), expected.red(), 2);
        EXPECT_NEAR(at.green(), expected.green(), 2);
        EXPECT_NEAR(at.blue(), expected.blue(), 2);
        EXPECT_NEAR(qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)), 179, 1);
    }
}

std::vector<TranslucentCase> translucentCases()
{
    const std::pair<const char*, TestSupport::TranslucentKind> kinds[] = {
        {"Rgba16", TestSupport::TranslucentKind::rgba16},
        {"GreyAlpha16", TestSupport::TranslucentKind::greyAlpha16},
        {"PaletteWithTrns", TestSupport::TranslucentKind::paletteWithTrns},
    };
    const std::pair<const char*, int> sizes[] = {{"NotScaled", 48}, {"ScaledDown", 1200}};
    const std::pair<const char*, double> ratios[] = {{"1", 1}, {"1_5", 1.5}, {"2", 2}, {"2_5", 2.5}, {"3", 3}};
    std::vector<TranslucentCase> cases;
    for (const auto& [kindName, kind] : kinds)
        for (const auto& [sizeName, side] : sizes)
            for (const auto& [ratioName, ratio] : ratios)
                cases.push_back({std::string(kindName) + sizeName + "AtRatio" + ratioName, kind, side, ratio});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, RemotePictureTranslucentTest, ::testing::ValuesIn(translucentCases()), TestSupport::ByCaseName());

// A photo stored on its side is shown as its EXIF orientation says: stored wide with its top
// half red, turned a quarter clockwise (6) it stands upright with the red on the right.
TEST(RemotePictureDecode, PhotoIsTurnedAsItsExifSays)
{
    QImage stored(400, 300, QImage::Format_RGB32);
    stored.fill(QColor(40, 90, 230));
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 400; ++x)
            stored.setPixelColor(x, y, QColor(214, 40, 160));
    const QByteArray jpeg = TestSupport::encoded(stored, "JPEG");
    const QSize box(120, 120);
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
    };
    const QImage plain = RemotePictures::decode(jpeg, box, false);
    ASSERT_FALSE(plain.isNull());
    EXPECT_GT(plain.width(), plain.height());
    EXPECT_TRUE(near(plain.pixelColor(plain.width() / 2, 5), QColor(214, 40, 160)));
    struct Turn {
        int orientation;
        QPoint red; // in eighths of the shown picture
    };
    for (const Turn turn : {Turn{6, QPoint(7, 4)}, Turn{8, QPoint(1, 4)}, Turn{3, QPoint(4, 7)}}) {
        SCOPED_TRACE(turn.orientation);
        const QImage shown = RemotePictures::decode(TestSupport::jpegWithOrientation(jpeg, turn.orientation), box, false);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.width() > shown.height(), turn.orientation == 3);
        EXPECT_TRUE(near(shown.pixelColor(shown.width() * turn.red.x() / 8, shown.height() * turn.red.y() / 8), QColor(214, 40, 160)));
        EXPECT_TRUE(near(shown.pixelColor(shown.width() * (8 - turn.red.x()) / 8, shown.height() * (8 - turn.red.y()) / 8),
                         QColor(40, 90, 230)));
    }
}

// The file's texts stay out of the decoder and out of the kept picture: a PNG's compressed text
// chunks (which the decoder would inflate) and a JPEG's comments. The pictures are shown.
TEST(RemotePictureDecode, KeptPictureCarriesNoTextOfTheFile)
{
    const QByteArray png = TestSupport::encoded(TestSupport::filledPicture(40, 40, Qt::darkCyan), "PNG");
    const QByteArray texts = TestSupport::compressedTextChunk(false, 1000) + TestSupport::compressedTextChunk(true, 1000)
        + TestSupport::pngChunk("tEXt", QByteArray("Title\0plain", 11));
    const QByteArray jpeg = TestSupport::encoded(TestSupport::filledPicture(40, 40, Qt::darkCyan), "JPEG");
    const QByteArray commented = jpeg.left(2) + TestSupport::jpegSegment(0xfe, "a comment") + jpeg.mid(2);
    for (const QByteArray& bytes : {TestSupport::pngWithChunks(png, texts), commented}) {
        const QImage image = RemotePictures::decode(bytes, QSize(80, 80), false);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.textKeys(), QStringList());
        EXPECT_FALSE(image.colorSpace().isValid());
    }
    const QByteArray given = RemotePictures::readHeader(TestSupport::pngWithChunks(png, texts)).stream;
    EXPECT_LE(given.size(), png.size());
    for (const char* type : {"zTXt", "iTXt", "tEXt"})
        EXPECT_FALSE(given.contains(type)) << type;
}

// A JPEG of one scan per component and a CMYK JPEG are drawn in their colours.
TEST(RemotePictureDecode, JpegsOfSeparateScansAndOfFourInksShowTheirColours)
{
    const QImage separate = RemotePictures::decode(
        TestSupport::jpegPicture({320, 240, {{2, 2, 150}, {1, 1, 128}, {1, 1, 128}}, false}), QSize(64, 64), true);
    ASSERT_FALSE(separate.isNull());
    EXPECT_EQ(qGray(separate.pixel(32, 32)), 150);
    const QImage inks = RemotePictures::decode(
        TestSupport::jpegPicture({320, 240, {{1, 1, 255}, {1, 1, 255}, {1, 1, 0}, {1, 1, 255}}, true, true}), QSize(64, 64), true);
    ASSERT_FALSE(inks.isNull());
    // The four inks were read as such: not a grey of one channel.
    EXPECT_NE(qRed(inks.pixel(32, 32)), qBlue(inks.pixel(32, 32)));
}

// A PNG in a JPEG's clothes is read by neither reader; the bytes' own kind decides.
TEST(RemotePictureDecode, KindIsToldByTheBytesAlone)
{
    const QByteArray png = TestSupport::encoded(TestSupport::filledPicture(32, 32, Qt::darkCyan), "PNG");
    EXPECT_EQ(RemotePictures::readHeader(png).format, RemotePictures::Format::png);
    QByteArray disguised = png;
    disguised.replace(0, 8, QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8));
    EXPECT_TRUE(RemotePictures::decode(disguised, avatarBox, true).isNull());
}

// A PNG of `width` x `height` in 8-bit RGB whose one IDAT chunk holds `rows` deflated: a header
// of any size, over whatever data.
QByteArray pngDeclaring(quint32 width, quint32 height, const QByteArray& rows)
{
    const QByteArray header = TestSupport::bigEndian32(width) + TestSupport::bigEndian32(height)
        + TestSupport::bytesOf({8, 2, 0, 0, 0});
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + TestSupport::pngChunk("IHDR", header)
        + TestSupport::pngChunk("IDAT", qCompress(rows, 1).mid(4)) + TestSupport::pngChunk("IEND", {});
}

// A declared size no budget holds is counted past the budget and refused, never wrapped round
// to a cost that passes (2^31 - 1 each way is what a PNG header allows).
TEST(RemotePictureDecode, DeclaredSizePastAnyBudgetIsRefused)
{
    const QByteArray pixel = TestSupport::bytesOf({0, 40, 90, static_cast<char>(230)});
    struct Declared {
        quint32 width;
        quint32 height;
    };
    for (const Declared size : {Declared{0x7fffffff, 0x7fffffff}, Declared{0x7fffffff, 0x40000000},
                                Declared{0x7fffffff, 1}, Declared{0x10000, 0x10000}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const QByteArray png = pngDeclaring(size.width, size.height, pixel);
        for (const QSize box : {avatarBox, qrBox}) {
            EXPECT_GT(RemotePictures::decodingCost(RemotePictures::readHeader(png), box), RemotePictures::decodingBudget);
            EXPECT_TRUE(RemotePictures::decode(png, box, true).isNull());
        }
    }
}

// A PNG's image data that inflates past the picture's last row (a tail of zeros, 1 GiB in the
// hostile file) keeps the decoder inflating long after the picture is drawn: refused, while the
// same picture without the tail is shown.
TEST(RemotePictureDecode, ImageDataPastTheLastRowIsRefused)
{
    const QByteArray row = TestSupport::bytesOf({0, 40, 90, static_cast<char>(230)});
    const QImage plain = RemotePictures::decode(pngDeclaring(1, 1, row), avatarBox, true);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixelColor(0, 0), QColor(40, 90, 230));
    EXPECT_TRUE(RemotePictures::decode(pngDeclaring(1, 1, row + QByteArray(1, '\0')), avatarBox, true).isNull());
    EXPECT_TRUE(RemotePictures::decode(pngDeclaring(1, 1, row + QByteArray(64 * 1024 * 1024, '\0')), avatarBox, true).isNull());
}

// Every colour type, depth and interlacing ImageMagick writes, at sizes that leave part of a
// byte and part of each interlace pass, is shown in its colours: the bound on the image data is
// what each of them needs, not less.
struct PngFormCase {
    std::string name;
    QStringList options; // ImageMagick's, before the output
    bool colour;         // compared with the scene's colours (grey, two-level and dithered forms are not)
};

void PrintTo(const PngFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemotePicturePngFormTest : public ::testing::TestWithParam<PngFormCase> {};

TEST_P(RemotePicturePngFormTest, IsShown)
{
    const PngFormCase& c = GetParam();
    const QString name = QString::fromStdString("PngForm" + c.name);
    const QByteArray png = TestSupport::toolPicture(name, [&](const QString& folder) {
        return TestSupport::writeScene(folder, "scene.ppm", 301, 203, TestSupport::SceneKind::photo)
            && TestSupport::runTool("convert", QStringList{"scene.ppm"} + c.options, folder);
    });
    ASSERT_FALSE(png.isEmpty()) << "ImageMagick did not make the picture";
    ASSERT_EQ(RemotePictures::readHeader(png).canvas, QSize(301, 203));
    for (const QSize box : {thumbnailBox, qrBox}) {
        const QImage image = RemotePictures::decode(png, box, false);
        ASSERT_FALSE(image.isNull()) << box.width();
        if (c.colour) {
            EXPECT_LT(TestSupport::meanDifference(image, [&](QPointF at) {
                          const QPointF from = TestSupport::storedPoint(at, image.size(), QSize(301, 203), 1, false);
                          return TestSupport::sceneAt(from.x(), from.y(), 301, 203);
                      }), 10);
        }
    }
}

std::vector<PngFormCase> pngForms()
{
    const std::vector<PngFormCase> forms{
        {"Rgb8", {"PNG24:out"}, true},
        {"Rgb16", {"-depth", "16", "PNG48:out"}, true},
        {"Rgba8", {"-alpha", "set", "PNG32:out"}, true},
        {"Rgba16", {"-alpha", "set", "-depth", "16", "PNG64:out"}, true},
        {"Palette", {"-colors", "200", "PNG8:out"}, false},
        {"Grey8", {"-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8", "PNG:out"}, false},
        {"Grey4", {"-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0", "-define", "png:bit-depth=4", "PNG:out"}, false},
        {"Grey2", {"-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0", "-define", "png:bit-depth=2", "PNG:out"}, false},
        {"TwoLevel", {"-monochrome", "-define", "png:bit-depth=1", "PNG:out"}, false},
        {"GreyWithAlpha", {"-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4", "PNG:out"}, false},
    };
    std::vector<PngFormCase> all;
    for (const PngFormCase& form : forms) {
        all.push_back(form);
        PngFormCase interlaced = form;
        interlaced.name = form.name + "Interlaced";
        interlaced.options = QStringList{"-interlace", "PNG"} + form.options;
        all.push_back(interlaced);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Forms, RemotePicturePngFormTest, ::testing::ValuesIn(pngForms()), TestSupport::ByCaseName());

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
