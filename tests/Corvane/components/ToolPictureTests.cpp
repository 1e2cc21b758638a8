// What cameras, phones, editors, web optimisers, screenshot and QR tools write, made at test time
// by those tools: each is shown in every box the window draws remote pictures in (the largest
// avatar, the group QR code, a map thumbnail) on screens of ratio 1 to 3, and drawn as the
// stored picture is seen: turned by its orientation, fitted or cropped to the box's centre, in
// its own colours. What is past the largest of them is refused in every box.
#include "CaseNames.h"
#include "PictureDecoding.h"
#include "ToolPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct ToolCase {
    std::string name;
    TestSupport::ToolPictureCase picture;
    double ratio;
};

void PrintTo(const ToolCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<ToolCase> casesOf(const std::vector<TestSupport::ToolPictureCase>& pictures)
{
    std::vector<ToolCase> cases;
    for (const TestSupport::ToolPictureCase& picture : pictures)
        for (const double ratio : TestSupport::screenRatios)
            cases.push_back({picture.name + TestSupport::ratioName(ratio), picture, ratio});
    return cases;
}

// What pixel `shown` of a picture decoded for `box` should be: the scene's light where it
// comes from, or for the QR code the share of dark modules under it.
std::function<TestSupport::SceneColour(QPointF)> expectedOf(const TestSupport::ToolPictureCase& picture, QSize stored,
                                                            QSize shown, bool crop)
{
    if (!picture.qrCode) {
        return [=](QPointF at) {
            const QPointF from = TestSupport::storedPoint(at, shown, stored, picture.orientation, crop);
            return TestSupport::sceneAt(from.x(), from.y(), stored.width(), stored.height());
        };
    }
    const std::vector<std::vector<bool>> modules = TestSupport::qrModules();
    const double moduleSide = double(stored.width()) / double(modules.size());
    return [=](QPointF at) {
        int dark = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const QPointF sub(std::floor(at.x()) + (i + 0.5) / 4, std::floor(at.y()) + (j + 0.5) / 4);
                const QPointF from = TestSupport::storedPoint(sub, shown, stored, 1, crop);
                const auto row = std::size_t(std::clamp(int(from.y() / moduleSide), 0, int(modules.size()) - 1));
                const auto column = std::size_t(std::clamp(int(from.x() / moduleSide), 0, int(modules[row].size()) - 1));
                dark += modules[row][column] ? 1 : 0;
            }
        const double light = 255.0 * (16 - dark) / 16;
        return TestSupport::SceneColour{light, light, light};
    };
}

class ToolPictureShownTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolPictureShownTest, IsShownAndDrawnRightInEveryBox)
{
    const ToolCase& c = GetParam();
    const QByteArray bytes = c.picture.bytes();
    ASSERT_FALSE(bytes.isEmpty()) << "the tools did not make the picture";
    ASSERT_LE(bytes.size(), RemotePictures::largestReply) << "no reply brings a picture this large";
    const QSize stored = RemotePictures::readHeader(bytes).canvas;
    for (const TestSupport::PictureBox& use : TestSupport::pictureBoxes) {
        SCOPED_TRACE(use.name);
        const QSize box = TestSupport::deviceBox(use.points, c.ratio);
        const QImage image = RemotePictures::decode(bytes, box, use.crop);
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(image.width(), box.width());
        EXPECT_LE(image.height(), box.height());
        // Fitted, it fills the box along one side; cropped, along both; a picture smaller than
        // the box is kept at its own size.
        const QSize most = box.boundedTo(c.picture.orientation >= 5 ? stored.transposed() : stored);
        const bool wide = image.width() >= most.width() - 1;
        const bool tall = image.height() >= most.height() - 1;
        EXPECT_TRUE(use.crop ? wide && tall : wide || tall) << image.width() << "x" << image.height();
        // Modules drawn under three pixels wide are grey to any scaler: only their place is seen.
        const QPointF step = TestSupport::storedPoint(QPointF(1, 0), image.size(), stored, 1, use.crop)
            - TestSupport::storedPoint(QPointF(0, 0), image.size(), stored, 1, use.crop);
        if (c.picture.qrCode && double(stored.width()) / double(TestSupport::qrModules().size()) / step.x() < 3)
            continue;
        // A turn, mirror or crop elsewhere, or colours read wrong, differ by tens; a good scaler
        // by a few.
        const double difference = TestSupport::meanDifference(image, expectedOf(c.picture, stored, image.size(), use.crop));
        EXPECT_LT(difference, c.picture.qrCode ? 24 : 10) << "mean difference per channel";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ToolPictureShownTest, ::testing::ValuesIn(casesOf(TestSupport::ordinaryToolPictures())),
                         TestSupport::ByCaseName());

class ToolPictureRefusedTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolPictureRefusedTest, IsRefusedInEveryBox)
{
    const ToolCase& c = GetParam();
    const QByteArray bytes = c.picture.bytes();
    ASSERT_FALSE(bytes.isEmpty()) << "the tools did not make the picture";
    ASSERT_LE(bytes.size(), RemotePictures::largestReply);
    for (const TestSupport::PictureBox& use : TestSupport::pictureBoxes) {
        SCOPED_TRACE(use.name);
        EXPECT_TRUE(RemotePictures::decode(bytes, TestSupport::deviceBox(use.points, c.ratio), use.crop).isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ToolPictureRefusedTest, ::testing::ValuesIn(casesOf(TestSupport::overBudgetToolPictures())),
                         TestSupport::ByCaseName());

} // namespace
