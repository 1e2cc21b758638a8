/*
 * Tells whether an object is one of Qt Quick's private classes by giving Qt's meta-object system
 * the class name as text, so nothing here needs a private header. Each predicate passes one name
 * to the shared helper.
 */
#include "QtQuickInternals.h"

#include <QObject>

namespace QtQuickInternals {

namespace {
// A null object counts as none of them. inherits() also matches subclasses, so a class derived
// from the named one answers true as well.
bool is(const QObject* object, const char* className)
{
    return object && object->inherits(className);
}
} // namespace

bool isOverlay(const QObject* object) { return is(object, "QQuickOverlay"); }
bool isPopup(const QObject* object) { return is(object, "QQuickPopup"); }
bool isPopupItem(const QObject* object) { return is(object, "QQuickPopupItem"); }
bool isMenuItem(const QObject* object) { return is(object, "QQuickMenuItem"); }
bool isAbstractButton(const QObject* object) { return is(object, "QQuickAbstractButton"); }
bool isLayout(const QObject* object) { return is(object, "QQuickLayout"); }
bool isFlickable(const QObject* object) { return is(object, "QQuickFlickable"); }
bool isText(const QObject* object) { return is(object, "QQuickText"); }
bool isTextInput(const QObject* object) { return is(object, "QQuickTextInput"); }
bool isTextEdit(const QObject* object) { return is(object, "QQuickTextEdit"); }
bool isAccessibleAttached(const QObject* object) { return is(object, "QQuickAccessibleAttached"); }

} // namespace QtQuickInternals
