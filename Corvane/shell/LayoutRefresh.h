#pragma once
#include <QObject>

// Brings every Qt Quick layout of a window up to date with its children before the window takes
// a new size.
//
// A layout that loses a child (a Repeater rebuilt from a new list) only marks itself for its next
// polish and keeps the child in its arrangement meanwhile; once the child is deleted, a resize
// that reaches the layout before that polish arranges the freed item (Qt does not refresh the
// arrangement on a resize; see QtQuickInternals.h). Polishing the layouts first, innermost first, closes that window.
class LayoutRefresh final : public QObject {
public:
    using QObject::QObject;

    // Watches every window of the application; one watcher however often it is called.
    static void install();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};
