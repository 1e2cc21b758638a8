#include "CutChunkRecord.h"

#include <LauncherKit/JSONValue.h>

#include "../core/FileOperations.h"
#include "DownloadInternal.h"

namespace LauncherKit::CutChunkRecord {

namespace fs = std::filesystem;

std::string encode(const std::vector<CutChunk>& cut)
{
    JSONArray list;
    list.reserve(cut.size());
    for (const CutChunk& chunk : cut) {
        JSONObject entry;
        entry["offset"] = JSONValue::fromLong(chunk.offset);
        entry["sha256"] = JSONValue::string(chunk.sha256);
        entry["size"] = JSONValue::fromLong(chunk.size);
        entry["received"] = JSONValue::fromLong(chunk.received);
        list.push_back(JSONValue::object(std::move(entry)));
    }
    JSONObject root;
    root["chunks"] = JSONValue::array(std::move(list));
    return LauncherKit::encode(root);
}

std::vector<CutChunk> decode(std::string_view bytes)
{
    std::vector<CutChunk> cut;
    auto root = decodeObject(bytes);
    if (!root)
        return cut;
    auto chunks = root->find("chunks");
    if (chunks == root->end() || chunks->second.kind() != JSONValue::Kind::array)
        return cut;
    for (const JSONValue& element : chunks->second.array()) {
        if (element.kind() != JSONValue::Kind::object)
            return {};
        const JSONObject& entry = element.object();
        auto number = [&](std::string_view key) {
            auto found = entry.find(key);
            return found == entry.end() || found->second.kind() != JSONValue::Kind::number ? std::nullopt
                                                                                            : found->second.integer();
        };
        auto sha = entry.find("sha256");
        auto offset = number("offset");
        auto size = number("size");
        auto received = number("received");
        if (sha == entry.end() || sha->second.kind() != JSONValue::Kind::string || !offset || !size || !received)
            return {};
        cut.push_back(CutChunk{*offset, sha->second.text(), *size, *received});
    }
    return cut;
}

std::vector<CutChunk> read(const fs::path& record)
{
    auto bytes = readFileBounded(record, byteLimit);
    return bytes ? decode(*bytes) : std::vector<CutChunk>{};
}

const Steps& systemSteps()
{
    // The bytes in place of each chunk, without the file's metadata: where a power loss then loses
    // them, the next update finds the chunk's whole digest wrong and fetches it again, which is all
    // the list can cost.
    static const Steps steps{
        DownloadInternal::flushRange,
        [](const fs::path& record, std::string_view bytes) {
            writeFileAtomically(record, bytes, FilePermissions{0644, true});
        },
        [](const fs::path& record) { DownloadInternal::removeQuietly(record); },
    };
    return steps;
}

void keep(int file, const fs::path& record, const std::vector<CutChunk>& cut, const Steps& steps) noexcept
{
    try {
        bool flushed = !cut.empty();
        for (auto chunk = cut.begin(); flushed && chunk != cut.end(); ++chunk)
            flushed = steps.flush(file, chunk->offset, chunk->received);
        if (flushed) {
            steps.replace(record, encode(cut));
            return;
        }
    } catch (...) {
        // An older list must not outlive this attempt: it would name bytes rewritten since.
    }
    try {
        steps.remove(record);
    } catch (...) {
        // The next assembly checks each listed chunk whole anyway.
    }
}

} // namespace LauncherKit::CutChunkRecord
