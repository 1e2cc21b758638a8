#pragma once
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationFolders.h"
#include "ConfigurationFile.h"
#include "DeviceIdentity.h"
#include "FileReveal.h"
#include "GameProcess.h"
#include "HardwareInfo.h"
#include "Keychain.h"
#include "UserDefaults.h"

namespace Corvane {

// The launcher's version text: the project version of the build, "1.0.0" when the build
// has none. Worked out once.
const std::string& currentLauncherVersion();

// Everything the model reaches on the machine it runs on, each behind a small interface so
// tests can put a stand-in where the real one cannot run. The model owns these objects.
struct LauncherEnvironment {
    std::unique_ptr<ConfigurationFile> configurationFile;
    std::unique_ptr<ApplicationFolders> folders;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeychainItem> keychain;
    std::unique_ptr<MachineIdentity> machine;
    std::unique_ptr<HardwareProbe> hardware;
    std::string launcherVersion = currentLauncherVersion();
    // Wall-clock time, for the leaderboards' freshness (tests move it).
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    // Pause between two heartbeat checks.
    std::chrono::milliseconds heartbeatInterval{std::chrono::seconds(60)};
    // Longest wait for the remembered session at start. A Secret Service on a busy machine may
    // answer after many seconds (each of its D-Bus calls may take up to 25 s before it fails);
    // one that has not answered by then counts as refusing, and its late answer is dropped.
    std::chrono::milliseconds keychainRestoreBound{std::chrono::seconds(90)};

    // --- Game operation (LauncherModelGame.cpp) ---
    // Starts, finds and watches the game's process (SystemGameProcess unless a test substitutes one).
    std::unique_ptr<GameProcess> gameProcess = std::make_unique<SystemGameProcess>();
    // A certificate authority the game's downloads trust instead of the system's store (a test
    // platform's own); absent on a real machine.
    std::optional<std::filesystem::path> transferCertificateAuthority;

    // Shows a downloaded launcher package in the file manager (the desktop's unless a test
    // substitutes one).
    std::unique_ptr<FileRevealer> fileRevealer = std::make_unique<DesktopFileRevealer>();

    // The real machine: installed configuration file, standard folders, QSettings,
    // the Secret Service, /etc/machine-id and the Linux hardware files.
    static LauncherEnvironment system();
};

} // namespace Corvane
