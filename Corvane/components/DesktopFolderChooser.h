#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QDBusPendingCallWatcher;


// The desktop's own folder chooser: the XDG desktop portal's file chooser in folder mode, asked
// over the session bus. Where the session offers none (no bus, no portal, a portal that fails, or
// a platform with no desktop such as offscreen), `unavailable` tells the caller to draw the
// launcher's own panel instead.
class DesktopFolderChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A question is out: the portal's window is open.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The session bus, used only on a platform that shows windows on a desktop.
    explicit DesktopFolderChooser(QObject* parent = nullptr);
    // This bus, on any platform.
    DesktopFolderChooser(const QDBusConnection& bus, QObject* parent);
    ~DesktopFolderChooser() override;

    bool busy() const { return !requestPath.isEmpty(); }

    // Asks for one folder, starting in `currentFolder`; answers with exactly one of the three
    // signals (while busy, asking again does nothing).
    Q_INVOKABLE void open(const QString& title, const QString& acceptLabel, const QUrl& currentFolder,
                          QWindow* window = nullptr);

signals:
    void chosen(const QUrl& folder);
    void cancelled();
    void unavailable();
    void busyChanged();

private slots:
    void answered(uint response, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stopListening();
    void forget();
    void callFinished(QDBusPendingCallWatcher* call);

    QDBusConnection bus;
    bool onEveryPlatform = false;
    QString requestPath;
};
