/*
 * Checks how InstalledGame turns an install receipt into JSON and back, and what TransferProgress
 * reports as progress. Receipts are either built in code or parsed from a fixed JSON text. They
 * are then round-tripped, or altered one key at a time, to show which changes still decode and
 * which DecodingError reason each one raises. installedAt is stored as a number of seconds from a
 * fixed reference instant, and the tests trace that conversion in both directions.
 */
#include <LauncherKit/InstalledGame.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace LauncherKit;
using namespace std::chrono;

namespace {

InstalledGame sampleReceipt()
{
    InstalledGame receipt;
    receipt.version = "1.4.2";
    receipt.platform = GamePlatform::macOS;
    // The hash is 64 characters long, the length of the digests given to regular files below.
    receipt.packageHash = std::string(64, 'a');
    // The 123,456-microsecond fraction checks that sub-second time survives conversion to a
    // seconds number and back.
    receipt.installedAt = system_clock::time_point(seconds(1'760'000'000) + microseconds(123'456));
    // Each entry maps a relative path to a digest or to a "symlink:" target. One path holds
    // non-ASCII text and quotes, so encoding has to escape it.
    receipt.files = {
        { "Ampervale.app/Contents/MacOS/Ampervale", std::string(64, 'b') },
        { "Ampervale.app/Contents/Frameworks/Lib.framework/Lib", "symlink:Versions/Current/Lib" },
        { "versions/Ampervale_versions.dll", std::string(64, 'c') },
        { "资料/说明 \"引号\".txt", std::string(64, 'd') },
    };
    return receipt;
}

// The hash and digests here are only two letters long, and the tests still decode this text, so
// decoding does not check their length. installedAt is 787654321.25 seconds after the reference
// instant.
constexpr const char* receiptJSON = R"({"version":"1.4.2","platform":"macOS","packageHash":"ab",
    "installedAt":787654321.25,"files":{"a/b":"cd","l":"symlink:../x"}})";

} // namespace

TEST(InstalledGame, ReceiptRoundTrips)
{
    const auto receipt = sampleReceipt();
    const std::string json = receipt.encode();
    EXPECT_EQ(json.find('\n'), std::string::npos); // compact
    const auto decoded = InstalledGame::decode(json);
    EXPECT_EQ(decoded.version, receipt.version);
    EXPECT_EQ(decoded.platform, receipt.platform);
    EXPECT_EQ(decoded.packageHash, receipt.packageHash);
    EXPECT_EQ(decoded.files, receipt.files);
    // installedAt passes through a numeric seconds value, so the round trip may drift by at most
    // one microsecond. Every other field must match exactly.
    EXPECT_LE(std::abs(duration_cast<microseconds>(decoded.installedAt - receipt.installedAt).count()), 1);
}

TEST(InstalledGame, InstalledAtCountsFromTwoThousandOne)
{
    const auto decoded = InstalledGame::decode(receiptJSON);
    // 978,307,200 seconds past the system clock's epoch is the reference instant. The decoded
    // 787654321.25 is added to it as whole seconds plus 250 ms.
    const auto expected = system_clock::time_point(seconds(978'307'200 + 787'654'321) + milliseconds(250));
    EXPECT_EQ(decoded.installedAt, expected);
    EXPECT_EQ(decoded.files.at("l"), "symlink:../x");

    InstalledGame atReference = decoded;
    atReference.installedAt = system_clock::time_point(seconds(978'307'200));
    // At the reference instant the value encodes as the integer 0, and 1500 ms later as the text
    // 1.5. A whole value therefore carries no fraction.
    EXPECT_EQ(atReference.toJSON().at("installedAt"), JSONValue::fromInt(0));
    atReference.installedAt += milliseconds(1500);
    EXPECT_EQ(atReference.toJSON().at("installedAt").text(), "1.5");
}

TEST(InstalledGame, UnreadableReceipts)
{
    using Reason = DecodingError::Reason;
    struct Case {
        const char* name;
        std::function<void(JSONObject&)> change;
        std::optional<Reason> reason; // nullopt: decodes
    };
    // Extra keys, an empty file map and times before the reference instant all decode. installedAt
    // must be a JSON number, even when the text holds digits. A number too large for the clock is
    // malformed, and the platform name is matched case-sensitively.
    const Case cases[] = {
        { "extra key", [](auto& o) { o["extra"] = JSONValue::fromInt(1); }, std::nullopt },
        { "no files", [](auto& o) { o["files"] = JSONValue::object({}); }, std::nullopt },
        { "negative time", [](auto& o) { o["installedAt"] = JSONValue::fromInt(-5); }, std::nullopt },
        { "ISO date", [](auto& o) { o["installedAt"] = JSONValue::string("2026-01-01T00:00:00Z"); }, Reason::wrongType },
        { "numeric text date", [](auto& o) { o["installedAt"] = JSONValue::string("787654321"); }, Reason::wrongType },
        { "time beyond the clock", [](auto& o) { o["installedAt"] = *JSONValue::number("1e20"); }, Reason::malformed },
        { "platform lower case", [](auto& o) { o["platform"] = JSONValue::string("macos"); }, Reason::malformed },
        { "platform missing", [](auto& o) { o.erase("platform"); }, Reason::missing },
        { "hash missing", [](auto& o) { o.erase("packageHash"); }, Reason::missing },
        { "version a number", [](auto& o) { o["version"] = *JSONValue::number("1.4"); }, Reason::wrongType },
        { "files an array", [](auto& o) { o["files"] = JSONValue::array({}); }, Reason::wrongType },
        { "file value a number", [](auto& o) { o["files"] = JSONValue::object({ { "a", JSONValue::fromInt(1) } }); }, Reason::wrongType },
        { "file value null", [](auto& o) { o["files"] = JSONValue::object({ { "a", JSONValue::null() } }); }, Reason::wrongType },
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh parse of receiptJSON and changes only its own key, so the
        // expected reason belongs to that change alone.
        auto object = *decodeObject(receiptJSON);
        c.change(object);
        // A case without a reason must decode. A case with a reason must throw exactly that
        // reason. An unexpected throw fails too, because nullopt differs from the thrown reason.
        try {
            (void)InstalledGame::fromJSON(object);
            EXPECT_FALSE(c.reason.has_value()) << "decoded: " << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.reason, c.reason) << c.name;
        }
    }
    // Truncated text fails while parsing and still surfaces as DecodingError.
    EXPECT_THROW((void)InstalledGame::decode("{\"version\":"), DecodingError);
}

TEST(TransferProgress, FractionAndDefaults)
{
    struct Case {
        std::int64_t received;
        std::int64_t total;
        double fraction;
    };
    // fraction is 0 whenever total is 0 or negative, and received/total otherwise, capped at 1.
    // The trillion-byte pair still gives 0.5 with counts far beyond 32 bits.
    const Case cases[] = {
        { 0, 0, 0 }, { 500, 0, 0 }, { 5, -1, 0 }, { 50, 100, 0.5 }, { 150, 100, 1 }, { 100, 100, 1 }, { 0, 100, 0 },
        { 4'000'000'000'000, 8'000'000'000'000, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TransferProgress(c.received, c.total, 10).fraction(), c.fraction) << c.received << "/" << c.total;

    // With three arguments the third becomes bytesPerSecond, reused defaults to 0, and stage
    // defaults to the full-package download text.
    const TransferProgress plain(1, 2, 3.5);
    EXPECT_EQ(plain.reused, 0);
    EXPECT_EQ(plain.stage, "正在下载完整游戏包…");
    EXPECT_EQ(plain.bytesPerSecond, 3.5);
    // The five-argument form sets reused and stage directly, for progress that rebuilds from
    // reused data.
    const TransferProgress delta(1, 2, 0, 7, "正在重组");
    EXPECT_EQ(delta.reused, 7);
    EXPECT_EQ(delta.stage, "正在重组");
}
