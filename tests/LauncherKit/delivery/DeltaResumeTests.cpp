// A chunk update paused, or cut short by a slow line, while several chunk requests are in flight:
// what arrived of each cut chunk is kept, and only the rest is asked for.
#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/LauncherError.h>

#include "../../../LauncherKit/src/delivery/CutChunkRecord.h"

#include "CaseNames.h"
#include "Eventually.h"
#include "PackageHost.h"
#include "TestFiles.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>

using namespace LauncherKit;
using namespace TestSupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// Where each chunk reply stops while the update is paused.
constexpr std::size_t heldAt = 24 * 1024;
constexpr const char* fallbackText = "增量数据暂不可用，正在下载已校验来源的完整包…";

std::vector<std::size_t> everyOtherChunkFromTheFourth()
{
    std::vector<std::size_t> chunks;
    for (std::size_t chunk = 4; chunk < 36; chunk += 2)
        chunks.push_back(chunk);
    return chunks;
}

// The installed package 1.1.0 (40 chunks) and 1.2.0, in which every other chunk from the fourth
// to the thirty-fifth changed (unless a test changes others): sixteen chunks to fetch, twice the
// requests the update keeps in flight.
class DeltaResumeTest : public ::testing::Test {
protected:
    TestPlatform platform;
    PackageHost host{platform};
    TemporaryFolder cache;
    const std::string oldFolder = "/content/macos/1.1.0/";
    const std::string newFolder = "/content/macos/1.2.0/";
    const std::string packagePath = "/packages/Ampervale-1.2.0.zip";
    ChunkedPackage oldPackage = ChunkedPackage::make(randomBytes(40 * chunkSize, 21), "1.1.0", chunkSize);
    ChunkedPackage newPackage;
    std::vector<std::size_t> changedChunks;
    GameRelease release;
    InstalledGame installed;
    // How long a request may go without data.
    std::chrono::milliseconds idleLimit = 20s;

    virtual std::vector<std::size_t> chunksToChange() const { return everyOtherChunkFromTheFourth(); }

    static ChunkedPackage changed(const ChunkedPackage& base, const std::vector<std::size_t>& chunks)
    {
        std::string bytes = base.bytes;
        for (std::size_t chunk : chunks)
            bytes[chunk * chunkSize + 5] ^= 0x3c;
        return ChunkedPackage::make(bytes, "1.2.0", chunkSize);
    }

    void SetUp() override
    {
        newPackage = changed(oldPackage, chunksToChange());
        host.publish(oldFolder, oldPackage);
        host.publish(newFolder, newPackage);
        host.serve(packagePath, newPackage.bytes);
        auto oldTable = MacGameTransfer::chunkTable(oldPackage.index);
        for (std::size_t chunk = 0; chunk < newPackage.index.chunks.size(); ++chunk) {
            if (!oldTable.count(newPackage.index.chunks[chunk].sha256))
                changedChunks.push_back(chunk);
        }
        ASSERT_EQ(changedChunks, chunksToChange());
        release.releaseID = 2;
        release.channel = "stable";
        release.version = "1.2.0";
        release.packageURL = *URL::parse(platform.url(packagePath));
        release.sha256 = newPackage.sha256;
        release.size = std::int64_t(newPackage.bytes.size());
        release.content = descriptor(newFolder, newPackage);
        release.previousContent = descriptor(oldFolder, oldPackage);
        installed.version = "1.1.0";
        installed.platform = GamePlatform::macOS;
        installed.packageHash = oldPackage.sha256;
        writeFile(cache.path() / (oldPackage.sha256 + ".zip"), oldPackage.bytes);
    }

    GameContentDescriptor descriptor(const std::string& folder, const ChunkedPackage& package) const
    {
        return GameContentDescriptor{package.index.version, package.digest, *URL::parse(platform.url(folder))};
    }

    fs::path archive() const { return cache.path() / (newPackage.sha256 + ".zip"); }
    fs::path assembly() const { return cache.path() / (newPackage.sha256 + ".zip.delta"); }
    std::string chunkPath(std::size_t chunk) const { return newFolder + "objects/" + newPackage.index.chunks[chunk].sha256; }
    std::string chunkBytes(std::size_t chunk) const { return newPackage.bytes.substr(chunk * chunkSize, chunkSize); }
    std::size_t fetchedBytes() const { return changedChunks.size() * chunkSize; }

    // Each run gets a session of its own, as a launcher started again would; `requestLimit` is
    // how long one request may take.
    std::string transfer(std::stop_token stop = {}, std::vector<TransferProgress>* reports = nullptr,
                         std::chrono::milliseconds requestLimit = std::chrono::seconds(120))
    {
        auto session = std::make_shared<HTTPSession>(platform.sessionOptions(idleLimit, requestLimit));
        try {
            MacGameTransfer::download(
                release, installed, cache.path(),
                [reports](const TransferProgress& progress) {
                    if (reports)
                        reports->push_back(progress);
                },
                stop, TransferSessions{session, session});
            return "ok";
        } catch (const OperationCancelled&) {
            return "cancelled";
        } catch (const LauncherError& error) {
            return error.message;
        }
    }

    // Reports of a run that another thread watches while it goes on.
    struct Watched {
        std::mutex mutex;
        std::vector<TransferProgress> reports;

        std::optional<TransferProgress> latest()
        {
            std::lock_guard lock(mutex);
            return reports.empty() ? std::nullopt : std::optional(reports.back());
        }
    };

    // Starts a run on a thread of its own, its reports going to `watched`.
    std::future<std::string> start(Watched& watched)
    {
        return std::async(std::launch::async, [this, &watched] {
            auto session = std::make_shared<HTTPSession>(platform.sessionOptions(idleLimit));
            try {
                MacGameTransfer::download(
                    release, installed, cache.path(),
                    [&watched](const TransferProgress& progress) {
                        std::lock_guard lock(watched.mutex);
                        watched.reports.push_back(progress);
                    },
                    {}, TransferSessions{session, session});
                return std::string("ok");
            } catch (const LauncherError& error) {
                return error.message;
            }
        });
    }

    // Whether the assembly file holds the first `length` bytes of `chunk` in their place.
    bool placed(std::size_t chunk, std::size_t length) const
    {
        const std::string bytes = readFile(assembly());
        return bytes.size() >= chunk * chunkSize + length
            && bytes.compare(chunk * chunkSize, length, chunkBytes(chunk), 0, length) == 0;
    }

    // Starts the update with every chunk reply stopping after `heldAt` bytes and pauses it once
    // a full window of chunks has that much more than `kept` (what an earlier pause left of each)
    // in place. Returns the chunks cut by the pause.
    std::vector<std::size_t> pauseWithAFullWindowInFlight(std::size_t kept = 0)
    {
        auto gate = std::make_shared<Gate>();
        host.setChunkOptions(ServeOptions{.pieceSize = 8 * 1024, .holdAt = heldAt, .hold = gate});
        const std::size_t window = MacGameTransfer::chunkRequestWindow;
        const std::vector<std::size_t> cut(changedChunks.begin(), changedChunks.begin() + std::ptrdiff_t(window));
        const std::size_t sentBefore = host.chunkBytesSent();
        std::stop_source stop;
        auto paused = std::async(std::launch::async, [&] { return transfer(stop.get_token()); });
        const bool inFlight = gate->waitForArrivals(window) && eventually([&] {
            return std::all_of(cut.begin(), cut.end(),
                               [&](std::size_t chunk) { return placed(chunk, kept + heldAt); });
        });
        stop.request_stop();
        EXPECT_TRUE(inFlight);
        EXPECT_EQ(paused.get(), "cancelled");
        EXPECT_EQ(host.chunkBytesSent() - sentBefore, window * heldAt);
        EXPECT_FALSE(fs::exists(archive()));
        // Replies that a later run asks for are answered at once.
        host.setChunkOptions({});
        platform.clearLog();
        return cut;
    }

    // The next run builds the package from its chunks: no fallback to the full download.
    // Returns its reports.
    std::vector<TransferProgress> expectAssembledWithoutFallback(std::chrono::milliseconds requestLimit = 120s)
    {
        std::vector<TransferProgress> reports;
        EXPECT_EQ(transfer({}, &reports, requestLimit), "ok");
        EXPECT_EQ(readFile(archive()), newPackage.bytes);
        EXPECT_EQ(platform.requestCount("GET", packagePath), 0u);
        for (const auto& report : reports)
            EXPECT_NE(report.stage, fallbackText);
        return reports;
    }

    // `reused` counts the bytes of the package that a run did not fetch: it never falls, never
    // passes what the run has received, and ends at `expected`.
    static void expectReused(const std::vector<TransferProgress>& reports, std::int64_t expected)
    {
        ASSERT_FALSE(reports.empty());
        std::int64_t before = 0;
        for (const TransferProgress& report : reports) {
            EXPECT_GE(report.reused, before) << report.received;
            EXPECT_LE(report.reused, report.received);
            before = report.reused;
        }
        EXPECT_EQ(reports.back().reused, expected);
    }

    // Bytes of the package a run does not fetch when every changed chunk but the cut ones comes
    // whole and each cut one brings `kept` bytes from the assembly file.
    std::int64_t reusedWithKept(std::size_t cutChunks, std::size_t kept) const
    {
        return release.size - std::int64_t(fetchedBytes()) + std::int64_t(cutChunks * kept);
    }

    // N of "bytes=N-"; 0 for anything else.
    static std::size_t rangeStart(const std::string& range)
    {
        if (!range.starts_with("bytes=") || !range.ends_with("-"))
            return 0;
        return std::size_t(std::stoull(range.substr(6, range.size() - 7)));
    }

    std::vector<std::string> rangesAskedFor(std::size_t chunk) const
    {
        std::vector<std::string> ranges;
        for (const RecordedRequest& request : platform.requests("GET", chunkPath(chunk)))
            ranges.push_back(request.header("Range"));
        return ranges;
    }

    // Each changed chunk was asked for whole first, and each later request for it started where
    // the earlier ones had stopped, never further back: from the same byte when the one before
    // brought nothing (from byte 0 when nothing of it had come yet). Returns how many requests
    // asked again.
    std::size_t expectEachChunkAskedOnFromWhereItStopped() const
    {
        std::size_t askedAgain = 0;
        for (std::size_t chunk : changedChunks) {
            const auto ranges = rangesAskedFor(chunk);
            EXPECT_FALSE(ranges.empty()) << chunk;
            if (ranges.empty())
                continue;
            EXPECT_EQ(ranges.front(), "") << chunk;
            std::size_t from = 0;
            for (std::size_t i = 1; i < ranges.size(); ++i) {
                const std::size_t next = rangeStart(ranges[i]);
                EXPECT_GE(next, from) << chunk << " " << ranges[i];
                from = next;
            }
            askedAgain += ranges.size() - 1;
        }
        return askedAgain;
    }
};

struct BadRangeCase {
    const char* name;
    RangeFault fault;
    // Cut off by the line rather than wrong: what arrived is kept and the rest asked for from there.
    bool continued = false;
};

void PrintTo(const BadRangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadRangeReply : public DeltaResumeTest, public ::testing::WithParamInterface<BadRangeCase> {};

struct WholeChunkCase {
    const char* name;
    bool asRangeFromZero; // a 206 "bytes 0-..." rather than a 200
};

void PrintTo(const WholeChunkCase& c, std::ostream* out)
{
    *out << c.name;
}

class WholeChunkForARangeRequest : public DeltaResumeTest, public ::testing::WithParamInterface<WholeChunkCase> {};

} // namespace

TEST_F(DeltaResumeTest, ResumeAfterAPauseWithAFullWindowInFlightFetchesAtMostOneChunkTwice)
{
    const auto cut = pauseWithAFullWindowInFlight();

    std::vector<TransferProgress> reports;
    EXPECT_EQ(transfer({}, &reports), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    EXPECT_EQ(platform.requestCount("GET", packagePath), 0u);
    // Bytes the platform handed out over both runs: every changed chunk once, and at most one
    // chunk's worth again.
    EXPECT_LE(host.chunkBytesSent(), fetchedBytes() + chunkSize);
    for (std::size_t chunk : cut)
        EXPECT_EQ(rangesAskedFor(chunk), std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-"}) << chunk;
    // What the pause kept counts as taken from the assembly file, not as fetched.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().received, release.size);
    EXPECT_EQ(reports.back().reused, release.size - std::int64_t(fetchedBytes() - cut.size() * heldAt));
    EXPECT_FALSE(fs::exists(assembly()));
}

// A server may answer the request for a cut chunk's rest with the whole chunk: as a plain reply,
// or as one range from byte 0. Either is the chunk, taken as it comes and not asked for again.
TEST_P(WholeChunkForARangeRequest, IsTakenAsTheChunk)
{
    const auto cut = pauseWithAFullWindowInFlight();
    if (GetParam().asRangeFromZero) {
        for (std::size_t chunk : cut)
            host.faultNextRange(newPackage.index.chunks[chunk].sha256, RangeFault::fromZero);
    } else {
        host.setChunkOptions(ServeOptions{.ignoreRange = true});
    }

    const auto reports = expectAssembledWithoutFallback();
    for (std::size_t chunk : cut)
        EXPECT_EQ(rangesAskedFor(chunk), std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-"}) << chunk;
    EXPECT_EQ(host.chunkBytesSent(), fetchedBytes() + cut.size() * heldAt);
    expectReused(reports, reusedWithKept(0, 0));
}

INSTANTIATE_TEST_SUITE_P(DeltaResume, WholeChunkForARangeRequest,
                         ::testing::Values(WholeChunkCase{"PlainReply", false},
                                           WholeChunkCase{"RangeFromByteZero", true}),
                         ByCaseName());

TEST_F(DeltaResumeTest, CorruptPartOfACutChunkIsDroppedAndTheChunkFetchedWhole)
{
    const auto cut = pauseWithAFullWindowInFlight();
    const std::size_t damaged = cut[2];
    {
        std::string bytes = readFile(assembly());
        bytes[damaged * chunkSize + heldAt / 2] ^= 0x40;
        writeFile(assembly(), bytes);
    }

    const auto reports = expectAssembledWithoutFallback();
    // The rest first, then, as the whole did not match, the chunk from its start.
    EXPECT_EQ(rangesAskedFor(damaged), (std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-", ""}));
    for (std::size_t chunk : cut) {
        if (chunk != damaged) {
            EXPECT_EQ(rangesAskedFor(chunk).size(), 1u) << chunk;
        }
    }
    // The damaged chunk came over the network more than once: none of it counts as reused.
    expectReused(reports, reusedWithKept(cut.size() - 1, heldAt));
}

// One chunk fetched from an offset, against each kind of reply a server may give.
TEST(ChunkRangeFetch, TakesTheRestOrTheWholeChunkAndNothingElse)
{
    TestPlatform platform;
    auto session = std::make_shared<HTTPSession>(platform.sessionOptions());
    const std::string chunk = randomBytes(4096, 5);
    const std::string sha(64, 'c');
    const std::string path = "/content/macos/1.2.0/objects/" + sha;
    const GameContentDescriptor descriptor{"1.2.0", std::string(64, 'd'), *URL::parse(platform.url("/content/macos/1.2.0/"))};
    const std::int64_t from = 1000;
    // Answers with the chunk's bytes from `first` to `last` as they are, whatever was asked.
    auto answer = [&](int status, std::size_t first, std::size_t last) -> TestPlatform::Handler {
        return [&chunk, status, first, last](const httplib::Request& request, httplib::Response& response) {
            const_cast<httplib::Request&>(request).ranges.clear();
            response.status = status;
            if (status == 206)
                response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last)
                                                         + "/" + std::to_string(chunk.size()));
            response.set_content(chunk.substr(first, last - first + 1), "application/octet-stream");
        };
    };
    struct Case {
        const char* name;
        TestPlatform::Handler handler;
        std::int64_t firstAt;  // where the first piece lies in the chunk; -1: no piece
        std::string error;     // "" for success
    };
    const std::vector<Case> cases = {
        {"range served", answer(206, 1000, 4095), from, ""},
        {"whole chunk in a 200", answer(200, 0, 4095), 0, ""},
        {"whole chunk in a 206 from byte 0", answer(206, 0, 4095), 0, ""},
        {"206 from another offset", answer(206, 500, 4095), -1, "增量下载暂不可用。"},
        {"206 that stops before the chunk's end", answer(206, 1000, 2999), -1, "增量下载暂不可用。"},
        {"206 from byte 0 that stops before the chunk's end", answer(206, 0, 2999), -1, "增量下载暂不可用。"},
        {"not found", answer(404, 0, 6), -1, "增量下载暂不可用。"},
        {"redirect", answer(302, 0, 6), -1, "增量下载暂不可用。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.on("GET", path, c.handler);
        platform.clearLog();
        std::int64_t firstAt = -1;
        std::string received;
        std::string error;
        try {
            MacGameTransfer::fetchChunk(sha, std::int64_t(chunk.size()), from, descriptor,
                                        [&](std::int64_t at, std::string_view piece) {
                                            if (firstAt < 0)
                                                firstAt = at;
                                            received += piece;
                                        },
                                        {}, session);
        } catch (const LauncherError& failure) {
            error = failure.message;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(firstAt, c.firstAt);
        if (c.error.empty()) {
            EXPECT_EQ(received, chunk.substr(std::size_t(c.firstAt)));
        }
        ASSERT_EQ(platform.requestCount("GET", path), 1u);
        EXPECT_EQ(platform.lastRequest()->header("Range"), "bytes=1000-");
    }
}

// The rest of a cut chunk is answered with a reply that cannot be used: that chunk is fetched
// whole with a plain request, and the update still builds the package from its chunks. A rest cut
// off while other requests share the line is asked for again from where it stopped.
TEST_P(BadRangeReply, CostsOneChunkAndTheUpdateStillAssembles)
{
    const auto cut = pauseWithAFullWindowInFlight();
    const std::size_t bad = cut[2];
    host.faultNextRange(newPackage.index.chunks[bad].sha256, GetParam().fault);

    const auto reports = expectAssembledWithoutFallback();
    // The cut-off reply brings half the rest.
    const std::size_t continuedAt = heldAt + (chunkSize - heldAt) / 2;
    const std::string askedNext = GetParam().continued ? "bytes=" + std::to_string(continuedAt) + "-" : "";
    EXPECT_EQ(rangesAskedFor(bad), (std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-", askedNext}));
    for (std::size_t chunk : cut) {
        if (chunk != bad) {
            EXPECT_EQ(rangesAskedFor(chunk), std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-"})
                << chunk;
        }
    }
    // Over both runs: every changed chunk once, plus the bad reply and the chunk once more whole,
    // each at most a chunk.
    EXPECT_GE(host.chunkBytesSent(), fetchedBytes());
    EXPECT_LE(host.chunkBytesSent(), fetchedBytes() + 2 * chunkSize);
    EXPECT_FALSE(fs::exists(assembly()));
    // A chunk fetched whole after a bad reply counts nothing as reused, however much that reply brought.
    expectReused(reports, reusedWithKept(GetParam().continued ? cut.size() : cut.size() - 1, heldAt));
}

INSTANTIATE_TEST_SUITE_P(
    DeltaResume, BadRangeReply,
    ::testing::Values(BadRangeCase{"PartialReplyFromAnotherStart", RangeFault::otherStart},
                      BadRangeCase{"RangeNotSatisfiable", RangeFault::unsatisfiable},
                      BadRangeCase{"BodyLongerThanTheRest", RangeFault::tooLong},
                      BadRangeCase{"RangeOneByteShort", RangeFault::oneByteShort},
                      BadRangeCase{"NoContentRange", RangeFault::noContentRange},
                      BadRangeCase{"BodyCutOff", RangeFault::cutOff, true}),
    ByCaseName());

// A run that resumed after a pause finished some of the listed chunks and was killed before it
// could save a list of its own: the next run keeps those chunks instead of asking for their rest.
TEST_F(DeltaResumeTest, ListedChunksThatAKilledRunFinishedAreNotAskedForAgain)
{
    const auto cut = pauseWithAFullWindowInFlight();
    const std::vector<std::size_t> finished(cut.begin(), cut.begin() + 3);
    {
        // What the killed run left: those chunks whole in their place, the pause's list beside them.
        std::string bytes = readFile(assembly());
        for (std::size_t chunk : finished)
            bytes.replace(chunk * chunkSize, chunkSize, chunkBytes(chunk));
        writeFile(assembly(), bytes);
    }
    ASSERT_TRUE(fs::exists(DownloadService::assemblyResumeURL(archive())));

    std::vector<TransferProgress> reports;
    EXPECT_EQ(transfer({}, &reports), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    EXPECT_EQ(platform.requestCount("GET", packagePath), 0u);
    for (std::size_t chunk : finished)
        EXPECT_TRUE(rangesAskedFor(chunk).empty()) << chunk;
    for (std::size_t chunk : cut) {
        if (std::find(finished.begin(), finished.end(), chunk) == finished.end()) {
            EXPECT_EQ(rangesAskedFor(chunk), std::vector<std::string>{"bytes=" + std::to_string(heldAt) + "-"})
                << chunk;
        }
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().reused,
              release.size - std::int64_t(fetchedBytes() - cut.size() * heldAt - finished.size() * (chunkSize - heldAt)));
}

// A pause while the rests of cut chunks are in flight keeps what arrived of them as well: after
// pause, resume, pause, the last run asks each only for what neither earlier run brought.
TEST_F(DeltaResumeTest, PauseWhileTheRestsOfCutChunksAreInFlightKeepsWhatArrived)
{
    const auto cut = pauseWithAFullWindowInFlight();
    EXPECT_EQ(pauseWithAFullWindowInFlight(heldAt), cut);

    const auto reports = expectAssembledWithoutFallback();
    for (std::size_t chunk : cut)
        EXPECT_EQ(rangesAskedFor(chunk), std::vector<std::string>{"bytes=" + std::to_string(2 * heldAt) + "-"})
            << chunk;
    // Over the three runs every changed chunk's bytes were sent once.
    EXPECT_EQ(host.chunkBytesSent(), fetchedBytes());
    expectReused(reports, reusedWithKept(cut.size(), 2 * heldAt));
    EXPECT_FALSE(fs::exists(assembly()));
}

// A line too slow for a full window of requests to bring a chunk each within the time a request
// may take: the line carries a chunk in a quarter of a second, eight chunks sharing it need two
// seconds, and a request may take one and a half. The requests that give out keep what arrived,
// fewer go out at once, and the update finishes from its chunks, never from the full package.
TEST_F(DeltaResumeTest, SlowSharedLineFinishesByChunksKeepingWhatCutRequestsBrought)
{
    host.throttleLine(4 * chunkSize);
    host.setChunkOptions(ServeOptions{.pieceSize = 4 * 1024});

    const auto reports = expectAssembledWithoutFallback(1500ms);
    EXPECT_FALSE(fs::exists(assembly()));
    // Each changed chunk was asked for whole first; each later request for it asked only for what
    // the earlier ones had not brought.
    const std::size_t askedAgain = expectEachChunkAskedOnFromWhereItStopped();
    // The line did cut requests short.
    EXPECT_GT(askedAgain, 0u);
    expectReused(reports, reusedWithKept(0, 0));
}

// The list names bytes in place; saved before they reach the disk, it could outlive them.
TEST(CutChunkList, IsSavedOnlyOnceTheBytesItNamesAreFlushed)
{
    using CutChunkRecord::CutChunk;
    const fs::path record = "/nowhere/package.zip.delta.resume";
    const std::vector<CutChunk> cut = {{65536, std::string(64, 'a'), 65536, 24576},
                                       {196608, std::string(64, 'b'), 65536, 1000}};
    struct Case {
        const char* name;
        std::vector<CutChunk> cut;
        bool flushFails;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"cut chunks", cut, false, {"flush 65536+24576", "flush 196608+1000", "replace"}},
        {"a flush that fails", cut, true, {"flush 65536+24576", "remove"}},
        {"no cut chunk", {}, false, {"remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        std::string saved;
        const CutChunkRecord::Steps steps{
            [&](int file, std::int64_t offset, std::int64_t length) {
                EXPECT_EQ(file, 7);
                events.push_back("flush " + std::to_string(offset) + "+" + std::to_string(length));
                return !c.flushFails;
            },
            [&](const fs::path& path, std::string_view bytes) {
                EXPECT_EQ(path, record);
                events.push_back("replace");
                saved = std::string(bytes);
            },
            [&](const fs::path& path) {
                EXPECT_EQ(path, record);
                events.push_back("remove");
            },
        };
        CutChunkRecord::keep(7, record, c.cut, steps);
        EXPECT_EQ(events, c.events);
        if (!saved.empty()) {
            EXPECT_EQ(CutChunkRecord::decode(saved), c.cut);
        }
    }
}

namespace {

// A fault of the line under a chunk update: which chunks changed, how fast the line is, how long
// a request may take or go without data, and what the line does to the replies.
struct LineFaultCase {
    const char* name;
    std::vector<std::size_t> changed;
    std::size_t chunksPerSecond; // the line's rate, shared by every reply
    std::chrono::milliseconds requestLimit;
    std::chrono::milliseconds idleLimit;
    // Applied to the host, given the SHA-256 of the first changed chunk.
    std::function<void(PackageHost&, const std::string& firstChanged)> fault;
    bool fallsBack; // the line carries nothing: the update ends by the full package
};

void PrintTo(const LineFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineFault : public DeltaResumeTest, public ::testing::WithParamInterface<LineFaultCase> {
protected:
    std::vector<std::size_t> chunksToChange() const override { return GetParam().changed; }
};

// Each reply of the line is handed over in pieces of this size.
constexpr std::size_t linePiece = 4 * 1024;
// A gate that is never opened: a reply held at it carries nothing more.
std::shared_ptr<Gate> stalled()
{
    return std::make_shared<Gate>();
}

} // namespace

// A request the line cuts short, whether by a time-out or a closed connection, keeps what it
// brought and its chunk is asked for again from there, whether or not other requests are in
// flight; a request that brings nothing is asked for again too, but only a fixed number of times
// for each chunk, and fewer requests go out at once each time one gives out while sharing the
// line, so a line that carries nothing ends in the full package after a bounded number of requests.
TEST_P(LineFault, EndsByChunksOrAfterBoundedRequestsByThePackage)
{
    const LineFaultCase& c = GetParam();
    idleLimit = c.idleLimit;
    host.throttleLine(c.chunksPerSecond * chunkSize);
    host.setChunkOptions(ServeOptions{.pieceSize = linePiece});
    c.fault(host, newPackage.index.chunks[changedChunks.front()].sha256);

    // On a line that carries nothing every request counts against its chunk; past what that allows
    // for every chunk, or past the suite's bound, the update is stopped, so that a retry without
    // end fails the case.
    const std::size_t tries = MacGameTransfer::emptyChunkRequests;
    std::stop_source stop;
    std::vector<TransferProgress> reports;
    auto run = std::async(std::launch::async, [&] { return transfer(stop.get_token(), &reports, c.requestLimit); });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousWait);
    bool stopped = false;
    while (run.wait_for(50ms) != std::future_status::ready) {
        if (!stopped
            && ((c.fallsBack && host.chunkRequests() > tries * changedChunks.size())
                || std::chrono::steady_clock::now() > bound)) {
            stopped = true;
            stop.request_stop();
        }
    }
    ASSERT_EQ(run.get(), "ok") << host.chunkRequests() << " chunk requests";
    EXPECT_TRUE(readFile(archive()) == newPackage.bytes);
    EXPECT_FALSE(fs::exists(assembly()));
    const std::size_t fallbacks = std::size_t(std::count_if(
        reports.begin(), reports.end(), [](const TransferProgress& report) { return report.stage == fallbackText; }));
    if (c.fallsBack) {
        EXPECT_EQ(fallbacks, 1u);
        EXPECT_EQ(platform.requestCount("GET", packagePath), 1u);
        // No chunk was asked for more often than its tries, and the one that ended the update
        // used them all.
        std::size_t most = 0;
        for (std::size_t chunk : changedChunks) {
            const std::size_t asked = rangesAskedFor(chunk).size();
            EXPECT_LE(asked, tries) << chunk;
            most = std::max(most, asked);
        }
        EXPECT_EQ(most, tries);
        EXPECT_EQ(host.chunkBytesSent(), 0u);
        return;
    }
    EXPECT_EQ(fallbacks, 0u);
    EXPECT_EQ(platform.requestCount("GET", packagePath), 0u);
    // Each chunk is asked for whole first, and each later request for it asks only for what the
    // earlier ones had not brought.
    const std::size_t askedAgain = expectEachChunkAskedOnFromWhereItStopped();
    EXPECT_GT(askedAgain, 0u);
    // The server sent the changed bytes, and again only what a cut request's connection took after
    // the request had given out (the piece being handed over, one more the closing socket still
    // took, and what the client had not read yet): a few pieces, where a request asked again from
    // the chunk's start would cost what the cut one had brought.
    EXPECT_GE(host.chunkBytesSent(), fetchedBytes());
    EXPECT_LE(host.chunkBytesSent(), fetchedBytes() + askedAgain * chunkSize / 4);
    expectReused(reports, reusedWithKept(0, 0));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].received, reports[i - 1].received);
}

INSTANTIATE_TEST_SUITE_P(
    DeltaResume, LineFault,
    ::testing::Values(
        LineFaultCase{"OneCutAtHalfOfALoneChunk", {20}, 16, 20s, 20s,
                      [](PackageHost& host, const std::string& first) {
                          host.setChunkOptions(first, ServeOptions{.cutAfter = chunkSize / 2, .pieceSize = linePiece});
                      },
                      false},
        LineFaultCase{"StallOfALoneChunk", {20}, 16, 20s, 1s,
                      [](PackageHost& host, const std::string& first) {
                          host.setChunkOptions(first, ServeOptions{.pieceSize = linePiece,
                                                                   .holdAt = chunkSize / 2,
                                                                   .hold = stalled()});
                      },
                      false},
        // A quick request takes an eighth of a second, a twentieth of what a request may take; the
        // slow one needs three or four.
        LineFaultCase{"OneSlowRequestAmongQuickOnes", everyOtherChunkFromTheFourth(), 64, 2500ms, 20s,
                      [](PackageHost& host, const std::string& first) {
                          host.setChunkOptions(first, ServeOptions{.pieceDelay = 500ms, .pieceSize = linePiece});
                      },
                      false},
        LineFaultCase{"CloseEveryQuarterOfAChunk", everyOtherChunkFromTheFourth(), 64, 20s, 20s,
                      [](PackageHost& host, const std::string&) {
                          host.setChunkOptions(ServeOptions{.cutAfter = chunkSize / 4, .pieceSize = linePiece});
                      },
                      false},
        LineFaultCase{"LoneChunkOnALineThatCarriesNothing", {20}, 16, 20s, 1s,
                      [](PackageHost& host, const std::string&) {
                          host.setChunkOptions(ServeOptions{.pieceSize = linePiece, .holdAt = 0, .hold = stalled()});
                      },
                      true},
        LineFaultCase{"LineThatCarriesNothing", everyOtherChunkFromTheFourth(), 16, 20s, 1s,
                      [](PackageHost& host, const std::string&) {
                          host.setChunkOptions(ServeOptions{.pieceSize = linePiece, .holdAt = 0, .hold = stalled()});
                      },
                      true}),
    ByCaseName());

// While the update waits for the first changed chunk in package order, the bytes that arrive of
// it and of the chunks fetched ahead are reported as they come, not once that chunk is whole.
TEST_F(DeltaResumeTest, ProgressCountsChunkBytesAsTheyArrive)
{
    auto gate = std::make_shared<Gate>();
    host.setChunkOptions(ServeOptions{.pieceSize = 8 * 1024, .holdAt = heldAt, .hold = gate});
    const std::size_t window = MacGameTransfer::chunkRequestWindow;
    // The chunks before the first changed one, and what a full window of held replies brings.
    const std::int64_t expected = std::int64_t(changedChunks.front() * chunkSize + window * heldAt);
    Watched watched;
    auto run = start(watched);
    std::int64_t latest = 0;
    const bool shown = gate->waitForArrivals(window) && eventually([&] {
        const auto report = watched.latest();
        latest = report ? report->received : 0;
        return latest >= expected;
    });
    EXPECT_TRUE(shown) << latest << " of " << expected;
    EXPECT_LE(latest, expected);
    gate->release();
    EXPECT_EQ(run.get(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    const auto& reports = watched.reports;
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].received, reports[i - 1].received);
    EXPECT_EQ(reports.back().received, release.size);
    expectReused(reports, reusedWithKept(0, 0));
}

// The kept part of a cut chunk proves wrong only once its rest has come: the chunk goes from the
// file and is fetched whole again. The figure shown as received stays where it was meanwhile.
// Two pauses keep more of each cut chunk than its rest, so that the first changed chunk, once it
// is whole, brings less than the wrong chunk took away.
TEST_F(DeltaResumeTest, ReceivedNeverFallsWhenACutChunksKeptPartProvesWrong)
{
    const auto cut = pauseWithAFullWindowInFlight();
    pauseWithAFullWindowInFlight(heldAt);
    const std::size_t kept = 2 * heldAt;
    ASSERT_GT(kept, chunkSize - kept);
    const std::size_t first = cut[0];
    const std::size_t wrong = cut[2];
    {
        std::string bytes = readFile(assembly());
        bytes[wrong * chunkSize + kept / 2] ^= 0x40;
        writeFile(assembly(), bytes);
    }
    auto held = [](std::shared_ptr<Gate> gate) {
        return ServeOptions{.pieceSize = 8 * 1024, .holdAt = 0, .hold = std::move(gate)};
    };
    auto others = std::make_shared<Gate>();
    auto firstRest = std::make_shared<Gate>();
    auto wrongRest = std::make_shared<Gate>();
    auto wrongWhole = std::make_shared<Gate>();
    host.setChunkOptions(held(others));
    host.setChunkOptions(newPackage.index.chunks[first].sha256, held(firstRest));
    host.setChunkOptions(newPackage.index.chunks[wrong].sha256, held(wrongRest));
    struct Release {
        std::vector<std::shared_ptr<Gate>> gates;
        ~Release()
        {
            for (auto& gate : gates)
                gate->release();
        }
    } releaseAtEnd{{others, firstRest, wrongRest, wrongWhole}};

    Watched watched;
    auto run = start(watched);
    // The chunks before the first changed one and the kept part of every cut chunk are shown.
    const std::int64_t shownFirst = std::int64_t(first * chunkSize + cut.size() * kept);
    EXPECT_TRUE(wrongRest->waitForArrivals(1) && eventually([&] {
        const auto report = watched.latest();
        return report && report->received >= shownFirst;
    }));
    // The wrong chunk's rest comes; the chunk asked for whole again brings nothing yet.
    host.setChunkOptions(newPackage.index.chunks[wrong].sha256, held(wrongWhole));
    wrongRest->release();
    EXPECT_TRUE(wrongWhole->waitForArrivals(1));
    // The first changed chunk's rest comes and it is taken: the chunks before it, and it, reused
    // but for its rest.
    firstRest->release();
    const std::int64_t reusedByThen = std::int64_t((first + 1) * chunkSize - (chunkSize - kept));
    EXPECT_TRUE(eventually([&] {
        const auto report = watched.latest();
        return report && report->reused >= reusedByThen;
    }));
    others->release();
    wrongWhole->release();
    EXPECT_EQ(run.get(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    const auto& reports = watched.reports;
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].received, reports[i - 1].received) << i;
    EXPECT_EQ(reports.back().received, release.size);
}

namespace {

class StalledLine : public DeltaResumeTest {
protected:
    std::vector<std::size_t> chunksToChange() const override { return {20}; }
};

} // namespace

// A one-chunk update on a line that stalls longer than a request may go without data, then
// carries on: the lone request gives out with nothing, the chunk is asked for again, and the
// update costs that chunk, not the package.
TEST_F(StalledLine, ThatRecoversCostsTheChangedChunkNotThePackage)
{
    idleLimit = 2s;
    auto line = std::make_shared<Gate>();
    host.setChunkOptions(ServeOptions{.pieceSize = linePiece, .holdAt = 0, .hold = line});
    Watched watched;
    auto run = start(watched);
    // The line comes back once the chunk is asked for again (or the update has ended without).
    const bool askedAgain = eventually([&] {
        return host.chunkRequests() >= 2 || run.wait_for(0s) == std::future_status::ready;
    }) && host.chunkRequests() >= 2;
    line->release();
    EXPECT_EQ(run.get(), "ok");
    EXPECT_TRUE(askedAgain);
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    EXPECT_EQ(platform.requestCount("GET", packagePath), 0u);
    for (const auto& report : watched.reports)
        EXPECT_NE(report.stage, fallbackText);
    // The first request brought nothing, so the second asked for the chunk from its start.
    EXPECT_EQ(rangesAskedFor(20), (std::vector<std::string>{"", ""}));
    // The chunk once, and what the server still handed to the given-up connection when the line
    // came back: a few pieces.
    EXPECT_GE(host.chunkBytesSent(), chunkSize);
    EXPECT_LE(host.chunkBytesSent(), chunkSize + chunkSize / 4);
}
