#pragma once
// The launcher's own update check, as plain rules: where the manifest is asked for, and what a
// manifest says. The settings page runs the requests; everything here is pure.
#include <optional>
#include <string>
#include <string_view>

#include <LauncherKit/GameRelease.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/URLSafety.h>

namespace LauncherUpdate {

inline constexpr std::string_view notPublishedText = "Mac 启动器尚未开放在线更新发布，请通过游戏官网获取后续版本。";
inline constexpr std::string_view wrongPlatformText = "更新清单不是 macOS 版本，已停止更新。";
inline constexpr std::string_view disabledText = "当前未开放启动器在线更新。";
inline constexpr std::string_view upToDateText = "当前已是最新版本。";
inline constexpr std::string_view foundPrefix = "发现 macOS 新版 ";
inline constexpr std::string_view digestMismatchText = "启动器安装包校验失败，请重新下载。";
inline constexpr std::string_view verifiedText =
    "安装包已通过 SHA-256 校验。解压后退出启动器，将新版 Corvane.app 替换到“应用程序”即可，游戏数据会保留。";
// Added on a line of its own, before the folder's path, when no file manager showed the package.
inline constexpr std::string_view folderNotShownPrefix = "无法打开安装包所在的文件夹，请手动前往：";

// "https://" + the update address's host (an IPv6 literal keeps its brackets) + ":" and the
// port when the address names one; no path.
LauncherKit::URL clientBase(const LauncherKit::URL& updateURL);
// The short-lived client's configuration: the base above and fixed values for the rest.
LauncherKit::LauncherConfiguration clientConfiguration(const LauncherKit::URL& updateURL);
// The update address's path ("/" when it has none) and, when it has a query, "?" and the
// query, both as written (still percent-encoded); a path that starts with "//" is led by "/."
// so that it stays a path when the client joins it to the base.
std::string requestRoute(const LauncherKit::URL& updateURL);

// The release record the game's release reader is given for a manifest: "releaseId" 1,
// "channel" "stable" and the manifest's version, package address ("package_url" before
// "packageUrl"), digest, size and notes (null where the manifest has none).
LauncherKit::JSONObject releaseObject(const LauncherKit::JSONObject& manifest);

// What a check makes of a manifest: the status text, and the release when it is newer than
// the running launcher.
struct CheckOutcome {
    std::string status;
    std::optional<LauncherKit::GameRelease> release;
};

// The manifest's rules in order: the platform (before anything else), "enabled", the release
// reader (its refusal's message becomes the status), then the version comparison.
CheckOutcome readManifest(const LauncherKit::JSONObject& manifest, std::string_view runningVersion);

} // namespace LauncherUpdate
