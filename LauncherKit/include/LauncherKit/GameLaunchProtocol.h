#pragma once
#include <LauncherKit/GameCatalog.h>
#include <LauncherKit/URLSafety.h>
#include <LauncherKit/UserSession.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace LauncherKit {

// The launch parameters handed to the game in the environment variable TOLV_APP_DATA.
namespace GameLaunchProtocol {

inline constexpr std::string_view environmentVariable = "TOLV_APP_DATA";

// One line of standard Base64 (with "=" padding) over the UTF-8 JSON object of the 28 launch
// members. It carries the session token and the launcher key: never log or show it.
std::string encode(const UserSession& user, const GameCatalog& game, std::string_view version,
                   const std::filesystem::path& root, const std::filesystem::path& gameRoot, const URL& apiRoot);

} // namespace GameLaunchProtocol
} // namespace LauncherKit
