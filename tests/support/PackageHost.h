#pragma once
// Game packages, chunk manifests and chunks served by the test platform, with the faults a
// real download meets: connections cut after N bytes, Range ignored, the file changed
// between attempts, more bytes than the release announced, slow or held replies.
//
//     TestSupport::TestPlatform platform;
//     TestSupport::PackageHost host(platform);
//     host.serve("/packages/game.zip", bytes);                       // Range + If-Range, ETag
//     host.setOptions("/packages/game.zip", {.cutAfter = 4096});    // next replies break off
//     auto package = TestSupport::ChunkedPackage::make(bytes, "1.2.0", 4096);
//     host.publish("/content/macos/1.2.0/", package);                // manifest + objects/<sha>, Range
//     host.throttleLine(256 * 1024);                                  // all replies share 256 KiB/s
#include "TestPlatform.h"

#include <LauncherKit/ChunkManifest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct ServeOptions {
    bool ignoreRange = false;             // always 200 with the whole file
    bool sendValidators = true;           // a strong ETag and Last-Modified
    std::optional<std::size_t> cutAfter;  // close the connection after this many body bytes of a reply
    // Bytes sent after the file, without a Content-Length (chunked): more than the release's size.
    std::size_t extraBytes = 0;
    bool endless = false;                 // with extraBytes: keep sending until the client goes away
    std::chrono::milliseconds pieceDelay{0}; // wait before each piece
    std::size_t pieceSize = 64 * 1024;
    // Each reply stops after holdAt body bytes until the gate is released (or the client leaves).
    std::optional<std::size_t> holdAt;
    std::shared_ptr<Gate> hold;
};

// How a chunk reply to a range request ("bytes=N-") departs from the rest that was asked for.
enum class RangeFault {
    otherStart,     // 206 from one byte past the asked start
    fromZero,       // 206 with the whole chunk, "bytes 0-...": not wrong, the chunk itself
    unsatisfiable,  // 416
    tooLong,        // 206 with the asked range in its head and one byte more in its body
    oneByteShort,   // 206 that ends one byte before the chunk does
    noContentRange, // 206 with the rest of the chunk but no Content-Range
    cutOff,         // 206 with the right head, the connection closed halfway through the body
};

// A package split into chunks, with its manifest's bytes.
struct ChunkedPackage {
    std::string bytes;
    LauncherKit::MacArchiveIndex index;
    std::string manifest;   // the manifest's JSON bytes
    std::string sha256;     // of `bytes`
    std::string digest;     // of `manifest`

    // Chunks of `chunkSize` bytes (the last one shorter).
    static ChunkedPackage make(std::string bytes, std::string version, std::size_t chunkSize);
    // Re-encodes `index` into `manifest` and `digest` after a test changed it.
    void reencode();
};

// Deterministic pseudo-random bytes.
std::string randomBytes(std::size_t count, std::uint64_t seed);

class PackageHost {
public:
    explicit PackageHost(TestPlatform& platform);
    // Releases every hold so that replies in flight end.
    ~PackageHost();
    PackageHost(const PackageHost&) = delete;
    PackageHost& operator=(const PackageHost&) = delete;

    // GET `path` gives `content`; a single "bytes=N-" or "bytes=N-M" range is answered with 206
    // when If-Range is absent or names the current ETag or Last-Modified.
    void serve(const std::string& path, std::string content, ServeOptions options = {});
    // Serves a file from disk (large packages for benchmarks).
    void serveFile(const std::string& path, const std::filesystem::path& file, ServeOptions options = {});
    // The file changes: new bytes, new ETag and Last-Modified.
    void replace(const std::string& path, std::string content);
    void setOptions(const std::string& path, ServeOptions options);
    std::string url(const std::string& path) const;
    // Body bytes written to connections for `path`, over all replies.
    std::size_t bytesSent(const std::string& path) const;
    std::size_t replies(const std::string& path) const;

    // Publishes `package` under `folder` (ending in "/"): "<folder>manifest" and
    // "<folder>objects/<sha256>" for every chunk. Chunks of all folders share one store.
    void publish(const std::string& folder, const ChunkedPackage& package);
    // Replaces what "<folder>objects/<sha256>" answers (corrupt or short chunks).
    void overrideChunk(const std::string& sha256, std::string bytes);
    // How every following chunk reply is served (ranges, holds, cuts), as serve() does for a file.
    void setChunkOptions(ServeOptions options);
    // The same for the replies of one chunk, in place of the options above.
    void setChunkOptions(const std::string& sha256, ServeOptions options);
    // Every reply body of this host, chunks and packages alike, passes through one line of
    // `bytesPerSecond`: the replies in flight share it, piece by piece. 0 lifts the limit.
    void throttleLine(std::size_t bytesPerSecond);
    // The next range request for the chunk `sha256` gets `fault`; its body bytes count in
    // chunkBytesSent().
    void faultNextRange(const std::string& sha256, RangeFault fault);
    // Requests for chunk objects so far, and the body bytes handed to their connections (counted
    // as each piece is handed over, so a client that has bytes finds them counted).
    std::size_t chunkRequests() const;
    std::size_t chunkBytesSent() const;
    std::size_t manifestRequests() const;

    struct State;

private:
    TestPlatform& platform_;
    std::shared_ptr<State> state_;
};

} // namespace TestSupport
