#pragma once
// The list of cut chunks that a chunk update keeps beside its assembly file when it ends without
// a package: for each chunk of the platform that is not whole in the file, how much of it lies in
// place, so that the next update asks only for the rest. Not public API.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace LauncherKit::CutChunkRecord {

// A chunk of which the first `received` bytes lie in their place at `offset` in the assembly file.
struct CutChunk {
    std::int64_t offset = 0;
    std::string sha256;
    std::int64_t size = 0;
    std::int64_t received = 0;

    bool operator==(const CutChunk&) const = default;
};

// The list has a few dozen bytes per chunk; a larger file is none of ours.
inline constexpr std::size_t byteLimit = 8u << 20;

std::string encode(const std::vector<CutChunk>& cut);
// The list; empty when the bytes are not one. Entries are checked against the manifest and the
// assembly file by the caller.
std::vector<CutChunk> decode(std::string_view bytes);
// The saved list; empty when there is none or it is not one of ours.
std::vector<CutChunk> read(const std::filesystem::path& record);

// The file steps of saving a list, replaceable so that their order can be observed.
struct Steps {
    // Puts the bytes [offset, offset + length) of the open file on disk; false when it cannot.
    std::function<bool(int file, std::int64_t offset, std::int64_t length)> flush;
    // Replaces the record with `bytes` atomically and durably; throws on failure.
    std::function<void(const std::filesystem::path& record, std::string_view bytes)> replace;
    // Deletes the record; a missing one included, never fails.
    std::function<void(const std::filesystem::path& record)> remove;
};
// The system's: each range flushed on its own, not the whole file.
const Steps& systemSteps();

// Saves which chunks are cut once what the list relies on (the bytes in place of each) is on
// disk; without cut chunks, or when those bytes cannot be flushed, no list is kept. Failures only
// cost a refetch: never thrown.
void keep(int file, const std::filesystem::path& record, const std::vector<CutChunk>& cut,
          const Steps& steps = systemSteps()) noexcept;

} // namespace LauncherKit::CutChunkRecord
