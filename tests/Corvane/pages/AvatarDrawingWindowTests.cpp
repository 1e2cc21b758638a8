// The account's picture in the real window: the header, the home page's player card and the
// player center draw it (its pixels, not the initial) after a sign-in, after a restart with a
// remembered session, after switching accounts and after resizing. The same tests run once more
// at 150 % (QT_SCALE_FACTOR=1.5, a test of its own in CMake).
#include "PageWindowTest.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PageTesting;
using Corvane::LauncherModel;
using ModelTest::Routes;
using TestSupport::Reply;

// Two pictures in colours the launcher's palette never uses, so a pixel of either can only
// come from the picture.
const QColor firstColour(214, 40, 160);
const QColor secondColour(250, 200, 20);

class AvatarDrawingWindowTest : public PageWindowTest {
protected:
    void SetUp() override
    {
        PageWindowTest::SetUp();
        // The window's images trust the loopback platform as the model does.
        untrusted = QSslConfiguration::defaultConfiguration();
        QSslConfiguration tls = untrusted;
        tls.addCaCertificates(QString::fromStdString(harness.platform.caFile().string()));
        QSslConfiguration::setDefaultConfiguration(tls);

        servePicture("/avatars/1.png", firstColour);
        servePicture("/avatars/2.png", secondColour);
        // Each account "user-<id>" has the picture /avatars/<id>.png.
        const std::string base = harness.platform.url("/avatars/");
        harness.platform.on("POST", Routes::login, [base](const httplib::Request& request, httplib::Response& response) {
            const auto body = LauncherKit::decodeObject(request.body);
            const std::string name = body ? LauncherKit::Dictionary::text(*body, "user_name") : std::string();
            const std::int64_t id = name == "user-2" ? 2 : 1;
            std::string reply = ModelTest::loginReply(id);
            reply.insert(reply.size() - 1, R"(,"avatar_url":")" + base + std::to_string(id) + R"(.png")");
            response.set_content(reply, "application/json");
        });
    }

    void TearDown() override
    {
        PageWindowTest::TearDown();
        QSslConfiguration::setDefaultConfiguration(untrusted);
    }

    // A square picture of one colour with a white band at the top, so a wrong crop shows too.
    void servePicture(const std::string& path, const QColor& colour)
    {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(colour);
        QPainter(&image).fillRect(0, 0, 96, 4, Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        harness.platform.on("GET", path, Reply::text(std::string(png.constData(), std::size_t(png.size())), 200, "image/png"));
    }

    // Whether the avatar named `name` shows the picture of `colour`: across its middle, where
    // the initial would otherwise stand, every sampled pixel is the picture's.
    bool drawsPicture(const char* name, const QColor& colour) const
    {
        QQuickItem* avatar = item(name);
        if (!avatar || !shown(avatar) || avatar->width() <= 0)
            return false;
        const QImage shot = window->grabWindow();
        const qreal ratio = window->effectiveDevicePixelRatio();
        for (const qreal across : {0.3, 0.5, 0.7}) {
            for (const qreal down : {0.4, 0.6}) {
                const QPoint at = (avatar->mapToScene(QPointF(avatar->width() * across, avatar->height() * down)) * ratio).toPoint();
                if (!shot.rect().contains(at))
                    return false;
                const QColor pixel = shot.pixelColor(at);
                if (std::abs(pixel.red() - colour.red()) > 10 || std::abs(pixel.green() - colour.green()) > 10
                    || std::abs(pixel.blue() - colour.blue()) > 10)
                    return false;
            }
        }
        return true;
    }

    bool drawn(const char* name, const QColor& colour) const
    {
        return QTest::qWaitFor([&] { return drawsPicture(name, colour); }, generousWait);
    }

    void showPlayerCenter()
    {
        model->setPage(LauncherModel::LauncherPage::profile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(item("playerCenterView")); }, generousWait));
    }

    QSslConfiguration untrusted;
};

TEST_F(AvatarDrawingWindowTest, SignInDrawsThePictureInTheHeaderTheCardAndThePlayerCenter)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    EXPECT_TRUE(drawn("headerAvatar", firstColour));
    EXPECT_TRUE(drawn("playerCardAvatar", firstColour));
    save("avatar-signed-in-home.png");

    ASSERT_NO_FATAL_FAILURE(showPlayerCenter());
    EXPECT_TRUE(drawn("profileAvatar", firstColour));
    EXPECT_TRUE(drawsPicture("headerAvatar", firstColour));
    save("avatar-signed-in-player-center.png");
}

TEST_F(AvatarDrawingWindowTest, ARememberedSessionIsDrawnAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1, true));
    ASSERT_TRUE(drawn("headerAvatar", firstColour));

    // Quit and start again: the model restores the session after the window is shown.
    closeWindow();
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->signedIn(); }, generousWait));
    EXPECT_TRUE(drawn("headerAvatar", firstColour));
    EXPECT_TRUE(drawn("playerCardAvatar", firstColour));
    save("avatar-restarted.png");
}

TEST_F(AvatarDrawingWindowTest, SwitchingAccountsWhileThePlayerCenterIsShownDrawsTheNewPicture)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_NO_FATAL_FAILURE(showPlayerCenter());
    ASSERT_TRUE(drawn("profileAvatar", firstColour));

    ASSERT_TRUE(harness.signIn(2));
    EXPECT_TRUE(drawn("profileAvatar", secondColour));
    EXPECT_TRUE(drawn("headerAvatar", secondColour));
    save("avatar-switched-account.png");

    // Back on the home page, the card made after the switch shows the second picture too.
    model->setPage(LauncherModel::LauncherPage::game);
    EXPECT_TRUE(drawn("playerCardAvatar", secondColour));
}

TEST_F(AvatarDrawingWindowTest, ResizingTheWindowKeepsThePictures)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    ASSERT_TRUE(harness.signIn(1));
    ASSERT_TRUE(drawn("headerAvatar", firstColour));

    struct Size {
        const char* name;
        int width;
        int height;
    };
    for (const Size& size : {Size{"narrow", 1100, 760}, Size{"wide", 1600, 1000}}) {
        SCOPED_TRACE(size.name);
        window->resize(size.width, size.height);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == size.width; }, generousWait));
        EXPECT_TRUE(drawn("headerAvatar", firstColour));
        EXPECT_TRUE(drawn("playerCardAvatar", firstColour));
    }
    save("avatar-resized.png");
}

} // namespace
