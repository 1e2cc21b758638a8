#include "ModalPanel.h"

#include <QChildEvent>
#include <QQuickItem>
#include <QQuickWindow>

ModalPanel::~ModalPanel()
{
    if (!panel)
        return;
    QMetaObject::invokeMethod(panel, "close");
    // Not at once: the dialog going with this object may still speak to its panel.
    panel->deleteLater();
}

void ModalPanel::setDialog(QObject* dialog)
{
    if (shown == dialog)
        return;
    shown = dialog;
    emit dialogChanged();
}

QWindow* ModalPanel::windowOf() const
{
    if (!shown)
        return nullptr;
    if (auto* window = shown->property("parentWindow").value<QWindow*>())
        return window;
    for (QObject* at = shown->parent(); at; at = at->parent())
        if (auto* item = qobject_cast<QQuickItem*>(at))
            return item->window();
    return nullptr;
}

void ModalPanel::open()
{
    if (!shown)
        return;
    // Qt hands its panel to the window as the dialog opens, before the panel is shown: a dialog
    // put there during this call is this dialog's.
    QPointer<QWindow> window = windowOf();
    if (window)
        window->installEventFilter(this);
    QMetaObject::invokeMethod(shown, "open");
    if (window)
        window->removeEventFilter(this);
}

bool ModalPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child != panel && child->inherits("QQuickDialog"))
            adopt(child);
    }
    return QObject::eventFilter(watched, event);
}

void ModalPanel::adopt(QObject* popup)
{
    if (panel)
        panel->deleteLater();
    panel = popup;
    popup->setProperty("modal", true);
    popup->setProperty("focus", true);
    // As a sheet: a press outside lands on nothing rather than closing it; Escape closes it.
    constexpr int closeOnEscape = 0x10; // Popup.CloseOnEscape
    popup->setProperty("closePolicy", closeOnEscape);
}
