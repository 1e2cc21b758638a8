/*
 * Reads, checks and fetches the JSON manifest that splits a macOS package into chunks named by
 * digest, and downloads those chunks under a byte cap. MacArchiveIndex::decode and encode convert
 * between the JSON object and the struct. validatedManifest then holds a decoded index against the
 * expected package digest, version, limits and chunk-size sum, and throws LauncherError with a
 * user-facing message at the first failure. loadManifest tries a cached copy named after the
 * package digest before it fetches the manifest from the descriptor's base, and it caches bytes
 * only after they pass validation. chunkTable maps each chunk digest to its offset in the package,
 * and the fetch helpers share one lazily created HTTP session when the caller passes none.
 */
#include <LauncherKit/ChunkManifest.h>
#include <LauncherKit/HexText.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/SHA256.h>

#include "DownloadInternal.h"

namespace LauncherKit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view digestMismatch = "macOS 更新清单摘要不符。";
constexpr std::string_view releaseMismatch = "macOS 更新清单与发行包不符。";
constexpr std::string_view badChunk = "macOS 更新数据块无效。";
constexpr std::string_view sizeMismatch = "macOS 更新包大小不符。";
constexpr std::string_view noManifest = "没有可用的 macOS 差异清单。";
constexpr std::string_view unavailable = "增量下载暂不可用。";
constexpr std::string_view undecodable = "macOS 更新清单格式无效。";

// Accepts exactly 64 hexadecimal characters of either case, which is the text length of a SHA-256
// digest; any other length fails before a single character is looked at.
bool isHexDigest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

// Returns a pointer into the object only when the key exists and holds the requested kind, so a
// missing key and a wrongly typed one look the same to callers. The pointer is valid only as long
// as the object is.
const JSONValue* member(const JSONObject& object, std::string_view key, JSONValue::Kind kind)
{
    auto found = object.find(key);
    if (found == object.end() || found->second.kind() != kind)
        return nullptr;
    return &found->second;
}

// Empty when the member is absent, is not a number, or when JSONValue::integer() itself yields no
// integer for it.
std::optional<std::int64_t> integerMember(const JSONObject& object, std::string_view key)
{
    const JSONValue* value = member(object, key, JSONValue::Kind::number);
    return value ? value->integer() : std::nullopt;
}

std::optional<std::string> stringMember(const JSONObject& object, std::string_view key)
{
    const JSONValue* value = member(object, key, JSONValue::Kind::string);
    return value ? std::optional<std::string>(value->text()) : std::nullopt;
}

} // namespace

// Checks only presence and type here: every top-level field, and each chunk's sha256 and size,
// must exist with the right kind, and one bad chunk entry rejects the whole index. Ranges and
// consistency are left to validatedManifest.
std::optional<MacArchiveIndex> MacArchiveIndex::decode(std::string_view bytes)
{
    auto root = decodeObject(bytes);
    if (!root)
        return std::nullopt;
    MacArchiveIndex index;
    auto schema = integerMember(*root, "schema");
    auto platform = stringMember(*root, "platform");
    auto product = stringMember(*root, "product");
    auto version = stringMember(*root, "version");
    auto size = integerMember(*root, "size");
    auto sha = stringMember(*root, "sha256");
    const JSONValue* chunks = member(*root, "chunks", JSONValue::Kind::array);
    if (!schema || !platform || !product || !version || !size || !sha || !chunks)
        return std::nullopt;
    index.schema = *schema;
    index.platform = *platform;
    index.product = *product;
    index.version = *version;
    index.size = *size;
    index.sha256 = *sha;
    index.chunks.reserve(chunks->array().size());
    // Chunks keep their array order, and chunkTable derives each chunk's offset from that order.
    for (const JSONValue& element : chunks->array()) {
        if (element.kind() != JSONValue::Kind::object)
            return std::nullopt;
        auto chunkSHA = stringMember(element.object(), "sha256");
        auto chunkSize = integerMember(element.object(), "size");
        if (!chunkSHA || !chunkSize)
            return std::nullopt;
        index.chunks.push_back(Chunk{*chunkSHA, *chunkSize});
    }
    return index;
}

// Writes the same field names that decode reads, with each chunk as an object of sha256 and size
// inside the chunks array.
std::string MacArchiveIndex::encode() const
{
    JSONArray list;
    list.reserve(chunks.size());
    for (const Chunk& chunk : chunks) {
        JSONObject entry;
        entry["sha256"] = JSONValue::string(chunk.sha256);
        entry["size"] = JSONValue::fromLong(chunk.size);
        list.push_back(JSONValue::object(std::move(entry)));
    }
    JSONObject root;
    root["schema"] = JSONValue::fromLong(schema);
    root["platform"] = JSONValue::string(platform);
    root["product"] = JSONValue::string(product);
    root["version"] = JSONValue::string(version);
    root["size"] = JSONValue::fromLong(size);
    root["sha256"] = JSONValue::string(sha256);
    root["chunks"] = JSONValue::array(std::move(list));
    return LauncherKit::encode(root);
}

namespace MacGameTransfer {

// Checks in a fixed order: the byte cap, then the optional digest over the raw bytes, then
// structure, release identity and per-chunk limits. Because the digest comes first, bytes whose
// digest differs are never parsed. A missing expectedDigest skips only the digest step.
MacArchiveIndex validatedManifest(std::string_view bytes, std::string_view packageSHA256, std::string_view version,
                                  const std::optional<std::string>& expectedDigest)
{
    if (std::int64_t(bytes.size()) > manifestByteLimit)
        throw LauncherError(std::string(digestMismatch));
    // The digest is compared as exact text against hexText's output, so the expected value must
    // match that spelling character for character.
    if (expectedDigest && hexText(sha256(bytes)) != *expectedDigest)
        throw LauncherError(std::string(digestMismatch));
    auto decoded = MacArchiveIndex::decode(bytes);
    if (!decoded)
        throw LauncherError(std::string(undecodable));
    const MacArchiveIndex& index = *decoded;
    // The index must name this package's digest and version, and its size and chunk count must lie
    // within the shared limits. An empty chunk list is refused as well, since its sum of 0 could
    // never match a size of 1 or more.
    if (index.schema != 2 || index.platform != "macos" || index.product != "Ampervale"
        || index.sha256 != packageSHA256 || index.version != version || index.size < 1
        || index.size > maximumPackageSize || index.chunks.empty() || index.chunks.size() > maximumChunkCount)
        throw LauncherError(std::string(releaseMismatch));
    // Every chunk must be 1..maximumChunkSize bytes long with a well-formed digest, and the sizes
    // must add up to the declared total. For example, chunks of 4 and 6 bytes pass only for a size
    // of 10.
    std::int64_t total = 0;
    for (const auto& chunk : index.chunks) {
        if (chunk.size < 1 || chunk.size > maximumChunkSize || !isHexDigest(chunk.sha256))
            throw LauncherError(std::string(badChunk));
        total += chunk.size; // at most 50,000 MiB: no overflow
    }
    if (total != index.size)
        throw LauncherError(std::string(sizeMismatch));
    return std::move(*decoded);
}

// Sets a 60 s idle timeout and a 90 s request timeout; these apply to every fetch made through
// contentSession.
HTTPSessionOptions contentSessionOptions()
{
    HTTPSessionOptions options;
    options.idleTimeout = std::chrono::seconds(60);
    options.requestTimeout = std::chrono::seconds(90);
    return options;
}

// Created on the first call through a function-local static, whose initialisation is thread-safe,
// and then shared by every caller that passes no session of its own.
std::shared_ptr<const HTTPSession> contentSession()
{
    static const std::shared_ptr<const HTTPSession> session = std::make_shared<HTTPSession>(contentSessionOptions());
    return session;
}

namespace {

// A GET through the session (the content session when none is given) that only a 200 reply
// passes; the session stops the body in its write callback as soon as it passes `limit`.
HTTPResponse boundedGet(std::string_view address, std::int64_t limit, HTTPTransferOptions transfer,
                        std::stop_token stop, std::shared_ptr<const HTTPSession> session)
{
    if (!session)
        session = contentSession();
    HTTPRequest request;
    request.url = std::string(address);
    // A negative limit is clamped to 0 before it becomes the size_t body cap, because casting it
    // directly would wrap to a huge value.
    transfer.maxBodyBytes = std::size_t(limit < 0 ? 0 : limit);
    HTTPResponse response;
    try {
        response = session->perform(request, stop, transfer);
    } catch (const HTTPTransportError& error) {
        // A body over the cap is reported as the same "unavailable" error as a non-200 reply;
        // other transport failures keep their own LauncherError.
        if (error.kind == HTTPTransportError::Kind::bodyTooLarge)
            throw LauncherError(std::string(unavailable));
        throw error.launcherError();
    }
    // The body size is checked against the limit again after the transfer, as well as by the
    // session's cap during it.
    if (response.status != 200 || std::int64_t(response.body.size()) > limit)
        throw LauncherError(std::string(unavailable));
    return response;
}

// The descriptor's base text is joined as is, so it must already end in a separator for the
// objects/ path to form.
std::string chunkAddress(std::string_view sha, const GameContentDescriptor& descriptor)
{
    return descriptor.base.text() + "objects/" + std::string(sha);
}

} // namespace

// The whole body is returned in memory, so limit also bounds the memory this call uses.
std::string fetchBounded(std::string_view address, std::int64_t limit, std::stop_token stop,
                         std::shared_ptr<const HTTPSession> session)
{
    return std::move(boundedGet(address, limit, {}, stop, std::move(session)).body);
}

// The chunk's manifest size serves as the body cap, so a server that sends more than the chunk
// makes the fetch fail.
std::string fetchChunk(std::string_view sha, std::int64_t size, const GameContentDescriptor& descriptor,
                       std::stop_token stop, std::shared_ptr<const HTTPSession> session)
{
    return fetchBounded(chunkAddress(sha, descriptor), size, stop, std::move(session));
}

// Streams a chunk to sink from byte `from` onwards, tagging each piece with its position within
// the chunk. A server that ignores the Range and replies 200 restarts at position 0, so sink must
// accept a rewrite of earlier bytes. Pieces already handed to sink stay delivered even if the call
// then throws.
void fetchChunk(std::string_view sha, std::int64_t size, std::int64_t from, const GameContentDescriptor& descriptor,
                const ChunkSink& sink, std::stop_token stop, std::shared_ptr<const HTTPSession> session)
{
    if (!session)
        session = contentSession();
    HTTPRequest request;
    request.url = chunkAddress(sha, descriptor);
    // A `from` of 0 sends no Range header and expects a plain 200.
    if (from > 0)
        request.headers.emplace_back("Range", "bytes=" + std::to_string(from) + "-");
    // Where the body's first byte lies in the chunk, once the head has said which reply it is.
    std::optional<std::int64_t> start;
    std::int64_t position = 0;
    HTTPTransferOptions transfer;
    // The cap is the full chunk size even for a resumed request, because a 200 reply or a
    // whole-chunk 206 sends every byte again.
    transfer.maxBodyBytes = std::size_t(std::max<std::int64_t>(size, 0));
    // Lets the body flow only for a 200 or an acceptable 206. For any other reply start stays
    // empty, so the check after perform throws as well.
    transfer.head = [&](const HTTPResponse& head) {
        if (head.status == 200) {
            start = 0;
        } else if (head.status == 206) {
            // The rest that was asked for, or the whole chunk as one range (a server may answer
            // a range request so); anything else is not this chunk from a place we know.
            auto range = DownloadInternal::parseContentRange(head.header("content-range").value_or(""));
            // For example, with size 1000 and from 400, a Content-Range of bytes 400-999 or 0-999
            // is accepted, but 400-899 is not.
            if (range && range->end == size - 1 && (range->start == from || range->start == 0))
                start = range->start;
        }
        // Setting position here makes the first piece passed to sink land at the start of the
        // accepted range.
        position = start.value_or(0);
        return start.has_value();
    };
    transfer.sink = [&](std::string_view piece) {
        sink(position, piece);
        position += std::int64_t(piece.size());
        return true;
    };
    HTTPResponse response;
    try {
        response = session->perform(request, stop, transfer);
    } catch (const HTTPTransportError& error) {
        // A body over the cap and a stop from the callbacks are both reported as unavailable.
        if (error.kind == HTTPTransportError::Kind::bodyTooLarge || error.kind == HTTPTransportError::Kind::stoppedBySink)
            throw LauncherError(std::string(unavailable));
        throw error.launcherError();
    }
    // An empty start means no reply head was accepted; a position past size means more bytes were
    // counted than the chunk holds.
    if (!start || position > size)
        throw LauncherError(std::string(unavailable));
}

// Uses the cached copy, named by package digest, when it still validates against the current
// expected digest and version. A cached copy that fails is ignored rather than deleted. The
// manifest is fetched only after that, and only when the descriptor is for this very version.
MacArchiveIndex loadManifest(const std::optional<GameContentDescriptor>& descriptor, std::string_view packageSHA256,
                             std::string_view version, const fs::path& cache, std::stop_token stop,
                             std::shared_ptr<const HTTPSession> session)
{
    fs::path cached = cache / (std::string(packageSHA256) + ".manifest.json");
    std::optional<std::string> expectedDigest;
    if (descriptor)
        expectedDigest = descriptor->digest;
    // When the read gives nothing, control falls through to the fetch below.
    if (auto bytes = readFileBounded(cached, std::size_t(manifestByteLimit))) {
        try {
            return validatedManifest(*bytes, packageSHA256, version, expectedDigest);
        } catch (const LauncherError&) {
            // Left as it is; a successful fetch below replaces it.
        }
    }
    if (!descriptor || descriptor->version != version)
        throw LauncherError(std::string(noManifest));
    std::string bytes = fetchBounded(descriptor->base.text() + "manifest", manifestByteLimit, stop, std::move(session));
    MacArchiveIndex index = validatedManifest(bytes, packageSHA256, version, expectedDigest);
    // The cache is written only after validation, so the stored bytes have passed the checks that
    // were in force when they were fetched.
    writeFileAtomically(cached, bytes, FilePermissions{0644, true});
    return index;
}

// Maps each digest to the offset of its first byte in the package by summing sizes in manifest
// order. For example, sizes 4, 6 and 3 give offsets 0, 4 and 10. A digest listed twice keeps its
// last offset.
std::unordered_map<std::string, std::int64_t> chunkTable(const MacArchiveIndex& index)
{
    std::unordered_map<std::string, std::int64_t> table;
    table.reserve(index.chunks.size());
    std::int64_t offset = 0;
    for (const auto& chunk : index.chunks) {
        table[chunk.sha256] = offset;
        offset += chunk.size;
    }
    return table;
}

} // namespace MacGameTransfer

} // namespace LauncherKit
