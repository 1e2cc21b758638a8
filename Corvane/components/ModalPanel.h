#pragma once
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Opens a dialog of QtQuick.Dialogs (`dialog`) as a modal panel of the window it belongs to.
// Where the desktop offers no dialog of its own, Qt 6.4 draws one in the window's overlay, but
// it ignores the dialog's modality, so clicks, keys and the reader's actions still reach
// everything behind it, and it parents that panel to the window, so the panel outlives the item
// that declared the dialog (a new page then adds a second one). Here Qt's panel is made a modal
// popup that has the focus before it opens (Escape closes it, a press outside does not, the
// window's check for an open modal popup counts it), the same panel serves every opening, and it closes and goes when this
// object goes. A dialog of the desktop's own is a window of its own, modal as the dialog's
// `modality` asks.
class ModalPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* dialog READ dialog WRITE setDialog NOTIFY dialogChanged)

public:
    explicit ModalPanel(QObject* parent = nullptr) : QObject(parent) {}
    ~ModalPanel() override;

    QObject* dialog() const { return shown; }
    void setDialog(QObject* dialog);

    // Opens the dialog; an open dialog stays as it is.
    Q_INVOKABLE void open();

signals:
    void dialogChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow* windowOf() const;
    void adopt(QObject* popup);

    QPointer<QObject> shown;
    QPointer<QObject> panel; // Qt's own panel, once the dialog has made one
};
