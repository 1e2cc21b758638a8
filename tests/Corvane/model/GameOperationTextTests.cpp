// Byte counts and the download detail line: decimal units, written without the locale.
#include "model/LauncherModelGameText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>

using namespace Corvane;

// Units step by 1000. Up to KB the value is rounded to a whole number, MB gets one decimal, GB and
// above get two, and trailing zeros are dropped. Only 1 takes the singular "byte".
TEST(GameOperationText, ByteCounts)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // 999,500 is 999.5 KB, which rounds to 1000 and so moves up a unit; 1,205,000,000 is 1.205 GB,
    // which rounds up to 1.21. Negatives mirror positives, down to the int64 minimum.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // rounds into the next unit, never "1000 KB"
        {12'500'000, "12.5 MB"},
        {12'549'999, "12.5 MB"},
        {830'200'000, "830.2 MB"},
        {512'000'000, "512 MB"},
        {2'000'000, "2 MB"},
        {1'234'567'890, "1.23 GB"},
        {1'205'000'000, "1.21 GB"},
        {1'000'000'000'000, "1 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

// Rates are truncated toward zero. Negatives and NaN become 0, and anything at or above 2^63, the
// first double past int64, becomes the int64 maximum.
TEST(GameOperationText, RateIsTruncatedAndKeptInRange)
{
    EXPECT_EQ(wholeBytesPerSecond(4'100'999.9), 4'100'999);
    EXPECT_EQ(wholeBytesPerSecond(0.99), 0);
    EXPECT_EQ(wholeBytesPerSecond(-5), 0);
    EXPECT_EQ(wholeBytesPerSecond(std::nan("")), 0);
    EXPECT_EQ(wholeBytesPerSecond(INFINITY), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(wholeBytesPerSecond(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(wholeBytesPerSecond(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
}

// The layout is received / total · rate/s, plus the reuse segment only when the reused count is
// positive; -3 adds nothing. The rate is truncated first: 4,100,000.7 becomes 4,100,000, shown as
// 4.1 MB/s.
TEST(GameOperationText, DownloadDetail)
{
    EXPECT_EQ(downloadDetailText(12'500'000, 830'200'000, 4'100'000.7, 0),
        "12.5 MB / 830.2 MB \u00B7 4.1 MB/s");
    EXPECT_EQ(downloadDetailText(12'500'000, 830'200'000, 4'100'000, 512'000'000),
        "12.5 MB / 830.2 MB \u00B7 4.1 MB/s \u00B7 本机复用 512 MB");
    EXPECT_EQ(downloadDetailText(0, 0, 0, -3), "0 bytes / 0 bytes \u00B7 0 bytes/s");
}

// Under a locale with a decimal comma, the texts must still use a decimal point.
TEST(GameOperationText, DoesNotFollowTheLocale)
{
    // A locale with a decimal comma and a thousands dot must not change the texts.
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed here (scripts/install-deps.sh generates it)";
    }
    // Restores both the C and the C++ global locale on every exit, including a failed ASSERT.
    struct Restore {
        std::string c = std::setlocale(LC_ALL, nullptr);
        std::locale cpp = std::locale();
        ~Restore()
        {
            std::locale::global(cpp);
            std::setlocale(LC_ALL, c.c_str());
        }
    } restore;
    // A named locale set with std::locale::global also becomes the C library's locale, which the
    // localeconv check confirms.
    std::locale::global(german); // the C library's locale too
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(byteCountText(12'500'000), "12.5 MB");
    EXPECT_EQ(byteCountText(1'234'567'890), "1.23 GB");
    EXPECT_EQ(downloadDetailText(12'500'000, 830'200'000, 4'100'000.7, 1'205'000'000),
        "12.5 MB / 830.2 MB \u00B7 4.1 MB/s \u00B7 本机复用 1.21 GB");
}
