/*
 * Finds the launcher configuration file, returning a path only when something exists there: the
 * installed variant derives it from the executable's folder, the fixed one uses its given path.
 */
#include "ConfigurationFile.h"

#include <system_error>

#include <QCoreApplication>

namespace Corvane {

namespace {
std::optional<std::filesystem::path> existingFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload makes an unreadable location count as missing instead of throwing.
    if (std::filesystem::exists(path, error))
        return path;
    return std::nullopt;
}
}

std::filesystem::path InstalledConfigurationFile::expectedPath()
{
    const std::filesystem::path executableFolder(QCoreApplication::applicationDirPath().toStdString());
    // A bin folder normalizes, e.g. /opt/x/bin/../share to /opt/x/share.
    return (executableFolder / ".." / "share" / "corvane" / "launcher-config.json").lexically_normal();
}

std::optional<std::filesystem::path> InstalledConfigurationFile::locate() const
{
    return existingFile(expectedPath());
}

std::optional<std::filesystem::path> FixedConfigurationFile::locate() const
{
    return existingFile(path_);
}

} // namespace Corvane
