#include <LauncherKit/DownloadService.h>
#include <LauncherKit/LauncherError.h>

#include "../../../LauncherKit/src/delivery/DownloadInternal.h"

#include "CaseNames.h"
#include "Eventually.h"
#include "PackageBuilder.h"
#include "PackageHost.h"
#include "TestFiles.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace LauncherKit;
using namespace TestSupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* unsafeRedirect = "下载地址重定向到了不安全的位置。";
constexpr const char* oversize = "下载内容超过发布包大小，已停止下载。";
constexpr const char* rejected = "下载服务器拒绝请求，请稍后重试。";
constexpr const char* sizeMismatch = "下载文件大小不一致，请重新下载。";
constexpr const char* interrupted = "下载中断，请点击继续下载；若服务器支持，将从断点恢复。";

std::int64_t sizeOf(const fs::path& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(TestSupport::generousWait))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

GameRelease releaseFor(const std::string& url, const std::string& sha256, std::int64_t size)
{
    GameRelease release;
    release.releaseID = 1;
    release.channel = "stable";
    release.version = "1.2.0";
    release.packageURL = *URL::parse(url);
    release.sha256 = sha256;
    release.size = size;
    return release;
}

// What a download ended with: the error message and code, or "ok"/"cancelled".
struct Ending {
    std::string message;
    std::string code;
};

class ProgressLog {
public:
    void operator()(const TransferProgress& progress)
    {
        std::lock_guard lock(mutex_);
        reports_.push_back({progress, std::chrono::steady_clock::now()});
    }
    struct Entry {
        TransferProgress progress;
        std::chrono::steady_clock::time_point time;
    };
    void clear()
    {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }
    std::vector<Entry> reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> reports_;
};

class DownloadTest : public ::testing::Test {
protected:
    TestPlatform platform;
    PackageHost host{platform};
    TemporaryFolder cache;
    std::shared_ptr<const HTTPSession> session =
        std::make_shared<HTTPSession>(platform.sessionOptions(std::chrono::seconds(20), std::chrono::seconds(120)));
    const std::string path = "/packages/Ampervale-1.2.0.zip";
    std::string bytes = randomBytes(300'000, 1);
    GameRelease release = releaseFor(platform.url(path), sha256Hex(bytes), std::int64_t(bytes.size()));
    ProgressLog progress;

    fs::path archive() const { return DownloadService::archiveURL(release, cache.path()); }
    fs::path resume() const { return DownloadService::resumeURL(archive()); }
    fs::path partial() const { return DownloadService::partialURL(archive()); }
    // The download as a child process is asked to run it (see childJob).
    std::string childJobText() const
    {
        return platform.url(path) + "|" + release.sha256 + "|" + std::to_string(release.size) + "|"
            + cache.path().string() + "|" + platform.caFile().string();
    }
    std::optional<DownloadResumeData> record() const
    {
        if (!fs::exists(resume()))
            return std::nullopt;
        return DownloadResumeData::decode(readFile(resume()));
    }

    Ending download(std::stop_token stop = {})
    {
        try {
            fs::path result = DownloadService::download(
                release, cache.path(), [this](const TransferProgress& p) { progress(p); }, stop, session);
            EXPECT_EQ(result, archive());
            return {"ok", ""};
        } catch (const LauncherError& error) {
            return {error.message, error.code};
        } catch (const OperationCancelled&) {
            return {"cancelled", ""};
        }
    }

    std::vector<RecordedRequest> packageRequests() const { return platform.requests("GET", path); }
};

// Another spelling of the folder "<root>/cache", made under `root`.
struct SpellingCase {
    const char* name;
    std::function<fs::path(const fs::path& root)> spell;
};

void PrintTo(const SpellingCase& c, std::ostream* out)
{
    *out << c.name;
}

class CacheFolderSpelling : public DownloadTest, public ::testing::WithParamInterface<SpellingCase> {};

} // namespace

TEST(DownloadCacheNames, NamesFollowThePackageHash)
{
    GameRelease release = releaseFor("https://example.com/a.zip", std::string(64, 'a'), 10);
    fs::path archive = DownloadService::archiveURL(release, "/cache");
    EXPECT_EQ(archive, fs::path("/cache") / (std::string(64, 'a') + ".zip"));
    EXPECT_EQ(DownloadService::resumeURL(archive).filename(), std::string(64, 'a') + ".zip.resume");
    EXPECT_EQ(DownloadService::partialURL(archive).filename(), std::string(64, 'a') + ".zip.partial");
    auto files = DownloadService::cacheFiles(std::string(64, 'b'), "/cache");
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.filename().string());
    std::string b(64, 'b');
    EXPECT_EQ(names, (std::vector<std::string>{b + ".zip", b + ".manifest.json", b + ".zip.resume", b + ".zip.partial",
                                               b + ".zip.delta", b + ".zip.delta.resume"}));
}

TEST(DownloadResumeRecord, RoundTripAndStrictReading)
{
    DownloadResumeData data{"https://example.com/a.zip", "\"abc\"", "Mon, 07 Dec 2026 10:00:00 GMT", 4096};
    EXPECT_EQ(DownloadResumeData::decode(data.encode()), data);
    EXPECT_EQ(data.ifRange(), "\"abc\"");
    data.etag.clear();
    EXPECT_EQ(data.ifRange(), "Mon, 07 Dec 2026 10:00:00 GMT");
    for (const char* text : {"", "{}", "[]", R"({"address":"a","etag":"","lastModified":"","offset":"5"})",
                             R"({"address":"a","etag":"","lastModified":"","offset":-1})",
                             R"({"address":"a","etag":"","offset":5})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DownloadResumeData::decode(text).has_value());
    }
}

TEST_F(DownloadTest, SuccessLeavesOnlyTheArchive)
{
    host.serve(path, bytes);
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_FALSE(fs::exists(partial()));
    auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    const TransferProgress& last = reports.back().progress;
    EXPECT_EQ(last.received, release.size);
    EXPECT_EQ(last.total, release.size);
    EXPECT_EQ(last.reused, 0);
    EXPECT_EQ(last.stage, "正在下载完整游戏包…");
    // The request carries no headers of the launcher's own for a fresh download.
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    EXPECT_FALSE(requests[0].hasHeader("If-Range"));
}

TEST_F(DownloadTest, LeftoversOfInterruptedWritesAndDeletionsAreSweptAtTheStart)
{
    host.serve(path, bytes);
    // What a launcher killed while writing the resume record or a manifest, or while deleting a
    // body it had set aside, leaves behind.
    const fs::path strayRecord = cache.path() / (release.sha256 + ".zip.resume.tmp-Ab12Cd");
    const fs::path strayManifest = cache.path() / (release.sha256 + ".manifest.json.tmp-Zz99Yy");
    const fs::path strayBody = cache.path() / (release.sha256 + ".zip.partial.tmp-Qw34Er");
    const fs::path otherPackage = cache.path() / (std::string(64, 'c') + ".zip.resume.tmp-Ab12Cd");
    for (const auto& file : {strayRecord, strayManifest, strayBody, otherPackage})
        writeFile(file, "{");
    EXPECT_EQ(download().message, "ok");
    EXPECT_FALSE(fs::exists(strayRecord));
    EXPECT_FALSE(fs::exists(strayManifest));
    EXPECT_FALSE(fs::exists(strayBody));
    EXPECT_TRUE(fs::exists(otherPackage)); // another package's files are its own download's business
    EXPECT_EQ(readFile(archive()), bytes);
}

// At the launcher's start no download runs yet: what killed runs left under temporary names goes,
// of every package, and nothing else.
TEST(DownloadCacheSweep, AtTheStartTakesEveryPackagesTemporaryFilesAndNothingElse)
{
    TemporaryFolder cache;
    const std::string current(64, 'a');
    const std::string other = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF";
    const std::vector<std::string> swept = {
        current + ".zip.partial.tmp-Qw34Er",     // a body set aside by a pause
        other + ".zip.partial.tmp-Zx56Cv",       // another package's
        current + ".zip.resume.tmp-Ab12Cd",      // interrupted atomic writes
        other + ".manifest.json.tmp-Zz99Yy",
        current + ".zip.delta.resume.tmp-Pp00Oo",
    };
    const std::vector<std::string> kept = {
        current + ".zip", current + ".manifest.json", current + ".zip.partial", current + ".zip.resume",
        other + ".zip.delta", other + ".zip.delta.resume",
        "notes.tmp-Ab12Cd",                        // not a package's
        std::string(63, 'a') + ".zip.tmp-Ab12Cd",  // nor is a name one digit short
        std::string(64, 'g') + ".zip.tmp-Ab12Cd",  // nor one of other letters
    };
    for (const auto& name : swept)
        writeFile(cache.path() / name, "x");
    for (const auto& name : kept)
        writeFile(cache.path() / name, "x");
    fs::create_directory(cache.path() / (current + ".zip.tmp-Folder"));

    DownloadService::sweepAllTemporaryFiles(cache.path());
    for (const auto& name : swept)
        EXPECT_FALSE(fs::exists(cache.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(cache.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(cache.path() / (current + ".zip.tmp-Folder")));
    // A cache folder that is not there is no failure.
    DownloadService::sweepAllTemporaryFiles(cache.path() / "absent");
}

TEST_F(DownloadTest, ExistingArchiveIsReturnedWithoutARequest)
{
    host.serve(path, bytes);
    writeFile(archive(), "not the package");
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), "not the package");
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_TRUE(progress.reports().empty());
}

TEST_F(DownloadTest, CancelledBeforeTheStartMakesNoRequest)
{
    host.serve(path, bytes);
    // Leftovers of an earlier attempt, even unusable ones, are left as they are.
    writeFile(partial(), "abc");
    writeFile(resume(), "not a record");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(download(stop.get_token()).message, "cancelled");
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_EQ(readFile(partial()), "abc");
    EXPECT_EQ(readFile(resume()), "not a record");

    // A job paused before it runs ends the same way.
    DownloadJob job(release, archive(), {}, session);
    job.pause();
    EXPECT_THROW(job.run(), OperationCancelled);
    EXPECT_EQ(platform.requestCount(), 0u);
}

// The endings table: what each ending reports and leaves in the cache.
TEST_F(DownloadTest, EndingsAndWhatTheyLeave)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
        std::string code;
        bool partialKept;
        bool recordKept;
    };
    const std::string tooLong = bytes + "xyz";
    const std::vector<Case> cases = {
        {"connection cut with validators",
         [&] { host.serve(path, bytes, ServeOptions{.cutAfter = 100'000}); }, interrupted, "download_interrupted", true,
         true},
        {"connection cut without validators",
         [&] { host.serve(path, bytes, ServeOptions{.sendValidators = false, .cutAfter = 100'000}); }, interrupted,
         "download_interrupted", false, false},
        {"connection dropped before any reply", [&] { platform.on("GET", path, Reply::drop()); }, interrupted,
         "download_interrupted", false, false},
        {"more bytes than announced", [&] { host.serve(path, bytes, ServeOptions{.extraBytes = 10}); }, oversize, "",
         false, false},
        {"a longer file with its length", [&] { host.serve(path, tooLong); }, oversize, "", false, false},
        {"a shorter file", [&] { host.serve(path, bytes.substr(0, 1000)); }, sizeMismatch, "", false, false},
        {"status 404", [&] { platform.on("GET", path, Reply::text("missing", 404)); }, rejected, "", false, false},
        {"status 300 without a location", [&] { platform.on("GET", path, Reply::text("choose", 300)); }, rejected, "",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.clearRoutes();
        platform.clearLog();
        fs::remove(archive());
        fs::remove(resume());
        fs::remove(partial());
        c.arrange();
        Ending ending = download();
        EXPECT_EQ(ending.message, c.message);
        EXPECT_EQ(ending.code, c.code);
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_EQ(fs::exists(partial()), c.partialKept);
        EXPECT_EQ(fs::exists(resume()), c.recordKept);
        if (c.recordKept) {
            auto saved = record();
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(saved->offset, sizeOf(partial()));
            EXPECT_EQ(saved->address, platform.url(path));
            EXPECT_FALSE(saved->etag.empty());
        }
    }
}

TEST_F(DownloadTest, RejectedReplyKeepsEarlierResumeData)
{
    host.serve(path, bytes, ServeOptions{.cutAfter = 120'000});
    ASSERT_EQ(download().message, interrupted);
    auto before = record();
    ASSERT_TRUE(before.has_value());
    platform.clearRoutes();
    platform.on("GET", path, [](const httplib::Request& request, httplib::Response& response) {
        const_cast<httplib::Request&>(request).ranges.clear(); // the server library would answer 416 itself
        response.status = 503;
        response.set_content("busy", "text/plain");
    });
    EXPECT_EQ(download().message, rejected);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(sizeOf(partial()), 120'000);
}

TEST_F(DownloadTest, OversizedEndlessBodyStopsAtTheCap)
{
    host.serve(path, bytes, ServeOptions{.extraBytes = 1, .endless = true});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(download().message, oversize);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(fs::exists(partial()));
    // Nothing beyond the release's size was ever written.
    for (const auto& entry : progress.reports())
        EXPECT_LE(entry.progress.received, release.size);
}

TEST_F(DownloadTest, BrokenTransferResumesWithRangeAndIfRange)
{
    host.serve(path, bytes, ServeOptions{.cutAfter = 100'000});
    ASSERT_EQ(download().message, interrupted);
    ASSERT_EQ(sizeOf(partial()), 100'000);
    auto saved = record();
    ASSERT_TRUE(saved.has_value());

    host.setOptions(path, {});
    std::size_t sentBefore = host.bytesSent(path);
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_FALSE(fs::exists(partial()));
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=100000-");
    EXPECT_EQ(requests[1].header("If-Range"), saved->etag);
    EXPECT_EQ(host.bytesSent(path) - sentBefore, bytes.size() - 100'000);
}

TEST_F(DownloadTest, ChangedFileStartsOverFromZero)
{
    host.serve(path, bytes, ServeOptions{.cutAfter = 100'000});
    ASSERT_EQ(download().message, interrupted);
    // Same length, other bytes: If-Range no longer matches, so the whole new file comes back.
    std::string changed = randomBytes(bytes.size(), 2);
    host.replace(path, changed);
    host.setOptions(path, {});
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), changed);
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].hasHeader("If-Range"));
}

TEST_F(DownloadTest, ServerIgnoringRangeStartsOverFromZero)
{
    host.serve(path, bytes, ServeOptions{.ignoreRange = true, .cutAfter = 100'000});
    ASSERT_EQ(download().message, interrupted);
    host.setOptions(path, ServeOptions{.ignoreRange = true});
    std::size_t sentBefore = host.bytesSent(path);
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_EQ(host.bytesSent(path) - sentBefore, bytes.size());
}

TEST_F(DownloadTest, RangeFromTheWrongOffsetIsNotAppended)
{
    host.serve(path, bytes, ServeOptions{.cutAfter = 100'000});
    ASSERT_EQ(download().message, interrupted);
    // A server that answers every range with the file's beginning: we start over, once.
    std::string body = bytes;
    platform.on("GET", path, [body](const httplib::Request& request, httplib::Response& response) {
        const_cast<httplib::Request&>(request).ranges.clear();
        response.set_header("ETag", "\"other\"");
        if (request.has_header("Range")) {
            response.status = 206;
            response.set_header("Content-Range", "bytes 0-999/" + std::to_string(body.size()));
            response.set_content(body.substr(0, 1000), "application/zip");
        } else {
            response.status = 200;
            response.set_content(body, "application/zip");
        }
    });
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].hasHeader("Range"));
    EXPECT_FALSE(requests[2].hasHeader("Range"));
}

TEST_F(DownloadTest, Final206WithoutARangeRequestIsASuccess)
{
    std::string body = bytes;
    platform.on("GET", path, [body](const httplib::Request& request, httplib::Response& response) {
        const_cast<httplib::Request&>(request).ranges.clear();
        response.status = 206;
        response.set_header("Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
        response.set_content(body, "application/zip");
    });
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
}

TEST_F(DownloadTest, MoveRefusesToReplaceAFileAtTheDestination)
{
    host.serve(path, bytes);
    writeFile(archive(), "already here");
    DownloadJob job(release, archive(), {}, session);
    try {
        job.run();
        FAIL() << "the move must fail";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(readFile(archive()), "already here");
}

TEST_F(DownloadTest, PauseKeepsResumeDataAndResumes)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.holdAt = 150'000, .hold = gate});
    std::stop_source stop;
    Ending ending;
    std::thread worker([&] { ending = download(stop.get_token()); });
    ASSERT_TRUE(waitUntil([&] { return sizeOf(partial()) == 150'000; }));
    stop.request_stop();
    // Ended while the server still holds the reply: a pause that waited for the server would end
    // only at the idle time-out, as an interrupted download.
    worker.join();
    EXPECT_EQ(ending.message, "cancelled");
    gate->release();
    auto saved = record();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->offset, 150'000);
    EXPECT_EQ(sizeOf(partial()), 150'000);

    host.setOptions(path, {});
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=150000-");
}

// Two downloads of one package at once (a second press while the first still runs): the second
// waits for the first and takes its archive; one that is stopped while waiting ends at once.
TEST_F(DownloadTest, DownloadsOfOnePackageAtOnceShareOneTransfer)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.holdAt = 150'000, .hold = gate});
    Ending first;
    Ending second;
    Ending stopped;
    std::thread one([&] { first = download(); });
    ASSERT_TRUE(waitUntil([&] { return sizeOf(partial()) == 150'000; }));
    std::thread two([&] { second = download(); });
    std::stop_source stop;
    std::thread three([&] { stopped = download(stop.get_token()); });
    // Were they not waiting, they would reach the held server too.
    EXPECT_FALSE(waitUntil([&] { return gate->arrivals() > 1; }, 300ms));
    stop.request_stop();
    three.join();
    EXPECT_EQ(stopped.message, "cancelled");
    EXPECT_EQ(sizeOf(partial()), 150'000); // the running download's files untouched

    gate->release();
    one.join();
    two.join();
    EXPECT_EQ(first.message, "ok");
    EXPECT_EQ(second.message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_EQ(packageRequests().size(), 1u);
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_FALSE(fs::exists(partial()));
}

// The lock of a download is the cache folder's, not the way a caller spells it: a second download
// of the package into the same folder, named otherwise, waits for the first.
TEST_P(CacheFolderSpelling, TwoSpellingsOfOneFolderShareOneTransfer)
{
    const fs::path folder = cache.path() / "cache";
    fs::create_directories(folder);
    const fs::path other = GetParam().spell(cache.path());
    const fs::path made = DownloadService::archiveURL(release, folder);
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.holdAt = 150'000, .hold = gate});
    auto run = [&](const fs::path& where) -> std::string {
        try {
            DownloadService::download(release, where, {}, {}, session);
            return "ok";
        } catch (const LauncherError& error) {
            return error.message;
        } catch (const OperationCancelled&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what(); // two writers of one body trip over each other's files
        }
    };
    std::string first;
    std::string second;
    std::thread one([&] { first = run(folder); });
    const bool held = waitUntil([&] { return sizeOf(DownloadService::partialURL(made)) == 150'000; });
    std::thread two([&] { second = run(other); });
    // Were it not waiting for the first, it would continue the same partial body with a request
    // of its own.
    EXPECT_FALSE(waitUntil([&] { return packageRequests().size() > 1; }, 300ms));
    gate->release();
    one.join();
    two.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(first, "ok");
    EXPECT_EQ(second, "ok");
    EXPECT_EQ(readFile(made), bytes);
    EXPECT_EQ(packageRequests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Download, CacheFolderSpelling,
    ::testing::Values(SpellingCase{"DotAndTrailingSlash", [](const fs::path& root) { return root / "." / "cache" / ""; }},
                      SpellingCase{"ThroughALink",
                                   [](const fs::path& root) {
                                       fs::create_directory_symlink(root / "cache", root / "link");
                                       return root / "link";
                                   }}),
    ByCaseName());

TEST_F(DownloadTest, ACompleteArchiveDropsTheLeftoversBesideIt)
{
    host.serve(path, bytes);
    const std::string record = DownloadResumeData{platform.url(path), "\"x\"", "", 10}.encode();
    // An archive of another size is not known complete: what lies beside it stays.
    writeFile(archive(), "short");
    writeFile(resume(), record);
    writeFile(partial(), "0123456789");
    EXPECT_EQ(download().message, "ok");
    EXPECT_TRUE(fs::exists(resume()));
    EXPECT_TRUE(fs::exists(partial()));

    writeFile(archive(), bytes);
    EXPECT_EQ(download().message, "ok");
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(DownloadTest, PartialBodyOfFullLengthIsFinishedWithoutARequest)
{
    host.serve(path, bytes);
    writeFile(partial(), bytes);
    DownloadJob(release, archive(), {}, session).writeResumeData(DownloadResumeData{platform.url(path), "\"x\"", "", 0});
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(resume()));
}

TEST_F(DownloadTest, RecordForAnotherAddressIsNotUsed)
{
    host.serve(path, bytes);
    writeFile(partial(), bytes.substr(0, 5000));
    DownloadJob(release, archive(), {}, session)
        .writeResumeData(DownloadResumeData{platform.url("/other.zip"), "\"x\"", "", 5000});
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_FALSE(packageRequests().at(0).hasHeader("Range"));
}

TEST_F(DownloadTest, ProgressIsThrottledAndEndsWithTheLastByte)
{
    // 40 pieces of 5,000 bytes, one every 50 ms: about 2 seconds.
    bytes = randomBytes(200'000, 3);
    release = releaseFor(platform.url(path), sha256Hex(bytes), std::int64_t(bytes.size()));
    host.serve(path, bytes, ServeOptions{.pieceDelay = 50ms, .pieceSize = 5'000});
    ASSERT_EQ(download().message, "ok");
    auto reports = progress.reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_LE(reports.size(), 12u);
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(reports[i].time - reports[i - 1].time, 240ms) << "report " << i;
    EXPECT_EQ(reports.back().progress.received, release.size);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].progress.received, reports[i - 1].progress.received);
}

TEST_F(DownloadTest, RateAfterAResumeCountsOnlyNewBytes)
{
    bytes = randomBytes(400'000, 4);
    release = releaseFor(platform.url(path), sha256Hex(bytes), std::int64_t(bytes.size()));
    host.serve(path, bytes, ServeOptions{.cutAfter = 300'000});
    ASSERT_EQ(download().message, interrupted);
    host.setOptions(path, ServeOptions{.pieceDelay = 50ms, .pieceSize = 5'000});
    progress.clear();
    ASSERT_EQ(download().message, "ok");
    auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    const TransferProgress& first = reports.front().progress;
    EXPECT_GT(first.received, 300'000);
    // Over at least 0.25 s since the resume: had the 300,000 old bytes counted, the rate
    // would be above 1,000,000 bytes per second.
    EXPECT_LE(first.bytesPerSecond, double(first.received - 300'000) / 0.25 + 1);
}

TEST_F(DownloadTest, RedirectsAreCheckedHopByHop)
{
    host.serve(path, bytes);
    struct Case {
        const char* name;
        std::string location;
        std::string expected;
    };
    const std::string port = std::to_string(platform.port());
    const std::vector<Case> cases = {
        {"another https host", "https://localhost:" + port + path, "ok"},
        {"plain http", "http://127.0.0.1:" + port + path, unsafeRedirect},
        {"a user name", "https://user@127.0.0.1:" + port + path, unsafeRedirect},
        {"a fragment", "https://127.0.0.1:" + port + path + "#top", unsafeRedirect},
        {"a relative address", path, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(archive());
        platform.clearLog();
        release.packageURL = *URL::parse(platform.url("/start"));
        platform.on("GET", "/start", Reply::redirect(c.location));
        EXPECT_EQ(download().message, c.expected);
        EXPECT_EQ(fs::exists(archive()), c.expected == "ok");
        EXPECT_EQ(platform.requestCount("GET", path), c.expected == "ok" ? 1u : 0u);
    }
}

TEST_F(DownloadTest, AtMostTenRedirectsAreFollowed)
{
    host.serve(path, bytes);
    for (int hops : {10, 11}) {
        SCOPED_TRACE(hops);
        fs::remove(archive());
        platform.clearLog();
        for (int i = 0; i < hops; ++i) {
            std::string next = i + 1 == hops ? path : "/hop/" + std::to_string(i + 1);
            platform.on("GET", "/hop/" + std::to_string(i), Reply::redirect(next));
        }
        release.packageURL = *URL::parse(platform.url("/hop/0"));
        EXPECT_EQ(download().message, hops == 10 ? "ok" : rejected);
        EXPECT_EQ(platform.requestCount("GET", path), hops == 10 ? 1u : 0u);
    }
}

namespace {

// What a child process is asked to do: the download's address, SHA-256, size, cache folder and
// the platform's certificate, in the variable `name`; empty when this process is no such child.
std::vector<std::string> childJob(const char* name)
{
    const char* job = std::getenv(name);
    if (!job)
        return {};
    std::string text(job);
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto bar = text.find('|', start);
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

struct ChildDownload {
    GameRelease release;
    fs::path cache;
    std::shared_ptr<HTTPSession> session;
};

// The download that the variable `name` asks this child process for; nullopt when it is no child.
std::optional<ChildDownload> childDownload(const char* name)
{
    const auto parts = childJob(name);
    if (parts.empty())
        return std::nullopt;
    if (parts.size() != 5)
        throw std::invalid_argument(std::string("malformed ") + name);
    HTTPSessionOptions options;
    options.caFile = parts[4];
    return ChildDownload{releaseFor(parts[0], parts[1], std::stoll(parts[2])), parts[3],
                         std::make_shared<HTTPSession>(options)};
}

} // namespace

// The child half of KilledTransferResumesFromTheDisk: runs a download until it is killed.
TEST(DownloadChild, RunsWhenAsked)
{
    const auto child = childDownload("CORVANE_DOWNLOAD_CHILD");
    if (!child)
        GTEST_SKIP() << "only run as a child process";
    DownloadService::download(child->release, child->cache, {}, {}, child->session);
}

// The child half of AQuitRightAfterAPauseThatDropsTheBodyLeavesNoFileBehind: pauses a download
// whose body cannot be continued once part of it is on disk, and ends at once, as the launcher
// does when it is quit during such a download.
TEST(DownloadChild, PausesAndEndsWhenAsked)
{
    const auto child = childDownload("CORVANE_PAUSE_CHILD");
    if (!child)
        GTEST_SKIP() << "only run as a child process";
    // Freeing a body of gigabytes keeps the file system busy for a while; this one as well.
    DownloadInternal::setBackgroundRemoval([](const fs::path& aside) {
        std::this_thread::sleep_for(500ms);
        DownloadInternal::removeQuietly(aside);
    });
    std::stop_source stop;
    auto run = std::async(std::launch::async, [&] {
        DownloadService::download(child->release, child->cache, {}, stop.get_token(), child->session);
    });
    const fs::path partial = DownloadService::partialURL(DownloadService::archiveURL(child->release, child->cache));
    EXPECT_TRUE(waitUntil([&] { return sizeOf(partial) > 0; }));
    stop.request_stop();
    EXPECT_THROW(run.get(), OperationCancelled);
}

namespace {

// Runs this test program's `test` in a child process, with `variable` ("NAME=value") added to
// its environment.
pid_t spawnChild(const std::string& test, std::string variable)
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return 0;
    return child;
}

} // namespace

TEST_F(DownloadTest, KilledTransferResumesFromTheDisk)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.holdAt = 170'000, .hold = gate});
    const pid_t child = spawnChild("DownloadChild.RunsWhenAsked", "CORVANE_DOWNLOAD_CHILD=" + childJobText());
    ASSERT_NE(child, 0);

    bool reached = waitUntil([&] { return sizeOf(partial()) == 170'000; });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    gate->release();
    ASSERT_TRUE(reached);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The record was written before the body, so it still names offset 0; the disk counts.
    auto saved = record();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->offset, 0);

    host.setOptions(path, {});
    std::size_t sentBefore = host.bytesSent(path);
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=170000-");
    EXPECT_EQ(host.bytesSent(path) - sentBefore, bytes.size() - 170'000);
}

namespace {

// The ranged flushes of the partial body, recorded in place of being made, for as long as it
// lives. A flush made once the test has paused the download counts as the pause's.
class RecordedRangeFlushes {
public:
    struct Flush {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        bool byThePause = false;
        std::optional<std::int64_t> recordedOffset; // the resume record's offset when it was made
        std::size_t order = 0;                      // among the starts and waits together
    };

    explicit RecordedRangeFlushes(fs::path resume, bool succeed = true) : resume_(std::move(resume)), succeed_(succeed)
    {
        DownloadInternal::setRangeFlushes(
            {[this](int, std::int64_t offset, std::int64_t length) { record(starts_, offset, length); },
             [this](int, std::int64_t offset, std::int64_t length) {
                 record(waits_, offset, length);
                 return succeed_;
             }});
    }
    ~RecordedRangeFlushes() { DownloadInternal::setRangeFlushes({}); }
    RecordedRangeFlushes(const RecordedRangeFlushes&) = delete;
    RecordedRangeFlushes& operator=(const RecordedRangeFlushes&) = delete;

    void pausing() { pausing_ = true; }
    std::vector<Flush> starts() const
    {
        std::lock_guard guard(mutex_);
        return starts_;
    }
    std::vector<Flush> waits() const
    {
        std::lock_guard guard(mutex_);
        return waits_;
    }

private:
    const fs::path resume_;
    const bool succeed_;
    std::atomic<bool> pausing_{false};
    mutable std::mutex mutex_;
    std::vector<Flush> starts_, waits_;
    std::size_t made_ = 0;

    void record(std::vector<Flush>& into, std::int64_t offset, std::int64_t length)
    {
        std::optional<std::int64_t> recorded;
        if (fs::exists(resume_))
            if (auto data = DownloadResumeData::decode(readFile(resume_)))
                recorded = data->offset;
        std::lock_guard guard(mutex_);
        into.push_back({offset, length, pausing_.load(), recorded, made_++});
    }
};

// The end of the stretch [0, end) that `flushes` cover without a gap, in any order.
std::int64_t coveredFromZero(std::vector<RecordedRangeFlushes::Flush> flushes)
{
    std::sort(flushes.begin(), flushes.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::int64_t end = 0;
    for (const auto& flush : flushes) {
        if (flush.offset > end)
            break;
        end = std::max(end, flush.offset + flush.length);
    }
    return end;
}

std::int64_t totalLength(const std::vector<RecordedRangeFlushes::Flush>& flushes, bool byThePause)
{
    std::int64_t total = 0;
    for (const auto& flush : flushes)
        total += flush.byThePause == byThePause ? flush.length : 0;
    return total;
}

} // namespace

// A pause (or a quit) must not wait for the whole partial body to reach the disk: it was sent
// there while it arrived, so the pause waits only for the last of it, and writes the resume
// record once all of it is on disk.
TEST_F(DownloadTest, APauseWaitsOnlyForTheLastStretchOfTheBody)
{
    constexpr std::size_t held = 64 << 20;
    bytes = randomBytes(held + (1 << 20), 2);
    release = releaseFor(platform.url(path), sha256Hex(bytes), std::int64_t(bytes.size()));
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.pieceSize = 1 << 20, .holdAt = held, .hold = gate});
    RecordedRangeFlushes flushes(resume());
    std::stop_source stop;
    Ending ending;
    std::thread worker([&] { ending = download(stop.get_token()); });
    const bool reached = eventually([&] { return sizeOf(partial()) == std::int64_t(held); });
    flushes.pausing();
    stop.request_stop();
    worker.join();
    gate->release();
    ASSERT_TRUE(reached);
    EXPECT_EQ(ending.message, "cancelled");
    ASSERT_TRUE(record().has_value());
    EXPECT_EQ(record()->offset, std::int64_t(held));

    // While it arrived, the body went to the disk but for its last quarter at most.
    EXPECT_GE(coveredFromZero(flushes.starts()), std::int64_t(held) / 4 * 3);
    // Every byte the record relies on was waited for, and the pause waited for a quarter at most.
    const auto waits = flushes.waits();
    EXPECT_EQ(coveredFromZero(waits), std::int64_t(held));
    EXPECT_GT(totalLength(waits, true), 0);
    EXPECT_LT(totalLength(waits, true), std::int64_t(held) / 4);
    for (const auto& wait : waits)
        EXPECT_NE(wait.recordedOffset, std::optional<std::int64_t>(held)) << "the record was written before a flush";

    // While it arrived, the thread that receives it waited only for stretches well behind the
    // newest: two started stretches or more lay beyond each wait, so the disk had time for it.
    const auto starts = flushes.starts();
    std::size_t arrivalWaits = 0;
    for (const auto& wait : waits) {
        if (wait.byThePause)
            continue;
        ++arrivalWaits;
        const auto beyond = std::count_if(starts.begin(), starts.end(), [&](const auto& start) {
            return start.order < wait.order && start.offset >= wait.offset + wait.length;
        });
        EXPECT_GE(beyond, 2) << "a wait for the bytes up to " << wait.offset + wait.length;
    }
    EXPECT_GT(arrivalWaits, 0u);
}

// A resumed download's pause also covers what the run before it wrote, which a killed launcher
// may have left in the kernel; and a body that cannot be put on disk keeps no resume record.
TEST_F(DownloadTest, APausedResumeFlushesTheWholeBodyAndAFailedFlushKeepsNoRecord)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.holdAt = 100'000, .hold = gate});
    auto pauseWhenHeld = [&](std::int64_t at, RecordedRangeFlushes& flushes) {
        std::stop_source stop;
        Ending ending;
        std::thread worker([&] { ending = download(stop.get_token()); });
        const bool reached = eventually([&] { return sizeOf(partial()) == at; });
        flushes.pausing();
        stop.request_stop();
        worker.join();
        EXPECT_TRUE(reached);
        EXPECT_EQ(ending.message, "cancelled");
    };
    {
        RecordedRangeFlushes flushes(resume());
        pauseWhenHeld(100'000, flushes);
    }
    ASSERT_TRUE(record().has_value());

    // Each resumed reply is held 50,000 bytes in.
    host.setOptions(path, ServeOptions{.holdAt = 50'000, .hold = gate});
    {
        RecordedRangeFlushes flushes(resume());
        pauseWhenHeld(150'000, flushes);
        EXPECT_EQ(coveredFromZero(flushes.waits()), 150'000);
    }
    ASSERT_TRUE(record().has_value());
    EXPECT_EQ(record()->offset, 150'000);

    {
        RecordedRangeFlushes failing(resume(), false);
        pauseWhenHeld(200'000, failing);
    }
    gate->release();
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_FALSE(fs::exists(partial()));
}

namespace {

// The deletions that DownloadInternal::removeInBackground() makes, held until released, for as
// long as it lives; it lets them go when it ends, so a failed test leaves no thread waiting.
class HeldDeletions {
public:
    HeldDeletions()
    {
        DownloadInternal::setBackgroundRemoval([state = state_](const fs::path& file) {
            {
                std::lock_guard guard(state->mutex);
                state->files.push_back(file);
            }
            state->gate.pass([] { return false; });
            std::error_code ignored;
            fs::remove(file, ignored);
        });
    }
    ~HeldDeletions()
    {
        DownloadInternal::setBackgroundRemoval({});
        release();
    }
    HeldDeletions(const HeldDeletions&) = delete;
    HeldDeletions& operator=(const HeldDeletions&) = delete;

    void release() { state_->gate.release(); }
    std::vector<fs::path> files() const
    {
        std::lock_guard guard(state_->mutex);
        return state_->files;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<fs::path> files;
        Gate gate;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// The launcher quit during a download whose body cannot be continued: the quit pauses it, which
// drops the body, and the process ends right after. The body's deletion ends before the process
// does, however long it takes: nothing of it stays in the cache.
TEST_F(DownloadTest, AQuitRightAfterAPauseThatDropsTheBodyLeavesNoFileBehind)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.sendValidators = false, .holdAt = 150'000, .hold = gate});
    const pid_t child = spawnChild("DownloadChild.PausesAndEndsWhenAsked", "CORVANE_PAUSE_CHILD=" + childJobText());
    ASSERT_NE(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    gate->release();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cache.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// A body the server gave no validator for cannot be continued, so a pause drops it; but freeing
// gigabytes takes the file system most of a second, which the pause must not wait for, nor for
// the body to reach the disk. Its name goes at once, so nothing can take it for resumable data,
// and the file under a temporary name goes behind the pause's back.
TEST_F(DownloadTest, APauseWithoutAValidatorDoesNotWaitForTheBodysDeletion)
{
    auto gate = std::make_shared<Gate>();
    host.serve(path, bytes, ServeOptions{.sendValidators = false, .holdAt = 150'000, .hold = gate});
    RecordedRangeFlushes flushes(resume());
    HeldDeletions deletions;
    std::stop_source stop;
    auto ending = std::async(std::launch::async, [&] { return download(stop.get_token()); });
    // A pause that waits for the deletion returns once the test lets the deletion go.
    struct LetGo {
        HeldDeletions& deletions;
        ~LetGo() { deletions.release(); }
    } letGo{deletions};
    const bool reached = eventually([&] { return sizeOf(partial()) == 150'000; });
    flushes.pausing();
    stop.request_stop();
    const bool returned = ending.wait_for(std::chrono::milliseconds(generousWait)) == std::future_status::ready;
    gate->release();
    ASSERT_TRUE(reached);
    ASSERT_TRUE(returned) << "the pause waited for the deletion of the body";
    EXPECT_EQ(ending.get().message, "cancelled");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(resume()));
    EXPECT_EQ(totalLength(flushes.waits(), true), 0) << "the pause waited for a body it drops";

    ASSERT_TRUE(eventually([&] { return deletions.files().size() == 1; }));
    const fs::path aside = deletions.files().front();
    EXPECT_EQ(aside.parent_path(), cache.path());
    EXPECT_EQ(aside.filename().string().rfind(partial().filename().string() + ".tmp-", 0), 0u) << aside;
    EXPECT_EQ(sizeOf(aside), 150'000);
    deletions.release();
    EXPECT_TRUE(eventually([&] { return !fs::exists(aside); }));

    // The next download starts from the first byte.
    host.setOptions(path, {});
    EXPECT_EQ(download().message, "ok");
    EXPECT_EQ(readFile(archive()), bytes);
    auto requests = packageRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].hasHeader("Range"));
}
