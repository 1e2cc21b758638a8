// The window's QML engine fetches nothing remote: an item given a remote address fails without a
// request, so no picture reaches the window but through its one loader. The launcher's own
// files still load. Each test fails on any QML warning it does not expect.
#include "WindowTest.h"

#include "CaseNames.h"

namespace {

// Image and Loader statuses as QML reads them.
constexpr int ready = 1;
constexpr int failed = 3;

// Every address of a case points at a listener of the test's own: reaching it is a fault.
struct RemoteAddress {
    const char* name;
    // The address, given the test platform (https) and a plain TCP listener's port.
    std::function<QString(TestSupport::TestPlatform&, quint16)> address;
};

void PrintTo(const RemoteAddress& c, std::ostream* out)
{
    *out << c.name;
}

QByteArray pngOf(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class EngineNetworkTest : public WindowTest, public ::testing::WithParamInterface<RemoteAddress> {};

TEST_P(EngineNetworkTest, RemoteAddressIsRefusedWithoutARequest)
{
    const QByteArray png = pngOf(Qt::darkCyan);
    world.platform().on("GET", "/engine/face.png",
        TestSupport::Reply::text(std::string(png.constData(), std::size_t(png.size())), 200, "image/png"));
    world.platform().on("GET", "/engine/View.qml", TestSupport::Reply::text("import QtQuick\nItem {}", 200, "text/plain"));
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // Were the engine to fetch, the platform's certificate would let it through.
    trustPlatformImages();
    open(world.environment());

    const QString address = GetParam().address(world.platform(), plain.serverPort());
    std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\n"
        "Window { width: 120; height: 120\n"
        "  property string picture\n"
        "  property string view\n"
        "  Image { objectName: 'remoteImage'; source: picture }\n"
        "  Loader { objectName: 'remoteLoader'; source: view }\n"
        "}"), "RemoteAddressProbe.qml",
        {{QStringLiteral("picture"), address + QStringLiteral("face.png")},
         {QStringLiteral("view"), address + QStringLiteral("View.qml")}});
    ASSERT_NE(probe, nullptr);
    QQuickItem* image = findItem(probe->contentItem(), QStringLiteral("remoteImage"));
    QQuickItem* loader = findItem(probe->contentItem(), QStringLiteral("remoteLoader"));
    ASSERT_TRUE(image && loader);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return image->property("status").toInt() == failed && loader->property("status").toInt() == failed;
    }, generousWait)) << image->property("status").toInt() << " " << loader->property("status").toInt();
    for (const TestSupport::RecordedRequest& request : world.platform().requests())
        EXPECT_NE(request.path.rfind("/engine/", 0), 0U) << request.path;
    EXPECT_FALSE(plain.hasPendingConnections());
    EXPECT_FALSE(plain.waitForNewConnection(0));

    // The two failures, said as QML says them (the loader's names its address); nothing else.
    probe.reset();
    const QStringList warnings = TestSupport::QmlWarnings::finish();
    TestSupport::QmlWarnings::start();
    EXPECT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    for (const QString& warning : warnings)
        EXPECT_TRUE(warning.contains(address + QStringLiteral("View.qml")) || warning.contains(u"loads nothing remote"))
            << warning.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Addresses, EngineNetworkTest, ::testing::Values(
    RemoteAddress{"Https", [](TestSupport::TestPlatform& platform, quint16) {
        return QString::fromStdString(platform.url("/engine/"));
    }},
    RemoteAddress{"Http", [](TestSupport::TestPlatform&, quint16 port) {
        return QStringLiteral("http://127.0.0.1:%1/engine/").arg(port);
    }},
    RemoteAddress{"Ftp", [](TestSupport::TestPlatform&, quint16 port) {
        return QStringLiteral("ftp://127.0.0.1:%1/engine/").arg(port);
    }}),
    TestSupport::ByCaseName());

// A picture written into the address itself never reaches a listener, and is refused as well:
// it would skip the loader's limits.
TEST_F(WindowTest, DataAddressIsRefused)
{
    open(world.environment());
    const QString address = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(Qt::darkCyan).toBase64());
    std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\n"
        "Window { width: 120; height: 120\n"
        "  property string picture\n"
        "  Image { objectName: 'inlineImage'; source: picture }\n"
        "}"), "DataAddressProbe.qml", {{QStringLiteral("picture"), address}});
    ASSERT_NE(probe, nullptr);
    QQuickItem* image = findItem(probe->contentItem(), QStringLiteral("inlineImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == failed; }, generousWait))
        << image->property("status").toInt();
    probe.reset();
    const QStringList warnings = TestSupport::QmlWarnings::finish();
    TestSupport::QmlWarnings::start();
    EXPECT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
}

// The launcher's own pictures and views, from its resources and from files, still load in the
// same engine.
TEST_F(WindowTest, LocalAddressesStillLoad)
{
    open(world.environment());
    const QString face = QStringLiteral(CORVANE_SCREENSHOT_DIR "/engine-local-face.png");
    ASSERT_TRUE(QImage::fromData(pngOf(Qt::darkCyan)).save(face, "PNG"));
    const QString view = QStringLiteral(CORVANE_SCREENSHOT_DIR "/EngineLocalView.qml");
    {
        QFile file(view);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nItem {}\n");
    }
    std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\n"
        "Window { width: 120; height: 120\n"
        "  property url file\n"
        "  property url view\n"
        "  Image { objectName: 'fileImage'; source: file }\n"
        "  Image { objectName: 'resourceImage'; source: 'qrc:/Corvane/resources/images/LauncherLogo.svg'; sourceSize.width: 32 }\n"
        "  Loader { objectName: 'fileLoader'; source: view }\n"
        "}"), "LocalAddressProbe.qml",
        {{QStringLiteral("file"), QUrl::fromLocalFile(face)}, {QStringLiteral("view"), QUrl::fromLocalFile(view)}});
    ASSERT_NE(probe, nullptr);
    for (const char* name : {"fileImage", "resourceImage", "fileLoader"}) {
        QQuickItem* item = findItem(probe->contentItem(), QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return item->property("status").toInt() == ready; }, generousWait)) << name;
    }
}

} // namespace
