#pragma once
#include <filesystem>
#include <string_view>

namespace LauncherKit {

// Rules that paths from the configuration, a game package or an install receipt pass
// before anything under the games directory is read, written, linked or replaced.
namespace SafePath {

// Syntax of a relative path ("/"-separated): non-empty, at most 1024 UTF-8 bytes, no
// leading "/", no "\" or ":", no control characters, and no part that is empty, ".",
// "..", or ends with a space or a dot (one trailing "/" is allowed).
bool isValid(std::string_view relativePath);

// Throws LauncherError("安装路径不能包含符号链接。") when the location itself or any folder
// above it is a symbolic link, apart from the system links /var, /tmp and /etc into
// /private. Levels whose attributes cannot be read are passed over. Blocking.
void rejectSymlinkAncestors(const std::filesystem::path& location);

// True when `path` is `base` or lies below it, judged on the standardized paths
// ("." and ".." removed, links not resolved). Pure: does not touch the file system.
bool contained(const std::filesystem::path& path, const std::filesystem::path& base);

} // namespace SafePath
} // namespace LauncherKit
