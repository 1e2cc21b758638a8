#pragma once
// The resumable full download of one package into the download cache, and the names of
// every file in that cache.
//
// Cache files, all named by the package's SHA-256 text (the release's `sha256`):
//   <sha256>.zip             the finished package
//   <sha256>.zip.partial     the body of an interrupted full download, bytes at their offsets
//   <sha256>.zip.resume      the resume record of that body (address, validators, offset)
//   <sha256>.zip.delta       the package being assembled from chunks
//   <sha256>.zip.delta.resume  the chunks of that file that are not whole yet, and how much of
//                            each is in place (written when an assembly ends without a package)
//   <sha256>.manifest.json   the package's chunk manifest as fetched
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/InstalledGame.h> // TransferProgress

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit {

// Receives progress reports; called on the transferring thread.
using TransferProgressHandler = std::function<void(const TransferProgress&)>;

inline constexpr std::string_view fullDownloadStage = "正在下载完整游戏包…";

// What an interrupted full download needs to continue: the address that was asked for, the
// validators of the representation whose bytes are in the partial body, and how many of its
// bytes were safely on disk when the record was written. Stored as a small JSON object.
struct DownloadResumeData {
    std::string address;
    std::string etag;          // a strong entity tag, or "" when the server sent none
    std::string lastModified;  // the Last-Modified text, or ""
    std::int64_t offset = 0;

    // The If-Range value: the strong entity tag when there is one, else Last-Modified;
    // "" when neither can make a range request safe.
    std::string ifRange() const;

    std::string encode() const;
    // nullopt for anything but a complete, well-typed record.
    static std::optional<DownloadResumeData> decode(std::string_view bytes);

    bool operator==(const DownloadResumeData&) const = default;
};

namespace DownloadService {

// "<cache>/<release.sha256>.zip". Pure.
std::filesystem::path archiveURL(const GameRelease& release, const std::filesystem::path& cache);
// The archive's name with ".resume" / ".partial" added. Pure.
std::filesystem::path resumeURL(const std::filesystem::path& archive);
std::filesystem::path partialURL(const std::filesystem::path& archive);
// "<archive>.delta" and "<archive>.delta.resume". Pure.
std::filesystem::path assemblyURL(const std::filesystem::path& archive);
std::filesystem::path assemblyResumeURL(const std::filesystem::path& archive);
// Every cache file that belongs to the package with this SHA-256 text, in the order in
// which they are pruned: archive, manifest, resume record, partial body, assembly file and
// its record.
std::vector<std::filesystem::path> cacheFiles(std::string_view sha256, const std::filesystem::path& cache);
// Deletes what interrupted atomic writes of this package's cache files left behind
// ("<sha256>.<file>.tmp-XXXXXX"): a launcher killed mid-write leaves one each time.
void sweepTemporaryFiles(std::string_view sha256, const std::filesystem::path& cache) noexcept;
// The same for every package: for the launcher's start, when no download of its own runs yet
// and a body that a pause set aside may still be there from a run that was killed.
void sweepAllTemporaryFiles(const std::filesystem::path& cache) noexcept;
// Waits until the bodies that pauses and failed downloads dropped are deleted (they go on a
// thread of their own, so that a pause does not wait for them); for an orderly end of the process.
void waitForDroppedBodies();

// Downloads the release's package into "<cache>/<sha256>.zip" and returns that address.
// An archive already there is returned at once, unchecked (the installer checks it); when its
// size is the release's, a resume record and partial body left beside it are deleted. A second
// download of the same archive in this process waits until the first has ended (a stop
// request ends the wait with OperationCancelled), then returns the archive it left or
// continues from what it left.
// Resumes from the partial body and resume record of an earlier attempt when the server
// still serves the same representation. Throws OperationCancelled when `stop` is requested
// (the partial body and its record are kept where the server's validators let it be continued;
// otherwise it is dropped and a last report says that nothing is received), LauncherError for
// the transfer failures and std::filesystem::filesystem_error for the cache's own. `session`
// supplies trust and limits; without one a session with a 60 s idle limit and a 24 h
// whole-transfer limit is made for this download.
std::filesystem::path download(const GameRelease& release, const std::filesystem::path& cache,
                               const TransferProgressHandler& progress, std::stop_token stop = {},
                               std::shared_ptr<const HTTPSession> session = nullptr);

// The download's own session settings (60 s without data, 24 h in all).
HTTPSessionOptions defaultSessionOptions();

} // namespace DownloadService

// One running full download. Made by DownloadService::download; run() blocks the calling
// thread until the transfer ends, pause() may be called from any thread at any time.
class DownloadJob {
public:
    DownloadJob(GameRelease release, std::filesystem::path destination, TransferProgressHandler progress,
                std::shared_ptr<const HTTPSession> session = nullptr);
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    const GameRelease& release() const { return release_; }
    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& resumeURL() const { return resumeURL_; }
    const std::filesystem::path& partialURL() const { return partialURL_; }

    // Runs the transfer (once per job) and returns `destination`. A pause before the start
    // ends it at once with OperationCancelled and no request.
    std::filesystem::path run(std::stop_token stop = {});

    // Stops the transfer and keeps resume data; any number of times, from any thread.
    void pause() noexcept;

    // Writes the record atomically to resumeURL() when present; a write failure is ignored.
    void writeResumeData(const std::optional<DownloadResumeData>& data) noexcept;

private:
    struct Transfer;

    // Reports at most every 0.25 s, and always when `number` reaches the release's size.
    void reportProgress(std::int64_t number);

    GameRelease release_;
    std::filesystem::path destination_;
    std::filesystem::path resumeURL_;
    std::filesystem::path partialURL_;
    TransferProgressHandler progress_;
    std::shared_ptr<const HTTPSession> session_;

    std::mutex lock_;           // guards paused_, started_ and transfer_
    bool paused_ = false;
    bool started_ = false;
    Transfer* transfer_ = nullptr;

    // Touched only by the transferring thread.
    std::chrono::steady_clock::time_point lastTime_;
    std::int64_t lastBytes_ = 0;
    double rate_ = 0;
};

} // namespace LauncherKit
