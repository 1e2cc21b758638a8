/*
 * Tests VersionNumber. valid demands two to four dot-separated runs of ASCII digits and nothing
 * else. compare orders any text part by part, counting missing, empty, non-numeric or overflowing
 * parts as 0.
 */
#include <LauncherKit/VersionNumber.h>

#include <gtest/gtest.h>

using namespace LauncherKit;

TEST(VersionNumber, ValidIsAWholeStringCheck)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Leading zeros pass; full-width digits, signs, commas, spaces, a "v" prefix and empty parts
    // fail.
    const Case cases[] = {
        { "1.0", true }, { "1.2.3.4", true }, { "10.20", true }, { "0.0", true }, { "001.2", true },
        { "1", false }, { "1.2.3.4.5", false }, { "1.2-beta", false }, { "1..2", false }, { " 1.2", false },
        { "v1.2", false }, { "1.2 ", false }, { "1.2\n", false }, { ".1.2", false }, { "1.2.", false },
        { "", false }, { "1.+2", false }, { "1.-2", false }, { "１.２", false }, { "1,2", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionNumber::valid(c.text), c.valid) << '"' << c.text << '"';
}

TEST(VersionNumber, CompareOrdersPartsNumerically)
{
    using Ord = std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        Ord expected;
    };
    // "2.0" equals "2" because a missing part counts as 0, and "1.10" is above "1.9" because parts
    // compare as numbers.
    const Case cases[] = {
        { "1.10", "1.9", Ord::greater },
        { "1.9", "1.10", Ord::less },
        { "2.0", "2", Ord::equal },
        { "1.2", "1.2.0", Ord::equal },
        { "1.2", "1.02", Ord::equal },
        { "1.a", "1.0", Ord::equal },
        { "1..2", "1.2", Ord::equal },
        { ".1.2.", "1.2", Ord::equal },
        { "1.2.3.4", "1.2.3.5", Ord::less },
        { "1.2.1", "1.2", Ord::greater },
        { "", "0", Ord::equal },
        { "1.99999999999999999999", "1.0", Ord::equal }, // overflow counts as 0
        { "10.0", "9.99", Ord::greater },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionNumber::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // The ordering is antisymmetric.
        EXPECT_EQ(VersionNumber::compare(c.b, c.a), 0 <=> (c.expected < 0 ? -1 : c.expected > 0 ? 1 : 0))
            << c.b << " vs " << c.a;
    }
}
