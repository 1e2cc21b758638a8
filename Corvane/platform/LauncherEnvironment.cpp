/*
 * Supplies the launcher version and the real, system-backed services. The version is worked out
 * once in a static local, with "1.0.0" when the build gives empty text. system() fills six service
 * pointers, and the other fields keep their member defaults.
 */
#include "LauncherEnvironment.h"

#include <LauncherKit/BuildSettings.h>

namespace Corvane {

const std::string& currentLauncherVersion()
{
    static const std::string version = [] {
        std::string text(LauncherKit::BuildSettings::launcherVersion);
        return text.empty() ? std::string("1.0.0") : text;
    }();
    return version;
}

LauncherEnvironment LauncherEnvironment::system()
{
    LauncherEnvironment environment;
    environment.configurationFile = std::make_unique<InstalledConfigurationFile>();
    environment.folders = std::make_unique<StandardApplicationFolders>();
    environment.defaults = std::make_unique<SettingsUserDefaults>();
    environment.keychain = std::make_unique<SecretServiceKeychain>();
    environment.machine = std::make_unique<SystemMachineIdentity>();
    environment.hardware = std::make_unique<SystemHardwareProbe>();
    return environment;
}

} // namespace Corvane
