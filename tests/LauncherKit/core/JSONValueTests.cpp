/*
 * Tests the JSON layer. This covers JSONValue parsing, numbers kept as exact decimal text,
 * equality, accessors and encoding. It also covers the Dictionary helpers and parseInteger, which
 * read loosely typed values out of a JSONObject. Most tests are tables of input text and expected
 * result, and each failure message names its input. Numbers are canonical decimals rather than
 * doubles, so the tests trace rounding, range limits and independence from the process locale.
 * When a string is encoded, invalid UTF-8 is replaced rather than refused.
 */
#include <LauncherKit/JSONValue.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

using namespace LauncherKit;

namespace {

JSONObject parse(std::string_view text)
{
    // A parse failure marks the test failed but still returns an empty object. The Dictionary
    // lookups that follow then run and yield their defaults instead of crashing.
    auto object = decodeObject(text);
    EXPECT_TRUE(object.has_value()) << text;
    return object.value_or(JSONObject {});
}

} // namespace

TEST(JSONValue, NumbersKeepTheirExactCanonicalDecimal)
{
    struct Case {
        const char* json;
        const char* decimal;
    };
    // The canonical form drops a plus in the exponent, trailing fraction zeros, a trailing .0 and
    // the sign of zero, and writes the exponent out as plain digits. For example, 12.5e-3 becomes
    // 0.0125 and 123.456e1 becomes 1234.56. Zero with any exponent is 0, since it has no digits to
    // scale.
    const Case cases[] = {
        { "0", "0" },
        { "-0", "0" },
        { "-0.0", "0" },
        { "0e999999999", "0" },
        { "12", "12" },
        { "-12", "-12" },
        { "1.50", "1.5" },
        { "1.0", "1" },
        { "1e3", "1000" },
        { "1E+3", "1000" },
        { "12.5e-3", "0.0125" },
        { "-0.000120", "-0.00012" },
        { "123.456e1", "1234.56" },
        { "9007199254740993", "9007199254740993" },
        { "9223372036854775807", "9223372036854775807" },
        { "-9223372036854775808", "-9223372036854775808" },
        { "18446744073709551615", "18446744073709551615" },
        { "123456789012345678901234567890", "123456789012345678901234567890" },
        { "0.1234567890123456789", "0.1234567890123456789" },
        { "1e-128", "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                    "000000000000000000000000000000000000000000001" },
        { "99999999999999999999999999999999999999", "99999999999999999999999999999999999999" },
        // Beyond 38 significant digits the number is rounded (half to even), not refused.
        { "123456789012345678901234567890123456789", "123456789012345678901234567890123456790" },
        { "1.00000000000000000000000000000000000005", "1" },
        { "1.00000000000000000000000000000000000015", "1.0000000000000000000000000000000000002" },
        { "99999999999999999999999999999999999999.5", "100000000000000000000000000000000000000" },
        { "0.1000000000000000055511151231257827021181583404541015625", "0.10000000000000000555111512312578270212" },
    };
    // Worked rounding: in 1.000…0005 the 39th digit is an exact half after an even 0, so the value
    // stays 1. In 1.000…0015 the half follows an odd 1 and rounds up to 2. text() and encode()
    // must both give the same canonical string.
    for (const auto& c : cases) {
        const auto value = JSONValue::decode(c.json);
        ASSERT_TRUE(value.has_value()) << c.json;
        EXPECT_EQ(value->kind(), JSONValue::Kind::number) << c.json;
        EXPECT_EQ(value->text(), c.decimal) << c.json;
        EXPECT_EQ(value->encode(), c.decimal) << c.json;
    }
}

TEST(JSONValue, RefusesNumbersOutsideTheDecimalRangeAndMalformedNumbers)
{
    // number() and decode() both refuse these. 1.5e-128 fails because its last digit sits one
    // place below 10^-128, while 1e-128 passes. The short strings break JSON number grammar: a
    // leading zero, a bare or leading point, a plus sign, a lone minus, an empty exponent, hex,
    // and the non-finite words.
    const std::string cases[] = {
        "1e-999999999",                                // would expand to a billion zeros
        "1e999999999",
        "1e-129",
        "1.5e-128",
        "1e166",                                       // beyond 38 digits times 10^127
        "1" + std::string(200, '1') + "e-340",         // rounded to 38 digits, still below 10^-128
        "1e99999999999999999999999",
        "01", "1.", ".5", "+1", "-", "1e", "0x10", "NaN", "Infinity",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(JSONValue::number(text).has_value()) << text;
        EXPECT_FALSE(JSONValue::decode(text).has_value()) << text;
    }
    // A number out of range anywhere makes the whole body undecodable.
    EXPECT_FALSE(decodeObject(R"({"a":[1,2,{"b":1e-999999999}]})").has_value());
    // Large but representable powers are taken into the mantissa.
    EXPECT_EQ(JSONValue::number("1e130")->text(), "1" + std::string(130, '0'));
}

TEST(JSONValue, NestingIsLimitedWithoutCrashing)
{
    // Builds depth opening brackets followed by as many closing ones, giving one array nested
    // depth levels deep.
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    // Exactly maxDepth levels decode, and one more fails. The 200,000-deep arrays and 100,000-deep
    // objects must fail cleanly rather than exhaust the stack.
    EXPECT_TRUE(JSONValue::decode(nested(JSONValue::maxDepth)).has_value());
    EXPECT_FALSE(JSONValue::decode(nested(JSONValue::maxDepth + 1)).has_value());
    EXPECT_FALSE(JSONValue::decode(nested(200000)).has_value());
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(JSONValue::decode(objects + "1" + std::string(100000, '}')).has_value());
}

TEST(JSONValue, DecodesEveryKindAndRefusesNonJSON)
{
    const auto value = JSONValue::decode(R"( {"s":"文字\n\u00e9","n":7,"t":true,"f":false,"z":null,"a":[1,"x"],"o":{}} )");
    ASSERT_TRUE(value.has_value());
    const auto& object = value->object();
    EXPECT_EQ(object.at("s").text(), "文字\n\xC3\xA9");
    EXPECT_EQ(object.at("n").integer(), 7);
    EXPECT_EQ(object.at("t").strictBool(), true);
    EXPECT_EQ(object.at("f").strictBool(), false);
    EXPECT_TRUE(object.at("z").isNull());
    EXPECT_EQ(object.at("a").array().size(), 2u);
    EXPECT_EQ(object.at("o").kind(), JSONValue::Kind::object);

    // Refused inputs: empty or blank text, an unclosed object, a trailing comma, text after the
    // value, single quotes, a cut-off literal, an invalid UTF-8 byte inside a string, and
    // comments.
    for (const char* text : { "", "   ", "{", "{\"a\":1,}", "[1] x", "{'a':1}", "nul", "\"\xFF\"", "// c\n1" })
        EXPECT_FALSE(JSONValue::decode(text).has_value()) << text;
    // decodeObject accepts only an object at the top level, even when the text is otherwise valid
    // JSON.
    EXPECT_FALSE(decodeObject("[1]").has_value());
    EXPECT_FALSE(decodeObject("\"text\"").has_value());
}

TEST(JSONValue, DecimalPointDoesNotDependOnTheProcessLocale)
{
    // The application takes its locale from the environment; a decimal comma there must not
    // change how numbers are read.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The next setlocale call may overwrite the name that setlocale returns, so it is copied
    // before switching.
    const std::string saved = previous ? previous : "C";
    std::filesystem::path folder;
    // If de_DE.UTF-8 is not installed, localedef builds it into a temporary folder named after the
    // process id, and LOCPATH points the C library at that folder. If either step fails, the
    // locale simply stays unchanged.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Not installed: compile one into a private folder.
        folder = std::filesystem::temp_directory_path() / ("jsonvalue-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", folder.c_str(), 1);
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
    }
    // Records whether a comma locale is really active, before the locale is restored below.
    const bool comma = std::string_view(std::localeconv()->decimal_point) == ",";
    const auto value = JSONValue::decode(R"({"price":12.75,"rate":2.5e-1})");
    // The locale and LOCPATH are restored, and the folder removed, before any assertion.
    // ASSERT_TRUE and GTEST_SKIP return early and would otherwise leave the process in the comma
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!folder.empty()) {
        ::unsetenv("LOCPATH");
        std::filesystem::remove_all(folder);
    }
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma available";
    ASSERT_TRUE(value.has_value());
    // Under a comma decimal point, the values must still read as 12.75 and 0.25, the canonical
    // form of 2.5e-1.
    EXPECT_EQ(value->object().at("price").text(), "12.75");
    EXPECT_EQ(value->object().at("rate").text(), "0.25");
}

TEST(JSONValue, EqualityIsByKindAndValue)
{
    // Numbers compare by value, so 1, 1.0, 0.1e1 and fromLong(1) are all equal. Values of
    // different kinds are unequal even when their text matches.
    const auto one = *JSONValue::number("1");
    EXPECT_EQ(one, *JSONValue::number("1.0"));
    EXPECT_EQ(one, *JSONValue::number("0.1e1"));
    EXPECT_EQ(one, JSONValue::fromLong(1));
    EXPECT_NE(one, JSONValue::boolean(true));
    EXPECT_NE(one, JSONValue::string("1"));
    EXPECT_NE(JSONValue::null(), JSONValue::string(""));
    EXPECT_EQ(JSONValue::null(), JSONValue::null());
    // Objects compare as unordered key sets with equal values, and nested numbers compare by
    // value. Arrays compare in order, and an extra key makes two objects unequal.
    EXPECT_EQ(*JSONValue::decode(R"({"a":[1,{"b":null}],"c":"x"})"), *JSONValue::decode(R"({"c":"x","a":[1.00,{"b":null}]})"));
    EXPECT_NE(*JSONValue::decode("[1,2]"), *JSONValue::decode("[2,1]"));
    EXPECT_NE(*JSONValue::decode(R"({"a":1})"), *JSONValue::decode(R"({"a":1,"b":2})"));
}

TEST(JSONValue, AccessorsOfEachKind)
{
    // text() gives the literal for booleans and empty text for arrays, objects and null.
    EXPECT_EQ(JSONValue::boolean(false).text(), "false");
    EXPECT_EQ(JSONValue::array({ JSONValue::fromInt(1) }).text(), "");
    EXPECT_EQ(JSONValue::object({}).text(), "");
    EXPECT_EQ(JSONValue::null().text(), "");

    // integer() yields a value only for a number that is whole and fits in int64. 1e3 gives 1000,
    // while 7.5, one past INT64_MAX and non-number kinds give nullopt.
    EXPECT_EQ(JSONValue::number("9007199254740993")->integer(), 9007199254740993LL);
    EXPECT_EQ(JSONValue::number("1e3")->integer(), 1000);
    EXPECT_FALSE(JSONValue::number("7.5")->integer().has_value());
    EXPECT_FALSE(JSONValue::number("9223372036854775808")->integer().has_value());
    EXPECT_FALSE(JSONValue::string("5").integer().has_value());
    EXPECT_FALSE(JSONValue::boolean(true).integer().has_value());

    // strictBool() accepts only real booleans, not text or 1. array() and object() called on
    // another kind return empty containers.
    EXPECT_FALSE(JSONValue::string("true").strictBool().has_value());
    EXPECT_FALSE(JSONValue::fromInt(1).strictBool().has_value());
    EXPECT_TRUE(JSONValue::string("x").array().empty());
    EXPECT_TRUE(JSONValue::fromInt(3).object().empty());
    EXPECT_EQ(JSONValue::fromLong(INT64_MIN).text(), "-9223372036854775808");
}

TEST(JSONValue, EncodingEscapesAndRoundTrips)
{
    // Each entry covers one concern: escapes and control bytes, a string with the invalid byte FF,
    // a number with a trailing zero, and nested containers.
    JSONObject object {
        { "text", JSONValue::string("quote\" back\\ nl\n tab\t bell\x07 del\x7f 澜川") },
        { "bad", JSONValue::string("a\xFF" "b") },
        { "n", *JSONValue::number("-12.50") },
        { "list", JSONValue::array({ JSONValue::null(), JSONValue::boolean(true), JSONValue::object({}) }) },
    };
    const std::string json = encode(object);
    EXPECT_NE(json.find(R"("quote\" back\\ nl\n tab\t bell\u0007 del)"), std::string::npos) << json;
    EXPECT_NE(json.find("澜川"), std::string::npos);
    EXPECT_NE(json.find("\"n\":-12.5"), std::string::npos);
    const auto decoded = decodeObject(json);
    ASSERT_TRUE(decoded.has_value()) << json;
    EXPECT_EQ(decoded->at("bad").text(), "a\xEF\xBF\xBD" "b"); // invalid UTF-8 is replaced, output stays JSON
    decoded->at("bad");
    // The source object takes the replacement text in place of the FF byte, so the whole decoded
    // object must then equal it.
    object["bad"] = JSONValue::string("a\xEF\xBF\xBD" "b");
    EXPECT_EQ(*decoded, object);
    EXPECT_EQ(JSONValue::null().encode(), "null");
    EXPECT_EQ(JSONValue::string("").encode(), "\"\"");
}

TEST(Dictionary, TextTakesTheFirstNonEmptyKey)
{
    // Every kind appears once, so each key list in the table exercises particular skip rules.
    const auto object = parse(R"({"empty":"","name":"甲","n":12,"f":false,"z":null,"o":{},"a":[1]})");
    struct Case {
        std::initializer_list<std::string_view> keys;
        const char* expected;
    };
    const Case cases[] = {
        { { "empty", "name" }, "甲" },
        { { "missing", "n" }, "12" },
        { { "f", "name" }, "false" },
        { { "z", "o", "a", "empty", "missing" }, "" },
        { { "name", "n" }, "甲" },
    };
    // text returns the first key whose value renders as non-empty text: a number as its decimal,
    // false as "false". Missing keys, null, objects, arrays and empty strings are skipped, and the
    // result is empty if every key is skipped. Order matters, so name before n gives 甲.
    for (const auto& c : cases)
        EXPECT_EQ(Dictionary::text(object, c.keys), c.expected);
    EXPECT_EQ(Dictionary::text(object, "n"), "12");
}

TEST(Dictionary, BoolFollowsThePlatformsTruthRules)
{
    const auto object = parse(R"({"z":null,"t":true,"f":false,"s0":"0","off":"off","on":"开启","en":"启用",
        "caps":"TRUE","one":"1","blank":" true","n1":1,"n2":2,"n10":1.0,"ea":[],"eo":{},"es":""})");
    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    };
    // The default applies only to a missing key or null, and any other value decides on its own.
    // The strings 0 and off are false. The two Chinese words for on and enabled, TRUE in capitals,
    // and 1 are true, but a leading space makes the value false. The numbers 1 and 1.0 are true
    // and 2 is false; empty containers and empty text are false.
    const Case cases[] = {
        { "missing", true, true }, { "missing", false, false }, { "z", true, true }, { "z", false, false },
        { "t", false, true }, { "f", true, false }, { "s0", true, false }, { "off", true, false },
        { "on", false, true }, { "en", false, true }, { "caps", false, true }, { "one", false, true },
        { "blank", true, false }, { "n1", false, true }, { "n2", true, false }, { "n10", false, true },
        { "ea", true, false }, { "eo", true, false }, { "es", true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dictionary::boolValue(object, c.key, c.defaultValue), c.expected) << c.key;
}

TEST(Dictionary, IntParsesTheTextOfAnyKind)
{
    const auto object = parse(R"({"s":"42","neg":"-4","plus":"+5","bad":"12a","frac":3.5,"t":true,"n":42,
        "big":"9223372036854775808","blank":" 1","e":"","exp":1e2,"plusminus":"+-3"})");
    struct Case {
        const char* key;
        std::int64_t expected;
    };
    // A string must be a standard integer with at most one sign, and a number (1e2 gives 100)
    // counts only if it is whole. A fraction, a boolean, an overflow past INT64_MAX, a leading
    // blank, a stray character or a missing key all give 0.
    const Case cases[] = {
        { "s", 42 }, { "neg", -4 }, { "plus", 5 }, { "bad", 0 }, { "frac", 0 }, { "t", 0 }, { "n", 42 },
        { "big", 0 }, { "blank", 0 }, { "e", 0 }, { "exp", 100 }, { "plusminus", 0 }, { "missing", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dictionary::intValue(object, c.key), c.expected) << c.key;
}

TEST(Dictionary, ValueObjectAndRows)
{
    const auto object = parse(R"({"z":null,"zero":0,"o":{"k":"v"},"a":[1,{"k":2},"x"],"s":"t"})");
    // value skips null entries and returns the first present one, so a stored 0 is returned. If
    // every key is null or missing, the result is null.
    EXPECT_EQ(Dictionary::value(object, { "z", "zero" }), JSONValue::fromInt(0));
    EXPECT_TRUE(Dictionary::value(object, { "z", "missing" }).isNull());
    EXPECT_TRUE(Dictionary::value(JSONObject {}, "a").isNull());

    // object returns the nested object, or an empty one for any other kind or a missing key.
    EXPECT_EQ(Dictionary::text(Dictionary::object(object, "o"), "k"), "v");
    EXPECT_TRUE(Dictionary::object(object, "a").empty());
    EXPECT_TRUE(Dictionary::object(object, "missing").empty());

    // rows keeps one entry per array element and turns non-object elements into empty objects, so
    // positions stay aligned. A non-array or a missing key gives no rows.
    const auto rows = Dictionary::rows(object, "a");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].empty());
    EXPECT_EQ(Dictionary::intValue(rows[1], "k"), 2);
    EXPECT_TRUE(rows[2].empty());
    EXPECT_TRUE(Dictionary::rows(object, "o").empty());
    EXPECT_TRUE(Dictionary::rows(object, "missing").empty());
}

TEST(ParseInteger, StandardDecimalIntegers)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Only ASCII digits with one optional sign are read, with no whitespace, separator, point,
    // exponent or hex prefix, so a non-ASCII digit is refused. The value must fit int64 exactly:
    // INT64_MIN is accepted and one past INT64_MAX is not.
    const Case cases[] = {
        { "0", 0 }, { "-0", 0 }, { "+7", 7 }, { "-9223372036854775808", INT64_MIN },
        { "9223372036854775807", INT64_MAX }, { "9223372036854775808", std::nullopt },
        { "", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt }, { "1.0", std::nullopt },
        { "1,000", std::nullopt }, { " 1", std::nullopt }, { "1 ", std::nullopt }, { "0x1", std::nullopt },
        { "--1", std::nullopt }, { "+-1", std::nullopt }, { "1e3", std::nullopt }, { "٣", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(c.text), c.expected) << c.text;
}

TEST(JSONEncode, EachByteThatStartsNoScalarBecomesOneReplacementCharacter)
{
    // UTF-8 encoding of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"four-byte scalar kept", "a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x80" "b"},
        {"highest scalar kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"C1 control kept as text", "\xC2\x85", "\xC2\x85"},
        {"cut-off three-byte sequence", "\xE6\xBE" "x", r + r + "x"},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"lone continuation byte", "\x80" "a", r + "a"},
    };
    // Valid sequences, including the highest scalar and a C1 control, pass through raw. Every byte
    // that cannot start a valid sequence is replaced on its own. So the cut-off E6 BE gives two
    // replacements, the surrogate ED A0 80 three, the overlong C0 AF two, and F4 90 80 80 four.
    for (const auto& test : cases)
        EXPECT_EQ(JSONValue::string(test.text).encode(), "\"" + test.expected + "\"") << test.name;
}
