/*
 * Serves test packages over HTTP through the test platform, either as whole files (from memory or
 * from disk) or as chunked packages made of a manifest plus objects named by their SHA-256. Every
 * route handler captures the same shared State, so the handlers keep it alive even after the
 * PackageHost is gone. `mutex` guards the entries, chunks, options and counters, and `lineMutex`
 * guards the throttled line. A request goes through handle or handleChunk into send, which picks
 * the range, sets the headers and installs a content provider whose per-piece lambda applies the
 * ServeOptions. For a chunk armed by faultNextRange, answerWithFault takes the place of send for a
 * single range request.
 */
#include "PackageHost.h"

#include <LauncherKit/HexText.h>
#include <LauncherKit/SHA256.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace TestSupport {

namespace {

// Hex text of a SHA-256, used for the package and chunk digests, the manifest digest and entry
// identities.
std::string hexSHA256(std::string_view bytes)
{
    return LauncherKit::hexText(LauncherKit::sha256(bytes));
}

// Accepts only a whole unsigned decimal. An empty string, a sign, trailing characters ("12a") or
// an overflow all give nullopt.
std::optional<std::size_t> parseNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "bytes=N-" or "bytes=N-M": the first and last byte, or nullopt.
std::optional<std::pair<std::size_t, std::optional<std::size_t>>> parseRange(const std::string& header)
{
    // rfind at position 0 is a prefix test, so "xbytes=0-" is rejected.
    if (header.rfind("bytes=", 0) != 0)
        return std::nullopt;
    std::string_view ranges(header);
    ranges.remove_prefix(6);
    auto dash = ranges.find('-');
    // A list of ranges is rejected. So is a suffix range such as "bytes=-500", because its empty
    // first number fails parseNumber below.
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos)
        return std::nullopt;
    auto first = parseNumber(ranges.substr(0, dash));
    if (!first)
        return std::nullopt;
    std::string_view rest = ranges.substr(dash + 1);
    if (rest.empty())
        return std::make_pair(*first, std::optional<std::size_t>());
    auto last = parseNumber(rest);
    // A reversed range such as "bytes=10-5" is rejected, while "bytes=5-5" means one byte.
    if (!last || *last < *first)
        return std::nullopt;
    return std::make_pair(*first, last);
}

} // namespace

// A deterministic xorshift generator, so the same seed always gives the same bytes. Each state
// step fills up to 8 bytes, low byte first, and the last step is cut at count. The "+ 1" keeps
// seed 0 from starting at state 0, where the shifts would only ever yield zeros.
std::string randomBytes(std::size_t count, std::uint64_t seed)
{
    std::string bytes(count, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < count; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (std::size_t j = 0; j < 8 && i + j < count; ++j)
            bytes[i + j] = char((state >> (8 * j)) & 0xff);
    }
    return bytes;
}

// Hashes the whole package and splits it into chunkSize pieces, with only the last piece allowed
// to be shorter. For example, 10 bytes with chunkSize 4 give chunks of 4, 4 and 2. Empty bytes
// give no chunks.
ChunkedPackage ChunkedPackage::make(std::string bytes, std::string version, std::size_t chunkSize)
{
    ChunkedPackage package;
    package.bytes = std::move(bytes);
    package.sha256 = hexSHA256(package.bytes);
    auto& index = package.index;
    index.schema = 2;
    index.platform = "macos";
    index.product = "Ampervale";
    index.version = std::move(version);
    index.size = std::int64_t(package.bytes.size());
    index.sha256 = package.sha256;
    for (std::size_t offset = 0; offset < package.bytes.size(); offset += chunkSize) {
        std::string_view piece = std::string_view(package.bytes).substr(offset, chunkSize);
        index.chunks.push_back({hexSHA256(piece), std::int64_t(piece.size())});
    }
    package.reencode();
    return package;
}

// Call this after editing `index`. Otherwise `manifest` and `digest` go on describing the old
// index.
void ChunkedPackage::reencode()
{
    manifest = index.encode();
    digest = hexSHA256(manifest);
}

struct PackageHost::State {
    // One served path. When `content` is null the body is read from `file`. The two counters
    // gather totals over all replies to the path.
    struct Entry {
        std::shared_ptr<const std::string> content;
        std::filesystem::path file;
        std::size_t size = 0;
        std::string etag;
        std::string lastModified;
        ServeOptions options;
        std::size_t bytesSent = 0;
        std::size_t replies = 0;
    };

    // Guards everything in State except the line fields, which have their own mutex.
    mutable std::mutex mutex;
    // Read without a lock by waiting pieces and by passLine, so that shutdown can end their waits.
    std::atomic<bool> closing{false};
    std::map<std::string, Entry> entries;
    std::map<std::string, std::shared_ptr<const std::string>> chunks;
    std::size_t chunkRequests = 0;
    std::size_t chunkBytes = 0;
    std::size_t manifestRequests = 0;
    // Shared by all entries and bumped by each stamp, so every serve, serveFile or replace gives a
    // new ETag.
    int generation = 0;

    ServeOptions chunkOptions;
    // Options for a single chunk, which take precedence over chunkOptions.
    std::map<std::string, ServeOptions> chunkOptionsBySHA;

    // The line every reply body passes through: when it is next free to carry a byte.
    std::mutex lineMutex;
    double lineRate = 0; // bytes per second; 0: unlimited
    std::chrono::steady_clock::time_point lineFree{};
    // Waits for the piece's turn on the line. A turn that a late wake-up missed (a busy machine)
    // is made up for within a short while, as a link's buffers would, so the line keeps its rate.
    void passLine(std::size_t bytes);
    std::map<std::string, RangeFault> rangeFaults; // by chunk, for its next range request

    void handle(const std::string& path, const httplib::Request& request, httplib::Response& response);
    void handleChunk(std::shared_ptr<const std::string> bytes, const std::string& sha, const httplib::Request& request,
                     httplib::Response& response);
    void answerWithFault(std::shared_ptr<const std::string> bytes, RangeFault fault, const httplib::Request& request,
                         httplib::Response& response);
    // Answers with `snapshot`'s bytes (a range of them when asked), with its faults; `sent` is
    // told of every piece of body: after it was written, or with `countFirst` before (so a
    // count read once the client has the bytes is never short).
    void send(const Entry& snapshot, const httplib::Request& request, httplib::Response& response,
              std::function<void(std::size_t)> sent, bool countFirst);
};

namespace {

// The ETag is the first 32 characters of the identity plus the generation, quoted. Identity "ab…"
// at generation 3 gives "\"ab…-3\"". Minutes and seconds come from the generation, so generation
// 75 gives 10:01:15. The date repeats after 3,600 generations, but the ETag stays distinct.
void stamp(PackageHost::State& state, PackageHost::State::Entry& entry, std::string_view identity)
{
    ++state.generation;
    entry.etag = "\"" + std::string(identity.substr(0, 32)) + "-" + std::to_string(state.generation) + "\"";
    // A fixed date per version of the file; only its identity matters to If-Range.
    char text[64];
    std::snprintf(text, sizeof text, "Mon, 07 Dec 2026 10:%02d:%02d GMT", (state.generation / 60) % 60,
                  state.generation % 60);
    entry.lastModified = text;
}

} // namespace

// Reserves the next slot on the line under lock, so concurrent replies queue behind one another. A
// piece takes bytes / lineRate seconds: at 1000 B/s a 100-byte piece moves lineFree on by 100 ms.
// Clamping to now − 20 ms means an idle line grants at most 20 ms of backlog at once, not an
// unlimited burst.
void PackageHost::State::passLine(std::size_t bytes)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto catchUp = std::chrono::milliseconds(20);
    Clock::time_point when;
    {
        std::lock_guard lock(lineMutex);
        if (lineRate <= 0)
            return;
        lineFree = std::max(lineFree, Clock::now() - catchUp)
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / lineRate));
        when = lineFree;
    }
    // In short steps, so that the host's end is not kept waiting for a queue of turns.
    while (Clock::now() < when && !closing.load())
        std::this_thread::sleep_until(std::min(when, Clock::now() + std::chrono::milliseconds(50)));
}

// Unknown paths get 404. The reply is counted and the entry copied under lock, so serve, replace
// or setOptions during a reply do not change it midway. Bytes are counted after each write
// (countFirst false).
void PackageHost::State::handle(const std::string& path, const httplib::Request& request, httplib::Response& response)
{
    Entry snapshot;
    {
        std::lock_guard lock(mutex);
        auto found = entries.find(path);
        if (found == entries.end()) {
            response.status = 404;
            return;
        }
        // Counted for every reply that finds the entry, including 416 and 500 replies.
        ++found->second.replies;
        snapshot = found->second;
    }
    auto self = this;
    send(snapshot, request, response,
         [self, path](std::size_t count) {
             std::lock_guard lock(self->mutex);
             auto found = self->entries.find(path);
             if (found != self->entries.end())
                 found->second.bytesSent += count;
         },
         false);
}

// Builds a one-off entry for the chunk. Its ETag comes from the SHA alone, with no generation, and
// its date is fixed, so an If-Range holding either of them always matches. The chunk's own options
// win over the defaults. countFirst is true, so chunkBytesSent already holds a piece's bytes when
// the client receives them.
void PackageHost::State::handleChunk(std::shared_ptr<const std::string> bytes, const std::string& sha,
                                     const httplib::Request& request, httplib::Response& response)
{
    Entry snapshot;
    snapshot.content = std::move(bytes);
    snapshot.size = snapshot.content->size();
    snapshot.etag = "\"" + sha.substr(0, 32) + "\"";
    snapshot.lastModified = "Mon, 07 Dec 2026 10:00:00 GMT";
    {
        std::lock_guard lock(mutex);
        auto own = chunkOptionsBySHA.find(sha);
        snapshot.options = own != chunkOptionsBySHA.end() ? own->second : chunkOptions;
    }
    auto self = this;
    send(snapshot, request, response,
         [self](std::size_t count) {
             std::lock_guard lock(self->mutex);
             self->chunkBytes += count;
         },
         true);
}

// Answers one armed range request wrongly in a chosen way. The asked range is read only for its
// first byte (clamped to size, or 0 without a valid header), and the reply always runs to the end.
// For size 100 and "bytes=40-": otherStart sends bytes 41–99 labelled 41-99/100. fromZero sends
// all 100 bytes labelled 0-99/100. tooLong sends 60 bytes plus "x". oneByteShort sends 59 bytes
// labelled 40-98/100. noContentRange sends 206 with no Content-Range.
void PackageHost::State::answerWithFault(std::shared_ptr<const std::string> bytes, RangeFault fault,
                                         const httplib::Request& request, httplib::Response& response)
{
    // Keeps the server library from applying its own range handling to this reply.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::size_t size = bytes->size();
    const auto asked = parseRange(request.get_header_value("Range"));
    const std::size_t from = asked ? std::min(asked->first, size) : 0;
    auto rangeHeader = [&](std::size_t first, std::size_t last, std::size_t total) {
        return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
    };
    // Body and head of the faulty reply.
    std::string body;
    std::string contentRange;
    switch (fault) {
    case RangeFault::otherStart:
        body = bytes->substr(std::min(from + 1, size));
        contentRange = rangeHeader(from + 1, size - 1, size);
        break;
    case RangeFault::fromZero:
        body = *bytes;
        contentRange = rangeHeader(0, size - 1, size);
        break;
    case RangeFault::unsatisfiable:
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    case RangeFault::tooLong:
        body = bytes->substr(from) + "x";
        contentRange = rangeHeader(from, size - 1, size);
        break;
    case RangeFault::oneByteShort:
        body = bytes->substr(from, size - from - 1);
        contentRange = rangeHeader(from, size - 2, size);
        break;
    case RangeFault::noContentRange:
        body = bytes->substr(from);
        break;
    // Announces size − from bytes but provides only half of them. With size 100 and from 40 it
    // announces 60 and delivers 30, after which the provider returns false and the reply breaks
    // off. The half is counted before anything is sent.
    case RangeFault::cutOff: {
        response.status = 206;
        response.set_header("Content-Range", rangeHeader(from, size - 1, size));
        const std::size_t half = (size - from) / 2;
        {
            std::lock_guard lock(mutex);
            chunkBytes += half;
        }
        auto rest = std::make_shared<const std::string>(bytes->substr(from, half));
        response.set_content_provider(size - from, "application/octet-stream",
                                      [rest](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Returning false once the held bytes are exhausted is
                                          // what cuts the connection short of the announced
                                          // length.
                                          return offset < rest->size()
                                              && sink.write(rest->data() + offset, rest->size() - offset);
                                      });
        return;
    }
    }
    {
        // For these faults the body is counted in full before it is handed to the server.
        std::lock_guard lock(mutex);
        chunkBytes += body.size();
    }
    response.status = 206;
    if (!contentRange.empty())
        response.set_header("Content-Range", contentRange);
    response.set_content(std::move(body), "application/octet-stream");
}

// Honours a single range only when If-Range is absent or matches this version's ETag or date. A
// stale condition, an unparseable Range header or ignoreRange gives the whole body with 200. A
// first byte at or past the end gives 416. The end is clamped, so "bytes=0-999" on 100 bytes
// serves 0–99.
void PackageHost::State::send(const Entry& snapshot, const httplib::Request& request, httplib::Response& response,
                              std::function<void(std::size_t)> sent, bool countFirst)
{
    // Ranges are answered here, with their faults, not by the server library.
    const_cast<httplib::Request&>(request).ranges.clear();
    const ServeOptions options = snapshot.options;

    std::size_t start = 0;
    std::size_t end = snapshot.size; // one past the last byte
    bool partial = false;
    if (!options.ignoreRange && request.has_header("Range")) {
        auto range = parseRange(request.get_header_value("Range"));
        std::string condition = request.get_header_value("If-Range");
        bool current = condition.empty() || condition == snapshot.etag || condition == snapshot.lastModified;
        if (range && current) {
            if (range->first >= snapshot.size) {
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(snapshot.size));
                return;
            }
            start = range->first;
            end = std::min(snapshot.size, range->second ? *range->second + 1 : snapshot.size);
            partial = true;
        }
    }
    // Without validators the client has nothing to send in If-Range for a later resume.
    if (options.sendValidators) {
        response.set_header("ETag", snapshot.etag);
        response.set_header("Last-Modified", snapshot.lastModified);
    }
    response.set_header("Accept-Ranges", "bytes");
    response.status = partial ? 206 : 200;
    if (partial)
        response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/"
                                                 + std::to_string(snapshot.size));

    auto self = this;
    auto content = snapshot.content;
    auto file = snapshot.file;
    // Shared by every copy of the provider, so the descriptor closes when the last copy is
    // destroyed.
    std::shared_ptr<int> descriptor;
    if (!content) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // An unreadable file fails the reply with 500 before any body is sent.
        if (fd < 0) {
            response.status = 500;
            return;
        }
        descriptor = std::shared_ptr<int>(new int(fd), [](int* p) {
            ::close(*p);
            delete p;
        });
    }
    // The count of bytes this reply has written, shared by the copies of `piece`. It drives
    // cutAfter, holdAt and the chunked provider's offsets.
    auto sentInReply = std::make_shared<std::size_t>(0);
    auto buffer = std::make_shared<std::string>();
    const std::size_t length = end - start;
    // extraBytes lengthen the body with filler. For example, length 100 and extraBytes 5 send 105
    // bytes, the last 5 of them 'x'.
    const std::size_t total = options.extraBytes > 0 ? length + options.extraBytes : length;

    // Sends one piece; false ends the reply (a cut connection, a client that left).
    auto piece = [self, sent, countFirst, options, content, descriptor, sentInReply, buffer, start, length,
                  total](std::size_t offset, httplib::DataSink& sink) -> bool {
        // An endless reply ignores `total` and goes on sending filler until a cut, a hold ending
        // at shutdown or a failed write.
        if (options.endless == false && offset >= total)
            return false;
        // Because `want` is clipped to cutAfter below, the reply ends after exactly cutAfter
        // bytes.
        if (options.cutAfter && *sentInReply >= *options.cutAfter)
            return false;
        // Blocks until the hold is released, the host closes or the sink stops being writable.
        // Only closing ends the reply here.
        if (options.holdAt && options.hold && *sentInReply >= *options.holdAt) {
            options.hold->pass([&] { return self->closing.load() || !sink.is_writable(); });
            if (self->closing.load())
                return false;
        }
        if (options.pieceDelay.count() > 0)
            std::this_thread::sleep_for(options.pieceDelay);
        // With pieceSize 65,536, total 100,000 and offset 65,536, want becomes 34,464.
        std::size_t want = options.pieceSize;
        if (!options.endless)
            want = std::min(want, total - offset);
        if (options.cutAfter)
            want = std::min(want, *options.cutAfter - *sentInReply);
        // While the hold is unreleased, the piece is clipped so the reply stops exactly at holdAt
        // before waiting.
        if (options.holdAt && options.hold && !options.hold->released() && *sentInReply < *options.holdAt)
            want = std::min(want, *options.holdAt - *sentInReply);
        buffer->resize(want);
        std::size_t filled = 0;
        // Bytes past `length` (extraBytes or an endless reply) are filled with 'x'.
        if (offset < length) {
            std::size_t fromFile = std::min(want, length - offset);
            if (content) {
                std::copy_n(content->data() + start + offset, fromFile, buffer->data());
            } else {
                // A short read, for example from a file that shrank after serveFile, ends the
                // reply.
                ssize_t n = ::pread(*descriptor, buffer->data(), fromFile, off_t(start + offset));
                if (n != ssize_t(fromFile))
                    return false;
            }
            filled = fromFile;
        }
        std::fill(buffer->begin() + std::ptrdiff_t(filled), buffer->end(), 'x');
        // The throttle counts the whole piece, filler included.
        self->passLine(want);
        if (countFirst)
            sent(want);
        if (!sink.write(buffer->data(), want))
            return false;
        *sentInReply += want;
        if (!countFirst)
            sent(want);
        return true;
    };

    // A chunked body announces no length. Offsets come from sentInReply rather than from the
    // library. When `piece` stops, sink.done() ends the chunked stream properly instead of
    // breaking the connection.
    if (options.extraBytes > 0) {
        // No length announced: the client learns of the excess only as it arrives.
        // Offsets are tracked through the reply's own counter.
        response.set_chunked_content_provider("application/zip", [piece, sentInReply](std::size_t, httplib::DataSink& sink) {
            if (!piece(*sentInReply, sink)) {
                sink.done();
                return true;
            }
            return true;
        });
        return;
    }
    // Announces `length`. When `piece` returns false before that many bytes, the body is left
    // short.
    response.set_content_provider(length, "application/zip",
                                  [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      return piece(offset, sink);
                                  });
}

PackageHost::PackageHost(TestPlatform& platform) : platform_(platform), state_(std::make_shared<State>()) {}

// `closing` is set first, so held pieces and passLine see it once woken, and then every hold known
// to the current options is released. The State itself lives on in the captured route handlers.
PackageHost::~PackageHost()
{
    state_->closing.store(true);
    std::lock_guard lock(state_->mutex);
    for (auto& [path, entry] : state_->entries) {
        if (entry.options.hold)
            entry.options.hold->release();
    }
    if (state_->chunkOptions.hold)
        state_->chunkOptions.hold->release();
    for (auto& [sha, options] : state_->chunkOptionsBySHA) {
        if (options.hold)
            options.hold->release();
    }
}

// Creates the path or overwrites its content and options, clears any file, and restamps. The reply
// and byte counters carry over. The route is registered again on every call.
void PackageHost::serve(const std::string& path, std::string content, ServeOptions options)
{
    {
        std::lock_guard lock(state_->mutex);
        auto& entry = state_->entries[path];
        entry.size = content.size();
        std::string identity = hexSHA256(content);
        entry.content = std::make_shared<const std::string>(std::move(content));
        entry.file.clear();
        entry.options = std::move(options);
        stamp(*state_, entry, identity);
    }
    auto state = state_;
    platform_.on("GET", path, [state, path](const httplib::Request& request, httplib::Response& response) {
        state->handle(path, request, response);
    });
}

// The size is read once, here. The body is read from the file on every request. The identity is
// the filename plus the size, so a new ETag still comes from the generation.
void PackageHost::serveFile(const std::string& path, const std::filesystem::path& file, ServeOptions options)
{
    {
        std::lock_guard lock(state_->mutex);
        auto& entry = state_->entries[path];
        entry.size = std::size_t(std::filesystem::file_size(file));
        entry.content.reset();
        entry.file = file;
        entry.options = std::move(options);
        stamp(*state_, entry, file.filename().string() + std::to_string(entry.size));
    }
    auto state = state_;
    platform_.on("GET", path, [state, path](const httplib::Request& request, httplib::Response& response) {
        state->handle(path, request, response);
    });
}

// Throws for an unserved path and keeps its options and counters. Since `content` is now set, the
// entry is served from memory even if it came from serveFile. The new ETag makes an If-Range from
// the old version fall back to a full 200 reply.
void PackageHost::replace(const std::string& path, std::string content)
{
    std::lock_guard lock(state_->mutex);
    auto& entry = state_->entries.at(path);
    entry.size = content.size();
    std::string identity = hexSHA256(content);
    entry.content = std::make_shared<const std::string>(std::move(content));
    stamp(*state_, entry, identity);
}

// Applies from the next reply on, because running replies hold their own snapshot.
void PackageHost::setOptions(const std::string& path, ServeOptions options)
{
    std::lock_guard lock(state_->mutex);
    state_->entries.at(path).options = std::move(options);
}

std::string PackageHost::url(const std::string& path) const
{
    return platform_.url(path);
}

// Zero for a path never served.
std::size_t PackageHost::bytesSent(const std::string& path) const
{
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(path);
    return found == state_->entries.end() ? 0 : found->second.bytesSent;
}

std::size_t PackageHost::replies(const std::string& path) const
{
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(path);
    return found == state_->entries.end() ? 0 : found->second.replies;
}

// Stores each chunk by SHA, walking the package by the recorded sizes. A SHA already stored is
// kept, so an earlier overrideChunk or publish wins. A chunk reaching past the bytes is skipped,
// but the offset still advances.
void PackageHost::publish(const std::string& folder, const ChunkedPackage& package)
{
    {
        std::lock_guard lock(state_->mutex);
        std::size_t offset = 0;
        for (const auto& chunk : package.index.chunks) {
            auto size = std::size_t(chunk.size);
            if (!state_->chunks.count(chunk.sha256) && offset + size <= package.bytes.size())
                state_->chunks[chunk.sha256] = std::make_shared<const std::string>(package.bytes.substr(offset, size));
            offset += size;
        }
    }
    auto state = state_;
    std::string manifest = package.manifest;
    // Serves the manifest as it stood at publish time, counting each request.
    platform_.on("GET", folder + "manifest", [state, manifest](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(state->mutex);
            ++state->manifestRequests;
        }
        response.status = 200;
        response.set_content(manifest, "application/json");
    });
    const std::string objects = folder + "objects/";
    platform_.onPrefix("GET", objects, [state, objects](const httplib::Request& request, httplib::Response& response) {
        // The object's name is whatever follows "<folder>objects/" in the path.
        std::string sha = request.path.substr(objects.size());
        std::shared_ptr<const std::string> bytes;
        std::optional<RangeFault> fault;
        {
            std::lock_guard lock(state->mutex);
            ++state->chunkRequests;
            auto found = state->chunks.find(sha);
            if (found != state->chunks.end())
                bytes = found->second;
            auto faulty = state->rangeFaults.find(sha);
            // A fault is consumed only by a range request for a known chunk. A plain GET, or a
            // 404, leaves it armed.
            if (bytes && faulty != state->rangeFaults.end() && request.has_header("Range")) {
                fault = faulty->second;
                state->rangeFaults.erase(faulty);
            }
        }
        if (!bytes) {
            response.status = 404;
            return;
        }
        if (fault)
            state->answerWithFault(std::move(bytes), *fault, request, response);
        else
            state->handleChunk(std::move(bytes), sha, request, response);
    });
}

void PackageHost::setChunkOptions(ServeOptions options)
{
    std::lock_guard lock(state_->mutex);
    state_->chunkOptions = std::move(options);
}

void PackageHost::setChunkOptions(const std::string& sha256, ServeOptions options)
{
    std::lock_guard lock(state_->mutex);
    state_->chunkOptionsBySHA[sha256] = std::move(options);
}

// Zero disables throttling. Resetting lineFree drops any queue of reserved turns.
void PackageHost::throttleLine(std::size_t bytesPerSecond)
{
    std::lock_guard lock(state_->lineMutex);
    state_->lineRate = double(bytesPerSecond);
    state_->lineFree = {};
}

// A single-use fault for the next range request of that chunk, replacing any fault already armed
// for it.
void PackageHost::faultNextRange(const std::string& sha256, RangeFault fault)
{
    std::lock_guard lock(state_->mutex);
    state_->rangeFaults[sha256] = fault;
}

// Replaces or adds the bytes served under a SHA, which need not match it, and takes effect from
// the next request.
void PackageHost::overrideChunk(const std::string& sha256, std::string bytes)
{
    std::lock_guard lock(state_->mutex);
    state_->chunks[sha256] = std::make_shared<const std::string>(std::move(bytes));
}

// Every objects request counts, including 404s and faulty replies.
std::size_t PackageHost::chunkRequests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->chunkRequests;
}

// The sum of counted body bytes over all chunk replies, including those from answerWithFault.
std::size_t PackageHost::chunkBytesSent() const
{
    std::lock_guard lock(state_->mutex);
    return state_->chunkBytes;
}

std::size_t PackageHost::manifestRequests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->manifestRequests;
}

} // namespace TestSupport
