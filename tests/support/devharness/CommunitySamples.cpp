/*
 * Serves generated sample pictures and the community data that points at them. scriptCommunity
 * renders a QR-like picture and two terrain thumbnails with samplePicture and registers them as
 * PNG routes. It then builds the groups and maps with this platform's own URLs for those pictures.
 * The dashboard and the mark-read route share one flag, so after a read every later dashboard
 * reports nothing unread.
 */
#include "CommunitySamples.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <memory>
#include <random>

namespace DevHarness {
namespace {

using TestSupport::Reply;

// A QR-like picture (not a real code) or a terrain thumbnail, as PNG bytes.
std::string samplePicture(bool qr, unsigned seed, QColor tint)
{
    const int side = qr ? 232 : 176;
    QImage image(side, qr ? side : 128, QImage::Format_RGB32);
    image.fill(qr ? Qt::white : QColor(14, 36, 48));
    QPainter painter(&image);
    // mt19937 with a fixed seed gives the same sequence everywhere, so a given seed always
    // produces the same picture.
    std::mt19937 random(seed);
    if (qr) {
        const int cell = 8;
        // The grid is 29 by 29 cells of 8 pixels, drawn from a 4-pixel margin. The three 7 by 7
        // corner blocks (top left, top right, bottom left) follow a fixed pattern, and every other
        // cell is black or white by one random draw.
        for (int row = 0; row < 29; ++row)
            for (int column = 0; column < 29; ++column) {
                const bool eye = (row < 7 && column < 7) || (row < 7 && column > 21) || (row > 21 && column < 7);
                if (eye ? (row % 6 == 0 || column % 6 == 0 || (row % 7 >= 2 && row % 7 <= 4 && column % 7 >= 2 && column % 7 <= 4))
                        : random() % 2)
                    painter.fillRect(QRect(4 + column * cell, 4 + row * cell, cell, cell), Qt::black);
            }
        // A 36-pixel square of the tint covers the centre, spanning 98 to 134 on both axes when
        // side is 232.
        painter.fillRect(QRect(side / 2 - 18, side / 2 - 18, 36, 36), tint);
    } else {
        for (int i = 0; i < 14; ++i) {
            painter.setBrush(QColor::fromHsv(int(90 + random() % 90), 120, int(90 + random() % 120)));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(int(random() % 176), int(random() % 128)), int(10 + random() % 40),
                                int(8 + random() % 30));
        }
        painter.setPen(QPen(tint, 3));
        painter.drawLine(0, 100, 176, 30);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The message list comes in two states, and `read` clears the first two unread flags. The flags
// differ in form (a boolean, then the string "1" or "0"), and the ids mix numbers and strings.
std::string messages(bool read)
{
    const std::string unread = read ? "false" : "true";
    const std::string unreadText = read ? R"("0")" : R"("1")";
    return R"([{"id":41,"title":"跨城输电上线","body":"新的高压线路已开放，跨城调度从今天起可用。\n请在游戏中查看线路容量。",)"
           R"("updatedAt":"2026-05-02 10:00","isUnread":)" + unread + R"(},)"
           R"({"id":"57","title":"春季维护 <b>公告</b>","body":"<b>维护</b>期间无法登录。<img src=\"https://example.com/x.png\"> <a href=\"https://example.com\">详情</a>",)"
           R"("updatedAt":"2026-04-28","isUnread":)" + unreadText + R"(},)"
           R"({"id":33,"title":"欢迎来到澜川能城","body":"祝你经营顺利。","updatedAt":"2026-04-01","isUnread":false}])";
}

} // namespace

void scriptCommunity(TestSupport::TestPlatform& platform, int unread)
{
    platform.on("GET", "/samples/qr-qq-1.png", Reply::text(samplePicture(true, 11, QColor(88, 185, 242)), 200, "image/png"));
    platform.on("GET", "/samples/map-1.png", Reply::text(samplePicture(false, 21, QColor(242, 185, 75)), 200, "image/png"));
    platform.on("GET", "/samples/map-2.png", Reply::text(samplePicture(false, 22, QColor(40, 214, 200)), 200, "image/png"));

    // The first group's QR link points at this test platform. The second group's link is a plain
    // http address elsewhere, and the third group is disabled and has no number or link.
    const std::string qrURL = platform.url("/samples/qr-qq-1.png");
    const std::string home = R"({"communityGroups":[)"
                             R"({"id":"g1","name":"澜川能城玩家一群","number":"712345678","description":"新手答疑、调度心得与版本讨论。","qrUrl":")"
        + qrURL + R"("},)"
                  R"({"id":"g2","name":"澜川能城玩家二群 <i>新</i>","number":"798765432","description":"<b>电网</b>高手交流，二维码暂未提供。","qrUrl":"http://insecure.example.com/qr.png"},)"
                  R"({"id":"g3","name":"已关闭的群","enabled":false}]})";
    const std::string power = R"({"currentRole":{"roleType":"watt_erly"},)"
                              R"("seller":{"settledDeliveredKwh":"1534200.5","settledIncome":"123456789.12"},)"
                              R"("currentRoleMetrics":{"netProfit":"-2500.25","effectiveEnergyRate":"87.456"},)"
                              R"("loadPlayer":{"netProfit":"9000"}})";
    const std::string level = R"({"level":{"currentLevel":12,"title":"高级调度师","totalXp":"15800"}})";

    // Marking read is remembered for this script: the next dashboard reads as all read.
    auto read = std::make_shared<std::atomic<bool>>(false);
    // Both handlers capture the same shared flag. It is atomic so that the server can call them
    // from different threads without a data race.
    platform.on("POST", "/wp-json/tarvo/v1/launcher/dashboard",
                [read, unread, home, power, level](const httplib::Request&, httplib::Response& response) {
                    // The count comes from `unread`, not from the flags in the list. With the
                    // default 3 the dashboard says 3 while two messages are flagged. After a read,
                    // or when `unread` is 0 or less, it says 0 and no message is flagged.
                    const bool allRead = read->load() || unread <= 0;
                    const std::string data = R"({"messageSummary":{"unreadCount":)"
                        + std::to_string(allRead ? 0 : unread) + R"(,"items":)" + messages(allRead) + R"(},"homeContent":)"
                        + home + R"(,"powerSummary":)" + power + R"(,"achievementSystem":)" + level + "}";
                    response.set_content(R"({"code":0,"data":)" + data + "}", "application/json");
                });
    platform.on("POST", "/wp-json/tarvo/v1/launcher/platform-messages/read",
                [read](const httplib::Request&, httplib::Response& response) {
                    read->store(true);
                    response.set_content(R"({"code":0,"data":{}})", "application/json");
                });

    // The maps differ in form. The first has numeric sizes and a key containing '+', '/' and a
    // non-ASCII letter. The second gives its sizes as strings and an empty updated_at beside
    // created_at. The third has only a name, a width, a format and an outside http thumbnail.
    const std::string maps = R"({"maps":[)"
                             R"({"name":"北岸平原","width":1024,"height":768,"area_km2":36.5,"format":"png","has_game_save":true,)"
                             R"("updated_at":"2026-05-01 21:14","thumb_url":")" + platform.url("/samples/map-1.png")
        + R"(","map_key":"nb+001/α"},)"
          R"({"name":"南湖湿地 <b>草稿</b>","width":"2048","height":"2048","area_km2":"167.77","format":"heightmap",)"
          R"("updated_at":"","created_at":"2026-04-20","thumb_url":")" + platform.url("/samples/map-2.png")
        + R"(","map_key":"nh-002"},)"
          R"({"name":"未命名地图","width":512,"format":"png","thumb_url":"http://insecure.example.com/t.png"}],"limit":10})";
    platform.on("GET", "/wp-json/kqm/v1/maps", Reply::json(maps));
}

} // namespace DevHarness
