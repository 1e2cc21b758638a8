#pragma once
// File-system steps of the installer alone (not public API); the atomic writes, no-replace
// renames and descriptors it shares with the download cache are in core/FileOperations.h.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace LauncherKit::InstallFileSystem {

// Flushes everything written to the file system that holds `path` (syncfs): the extracted
// files and copied folders of a staging folder are on disk before it is renamed into place.
// Throws std::filesystem::filesystem_error.
void syncFileSystem(const std::filesystem::path& path);

// SHA-256 of what is left to read from an open file, as 64 lower-case hex digits, read in
// 1 MiB chunks; `file` names it in errors. Throws the system's error or OperationCancelled.
std::string sha256OfOpenFile(int fd, const std::filesystem::path& file, std::stop_token stop);

// A new random UUID in its standard 36-character upper-case text form.
std::string newUUID();

// True when something exists at the path, links followed (a dangling link counts as absent).
bool exists(const std::filesystem::path& path);

} // namespace LauncherKit::InstallFileSystem
