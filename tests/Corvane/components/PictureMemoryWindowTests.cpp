// What decoding leaves behind in the window: every sign-in decodes the pictures shown afresh,
// and the process's memory after several rounds of signing in and out stands where it stood
// after the first. Fails on any QML warning.
#include "WindowTest.h"

#include "PictureBytes.h"
#include "RemotePicture.h"

#include <QFile>

#include <cstdio>

namespace {

constexpr int ready = 1;
constexpr long long mebibyte = 1024 * 1024;

// The process's resident memory, in bytes.
long long residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

TEST_F(WindowTest, RepeatedSignInsLeaveTheMemoryWhereTheFirstLeftIt)
{
    // A player's maps: 4K screenshots with and without alpha, 16-bit PNGs, phone photos and QR
    // codes, each under addresses of its own, so that each is fetched and decoded.
    const auto& pictures = TestSupport::ordinaryPictures();
    const char* shown[] = {"ScreenshotPng3840x2160", "ScreenshotPngWithAlpha3840x2160", "Png16Bit2560x1440",
                           "PhonePhotoProgressiveJpeg4032x3024", "GroupQrCodePng2400"};
    QVariantList addresses;
    for (const char* name : shown) {
        const auto found = std::find_if(pictures.begin(), pictures.end(),
                                        [name](const TestSupport::OrdinaryPicture& p) { return std::string(p.name) == name; });
        ASSERT_NE(found, pictures.end()) << name;
        const std::string bytes = TestSupport::text(found->bytes());
        for (int copy = 0; copy < 3; ++copy) {
            const std::string route = "/maps/" + std::string(name) + "-" + std::to_string(copy);
            world.platform().on("GET", route, TestSupport::Reply::text(bytes, 200, "application/octet-stream"));
            addresses.append(QString::fromStdString(world.platform().url(route)));
        }
    }
    // Small pictures of each kind first: the decoders' plugins and threads, and the window's
    // own memory, are where it stands before any large picture.
    QVariantList small;
    const std::pair<const char*, QByteArray> warm[] = {
        {"/warm/png", TestSupport::encoded(TestSupport::filledPicture(32, 32, Qt::darkCyan), "PNG")},
        {"/warm/jpeg", TestSupport::encoded(TestSupport::filledPicture(32, 32, Qt::darkCyan), "JPEG")},
        {"/warm/gif", TestSupport::gifCanvas(32, 32)},
    };
    for (const auto& [route, bytes] : warm) {
        world.platform().on("GET", route, TestSupport::Reply::text(TestSupport::text(bytes), 200, "application/octet-stream"));
        small.append(QString::fromStdString(world.platform().url(route)));
    }
    trustPlatformImages();
    open(world.environment());
    const std::unique_ptr<QQuickWindow> probe = showProbe(QStringLiteral(
        "import QtQuick\nimport Corvane.Components\n"
        "Window { width: 980; height: 420; color: Theme.panel\n"
        "  property var addresses\n"
        "  Grid { x: 10; y: 10; columns: 10; spacing: 8\n"
        "    Repeater { model: addresses\n"
        "      RemotePicture { objectName: 'mapPicture'; width: 88; height: 64; crop: true; cornerRadius: 6; source: modelData } } }\n"
        "}"), "PictureMemoryProbe.qml", {{QStringLiteral("addresses"), small}});
    ASSERT_NE(probe, nullptr);
    QList<RemotePicture*> items;
    const auto allRedrawn = [&](const QList<qint64>& before) {
        items.clear();
        for (QQuickItem* item : itemsNamed(probe->contentItem(), QStringLiteral("mapPicture")))
            items.append(qobject_cast<RemotePicture*>(item));
        for (qsizetype at = 0; at < items.size(); ++at)
            if (items[at]->property("status").toInt() != ready || items[at]->image().cacheKey() == before.value(at, 0))
                return false;
        return !items.isEmpty();
    };
    const auto keys = [&] {
        QList<qint64> found;
        for (RemotePicture* item : items)
            found.append(item->image().cacheKey());
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRedrawn({}); }, generousWait));
    ASSERT_TRUE(signIn());
    model->requestSignOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->signedIn(); }, generousWait));
    TestSupport::settleWindow(probe.get());
    const long long base = residentBytes();
    std::printf("[ memory   ] before the large pictures: %lld MiB\n", base / mebibyte);

    probe->setProperty("addresses", addresses);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRedrawn({}) && items.size() == addresses.size(); }, generousWait));

    constexpr int rounds = 4;
    std::vector<long long> resident;
    for (int round = 0; round < rounds; ++round) {
        const QList<qint64> before = keys();
        ASSERT_TRUE(signIn());
        ASSERT_TRUE(QTest::qWaitFor([&] { return allRedrawn(before); }, generousWait)) << "round " << round;
        TestSupport::settleWindow(probe.get());
        model->requestSignOut();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->signedIn(); }, generousWait));
        TestSupport::settleWindow(probe.get());
        resident.push_back(residentBytes());
        std::printf("[ memory   ] after round %d: %lld MiB\n", round + 1, resident.back() / mebibyte);
    }
    // The window keeps the pictures at the size drawn (a few hundred KiB) and nothing of what
    // decoding them took, however often they are decoded.
    for (std::size_t round = 0; round < resident.size(); ++round)
        EXPECT_LT(resident[round] - base, 24 * mebibyte) << "round " << round + 1;
    EXPECT_LT(resident.back() - resident.front(), 8 * mebibyte);
}

} // namespace
