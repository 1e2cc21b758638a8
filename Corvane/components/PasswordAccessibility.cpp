/*
 * Gives password inputs an accessible interface of their own that reports only asterisks. Once
 * install has registered passwordFactory, the factory answers Qt's interface queries for each
 * object that passwordInput accepts with a PasswordInputAccessible. That interface reads caret,
 * selection, length and geometry from the input's properties and methods, while every character
 * reads as '*'. Its PasswordInputAnnouncer member sends masked text and caret events as the input
 * changes. adopt drops an interface Qt made for an input before the factory applied, so the next
 * query reaches the factory.
 */
#include "PasswordAccessibility.h"
#include "QtQuickInternals.h"
#include "AccessibleText.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

namespace {

// The `Accessible` attached object of an item, if its QML declared one.
QObject* attachedAccessible(const QObject* item)
{
    // Only direct children are searched, and the first one that
    // QtQuickInternals::isAccessibleAttached accepts is taken.
    for (QObject* child : item->children())
        if (QtQuickInternals::isAccessibleAttached(child))
            return child;
    return nullptr;
}

bool passwordInput(const QObject* object)
{
    if (!object || !QtQuickInternals::isTextInput(object))
        return false;
    // An attached passwordEdit set to true is enough on its own; otherwise any echo mode but
    // Normal counts as a password, NoEcho and PasswordEchoOnEdit included.
    if (const QObject* attached = attachedAccessible(object); attached && attached->property("passwordEdit").toBool())
        return true;
    // QQuickTextInput::EchoMode: Normal 0, NoEcho 1, Password 2, PasswordEchoOnEdit 3.
    return object->property("echoMode").toInt() != 0;
}

// Edits and caret moves are announced with the masked text only: the input's own announcements
// carry the password, so its QML leaves its attached role unset and it sends none.
class PasswordInputAnnouncer final : public QObject {
    Q_OBJECT
public:
    explicit PasswordInputAnnouncer(QQuickItem* input)
        : input(input)
        , length(input->property("length").toInt())
    {
        // String-based connections, since the input is reached as a plain QQuickItem whose signals
        // are known here only by name.
        connect(input, SIGNAL(textChanged()), this, SLOT(textChanged()));
        connect(input, SIGNAL(cursorPositionChanged()), this, SLOT(cursorMoved()));
    }

private slots:
    void textChanged()
    {
        const int now = input->property("length").toInt();
        // Example: typing a fourth character sends "***" replaced by "****" at position 0; an edit
        // that keeps the length sends nothing, but the new length is still stored.
        if (QAccessible::isActive() && now != length) {
            QAccessibleTextUpdateEvent event(input, 0, QString(length, u'*'), QString(now, u'*'));
            QAccessible::updateAccessibility(&event);
        }
        length = now;
    }
    void cursorMoved()
    {
        if (!QAccessible::isActive())
            return;
        QAccessibleTextCursorEvent event(input, input->property("cursorPosition").toInt());
        QAccessible::updateAccessibility(&event);
    }

private:
    QQuickItem* input;
    int length;
};

class PasswordInputAccessible final : public QAccessibleObject, public BoundedTextInterface,
                                      public QAccessibleActionInterface {
public:
    // The announcer is a member, so its announcements stop when this interface is deleted.
    explicit PasswordInputAccessible(QQuickItem* input)
        : QAccessibleObject(input)
        , announcer(input)
    {
    }

    QQuickItem* input() const { return static_cast<QQuickItem*>(object()); }

    // Without a window the input has no place on screen, and the interface reports itself invalid.
    bool isValid() const override { return QAccessibleObject::isValid() && input()->window(); }
    QWindow* window() const override { return input()->window(); }

    QAccessibleInterface* parent() const override
    {
        // The nearest ancestor that assistive technology sees; the window above the root.
        QQuickItem* content = input()->window() ? input()->window()->contentItem() : nullptr;
        for (QQuickItem* at = input()->parentItem(); at; at = at->parentItem()) {
            // Reaching the window's content item, or an item with no parent, ends the walk at the
            // window's own interface; an ancestor that has no interface of its own is skipped.
            if (at == content || !at->parentItem())
                return input()->window() ? QAccessible::queryAccessibleInterface(input()->window()) : nullptr;
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at))
                return face;
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        const QObject* attached = attachedAccessible(input());
        switch (kind) {
        case QAccessible::Name:
            // Qt keeps the attached name of a password input to itself; the input says it too.
            return input()->property("accessibleName").isValid() ? input()->property("accessibleName").toString()
                : attached ? attached->property("name").toString() : QString();
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        case QAccessible::Value:
            return masked();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.focused = input()->hasActiveFocus();
        state.disabled = !input()->isEnabled();
        state.invisible = !input()->isVisible();
        state.editable = true;
        state.passwordEdit = true;
        // Only readOnly, focus, enablement and visibility come from the input; the other flags are
        // the same for every password input.
        state.readOnly = input()->property("readOnly").toBool();
        state.selectableText = true;
        return state;
    }

    QRect rect() const override
    {
        if (!input()->window())
            return {};
        // The item's own rectangle goes to scene coordinates, then the window moves its corner to
        // screen coordinates; the size is taken from the scene rectangle as it is.
        const QRectF scene = input()->mapRectToScene(QRectF(0, 0, input()->width(), input()->height()));
        return QRect(input()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    // Text and action queries get this object through the matching base, the text one through
    // BoundedTextInterface; any other query goes to QAccessibleObject.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // The text interface works on the masked text: caret, selection and character places are
    // the input's own, every character reads as '*', and the masked text is read by word or
    // sentence as one item.
    void selection(int index, int* start, int* end) const override
    {
        const int from = input()->property("selectionStart").toInt();
        const int to = input()->property("selectionEnd").toInt();
        // Only selection 0 exists, and only when it is not empty; otherwise both ends are 0.
        if (index == 0 && to > from) {
            *start = from;
            *end = to;
        } else {
            *start = *end = 0;
        }
    }
    int selectionCount() const override
    {
        return input()->property("selectionEnd").toInt() > input()->property("selectionStart").toInt() ? 1 : 0;
    }
    // A new selection replaces the current one, since the input holds at most one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { QMetaObject::invokeMethod(input(), "deselect"); }
    void setSelection(int, int start, int end) override
    {
        QMetaObject::invokeMethod(input(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return input()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { input()->setProperty("cursorPosition", position); }
    // Ranges are cut from the masked string, whose length equals the input's length property.
    QString text(int start, int end) const override { return AccessibleText::range(masked(), start, end); }
    int characterCount() const override { return input()->property("length").toInt(); }
    QRect characterRect(int offset) const override
    {
        QRectF at;
        QMetaObject::invokeMethod(input(), "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, offset));
        // positionToRectangle answers in the input's own coordinates; without a window there is no
        // screen place to map them to.
        if (!input()->window())
            return {};
        const QRectF scene = input()->mapRectToScene(at);
        return QRect(input()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        if (!input()->window())
            return -1;
        // Screen to window, window to scene, then scene to item coordinates, the reverse of
        // characterRect; offset stays -1 when positionAt cannot be called.
        const QPointF local = input()->mapFromScene(input()->window()->mapFromGlobal(point));
        int offset = -1;
        QMetaObject::invokeMethod(input(), "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, local.x()),
            Q_ARG(qreal, local.y()));
        return offset;
    }
    void scrollToSubstring(int, int) override {}
    // There are no text attributes: the empty range sits at the offset clamped to 0..length, so
    // offset 9 in a 4-character input gives start and end 4.
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = qBound(0, offset, characterCount());
        return {};
    }

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override
    {
        // Only an enabled input takes the focus, although the action is still listed while it is
        // disabled.
        if (name == setFocusAction() && input()->isEnabled())
            input()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QString masked() const { return QString(characterCount(), u'*'); }

    PasswordInputAnnouncer announcer;
};

QAccessibleInterface* passwordFactory(const QString&, QObject* object)
{
    // Returning null for any other object leaves it to the other factories and to Qt's own
    // interfaces.
    if (!passwordInput(object))
        return nullptr;
    return new PasswordInputAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void PasswordAccessibility::install()
{
    // Removing the factory first keeps repeated install calls from registering it more than once.
    QAccessible::removeFactory(passwordFactory);
    QAccessible::installFactory(passwordFactory);
}

void PasswordAccessibility::adopt(QQuickItem* input)
{
    if (!input)
        return;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(input);
    // Qt keeps the interface it made for an object, so one made before this factory took the input
    // would go on being returned; it is deleted so that the next query reaches passwordFactory,
    // while one that is already a PasswordInputAccessible is kept.
    if (face && !dynamic_cast<PasswordInputAccessible*>(face) && passwordInput(input))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

bool PasswordAccessibility::isPasswordInput(const QObject* object)
{
    return passwordInput(object);
}

#include "PasswordAccessibility.moc"
