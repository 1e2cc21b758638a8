/*
 * Keeps a folder-picking panel's current folder and its subfolder names. show, enter, up,
 * createFolder and reload all end in showFolder, which reads the folder, sorts the names, stores
 * folder_, folders_ and the error, and emits folderChanged. error_ changes only through setError,
 * which stays silent when the text is the same.
 */
#include "FolderListing.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Walks upward to the nearest existing absolute folder. For example, "/home/a/gone/deeper" falls
// back to "/home/a". A relative path reaches ".", whose parent is itself, so it ends in the home
// folder.
QString existingFolderAt(QString path)
{
    path = QDir::cleanPath(path);
    while (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.isAbsolute() && info.isDir())
            return info.absoluteFilePath();
        const QString above = QFileInfo(path).path();
        if (above == path)
            break;
        path = above;
    }
    return QDir::homePath();
}

// One folder's name: no separator, not "." or "..", nothing the file system refuses to store.
bool oneFolderName(const QString& name)
{
    // The limit is 255 UTF-8 bytes, so 85 three-byte CJK characters pass and 86 fail.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(u'/') && !name.contains(QChar(0)) && name.toUtf8().size() <= 255;
}

} // namespace

bool FolderListing::hasParent() const
{
    // False before any folder is shown and at the root.
    return !folder_.isEmpty() && !QDir(folder_).isRoot();
}

void FolderListing::show(const QUrl& start)
{
    const QString path = start.isLocalFile() ? start.toLocalFile() : start.toString(QUrl::PreferLocalFile);
    showFolder(existingFolderAt(path.isEmpty() ? QDir::homePath() : path));
}

bool FolderListing::enter(const QString& name)
{
    if (!oneFolderName(name) || folder_.isEmpty())
        return false;
    const QFileInfo info(QDir(folder_).filePath(name));
    if (!info.isDir()) {
        // The listing is reread so the vanished name disappears from the view.
        reload(); // it went away meanwhile
        return false;
    }
    showFolder(info.absoluteFilePath());
    return true;
}

bool FolderListing::up()
{
    if (!hasParent())
        return false;
    QDir above(folder_);
    above.cdUp();
    showFolder(above.absolutePath());
    return true;
}

bool FolderListing::createFolder(const QString& typed)
{
    const QString name = typed.trimmed();
    if (!oneFolderName(name)) {
        setError(name.isEmpty() ? QStringLiteral("请输入文件夹名称。")
                                : QStringLiteral("文件夹名称不能包含“/”，也不能是“.”或“..”。"));
        return false;
    }
    const QString path = QDir(folder_).filePath(name);
    // mkdir's 0777 is reduced by the process umask. errno is saved at once, before any other call
    // can overwrite it.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const int code = errno;
        setError(code == EEXIST ? QStringLiteral("已有同名的文件或文件夹。")
                                : QStringLiteral("无法创建文件夹：") + QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // On success the new folder becomes the one shown.
    showFolder(QFileInfo(path).absoluteFilePath());
    return true;
}

void FolderListing::reload()
{
    showFolder(folder_.isEmpty() ? QDir::homePath() : folder_);
}

void FolderListing::showFolder(const QString& path)
{
    const QDir dir(path);
    QStringList names;
    QString problem;
    if (!dir.isReadable())
        problem = QStringLiteral("无法读取此文件夹的内容。");
    else
        names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort); // hidden ones left out
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is case-insensitive and follows the locale, so "alpha" comes before "Beta".
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    folder_ = QDir::cleanPath(path);
    folders_ = names;
    // An empty problem clears any earlier error, such as one left by createFolder.
    setError(problem);
    emit folderChanged();
}

void FolderListing::setError(const QString& text)
{
    if (error_ == text)
        return;
    error_ = text;
    emit errorChanged();
}
