#pragma once
// How the launcher obtains the archive of a macOS game release: an archive already in the
// download cache, else a delta assembly from the installed package's archive and fetched
// chunks, else (and whenever the delta attempt fails) the resumable full download.
#include <LauncherKit/ChunkManifest.h>
#include <LauncherKit/DownloadService.h>
#include <LauncherKit/InstalledGame.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LauncherKit {

inline constexpr std::string_view deltaAssemblyStage = "正在合并 macOS 增量更新…";
inline constexpr std::string_view deltaFallbackStage = "增量数据暂不可用，正在下载已校验来源的完整包…";

// The sessions a transfer goes through; an empty member takes the default
// (MacGameTransfer::contentSession() for manifests and chunks, a session of its own for the
// full download).
struct TransferSessions {
    std::shared_ptr<const HTTPSession> content;
    std::shared_ptr<const HTTPSession> download;
};

// Fetches a chunk by its SHA-256 text and size from byte `from` on (a range), handing its bytes to
// the sink as they arrive, each with its offset within the chunk; a fetcher may give the whole
// chunk instead, starting at 0. May throw (the sink's exceptions included). The assembly calls it
// from several threads at once.
using ChunkFetcher = std::function<void(std::string_view sha256, std::int64_t size, std::int64_t from,
                                        const ChunkSink& sink, std::stop_token stop)>;

namespace MacGameTransfer {

// Returns "<cache>/<release.sha256>.zip". Throws OperationCancelled when `stop` is
// requested, and otherwise only the cache folder's and the full download's failures: a
// failed delta attempt falls back to the full download after one report with the stage
// deltaFallbackStage.
std::filesystem::path download(const GameRelease& release, const std::optional<InstalledGame>& installed,
                               const std::filesystem::path& cache, const TransferProgressHandler& progress,
                               std::stop_token stop = {}, const TransferSessions& sessions = {});

// Deletes the cache files of the package that `earlier` installed when `now` installed
// another one. Never fails.
void discardSupersededCache(const std::optional<InstalledGame>& earlier, const InstalledGame& now,
                            const std::filesystem::path& cache) noexcept;

// How many chunk requests the assembly keeps in flight at most, each on a connection of its own
// that later requests reuse: a round trip is paid once per window rather than once per chunk.
inline constexpr std::size_t chunkRequestWindow = 8;

// How many requests for one chunk may give out without bringing a byte before the assembly ends:
// a line that stalls for a while and then carries on (a request gives out after a minute without
// data) costs a request or two, not the whole package; a line that stays silent ends in the full
// download after this many.
inline constexpr unsigned emptyChunkRequests = 3;

// Rebuilds the package that `index` describes into "<destination>.delta", taking each chunk
// from that file (an earlier attempt), from the old archive (at the offsets of `oldTable`)
// or from `fetch`, each only when its SHA-256 matches; verifies the whole package and moves
// it to `destination`. Chunks that no local source can give are fetched ahead, up to
// chunkRequestWindow at a time, each streamed straight into its place in the assembly file, so
// no more than one chunk is ever held in memory. A request that times out or is cut off keeps
// what arrived and is asked for again from there; one that brought nothing while others may have
// shared the line leaves half as many requests in flight, down to one. A chunk whose requests
// brought nothing emptyChunkRequests times ends the assembly. Every chunk is reported as it is taken, and
// what arrives while the assembly waits for a chunk at most every quarter second. A stop
// or a failure issues no further request, cancels those in flight and keeps in the file what
// arrived of each, listing the chunks cut short in "<destination>.delta.resume" once their bytes
// are on disk. The next assembly asks only for the rest of a cut chunk and checks it whole; one
// whose rest cannot be had or whose whole does not match is fetched again from its start, once. A
// listed chunk that is whole in the file is kept. Throws LauncherError, filesystem_error or
// OperationCancelled; the assembly file stays for the next attempt.
std::filesystem::path assembleDelta(const MacArchiveIndex& index, const std::filesystem::path& oldArchive,
                                    const std::unordered_map<std::string, std::int64_t>& oldTable,
                                    const std::filesystem::path& destination, const TransferProgressHandler& progress,
                                    const ChunkFetcher& fetch, std::stop_token stop = {});

} // namespace MacGameTransfer

} // namespace LauncherKit
