#pragma once
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/URLSafety.h>

#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// Which game package the launcher installs. The raw value names the platform's folder
// below the games directory and is how the install receipt stores it.
enum class GamePlatform { windowsTest, macOS };

// The platform whose raw value equals the text exactly (letter case counts); nullopt otherwise.
std::optional<GamePlatform> gamePlatformFromRawValue(std::string_view rawValue);
std::string_view rawValue(GamePlatform platform); // "windowsTest", "macOS"
std::string_view title(GamePlatform platform);    // "Windows 下载测试", "macOS 客户端"

// The launcher's release configuration, shipped as "launcher-config.json".
struct LauncherConfiguration {
    URL apiBaseURL;
    std::string gameReleasePath;
    GamePlatform packagePlatform = GamePlatform::macOS;
    std::string macApplicationName;
    std::string versionFile;
    std::optional<URL> launcherUpdateURL;

    // Throws LauncherError when the configuration must not be used: the HTTPS failure of an
    // address as it is, otherwise "启动器发布配置无效。". Reads the fields only.
    void validate() const;

    // JSON form: one object whose keys are the field names; unknown keys are ignored.
    // Throws DecodingError for a missing key, another kind, an unknown platform or an
    // address that does not parse.
    static LauncherConfiguration fromJSON(const JSONObject& object);
    static LauncherConfiguration decode(std::string_view json);
    JSONObject toJSON() const;
    std::string encode() const;

    // The built-in configuration used when the shipped file is refused (never validated).
    static LauncherConfiguration fallback();

    // Pages of the public website (the build's website address with a fixed path).
    static const URL& website();       // "/tarvoline/"
    static const URL& account();       // "/tarvoline-account/"
    static const URL& passwordReset(); // "/reset-password/"
    static const URL& feedback();      // "/tarvoline-feedback/"

    bool operator==(const LauncherConfiguration&) const = default;
};

} // namespace LauncherKit
