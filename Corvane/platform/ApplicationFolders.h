#pragma once
#include <filesystem>

namespace Corvane {

// The launcher's folders below the user's data folder ("TOLV/CorvaneMac"). Only paths are
// formed here; nothing is created.
class ApplicationFolders {
public:
    virtual ~ApplicationFolders() = default;
    // <data folder>/TOLV/CorvaneMac
    virtual std::filesystem::path supportFolder() const = 0;

    std::filesystem::path defaultGames() const { return supportFolder() / "Games"; }
    std::filesystem::path downloads() const { return supportFolder() / "Downloads"; }
    std::filesystem::path launcherUpdates() const { return supportFolder() / "LauncherUpdates"; }
};

// QStandardPaths::GenericDataLocation (normally ~/.local/share) + "TOLV/CorvaneMac".
class StandardApplicationFolders final : public ApplicationFolders {
public:
    std::filesystem::path supportFolder() const override;
};

// A fixed folder, for tests and the development harness.
class FixedApplicationFolders final : public ApplicationFolders {
public:
    explicit FixedApplicationFolders(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path supportFolder() const override { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace Corvane
