#pragma once
#include <filesystem>

#include <QString>

namespace Corvane {

// Shows a file to the user in the desktop's file manager, selected in its folder. Tests put a
// stand-in here to see what would be shown.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Returns at once; what the desktop does with the request is not reported.
    virtual void reveal(const std::filesystem::path& file) = 0;
};

// The freedesktop file-manager interface (org.freedesktop.FileManager1 ShowItems) on the
// session bus, or on the bus at `busAddress` when one is given. Without a bus, or when no file
// manager answers, the file's folder is opened with the desktop's default handler instead.
class DesktopFileRevealer final : public FileRevealer {
public:
    explicit DesktopFileRevealer(QString busAddress = {}) : busAddress_(std::move(busAddress)) {}
    void reveal(const std::filesystem::path& file) override;

private:
    QString busAddress_;
};

} // namespace Corvane
