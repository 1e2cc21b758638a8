#pragma once
// The chunk manifest of a macOS game package: its JSON form, the checks it must pass before
// anything relies on it, loading it from the download cache or the platform, and the
// bounded fetches through which manifests and chunks arrive.
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameRelease.h>
#include <LauncherKit/HTTPSession.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LauncherKit {

// Receives a chunk's body piece by piece; `at` is where the piece lies within the chunk. May
// throw to end the transfer.
using ChunkSink = std::function<void(std::int64_t at, std::string_view piece)>;

// One chunk manifest: the ordered chunks whose concatenation is the package.
struct MacArchiveIndex {
    struct Chunk {
        std::string sha256;     // hexadecimal, exactly as the manifest gives it
        std::int64_t size = 0;
        bool operator==(const Chunk&) const = default;
    };

    std::int64_t schema = 0;
    std::string platform;
    std::string product;
    std::string version;
    std::int64_t size = 0;
    std::string sha256;
    std::vector<Chunk> chunks;

    bool operator==(const MacArchiveIndex&) const = default;

    // Reads the JSON form: every key required with its JSON type, other keys ignored.
    // nullopt when the bytes are no such object.
    static std::optional<MacArchiveIndex> decode(std::string_view bytes);
    std::string encode() const;
};

namespace MacGameTransfer {

inline constexpr std::int64_t manifestByteLimit = 4'194'304;
inline constexpr std::int64_t maximumPackageSize = 8'589'934'592;
inline constexpr std::int64_t maximumChunkSize = 1'048'576;
inline constexpr std::size_t maximumChunkCount = 50'000;

// Checks manifest bytes against the package they must describe (and, when given, the
// descriptor's digest of the bytes). Throws LauncherError.
MacArchiveIndex validatedManifest(std::string_view bytes, std::string_view packageSHA256,
                                  std::string_view version, const std::optional<std::string>& expectedDigest);

// The cached "<sha256>.manifest.json" when it validates; otherwise the manifest fetched
// through the descriptor (its version must be `version`), validated and then cached
// atomically. Throws LauncherError, OperationCancelled or filesystem_error.
MacArchiveIndex loadManifest(const std::optional<GameContentDescriptor>& descriptor, std::string_view packageSHA256,
                             std::string_view version, const std::filesystem::path& cache,
                             std::stop_token stop = {}, std::shared_ptr<const HTTPSession> session = nullptr);

// GET of `address` through the session (the content session when none is given); only a
// 200 reply passes, and the transfer stops as soon as the body passes `limit` bytes, so
// no more than `limit` bytes are ever held. Throws LauncherError or OperationCancelled.
std::string fetchBounded(std::string_view address, std::int64_t limit, std::stop_token stop = {},
                         std::shared_ptr<const HTTPSession> session = nullptr);

// "<base>objects/<sha256>" with the chunk's size as the limit.
std::string fetchChunk(std::string_view sha256, std::int64_t size, const GameContentDescriptor& descriptor,
                       std::stop_token stop = {}, std::shared_ptr<const HTTPSession> session = nullptr);

// The chunk's bytes from `from` on, handed to `sink` as they arrive: a GET of the chunk's
// address, with "Range: bytes=<from>-" when `from` is above 0. A 206 whose range runs from
// `from` to the chunk's end, or a 200 or a 206 with the whole chunk (its pieces then start at 0),
// passes; any other reply fails with "增量下载暂不可用。" before a byte of its body reaches the
// sink. No more than the chunk's size is ever taken; the caller checks the length and digest.
void fetchChunk(std::string_view sha256, std::int64_t size, std::int64_t from, const GameContentDescriptor& descriptor,
                const ChunkSink& sink, std::stop_token stop = {}, std::shared_ptr<const HTTPSession> session = nullptr);

// The process's one session for manifests and chunks, made on first use: connections
// reused, redirects refused, 90 s per request.
std::shared_ptr<const HTTPSession> contentSession();
HTTPSessionOptions contentSessionOptions();

// Chunk SHA-256 text -> the chunk's offset in the package (the last occurrence wins).
std::unordered_map<std::string, std::int64_t> chunkTable(const MacArchiveIndex& index);

} // namespace MacGameTransfer

} // namespace LauncherKit
