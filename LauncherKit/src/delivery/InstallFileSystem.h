#pragma once
// File-system steps of the installer that must be exact about atomicity and durability
// (not public API).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace LauncherKit::InstallFileSystem {

// Renames `from` to `to`, failing with EEXIST when `to` already exists (renameat2 with
// RENAME_NOREPLACE): a plain rename would silently replace what is there. Throws
// std::filesystem::filesystem_error.
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// fsync of a file or a folder, so a rename or a new file survives a power loss.
// Throws std::filesystem::filesystem_error.
void syncPath(const std::filesystem::path& path);

// Flushes everything written to the file system that holds `path` (syncfs): the extracted
// files and copied folders of a staging folder are on disk before it is renamed into place.
// Throws std::filesystem::filesystem_error.
void syncFileSystem(const std::filesystem::path& path);

// Writes `bytes` to a temporary file beside `file`, flushes it, renames it over `file`
// and flushes the folder: the file is replaced whole or not at all.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes);

// The same with the bytes handed to the sink piece by piece by `produce` (buffered), so that a
// large file is never held whole in memory. A failure of `produce` leaves no file behind.
using ByteSink = std::function<void(std::string_view)>;
void writeAtomically(const std::filesystem::path& file, const std::function<void(const ByteSink&)>& produce);

// The whole file when it holds at most maxBytes; nullopt when it cannot be opened or read or
// is larger (never more than maxBytes + 1 bytes are read).
std::optional<std::string> readBounded(const std::filesystem::path& file, std::size_t maxBytes);

// SHA-256 of what is left to read from an open file, as 64 lower-case hex digits, read in
// 1 MiB chunks; `file` names it in errors. Throws the system's error or OperationCancelled.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, std::stop_token stop);

// A new random UUID in its standard 36-character upper-case text form.
std::string newUUID();

// True when something exists at the path, links followed (a dangling link counts as absent).
bool exists(const std::filesystem::path& path);

} // namespace LauncherKit::InstallFileSystem
