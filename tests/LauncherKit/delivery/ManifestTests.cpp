/*
 * Tests for reading macOS chunk manifests and fetching their contents. validatedManifest takes the
 * manifest bytes, the expected package hash and version, and an optional digest of those bytes.
 * The tests show which error message comes back first when a rule fails: the digest and byte
 * limit, then decoding and release fields, chunk count and total, each chunk, and the sum of chunk
 * sizes. loadManifest uses a cache file named after the package hash and falls back to the
 * descriptor's URL. fetchChunk and fetchBounded cap the body length, accept only status 200,
 * refuse redirects and stop on the token. The fixture shares one HTTPSession across calls.
 */
#include <LauncherKit/ChunkManifest.h>
#include <LauncherKit/LauncherError.h>

#include "PackageHost.h"
#include "TestFiles.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace LauncherKit;
using namespace TestSupport;
using MacGameTransfer::validatedManifest;
namespace fs = std::filesystem;

namespace {

// Expected messages, compared exactly with LauncherError::message. A test names the rule that
// failed by which constant comes back.
constexpr const char* digestMismatch = "macOS 更新清单摘要不符。";
constexpr const char* releaseMismatch = "macOS 更新清单与发行包不符。";
constexpr const char* badChunk = "macOS 更新数据块无效。";
constexpr const char* sizeMismatch = "macOS 更新包大小不符。";
constexpr const char* noManifest = "没有可用的 macOS 差异清单。";
constexpr const char* unavailable = "增量下载暂不可用。";

// Returns the message of a thrown LauncherError, or "<no error>" if the action returns. Any other
// exception propagates, so OperationCancelled is checked with EXPECT_THROW instead.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const LauncherError& error) {
        return error.message;
    }
    return "<no error>";
}

GameContentDescriptor descriptorFor(const TestPlatform& platform, const std::string& folder, const ChunkedPackage& package,
                                    const std::string& version)
{
    // The descriptor carries package.digest, the digest of the manifest bytes, so loadManifest can
    // check what it fetches or finds cached against it.
    return GameContentDescriptor{version, package.digest, *URL::parse(platform.url(folder))};
}

// A manifest of three small chunks to mutate in the table below.
ChunkedPackage smallPackage()
{
    // 10,000 bytes cut at 4096 give chunks of 4096, 4096 and 1808 bytes, so chunks[1] is a full
    // middle chunk and back() is the short tail.
    return ChunkedPackage::make(randomBytes(10'000, 7), "1.2.0", 4096);
}

} // namespace

TEST(ManifestValidation, RulesInOrder)
{
    const ChunkedPackage base = smallPackage();
    // change edits a fresh copy of the valid index; a null expected means validation must pass.
    struct Case {
        const char* name;
        std::function<void(MacArchiveIndex&)> change;
        const char* expected; // nullptr: accepted
    };
    // 64 capital hex digits: a well-formed chunk hash in capitals, which chunk rules accept
    // although the manifest digest is compared exactly.
    const std::string upper = [] {
        std::string text(64, 'A');
        return text;
    }();
    // 1,048,577 is one byte over 1 MiB. Shortening the tail by one makes the chunks sum to 9,999
    // against a size of 10,000. Size 0 gives releaseMismatch, not sizeMismatch, because the size
    // rule runs before the chunk rules.
    const std::vector<Case> cases = {
        {"unchanged", [](MacArchiveIndex&) {}, nullptr},
        {"schema 3", [](MacArchiveIndex& m) { m.schema = 3; }, releaseMismatch},
        {"platform in capitals", [](MacArchiveIndex& m) { m.platform = "macOS"; }, releaseMismatch},
        {"other product", [](MacArchiveIndex& m) { m.product = "Other"; }, releaseMismatch},
        {"other package hash", [](MacArchiveIndex& m) { m.sha256[0] = m.sha256[0] == 'a' ? 'b' : 'a'; }, releaseMismatch},
        {"other version", [](MacArchiveIndex& m) { m.version = "1.2.1"; }, releaseMismatch},
        {"size 0 is checked before the chunks", [](MacArchiveIndex& m) { m.size = 0; }, releaseMismatch},
        {"no chunks", [](MacArchiveIndex& m) { m.chunks.clear(); }, releaseMismatch},
        {"chunk of 0 bytes", [](MacArchiveIndex& m) { m.chunks[1].size = 0; }, badChunk},
        {"chunk over 1 MiB", [](MacArchiveIndex& m) { m.chunks[1].size = 1'048'577; }, badChunk},
        {"chunk hash of 63 digits", [](MacArchiveIndex& m) { m.chunks[0].sha256.pop_back(); }, badChunk},
        {"chunk hash with a non-hex digit", [](MacArchiveIndex& m) { m.chunks[0].sha256[5] = 'g'; }, badChunk},
        {"chunk hash in capitals passes", [&](MacArchiveIndex& m) { m.chunks[0].sha256 = upper; }, nullptr},
        {"chunks one byte short of the size", [](MacArchiveIndex& m) { m.chunks.back().size -= 1; }, sizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copy per case so that edits never accumulate from one case to the next.
        MacArchiveIndex index = base.index;
        c.change(index);
        std::string bytes = index.encode();
        // With std::nullopt as the digest the digest rule is skipped, so the re-encoded bytes
        // reach the later rules.
        std::string message = messageOf([&] { validatedManifest(bytes, base.sha256, "1.2.0", std::nullopt); });
        EXPECT_EQ(message, c.expected ? std::string(c.expected) : std::string("<no error>"));
    }
}

TEST(ManifestValidation, DigestOfTheManifestBytesIsCheckedFirst)
{
    const ChunkedPackage package = smallPackage();
    EXPECT_NO_THROW(validatedManifest(package.manifest, package.sha256, "1.2.0", package.digest));
    std::string other = package.digest;
    // Swapping the first character between '0' and '1' always gives a digest that differs from the
    // real one.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_EQ(messageOf([&] { validatedManifest(package.manifest, package.sha256, "1.2.0", other); }), digestMismatch);
    // The digest is compared exactly: the same digest in capitals fails.
    std::string capitals = package.digest;
    // Only a to f are raised; digits stay, so just the letter case differs.
    for (char& c : capitals)
        c = (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    EXPECT_EQ(messageOf([&] { validatedManifest(package.manifest, package.sha256, "1.2.0", capitals); }), digestMismatch);
    // A digest mismatch wins over a manifest that would fail later rules too.
    EXPECT_EQ(messageOf([&] { validatedManifest("not json", package.sha256, "1.2.0", other); }), digestMismatch);
}

TEST(ManifestValidation, DecodingNeedsEveryKeyWithItsType)
{
    const ChunkedPackage package = smallPackage();
    // Decodes the manifest, applies the change and re-encodes. The bytes can differ from the
    // original, so these calls pass no digest.
    auto edited = [&](const std::function<void(JSONObject&)>& change) {
        JSONObject object = *decodeObject(package.manifest);
        change(object);
        return encode(object);
    };
    // Unknown keys are ignored.
    EXPECT_NO_THROW(validatedManifest(edited([](JSONObject& o) { o["extra"] = JSONValue::string("x"); }), package.sha256,
                                      "1.2.0", std::nullopt));
    // Each of the seven keys is required. Removing it, or setting it to a null JSONValue, makes
    // decode fail and validatedManifest throw.
    for (const char* key : {"schema", "platform", "product", "version", "size", "sha256", "chunks"}) {
        SCOPED_TRACE(key);
        std::string missing = edited([&](JSONObject& o) { o.erase(key); });
        EXPECT_THROW(validatedManifest(missing, package.sha256, "1.2.0", std::nullopt), LauncherError);
        EXPECT_FALSE(MacArchiveIndex::decode(missing).has_value());
        EXPECT_FALSE(MacArchiveIndex::decode(edited([&](JSONObject& o) { o[key] = JSONValue(); })).has_value());
    }
    // A number written as text, and a chunk that is not an object, make it unreadable.
    EXPECT_FALSE(MacArchiveIndex::decode(edited([](JSONObject& o) { o["size"] = JSONValue::string("10000"); })).has_value());
    // A chunk given as a number instead of an object.
    EXPECT_FALSE(MacArchiveIndex::decode(edited([](JSONObject& o) {
        o["chunks"] = JSONValue::array({JSONValue::fromLong(1)});
    })).has_value());
    // A top-level array is not a manifest.
    EXPECT_FALSE(MacArchiveIndex::decode("[]").has_value());
}

TEST(ManifestValidation, ByteAndCountLimits)
{
    const ChunkedPackage package = smallPackage();
    // Padded with an ignored key to exactly the limit, then one byte more.
    auto padded = [&](std::size_t total) {
        // Encodes once with an empty pad to measure the rest, then fills the pad with total minus
        // bare 'p's. A bare of 1,000 would take 4,193,304 of them for 4,194,304 bytes.
        JSONObject object = *decodeObject(package.manifest);
        object["pad"] = JSONValue::string("");
        std::size_t bare = encode(object).size();
        object["pad"] = JSONValue::string(std::string(total - bare, 'p'));
        std::string bytes = encode(object);
        EXPECT_EQ(bytes.size(), total);
        return bytes;
    };
    // Exactly 4 MiB passes; one byte more gives digestMismatch even with no expected digest.
    EXPECT_NO_THROW(validatedManifest(padded(4'194'304), package.sha256, "1.2.0", std::nullopt));
    EXPECT_EQ(messageOf([&] { validatedManifest(padded(4'194'305), package.sha256, "1.2.0", std::nullopt); }),
              digestMismatch);

    // 8 GiB in 1 MiB chunks is the largest package; 50,001 chunks are too many.
    MacArchiveIndex large = package.index;
    // 8192 × 1,048,576 = 8,589,934,592, i.e. 8 GiB, with size set to match. One more 1-byte chunk
    // keeps the count at 8193, far under the count limit, so the total alone fails it.
    large.chunks.assign(8192, MacArchiveIndex::Chunk{package.index.chunks[0].sha256, 1'048'576});
    large.size = 8'589'934'592;
    EXPECT_NO_THROW(validatedManifest(large.encode(), package.sha256, "1.2.0", std::nullopt));
    large.chunks.push_back({package.index.chunks[0].sha256, 1});
    large.size += 1;
    EXPECT_EQ(messageOf([&] { validatedManifest(large.encode(), package.sha256, "1.2.0", std::nullopt); }),
              releaseMismatch);

    // The count is checked before the chunks themselves, so short names keep the bytes in bounds.
    MacArchiveIndex many = package.index;
    // The hash "a" would fail as badChunk if chunks were checked first. Getting releaseMismatch
    // shows the count rule comes before them.
    many.chunks.assign(50'001, MacArchiveIndex::Chunk{"a", 1});
    many.size = 50'001;
    EXPECT_EQ(messageOf([&] { validatedManifest(many.encode(), package.sha256, "1.2.0", std::nullopt); }),
              releaseMismatch);
}

TEST(ChunkTable, OffsetsWithTheLastOccurrenceWinning)
{
    MacArchiveIndex index;
    std::string a(64, 'a'), b(64, 'b'), upper(64, 'A');
    // Offsets are running sums of the sizes before each chunk: a at 0, b at 10, a at 15, upper at
    // 22.
    index.chunks = {{a, 10}, {b, 5}, {a, 7}, {upper, 3}};
    auto table = MacGameTransfer::chunkTable(index);
    // The second a replaces the first, and upper is a distinct key, so there are three entries.
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(a), 15);
    EXPECT_EQ(table.at(b), 10);
    EXPECT_EQ(table.at(upper), 22); // keys are exact texts
}

class ContentFetchTest : public ::testing::Test {
protected:
    TestPlatform platform;
    PackageHost host{platform};
    TemporaryFolder cache;
    // One session for every fetch in a test, so ChunksShareOneConnection can count connections on
    // it.
    std::shared_ptr<const HTTPSession> session = std::make_shared<HTTPSession>(platform.sessionOptions());
    ChunkedPackage package = smallPackage();
    std::string folder = "/content/macos/1.2.0/";
    GameContentDescriptor descriptor = descriptorFor(platform, folder, package, "1.2.0");
    // Cache file named after the package hash, not the manifest digest.
    fs::path cached() const { return cache.path() / (package.sha256 + ".manifest.json"); }
};

TEST_F(ContentFetchTest, FetchesValidatesAndCachesTheManifest)
{
    host.publish(folder, package);
    // The first load fetches once and stores the exact bytes it validated.
    MacArchiveIndex index = MacGameTransfer::loadManifest(descriptor, package.sha256, "1.2.0", cache.path(), {}, session);
    EXPECT_EQ(index, package.index);
    EXPECT_EQ(readFile(cached()), package.manifest);
    EXPECT_EQ(host.manifestRequests(), 1u);

    // Cached now: no request, even without a descriptor.
    index = MacGameTransfer::loadManifest(std::nullopt, package.sha256, "1.2.0", cache.path(), {}, session);
    EXPECT_EQ(index, package.index);
    EXPECT_EQ(host.manifestRequests(), 1u);
    // With a descriptor, the cached bytes must match its digest.
    index = MacGameTransfer::loadManifest(descriptor, package.sha256, "1.2.0", cache.path(), {}, session);
    EXPECT_EQ(host.manifestRequests(), 1u);
}

TEST_F(ContentFetchTest, StaleCacheIsReplacedByAFetch)
{
    host.publish(folder, package);
    MacArchiveIndex old = package.index;
    old.version = "1.1.0";
    // The cached manifest fails the version check against "1.2.0", so it is fetched again and
    // overwritten.
    writeFile(cached(), old.encode());
    MacArchiveIndex index = MacGameTransfer::loadManifest(descriptor, package.sha256, "1.2.0", cache.path(), {}, session);
    EXPECT_EQ(index.version, "1.2.0");
    EXPECT_EQ(host.manifestRequests(), 1u);
    EXPECT_EQ(readFile(cached()), package.manifest);
}

TEST_F(ContentFetchTest, RefusalsOfLoading)
{
    host.publish(folder, package);
    // No cache and no descriptor, or a descriptor of another version: nothing is fetched.
    EXPECT_EQ(messageOf([&] { MacGameTransfer::loadManifest(std::nullopt, package.sha256, "1.2.0", cache.path(), {}, session); }),
              noManifest);
    // A descriptor for another version is ignored like no descriptor at all: noManifest and no
    // request.
    GameContentDescriptor otherVersion = descriptor;
    otherVersion.version = "1.2.1";
    EXPECT_EQ(messageOf([&] { MacGameTransfer::loadManifest(otherVersion, package.sha256, "1.2.0", cache.path(), {}, session); }),
              noManifest);
    EXPECT_EQ(host.manifestRequests(), 0u);

    // A fetched manifest whose digest is not the descriptor's is not cached.
    GameContentDescriptor wrongDigest = descriptor;
    // The fetch happens, but its bytes fail the digest and are never written to the cache.
    wrongDigest.digest = std::string(64, '0');
    EXPECT_EQ(messageOf([&] { MacGameTransfer::loadManifest(wrongDigest, package.sha256, "1.2.0", cache.path(), {}, session); }),
              digestMismatch);
    EXPECT_FALSE(fs::exists(cached()));

    // A redirect is never followed.
    platform.on("GET", folder + "manifest", Reply::redirect(platform.url("/elsewhere/manifest")));
    // The redirect makes the fetch unavailable, and its target receives no request.
    EXPECT_EQ(messageOf([&] { MacGameTransfer::loadManifest(descriptor, package.sha256, "1.2.0", cache.path(), {}, session); }),
              unavailable);
    EXPECT_EQ(platform.requestCount("GET", "/elsewhere/manifest"), 0u);
    EXPECT_FALSE(fs::exists(cached()));
}

TEST_F(ContentFetchTest, BoundedFetchPassesShortBodiesOnlyWithStatus200)
{
    host.publish(folder, package);
    const auto& first = package.index.chunks[0];
    std::string bytes = MacGameTransfer::fetchChunk(first.sha256, first.size, descriptor, {}, session);
    EXPECT_EQ(bytes, package.bytes.substr(0, std::size_t(first.size)));

    // With status 200 a body one byte short is returned as is; one byte over the size limit is
    // refused.
    host.overrideChunk(first.sha256, std::string(std::size_t(first.size) - 1, 'a'));
    EXPECT_EQ(MacGameTransfer::fetchChunk(first.sha256, first.size, descriptor, {}, session).size(),
              std::size_t(first.size) - 1);
    host.overrideChunk(first.sha256, std::string(std::size_t(first.size) + 1, 'a'));
    EXPECT_EQ(messageOf([&] { MacGameTransfer::fetchChunk(first.sha256, first.size, descriptor, {}, session); }),
              unavailable);

    // Any status but 200 gives unavailable, including 206 with a body under the limit.
    for (int status : {206, 302, 404, 500}) {
        SCOPED_TRACE(status);
        platform.on("GET", "/status", Reply::text("abc", status));
        EXPECT_EQ(messageOf([&] { MacGameTransfer::fetchBounded(platform.url("/status"), 100, {}, session); }), unavailable);
    }
}

TEST_F(ContentFetchTest, HostileBodyIsStoppedAtTheLimit)
{
    // An endless body without a length: the fetch must stop near the limit, not read it all.
    ServeOptions endless;
    // The body never ends and has no length. The fetch must fail within 10 seconds rather than
    // read on.
    endless.extraBytes = 1;
    endless.endless = true;
    host.serve("/content/macos/endless", "", endless);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf([&] { MacGameTransfer::fetchBounded(platform.url("/content/macos/endless"), 1'048'576, {}, session); }),
              unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Socket buffers let some bytes more leave the server, but nowhere near a disk's worth.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After a pause for the server to catch up, far less than 64 MiB may have been sent.
    EXPECT_LT(host.bytesSent("/content/macos/endless"), 64u * 1024 * 1024);
}

TEST_F(ContentFetchTest, ChunksShareOneConnection)
{
    host.publish(folder, package);
    for (const auto& chunk : package.index.chunks)
        MacGameTransfer::fetchChunk(chunk.sha256, chunk.size, descriptor, {}, session);
    EXPECT_EQ(host.chunkRequests(), package.index.chunks.size());
    // Three chunk requests over a single connection, reused through the shared session.
    EXPECT_EQ(platform.connectionCount(), 1u);
}

TEST_F(ContentFetchTest, CancellationEndsAHeldFetchPromptly)
{
    // The gate holds the manifest request. The canceller waits until it arrives, then requests
    // stop, so the cancel lands mid-request.
    auto gate = platform.hold("GET", folder + "manifest");
    host.publish(folder, package);
    std::stop_source stop;
    std::thread canceller([&] {
        gate->waitForArrivals(1);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(MacGameTransfer::loadManifest(descriptor, package.sha256, "1.2.0", cache.path(), stop.get_token(), session),
                 OperationCancelled);
    canceller.join();
    // The gate is released only after the throw, so the prompt end came from the stop token and
    // not from a reply.
    gate->release();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // A cancelled load leaves no cache file.
    EXPECT_FALSE(fs::exists(cached()));
}
