/*
 * Tests GroupPlatform, a two-case enumeration, and how its groups() builds one platform's
 * community group rows from a decoded configuration object. When that platform's list member is
 * absent, one built-in bundled row is returned. When the member is present in any form, only rows
 * read from it are used, even if none survive. Rows keep their order. Non-object and disabled
 * entries are dropped, a missing or empty name falls back to the platform title, and QR text
 * becomes an address only when it is a trimmed HTTPS address without user info.
 */
#include <LauncherKit/BuildSettings.h>
#include <LauncherKit/CommunityGroup.h>

#include <gtest/gtest.h>

#include <string>

using namespace LauncherKit;

namespace {

// Unwraps the decoded object; each literal in these tests is expected to decode.
JSONObject object(std::string_view json) { return decodeObject(json).value(); }

} // namespace

// Pins the case order (qq first), the case-sensitive matching of raw values, and each case's title
// and image name.
TEST(GroupPlatform, Cases)
{
    ASSERT_EQ(GroupPlatform::allCases().size(), 2u);
    EXPECT_EQ(GroupPlatform::allCases()[0], GroupPlatform::qq);
    EXPECT_EQ(GroupPlatform::allCases()[1], GroupPlatform::wechat);
    EXPECT_EQ(GroupPlatform::fromRawValue("wechat"), GroupPlatform::wechat);
    EXPECT_EQ(GroupPlatform::fromRawValue("QQ"), std::nullopt);
    EXPECT_EQ(GroupPlatform::fromRawValue("wx"), std::nullopt);
    EXPECT_EQ(GroupPlatform::qq.title(), "QQ 群");
    EXPECT_EQ(GroupPlatform::wechat.title(), "微信群");
    EXPECT_EQ(GroupPlatform::qq.image(), "qq");
    EXPECT_EQ(GroupPlatform::wechat.image(), "wx");
}

TEST(GroupPlatform, BuiltInGroupWhenTheListIsMissing)
{
    // With no list member, qq gets one bundled row whose number comes from BuildSettings and which
    // has no QR address.
    const auto qq = GroupPlatform::qq.groups(JSONObject{});
    ASSERT_EQ(qq.size(), 1u);
    EXPECT_EQ(qq[0].name, "官方玩家交流群");
    EXPECT_EQ(qq[0].number, std::string(BuildSettings::qqGroupNumber));
    EXPECT_EQ(qq[0].description, "获取最新资讯、攻略分享、技术支持与福利活动。");
    EXPECT_TRUE(qq[0].bundled);
    EXPECT_FALSE(qq[0].url);

    // The other platform's list does not stand in for this one's.
    const auto wechat = GroupPlatform::wechat.groups(object(R"({"communityGroups": []})"));
    ASSERT_EQ(wechat.size(), 1u);
    EXPECT_EQ(wechat[0].name, "官方微信交流群");
    EXPECT_EQ(wechat[0].number, "");
    EXPECT_TRUE(wechat[0].bundled);
}

TEST(GroupPlatform, AListThatIsPresentReplacesTheBuiltInGroup)
{
    // An empty array, null, a string, a lone object, or an array whose entries yield no row all
    // give an empty list. The member's presence alone removes the built-in row.
    for (const char* json : {R"({"communityGroups": []})", R"({"communityGroups": null})",
                             R"({"communityGroups": "x"})", R"({"communityGroups": {"name": "a"}})",
                             R"({"communityGroups": [1, [], "x", {}]})"})
        EXPECT_TRUE(GroupPlatform::qq.groups(object(json)).empty()) << json;
}

TEST(GroupPlatform, RowsAreFilteredAndReadInOrder)
{
    // Of nine entries five survive. The bare 7 and the rows whose enabled is 0, "no" or [] are
    // dropped, while a missing enabled or the text "TRUE" keeps a row. The number 12345 arrives as
    // the text "12345".
    const auto groups = GroupPlatform::qq.groups(object(R"({"communityGroups": [
        {"name": "一群", "number": 12345, "description": " 说明 ", "enabled": "开启",
         "qrUrl": "  https://cdn.example.com/qr/1.png?v=2\n"},
        {"name": "关闭", "enabled": 0},
        {"name": "关闭2", "enabled": "no"},
        {"name": "关闭3", "enabled": []},
        7,
        {"qrUrl": "http://cdn.example.com/qr.png"},
        {"id": "official-main", "qrUrl": "   "},
        {"id": "official-main", "qrUrl": "https://user@cdn.example.com/qr.png"},
        {"name": "", "enabled": "TRUE", "number": "  88 "}
    ]})"));
    ASSERT_EQ(groups.size(), 5u);

    EXPECT_EQ(groups[0].name, "一群");
    EXPECT_EQ(groups[0].number, "12345");
    EXPECT_EQ(groups[0].description, " 说明 "); // only the QR text is trimmed
    ASSERT_TRUE(groups[0].url);
    EXPECT_EQ(groups[0].url->text(), "https://cdn.example.com/qr/1.png?v=2");
    EXPECT_FALSE(groups[0].bundled);

    // Plain HTTP is no address at all, and dropped silently.
    EXPECT_EQ(groups[1].name, "QQ 群");
    EXPECT_FALSE(groups[1].url);
    EXPECT_FALSE(groups[1].bundled);

    // The built-in id without a QR address shows the bundled picture.
    EXPECT_TRUE(groups[2].bundled);
    EXPECT_FALSE(groups[2].url);

    // Any QR text, even an unsafe one, means the row is not the bundled group.
    EXPECT_FALSE(groups[3].bundled);
    EXPECT_FALSE(groups[3].url);

    // An empty name falls back to the title like a missing one, and number text is kept untrimmed.
    EXPECT_EQ(groups[4].name, "QQ 群");
    EXPECT_EQ(groups[4].number, "  88 ");
}

// The built-in id marks the bundled row only for qq. On wechat, the same id with blank QR text is
// an ordinary row under the default title.
TEST(GroupPlatform, BuiltInIdBelongsToOnePlatform)
{
    const char* json = R"({"communityGroups": [{"id": "official-main", "qrUrl": " "}],
                           "wechatGroups": [{"id": "official-main", "qrUrl": " "}]})";
    const auto qq = GroupPlatform::qq.groups(object(json));
    const auto wechat = GroupPlatform::wechat.groups(object(json));
    ASSERT_EQ(qq.size(), 1u);
    ASSERT_EQ(wechat.size(), 1u);
    EXPECT_TRUE(qq[0].bundled);
    EXPECT_FALSE(wechat[0].bundled);
    EXPECT_EQ(wechat[0].name, "微信群");
}
