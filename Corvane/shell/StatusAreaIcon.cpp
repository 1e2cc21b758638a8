/*
 * Puts the launcher in the desktop's status area, with a menu to show the window or quit through
 * the QuitController. A click, double-click or the show action emits showRequested. follow() binds
 * the icon's visibility to one window: the icon is shown only while that window is hidden and a
 * system tray exists.
 */
#include "StatusAreaIcon.h"
#include "QuitController.h"

#include <QIcon>

StatusAreaIcon::StatusAreaIcon(QuitController* quitController, QObject* parent) : QObject(parent)
{
    icon_.setIcon(QIcon(QStringLiteral(":/Corvane/resources/images/LauncherLogo.svg")));
    icon_.setToolTip(QStringLiteral("澜川能城 · Corvane"));

    QAction* show = menu_.addAction(QStringLiteral("显示窗口"));
    show->setObjectName(QStringLiteral("showWindowAction"));
    connect(show, &QAction::triggered, this, &StatusAreaIcon::showRequested);
    menu_.addSeparator();
    QAction* quit = menu_.addAction(QStringLiteral("退出 Corvane"));
    quit->setObjectName(QStringLiteral("quitAction"));
    // The same rules as every other way of quitting (a refusal shows the window's alert).
    QPointer<QuitController> controller(quitController);
    connect(quit, &QAction::triggered, this, [controller] {
        if (controller)
            controller->requestQuit();
    });
    icon_.setContextMenu(&menu_);

    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activation reasons, such as a context or middle click, emit nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
}

void StatusAreaIcon::follow(QWindow* window)
{
    // This drops the old window's connection so its visibility no longer drives the icon.
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (window_)
        connect(window_, &QWindow::visibleChanged, this, &StatusAreaIcon::update);
    // The icon is updated at once, so it matches the new window's current state.
    update();
}

void StatusAreaIcon::update()
{
    // A null or destroyed window, a visible window, or a desktop with no tray all keep the icon
    // hidden.
    icon_.setVisible(window_ && !window_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable());
}
