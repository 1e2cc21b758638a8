/*
 * Tests the macOS delta update, in which MacGameTransfer::download builds the new package from
 * chunks of the cached old archive and fetches only the chunks it lacks, falling back to the full
 * package download when a delta cannot be made or fails. The DeltaTest fixture publishes an old
 * and a new chunked package on a PackageHost, fills in the release and installed receipt, and
 * writes the old archive into a temporary cache. Its transfer() turns each outcome into a string
 * and collects every progress report. The tests then check request counts, report contents, and
 * which cache files remain after success, fallback, pause and cancellation. A few tests call
 * assembleDelta and discardSupersededCache directly.
 */
#include <LauncherKit/MacGameTransfer.h>
#include <LauncherKit/LauncherError.h>

#include "Eventually.h"
#include "PackageHost.h"
#include "TestFiles.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace LauncherKit;
using namespace TestSupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stage text of the report made when a delta attempt is given up for the full download; tests
// count reports with this stage to tell a failed delta from one never tried.
constexpr const char* fallbackText = "增量数据暂不可用，正在下载已校验来源的完整包…";
// Stage text carried by every report during delta assembly.
constexpr const char* assemblyText = "正在合并 macOS 增量更新…";
// With this size the old package of 50 chunks plus 100 bytes splits into 51 chunks, the last one
// 100 bytes long.
constexpr std::size_t chunkSize = 4096;

// Progress reports are guarded by a mutex because some tests read them from another thread while
// the transfer is still adding to them.
class Reports {
public:
    void add(const TransferProgress& progress)
    {
        std::lock_guard lock(mutex_);
        list_.push_back(progress);
    }
    // Returns a copy, so callers can iterate over it without holding the lock.
    std::vector<TransferProgress> list() const
    {
        std::lock_guard lock(mutex_);
        return list_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        list_.clear();
    }
    std::size_t count(std::string_view stage) const
    {
        std::lock_guard lock(mutex_);
        return std::size_t(std::count_if(list_.begin(), list_.end(), [&](const auto& p) { return p.stage == stage; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<TransferProgress> list_;
};

// The installed package 1.1.0 and its successor 1.2.0, in which every tenth chunk changed.
class DeltaTest : public ::testing::Test {
protected:
    TestPlatform platform;
    PackageHost host{platform};
    TemporaryFolder cache;
    std::shared_ptr<const HTTPSession> session =
        std::make_shared<HTTPSession>(platform.sessionOptions(std::chrono::seconds(20), std::chrono::seconds(120)));
    TransferSessions sessions{session, session};

    const std::string oldFolder = "/content/macos/1.1.0/";
    const std::string newFolder = "/content/macos/1.2.0/";
    const std::string packagePath = "/packages/Ampervale-1.2.0.zip";
    // 50 * 4096 + 100 = 204,900 random bytes from seed 11.
    ChunkedPackage oldPackage = ChunkedPackage::make(randomBytes(50 * chunkSize + 100, 11), "1.1.0", chunkSize);
    ChunkedPackage newPackage = changedEveryTenthChunk(oldPackage);
    std::set<std::string> changedChunks;
    GameRelease release;
    std::optional<InstalledGame> installed;
    Reports reports;

    // With first 3 and step 10 the changed chunks are 3, 13, 23, 33 and 43, since chunk 53 starts
    // past the end; that gives the five changed chunks asserted below.
    ChunkedPackage changedEveryTenthChunk(const ChunkedPackage& base) { return changedChunksFrom(base, 3, 10); }

    ChunkedPackage changedChunksFrom(const ChunkedPackage& base, std::size_t first, std::size_t step)
    {
        std::string bytes = base.bytes;
        // The loop stops at the first chunk whose start lies past the end. For first 1 and step 2
        // it touches chunks 1, 3, ..., 49, which is 25 chunks.
        for (std::size_t chunk = first; chunk * chunkSize < bytes.size(); chunk += step)
            bytes[chunk * chunkSize + 7] ^= 0x5a;
        // Flipping one byte gives each touched chunk a new SHA-256; every other chunk keeps the
        // hash it has in the old package.
        return ChunkedPackage::make(bytes, "1.2.0", chunkSize);
    }

    std::string chunkPath(std::size_t chunk) const { return newFolder + "objects/" + newPackage.index.chunks[chunk].sha256; }
    std::size_t chunkRequests(std::size_t chunk) const { return platform.requestCount("GET", chunkPath(chunk)); }
    // Chunk requests that reached the server, held ones included.
    std::size_t chunkArrivals() const
    {
        auto logged = platform.requests();
        return std::size_t(std::count_if(logged.begin(), logged.end(), [&](const RecordedRequest& request) {
            return request.path.starts_with(newFolder + "objects/");
        }));
    }
    // substr stops at the end of the bytes, so the last chunk yields only its 100 bytes.
    std::string chunkBytes(std::size_t chunk) const { return newPackage.bytes.substr(chunk * chunkSize, chunkSize); }

    // Whether the assembly file holds the new package's bytes of `chunk` in their place.
    bool inPlace(std::size_t chunk) const
    {
        const std::string bytes = readFile(assembly());
        // This is false while the file is too short to hold the whole chunk. The last, shorter
        // chunk can therefore never be in place, and the tests only ask about earlier chunks.
        return bytes.size() >= (chunk + 1) * chunkSize && bytes.substr(chunk * chunkSize, chunkSize) == chunkBytes(chunk);
    }

    GameContentDescriptor descriptor(const std::string& folder, const ChunkedPackage& package) const
    {
        return GameContentDescriptor{package.index.version, package.digest, *URL::parse(platform.url(folder))};
    }

    // Every test starts with both packages served and the old archive in the cache.
    void SetUp() override { publish(); }

    // This must run again whenever newPackage changes, because the served files, changedChunks,
    // the release's hash and size, and the old archive all derive from the two packages.
    void publish()
    {
        host.publish(oldFolder, oldPackage);
        host.publish(newFolder, newPackage);
        host.serve(packagePath, newPackage.bytes);
        auto oldTable = MacGameTransfer::chunkTable(oldPackage.index);
        // A changed chunk is any new chunk whose hash has no entry in the old package's table;
        // only these need fetching when the old archive is intact.
        changedChunks.clear();
        for (const auto& chunk : newPackage.index.chunks) {
            if (!oldTable.count(chunk.sha256))
                changedChunks.insert(chunk.sha256);
        }
        // Starting from a default release undoes what an earlier case changed, such as a cleared
        // content descriptor or a replaced digest.
        release = GameRelease{};
        release.releaseID = 2;
        release.channel = "stable";
        release.version = "1.2.0";
        release.packageURL = *URL::parse(platform.url(packagePath));
        // The new package's hash names the archive and the assembly file in the cache.
        release.sha256 = newPackage.sha256;
        release.size = std::int64_t(newPackage.bytes.size());
        release.content = descriptor(newFolder, newPackage);
        // The delta also needs the old package's manifest; the case that clears this field falls
        // back to the full download.
        release.previousContent = descriptor(oldFolder, oldPackage);
        InstalledGame receipt;
        receipt.version = "1.1.0";
        receipt.platform = GamePlatform::macOS;
        // The receipt's package hash is what locates the old archive in the cache.
        receipt.packageHash = oldPackage.sha256;
        installed = receipt;
        writeFile(oldArchive(), oldPackage.bytes);
    }

    // Undoes overrideChunk() of an earlier case.
    void restoreChunks()
    {
        // Re-serves each chunk with its original bytes, taking offsets from the running sum of
        // chunk sizes, for the old package and then the new one.
        for (const ChunkedPackage* package : {&oldPackage, &newPackage}) {
            std::size_t offset = 0;
            for (const auto& chunk : package->index.chunks) {
                host.overrideChunk(chunk.sha256, package->bytes.substr(offset, std::size_t(chunk.size)));
                offset += std::size_t(chunk.size);
            }
        }
    }

    fs::path archive() const { return cache.path() / (newPackage.sha256 + ".zip"); }
    fs::path assembly() const { return cache.path() / (newPackage.sha256 + ".zip.delta"); }
    fs::path oldArchive() const { return cache.path() / (oldPackage.sha256 + ".zip"); }

    // Returns "ok", "cancelled" or the LauncherError message. The extra handler runs after the
    // report is stored, so a test that stops at the eighth report already sees eight stored.
    std::string transfer(std::stop_token stop = {}, TransferProgressHandler extra = {})
    {
        try {
            fs::path result = MacGameTransfer::download(
                release, installed, cache.path(),
                [&](const TransferProgress& progress) {
                    reports.add(progress);
                    if (extra)
                        extra(progress);
                },
                stop, sessions);
            EXPECT_EQ(result, archive());
            return "ok";
        } catch (const OperationCancelled&) {
            return "cancelled";
        } catch (const LauncherError& error) {
            return error.message;
        }
    }

    // Nonzero only when the full-package download ran.
    std::size_t packageRequests() const { return platform.requestCount("GET", packagePath); }
};

} // namespace

TEST_F(DeltaTest, AssemblesFromTheOldArchiveFetchingOnlyChangedChunks)
{
    // The five changed chunks are 3, 13, 23, 33 and 43.
    ASSERT_EQ(changedChunks.size(), 5u);
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    EXPECT_FALSE(fs::exists(assembly()));
    // No request for the full package was made.
    EXPECT_EQ(packageRequests(), 0u);
    EXPECT_EQ(host.chunkRequests(), changedChunks.size());
    // Only whole 4,096-byte chunks were sent, 5 * 4096 = 20,480 bytes; the 100-byte last chunk is
    // unchanged and comes from the old archive.
    EXPECT_EQ(host.chunkBytesSent(), changedChunks.size() * chunkSize);
    // Both manifests are cached for the next update; the old archive stays.
    EXPECT_EQ(readFile(cache.path() / (newPackage.sha256 + ".manifest.json")), newPackage.manifest);
    EXPECT_EQ(readFile(cache.path() / (oldPackage.sha256 + ".manifest.json")), oldPackage.manifest);
    EXPECT_TRUE(fs::exists(oldArchive()));

    auto list = reports.list();
    // Every chunk is reported, unthrottled; a wait for a chunk may add reports of what arrived.
    ASSERT_GE(list.size(), newPackage.index.chunks.size());
    for (const auto& report : list) {
        EXPECT_EQ(report.stage, assemblyText);
        EXPECT_EQ(report.total, release.size);
    }
    EXPECT_EQ(list.back().received, release.size);
    // 204,900 - 20,480 = 184,420 bytes came from the old archive.
    EXPECT_EQ(list.back().reused, release.size - std::int64_t(changedChunks.size() * chunkSize));
}

TEST_F(DeltaTest, EveryChunkInTheOldArchiveMeansNoFetch)
{
    // The same chunks in another order: a new package that costs no network traffic.
    std::string reordered = oldPackage.bytes.substr(chunkSize, chunkSize) + oldPackage.bytes.substr(0, chunkSize)
        + oldPackage.bytes.substr(2 * chunkSize);
    // The first two chunks swap places, so every chunk hash of the new package is in the old table
    // while the package hash differs.
    newPackage = ChunkedPackage::make(reordered, "1.2.0", chunkSize);
    publish();
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), reordered);
    EXPECT_EQ(host.chunkRequests(), 0u);
    for (const auto& report : reports.list()) {
        // Nothing was fetched, so no transfer rate and everything received was reused.
        EXPECT_EQ(report.bytesPerSecond, 0);
        EXPECT_EQ(report.reused, report.received);
    }
}

TEST_F(DeltaTest, CompleteArchiveInTheCacheIsReturnedAtOnce)
{
    // The content is not checked: any file under the archive name counts as complete.
    writeFile(archive(), "anything");
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), "anything");
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_TRUE(reports.list().empty());
}

// Paths on which no delta is possible: the full download runs without the fallback text.
TEST_F(DeltaTest, NoDeltaPossibleGoesSilentlyToTheFullDownload)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // How many manifests the case fetches. It is 0 when the release has no content, 1 when the
        // new manifest is fetched and the receipt or old archive then rules the delta out, and 2
        // when both manifests come but share no chunk.
        std::size_t manifestRequests;
    };
    const std::vector<Case> cases = {
        {"release without content", [&] { release.content.reset(); }, 0},
        {"no installed receipt", [&] { installed.reset(); }, 1},
        {"receipt of the Windows test platform", [&] { installed->platform = GamePlatform::windowsTest; }, 1},
        {"receipt with a malformed hash", [&] { installed->packageHash = "abc"; }, 1},
        {"old archive no longer cached", [&] { fs::remove(oldArchive()); }, 1},
        {"no shared chunk", [&] {
             // 20 chunks from another seed, so no hash matches the old package.
             newPackage = ChunkedPackage::make(randomBytes(20 * chunkSize, 99), "1.2.0", chunkSize);
             publish();
         }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset here because the last case replaces newPackage.
        newPackage = changedEveryTenthChunk(oldPackage);
        // An emptied cache keeps an archive or manifest from the previous case from being returned
        // at once.
        for (const auto& entry : fs::directory_iterator(cache.path()))
            fs::remove(entry.path());
        publish();
        platform.clearLog();
        reports.clear();
        // The host's counters run across cases, so each case compares differences.
        std::size_t manifestsBefore = host.manifestRequests();
        std::size_t chunksBefore = host.chunkRequests();
        // Arranged after publish(), which would otherwise overwrite the change to the release,
        // receipt or package.
        c.arrange();
        EXPECT_EQ(transfer(), "ok");
        EXPECT_EQ(readFile(archive()), newPackage.bytes);
        EXPECT_EQ(packageRequests(), 1u);
        EXPECT_EQ(reports.count(fallbackText), 0u);
        EXPECT_EQ(host.manifestRequests() - manifestsBefore, c.manifestRequests);
        // The chunk counter did not change: no chunk was fetched.
        EXPECT_EQ(host.chunkRequests(), chunksBefore);
        if (c.manifestRequests > 0) { // the new manifest is cached even when it was not used
            EXPECT_TRUE(fs::exists(cache.path() / (newPackage.sha256 + ".manifest.json")));
        }
    }
}

// Failed delta attempts: one fallback report, then the full download.
TEST_F(DeltaTest, FailedDeltaFallsBackToTheFullDownload)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"corrupt chunk", [&] { host.overrideChunk(*changedChunks.rbegin(), std::string(chunkSize, 'x')); }},
        {"chunk one byte short",
         [&] {
             const auto& chunk = newPackage.index.chunks[3];
             // Chunk 3 is changed, so it must be fetched, and here it arrives 4,095 bytes long.
             host.overrideChunk(chunk.sha256, newPackage.bytes.substr(3 * chunkSize, chunkSize - 1));
         }},
        {"manifest one byte longer than the release",
         [&] {
             // A one-byte chunk with a made-up hash makes the manifest's total 204,901, one more
             // than the release size.
             newPackage.index.chunks.push_back({std::string(64, 'c'), 1});
             newPackage.index.size += 1;
             newPackage.reencode();
             host.publish(newFolder, newPackage);
             release.content = descriptor(newFolder, newPackage);
         }},
        {"manifest digest not the descriptor's", [&] { release.content->digest = std::string(64, '0'); }},
        {"manifest missing on the platform", [&] { platform.on("GET", newFolder + "manifest", Reply::text("", 404)); }},
        {"old manifest unavailable", [&] { release.previousContent.reset(); }},
        {"chunks that do not add up to the package's hash",
         [&] {
             // Internally consistent, but the bytes it describes are not the release's package.
             ChunkedPackage other = changedEveryTenthChunk(oldPackage);
             std::string bytes = other.bytes;
             bytes[bytes.size() - 1] ^= 1;
             other = ChunkedPackage::make(bytes, "1.2.0", chunkSize);
             // The index claims the new package's hash while its chunks describe bytes that differ
             // in the last byte; only a check of the whole assembled package catches this.
             other.index.sha256 = newPackage.sha256;
             other.reencode();
             host.publish(newFolder, other);
             release.content = descriptor(newFolder, other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newPackage = changedEveryTenthChunk(oldPackage);
        for (const auto& entry : fs::directory_iterator(cache.path()))
            fs::remove(entry.path());
        // Drops routes such as the 404 of an earlier case; restoreChunks() below undoes an earlier
        // overrideChunk().
        platform.clearRoutes();
        publish();
        restoreChunks();
        platform.clearLog();
        reports.clear();
        c.arrange();
        EXPECT_EQ(transfer(), "ok");
        EXPECT_EQ(readFile(archive()), newPackage.bytes);
        EXPECT_EQ(packageRequests(), 1u);
        EXPECT_FALSE(fs::exists(assembly())); // a successful full download removes it
        auto list = reports.list();
        EXPECT_EQ(reports.count(fallbackText), 1u);
        auto fallback = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.stage == fallbackText; });
        ASSERT_NE(fallback, list.end());
        // The fallback report restarts the count: nothing received, nothing reused, out of the
        // full release size.
        EXPECT_EQ(fallback->received, 0);
        EXPECT_EQ(fallback->total, release.size);
        EXPECT_EQ(fallback->reused, 0);
        // The full download's reports come after it.
        EXPECT_EQ(list.back().stage, "正在下载完整游戏包…");
    }
}

TEST_F(DeltaTest, PausedAssemblyResumesFromThePartialFile)
{
    // Chunks 13, 23 and 33 are fetched ahead of the assembly while the request for 43 is held; the
    // pause comes after the eighth chunk (after the first changed one, 3), once the three are in.
    auto held = platform.hold("GET", chunkPath(43));
    std::stop_source stop;
    int seen = 0;
    bool fetchedAhead = false;
    EXPECT_EQ(transfer(stop.get_token(),
                       [&](const TransferProgress&) {
                           if (++seen == 8) {
                               // The pause is requested only once the held request has arrived and
                               // chunks 13, 23 and 33, fetched ahead, are already written into the
                               // assembly file.
                               fetchedAhead = held->waitForArrivals(1)
                                   && eventually([&] { return inPlace(13) && inPlace(23) && inPlace(33); });
                               stop.request_stop();
                           }
                       }),
              "cancelled");
    EXPECT_TRUE(fetchedAhead);
    EXPECT_EQ(reports.count(fallbackText), 0u);
    // No report follows the stop request made within the eighth.
    EXPECT_EQ(reports.list().size(), 8u);
    EXPECT_FALSE(fs::exists(archive()));
    for (std::size_t chunk = 0; chunk < 8; ++chunk)
        EXPECT_TRUE(inPlace(chunk)) << chunk;
    // All five changed chunks were requested once, the held 43 included.
    EXPECT_EQ(chunkArrivals(), changedChunks.size());
    EXPECT_EQ(packageRequests(), 0u);
    // Lets the second run's request for chunk 43 through.
    platform.unhold("GET", chunkPath(43));

    reports.clear();
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    // Every chunk fetched before the pause came back from the partial file; only the one whose
    // request the pause cancelled was fetched again.
    for (std::size_t chunk : {3, 13, 23, 33})
        EXPECT_EQ(chunkRequests(chunk), 1u) << chunk;
    // The first, held request was cancelled by the pause, so chunk 43 was fetched a second time.
    EXPECT_EQ(chunkRequests(43), 2u);
    // The log is not cleared between runs: five arrivals from the first run and one from the
    // second.
    EXPECT_EQ(chunkArrivals(), changedChunks.size() + 1);
    // The second run fetched only chunk 43, so 204,900 - 4,096 = 200,804 bytes counted as reused.
    EXPECT_EQ(reports.list().back().reused, release.size - std::int64_t(chunkSize));
    EXPECT_FALSE(fs::exists(assembly()));
}

// Chunk requests overlap up to the window; after a failure no further one is made.
TEST_F(DeltaTest, ChunkRequestsOverlapAndAFailureIssuesNoMore)
{
    // Chunks 1, 3, ..., 49 change, so there are far more changed chunks than fit in one window.
    newPackage = changedChunksFrom(oldPackage, 1, 2); // 25 changed chunks: 1, 3, 5, ...
    publish();
    // At least five changed chunks lie beyond a full window, so a request past the limit would
    // show.
    ASSERT_GT(changedChunks.size(), MacGameTransfer::chunkRequestWindow + 5);
    std::vector<std::shared_ptr<Gate>> gates;
    // gates[i] holds the request for chunk 2i + 1.
    for (std::size_t chunk = 1; chunk < newPackage.index.chunks.size(); chunk += 2)
        gates.push_back(platform.hold("GET", chunkPath(chunk)));
    // Chunk 1, behind gates[0], will arrive corrupt.
    host.overrideChunk(newPackage.index.chunks[1].sha256, std::string(chunkSize, 'x'));

    auto result = std::async(std::launch::async, [&] { return transfer(); });
    // A full window of requests reaches the server before any is answered, and no more.
    const std::size_t window = MacGameTransfer::chunkRequestWindow;
    for (std::size_t i = 0; i < window; ++i)
        EXPECT_TRUE(gates[i]->waitForArrivals(1)) << i;
    // A full window of requests arrived and none beyond it, while every reply is held.
    EXPECT_EQ(chunkArrivals(), window);
    // The first chunk arrives corrupt: the delta fails and the full download runs.
    gates[0]->release();
    EXPECT_EQ(result.get(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    EXPECT_EQ(reports.count(fallbackText), 1u);
    EXPECT_EQ(packageRequests(), 1u);
    // The count is still one window: the failure stopped any further chunk request.
    EXPECT_EQ(chunkArrivals(), window);
    for (std::size_t i = window; i < gates.size(); ++i)
        EXPECT_EQ(gates[i]->arrivals(), 0u) << i;
}

// A delta attempt failed and its fallback's full download was interrupted; a later update that
// finishes by chunks leaves no part of that download beside the package.
TEST_F(DeltaTest, AnInterruptedFallbacksFilesGoWhenALaterUpdateFinishesByChunks)
{
    // The first changed chunk in set order is corrupt, so the delta fails. The fallback download
    // is then cut after 40,960 bytes and ends with the interrupted-download message.
    host.overrideChunk(*changedChunks.begin(), std::string(chunkSize, 'x'));
    host.setOptions(packagePath, ServeOptions{.cutAfter = 10 * chunkSize});
    EXPECT_EQ(transfer(), "下载中断，请点击继续下载；若服务器支持，将从断点恢复。");
    const fs::path partial = DownloadService::partialURL(archive());
    const fs::path resume = DownloadService::resumeURL(archive());
    ASSERT_TRUE(fs::exists(partial));
    ASSERT_TRUE(fs::exists(resume));

    // In the second run the chunks are served correctly and the package without a cut, so the
    // delta succeeds.
    restoreChunks();
    host.setOptions(packagePath, {});
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    // Still one request: the second run finished by chunks without touching the full package.
    EXPECT_EQ(packageRequests(), 1u); // the first run's only
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(resume));
    EXPECT_FALSE(fs::exists(assembly()));
}

TEST_F(DeltaTest, StalePartialFileIsRewrittenWhereItDiffers)
{
    // A partial file from elsewhere: wrong bytes in the middle and junk beyond the end.
    std::string stale = newPackage.bytes + std::string(5000, 'j');
    // Chunks 10 and 11 are overwritten with 'q', and 5,000 'j' bytes trail the package.
    for (std::size_t i = 10 * chunkSize; i < 12 * chunkSize; ++i)
        stale[i] = 'q';
    writeFile(assembly(), stale);
    EXPECT_EQ(transfer(), "ok");
    EXPECT_EQ(readFile(archive()), newPackage.bytes);
    // No chunk is fetched. The changed chunks already sit in the stale file, and chunks 10 and 11
    // are unchanged, so the old archive supplies them; the trailing 5,000 bytes do not reach the
    // archive.
    EXPECT_EQ(host.chunkRequests(), 0u);
}

TEST_F(DeltaTest, CancellationWhileTheManifestIsFetchedIsNoFallback)
{
    auto gate = platform.hold("GET", newFolder + "manifest");
    std::stop_source stop;
    std::thread canceller([&] {
        // The stop is requested only once the manifest request has reached the server.
        gate->waitForArrivals(1);
        stop.request_stop();
    });
    EXPECT_EQ(transfer(stop.get_token()), "cancelled");
    canceller.join();
    // The held reply is let go only after the transfer has ended.
    gate->release();
    EXPECT_EQ(reports.count(fallbackText), 0u);
    // A cancellation is not a failed delta: no fallback report and no full download.
    EXPECT_EQ(packageRequests(), 0u);
}

TEST_F(DeltaTest, UpperCaseChunkHashIsNeverReused)
{
    // Passes the manifest check, but no computed digest is written in capitals.
    std::string& first = newPackage.index.chunks[0].sha256;
    // Chunk 0 is unchanged, so its bytes sit in the old archive under the lower-case hash. Written
    // in capitals, the hash finds no entry in the table.
    for (char& c : first)
        c = (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    auto table = MacGameTransfer::chunkTable(oldPackage.index);
    std::atomic<int> fetches{0};
    // Gives the package's bytes for every chunk but the one in capitals.
    ChunkFetcher fetch = [&](std::string_view sha, std::int64_t size, std::int64_t, const ChunkSink& sink,
                             std::stop_token) {
        if (sha == first) {
            ++fetches;
            sink(0, std::string(std::size_t(size), 'x'));
            return;
        }
        for (std::size_t chunk = 0; chunk < newPackage.index.chunks.size(); ++chunk) {
            if (newPackage.index.chunks[chunk].sha256 == sha)
                sink(0, chunkBytes(chunk));
        }
    };
    try {
        MacGameTransfer::assembleDelta(newPackage.index, oldArchive(), table, archive(), {}, fetch);
        FAIL() << "the assembly must fail";
    } catch (const LauncherError& error) {
        EXPECT_EQ(error.message, "macOS 更新块校验失败。");
    }
    // Fetched exactly once: the chunk is not reused from the old archive, and the bytes that come
    // fail their check.
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_FALSE(fs::exists(archive()));
    // The assembly file remains after the failure.
    EXPECT_TRUE(fs::exists(assembly()));
}

TEST(DiscardSupersededCache, DeletesOnlyTheReplacedPackagesFiles)
{
    TemporaryFolder cache;
    const std::string oldHash(64, 'a');
    const std::string newHash(64, 'b');
    auto make = [](std::string hash, GamePlatform platform) {
        InstalledGame receipt;
        receipt.version = "1.0.0";
        receipt.platform = platform;
        receipt.packageHash = std::move(hash);
        return receipt;
    };
    struct Case {
        const char* name;
        std::optional<InstalledGame> earlier;
        bool deletes;
    };
    // Only the first case, a macOS receipt with a well-formed hash different from the new one,
    // deletes the earlier package's files.
    const std::vector<Case> cases = {
        {"a different package", make(oldHash, GamePlatform::macOS), true},
        {"the same package", make(newHash, GamePlatform::macOS), false},
        {"no earlier receipt", std::nullopt, false},
        {"Windows test platform", make(oldHash, GamePlatform::windowsTest), false},
        {"malformed hash", make("aaaa", GamePlatform::macOS), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-created each case, since a deleting case removes them.
        for (const auto& file : DownloadService::cacheFiles(oldHash, cache.path()))
            writeFile(file, "old");
        // A temporary file named after the old hash; it is expected to go with the old package's
        // other files.
        const fs::path oldStray = cache.path() / (oldHash + ".zip.resume.tmp-q1w2e3");
        writeFile(oldStray, "old");
        for (const auto& file : DownloadService::cacheFiles(newHash, cache.path()))
            writeFile(file, "new");
        // The receipt for the new package always has a macOS receipt with the new hash; only the
        // earlier receipt varies.
        MacGameTransfer::discardSupersededCache(c.earlier, make(newHash, GamePlatform::macOS), cache.path());
        for (const auto& file : DownloadService::cacheFiles(oldHash, cache.path()))
            EXPECT_EQ(fs::exists(file), !c.deletes) << file;
        EXPECT_EQ(fs::exists(oldStray), !c.deletes);
        for (const auto& file : DownloadService::cacheFiles(newHash, cache.path()))
            EXPECT_TRUE(fs::exists(file)) << file;
    }
}

TEST_F(DeltaTest, CancellationInsideAChunkFetchIsNoFallback)
{
    // The request for chunk 3, the first changed one, stays unanswered.
    auto gate = platform.hold("GET", chunkPath(3));
    std::stop_source stop;
    std::thread canceller([&] {
        // The assembly waits for chunk 3 with the three chunks before it done.
        gate->waitForArrivals(1);
        // Waits until chunks 0 to 2 have been reported, then stops the transfer while it waits for
        // chunk 3.
        eventually([&] { return reports.count(assemblyText) >= 3; });
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer(stop.get_token()), "cancelled");
    // Ending well within five seconds shows that the stop did not wait for the held reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    canceller.join();
    gate->release();
    EXPECT_EQ(reports.count(fallbackText), 0u);
    EXPECT_EQ(packageRequests(), 0u);
    // The three chunks before it are in the assembly file for the next attempt.
    for (std::size_t chunk = 0; chunk < 3; ++chunk)
        EXPECT_TRUE(inPlace(chunk)) << chunk;
}

// The old archive's bytes are checked chunk by chunk: a damaged chunk there is fetched instead,
// and only that one.
TEST_F(DeltaTest, DamagedChunksOfTheOldArchiveAreFetchedInstead)
{
    struct Case {
        const char* name;
        // Each damaged chunk gets byte 9 flipped in the old archive.
        std::vector<std::size_t> damaged; // chunks whose bytes in the old archive differ
        std::size_t cutBytes;             // bytes cut from the old archive's end
    };
    // Index 50, the 100-byte last chunk.
    const std::size_t last = oldPackage.index.chunks.size() - 1;
    const std::vector<Case> cases = {
        {"first chunk", {0}, 0},
        {"several chunks spread over the package", {1, 2, 20, 21, 40}, 0},
        {"last chunk cut short", {last}, 50},
        {"every unchanged chunk", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(cache.path()))
            fs::remove(entry.path());
        publish();
        platform.clearLog();
        reports.clear();
        std::vector<std::size_t> damaged = c.damaged;
        // An empty list stands for every unchanged chunk: 51 - 5 = 46 chunks.
        if (damaged.empty()) {
            for (std::size_t i = 0; i <= last; ++i) {
                if (!changedChunks.count(newPackage.index.chunks[i].sha256))
                    damaged.push_back(i);
            }
        }
        std::string bytes = oldPackage.bytes;
        for (std::size_t i : damaged)
            bytes[i * chunkSize + 9] ^= 0x21;
        bytes.resize(bytes.size() - c.cutBytes);
        writeFile(oldArchive(), bytes);
        std::size_t chunksBefore = host.chunkRequests();

        EXPECT_EQ(transfer(), "ok");
        EXPECT_EQ(readFile(archive()), newPackage.bytes);
        EXPECT_EQ(packageRequests(), 0u);
        // None of the listed damaged chunks is a changed one, so the counts add up; for example 5
        // + 5 = 10 requests for the spread case.
        EXPECT_EQ(host.chunkRequests() - chunksBefore, changedChunks.size() + damaged.size());
        // Bytes fetched are the sizes of the changed and damaged chunks. With the cut last chunk
        // this is 5 * 4096 + 100 = 20,580, leaving 204,900 - 20,580 = 184,320 reused.
        std::int64_t fetched = 0;
        for (std::size_t i = 0; i <= last; ++i) {
            bool isDamaged = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
            if (isDamaged || changedChunks.count(newPackage.index.chunks[i].sha256))
                fetched += newPackage.index.chunks[i].size;
        }
        auto list = reports.list();
        // Every chunk is reported (chunks fetched ahead count as their bytes arrive, so two reports
        // may give the same figure), and what was received never falls.
        ASSERT_GE(list.size(), newPackage.index.chunks.size());
        EXPECT_EQ(list.back().reused, release.size - fetched);
        EXPECT_EQ(list.back().received, release.size);
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_GE(list[i].received, list[i - 1].received);
    }
}
