#pragma once
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

class QuitController;

// While the main window is hidden, an icon in the desktop's status area (where the desktop
// offers one) brings it back, as the Dock icon does on the Mac; its menu also quits the
// launcher through the quit rules.
class StatusAreaIcon : public QObject {
    Q_OBJECT

public:
    explicit StatusAreaIcon(QuitController* quitController, QObject* parent = nullptr);

    // Shows the icon exactly while `window` is hidden.
    void follow(QWindow* window);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }

signals:
    // The user asked for the window (a click on the icon, or "显示窗口").
    void showRequested();

private:
    void update();

    QPointer<QWindow> window_;
    QMenu menu_;
    QSystemTrayIcon icon_;
};
