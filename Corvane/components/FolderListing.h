#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the launcher's own folder panel shows: one folder, its sub-folders, and the two things the
// panel does to it (go into a sub-folder or up, make a new one). The folder shown is the folder
// the panel keeps when confirmed, so no row is ever "selected" apart from it.
class FolderListing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY folderChanged)
    Q_PROPERTY(QStringList folders READ folders NOTIFY folderChanged)
    Q_PROPERTY(bool hasParent READ hasParent NOTIFY folderChanged)
    // Why the folder's list or the last new folder failed; empty when all is well.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit FolderListing(QObject* parent = nullptr) : QObject(parent) {}

    QString folder() const { return folder_; }
    QUrl folderUrl() const { return QUrl::fromLocalFile(folder_); }
    QStringList folders() const { return folders_; }
    bool hasParent() const;
    QString error() const { return error_; }

    // Shows `start` (a local address or path), or the nearest folder above it that exists, or
    // the home folder.
    Q_INVOKABLE void show(const QUrl& start);
    // Goes into the sub-folder `name` of the folder shown; false when there is none.
    Q_INVOKABLE bool enter(const QString& name);
    Q_INVOKABLE bool up();
    // Makes the sub-folder `name` in the folder shown and goes into it; false (with `error`)
    // when the name is not one folder's name or the folder cannot be made.
    Q_INVOKABLE bool createFolder(const QString& name);
    // The folders shown again (one made or removed outside meanwhile).
    Q_INVOKABLE void reload();

signals:
    void folderChanged();
    void errorChanged();

private:
    void showFolder(const QString& path);
    void setError(const QString& text);

    QString folder_;
    QStringList folders_;
    QString error_;
};
