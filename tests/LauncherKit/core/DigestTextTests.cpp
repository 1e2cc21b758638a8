// SHA-256 and the hexadecimal text of bytes, which digests, escapes and percent-encoding share.
#include <LauncherKit/HexText.h>
#include <LauncherKit/SHA256.h>

#include <gtest/gtest.h>

#include <string>

using namespace LauncherKit;

TEST(SHA256, KnownDigestsAsLowerCaseHex)
{
    EXPECT_EQ(hexText(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexText(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SHA256, IncrementalDigestMatchesTheOneShotAndTheContextServesTheNextStream)
{
    std::string bytes;
    for (int i = 0; i < 100'000; ++i)
        bytes.push_back(static_cast<char>(i * 31));
    SHA256Context context;
    // Uneven pieces, one of them empty, so a lost or repeated piece shows.
    context.update(bytes.substr(0, 1));
    context.update(std::string_view());
    context.update(bytes.substr(1, 65'536));
    context.update(bytes.substr(65'537));
    EXPECT_EQ(context.finish(), sha256(bytes));
    // After finish the context starts afresh: nothing of the first stream leaks into the second.
    context.update("abc");
    EXPECT_EQ(context.finish(), sha256("abc"));
    EXPECT_EQ(context.finish(), sha256(""));
}

TEST(HexText, BytesAreTwoLowerCaseDigitsEachAndTheUpperDigitTakesTheLowNibble)
{
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(hexText(bytes), "000fa5ff10");
    EXPECT_EQ(hexText({}), "");
    std::string upper;
    for (unsigned value : {0x0u, 0x9u, 0xAu, 0xFu, 0x1Cu, 0xF3u})
        upper.push_back(upperHexDigit(value));
    EXPECT_EQ(upper, "09AFC3");
}
