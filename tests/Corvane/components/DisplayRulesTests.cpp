/*
 * Calls DisplayRules' string helpers directly, with no window. initial takes the first whole
 * character, such as a letter with its combining accent or an emoji, and upper-cases it, so ß
 * becomes two letters. safeImageUrl returns https URLs with a host unchanged and returns empty for
 * user info, a fragment, another scheme or unparsable text. avatarLabel and compactFigure leave
 * non-numeric text untouched.
 */
#include "DisplayRules.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(DisplayRules, InitialIsOneWholeCharacterUpperCased)
{
    EXPECT_EQ(DisplayRules::initial(QStringLiteral("ampere")), QStringLiteral("A"));
    EXPECT_EQ(DisplayRules::initial(QStringLiteral("澜川调度员")), QStringLiteral("澜"));
    EXPECT_EQ(DisplayRules::initial(QStringLiteral("e\u0301lan")), QStringLiteral("E\u0301"));
    EXPECT_EQ(DisplayRules::initial(QStringLiteral("ßtraße")), QStringLiteral("SS"));
    EXPECT_EQ(DisplayRules::initial(QString::fromUtf8("\xF0\x9F\x98\x80 smile")), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(DisplayRules::initial(QString()), QString());
}

TEST(DisplayRules, OnlySafeHttpsImagesAreRequested)
{
    EXPECT_EQ(DisplayRules::safeImageUrl(QStringLiteral("https://cdn.example.com/a.png")),
        QStringLiteral("https://cdn.example.com/a.png"));
    for (const char* refused : {"", "http://cdn.example.com/a.png", "https://user@cdn.example.com/a.png",
             "https://user:pw@cdn.example.com/a.png", "https://cdn.example.com/a.png#x", "https:///a.png",
             "file:///etc/passwd", "//cdn.example.com/a.png", "not a url"})
        EXPECT_EQ(DisplayRules::safeImageUrl(QString::fromUtf8(refused)), QString()) << refused;
}

TEST(DisplayRules, AvatarLabelAndFigures)
{
    EXPECT_EQ(DisplayRules::avatarLabel(QString()), QStringLiteral("玩家头像"));
    EXPECT_EQ(DisplayRules::avatarLabel(QStringLiteral("ampere")), QStringLiteral("ampere的头像"));
    // 12345678 / 10,000,000 = 1.2345678, shown with two decimals as 1.23 followed by the 千万 unit.
    EXPECT_EQ(DisplayRules::compactFigure(QStringLiteral("12345678")), QStringLiteral("1.23千万"));
    EXPECT_EQ(DisplayRules::compactFigure(QStringLiteral("—")), QStringLiteral("—"));
    EXPECT_EQ(DisplayRules::compactFigure(QStringLiteral("<b>1</b>")), QStringLiteral("<b>1</b>"));
}

} // namespace
