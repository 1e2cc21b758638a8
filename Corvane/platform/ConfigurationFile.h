#pragma once
#include <filesystem>
#include <optional>

namespace Corvane {

// Where the installed application keeps "launcher-config.json".
class ConfigurationFile {
public:
    virtual ~ConfigurationFile() = default;
    // The file's path, or nothing when the application ships none.
    virtual std::optional<std::filesystem::path> locate() const = 0;
};

// The file in the application's data folder, found from the executable's location:
// <executable folder>/../share/corvane/launcher-config.json.
class InstalledConfigurationFile final : public ConfigurationFile {
public:
    std::optional<std::filesystem::path> locate() const override;
    static std::filesystem::path expectedPath();
};

// A given path (tests, development harness); missing when nothing exists there.
class FixedConfigurationFile final : public ConfigurationFile {
public:
    explicit FixedConfigurationFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> locate() const override;

private:
    std::filesystem::path path_;
};

} // namespace Corvane
