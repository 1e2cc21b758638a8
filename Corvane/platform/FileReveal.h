#pragma once
#include <filesystem>
#include <functional>

#include <QString>
#include <QUrl>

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
// manager answers, the file's folder is opened with the desktop's default handler instead
// (`openFolder`, QDesktopServices::openUrl unless one is given).
class DesktopFileRevealer final : public FileRevealer {
public:
    using FolderOpener = std::function<void(const QUrl&)>;

    explicit DesktopFileRevealer(QString busAddress = {}, FolderOpener openFolder = {});
    void reveal(const std::filesystem::path& file) override;

private:
    QString busAddress_;
    FolderOpener openFolder_;
};

} // namespace Corvane
