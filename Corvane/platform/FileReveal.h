#pragma once
#include <filesystem>
#include <functional>

#include <QString>
#include <QUrl>

namespace Corvane {

// Shows a file (selected in its folder) or a folder to the user in the desktop's file manager.
// Tests put a stand-in here to see what would be shown.
class FileRevealer {
public:
    // Told once, on the main thread, whether anything on the desktop showed the place; false
    // when nothing did (no file manager, no handler for folders), so the caller can say where
    // the place is instead.
    using Outcome = std::function<void(bool shown)>;

    virtual ~FileRevealer() = default;
    // Both return at once; the outcome follows when the desktop has answered.
    virtual void reveal(const std::filesystem::path& file, Outcome done = {}) = 0;
    virtual void openFolder(const std::filesystem::path& folder, Outcome done = {}) = 0;
};

// The freedesktop file-manager interface (org.freedesktop.FileManager1 ShowItems) on the
// session bus, or on the bus at `busAddress` when one is given. Without a bus, or when no file
// manager answers, the file's folder is opened with the desktop's default handler instead
// (`openFolder`, openWithDesktop unless one is given); folders are opened with it directly.
class DesktopFileRevealer final : public FileRevealer {
public:
    using FolderOpener = std::function<void(const QUrl& folder, Outcome done)>;

    explicit DesktopFileRevealer(QString busAddress = {}, FolderOpener openFolder = {});
    void reveal(const std::filesystem::path& file, Outcome done = {}) override;
    void openFolder(const std::filesystem::path& folder, Outcome done = {}) override;

    // The desktop's default handler for the address: xdg-open, whose exit status tells whether
    // it opened it (without xdg-open, Qt's own way, which tells only whether it could start).
    static void openWithDesktop(const QUrl& address, Outcome done);

private:
    QString busAddress_;
    FolderOpener openFolder_;
};

} // namespace Corvane
