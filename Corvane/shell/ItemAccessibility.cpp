#include "ItemAccessibility.h"
#include "QtQuickInternals.h"
#include "AccessibleText.h"
#include "ControlActions.h"
#include "PasswordAccessibility.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QRect>

#include <algorithm>

namespace {

// Set while the factory asks the other factories for Qt Quick's interface of an item.
thread_local bool askingOthers = false;

class ItemAccessible final : public QAccessibleInterface, public BoundedTextInterface {
public:
    ItemAccessible(QQuickItem* item, QAccessibleInterface* inner)
        : item(item)
        , inner(inner)
        , innerId(QAccessible::uniqueId(inner))
        , actions(item, this, inner)
    {
    }
    ~ItemAccessible() override
    {
        // Qt Quick's interface stays in the accessibility cache under its own id; it goes with
        // this one (unless the cache is already letting go of it).
        if (QAccessible::accessibleInterface(innerId) == inner)
            QAccessible::deleteAccessibleInterface(innerId);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = inner->state();
        if (item && !item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    bool isValid() const override { return item && inner->isValid(); }
    // Not asked of Qt Quick's interface: the cache may ask this one after it let go of that one
    // (it empties itself in no set order when the application ends).
    QObject* object() const override { return item.data(); }
    QWindow* window() const override { return inner->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return inner->childAt(x, y); }
    QAccessibleInterface* parent() const override { return inner->parent(); }
    QAccessibleInterface* child(int index) const override { return inner->child(index); }
    int childCount() const override { return inner->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner->indexOfChild(child); }
    QString text(QAccessible::Text kind) const override { return inner->text(kind); }
    void setText(QAccessible::Text kind, const QString& text) override { inner->setText(kind, text); }
    QRect rect() const override { return inner->rect(); }
    QAccessible::Role role() const override
    {
        // A control that stands for another kind than its class says so in `readerRole` (an
        // answer option: a radio button or a check box): Qt Quick resets a declared role to the
        // class's own when a reader starts.
        const QVariant declared = item ? item->property("readerRole") : QVariant();
        return declared.isValid() ? static_cast<QAccessible::Role>(declared.toInt()) : inner->role();
    }
    QColor foregroundColor() const override { return inner->foregroundColor(); }
    QColor backgroundColor() const override { return inner->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Text is read through this interface: Qt Quick's answers by word or sentence never end
        // at the end of a text, and a label's is empty.
        if (type == QAccessible::TextInterface)
            return label() || innerText() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        // Actions come first that activate, and do on a button what a click does.
        if (type == QAccessible::ActionInterface)
            return inner->interface_cast(type) ? static_cast<QAccessibleActionInterface*>(&actions) : nullptr;
        return inner->interface_cast(type);
    }
    void virtual_hook(int id, void* data) override { inner->virtual_hook(id, data); }

    // The text interface: a text field's own, a label's read-only text.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (QAccessibleTextInterface* field = innerText())
            field->selection(index, start, end);
    }
    int selectionCount() const override { return innerText() ? innerText()->selectionCount() : 0; }
    void addSelection(int start, int end) override
    {
        if (QAccessibleTextInterface* field = innerText())
            field->addSelection(start, end);
    }
    void removeSelection(int index) override
    {
        if (QAccessibleTextInterface* field = innerText())
            field->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override
    {
        if (QAccessibleTextInterface* field = innerText())
            field->setSelection(index, start, end);
    }
    int cursorPosition() const override { return innerText() ? innerText()->cursorPosition() : 0; }
    void setCursorPosition(int position) override
    {
        if (QAccessibleTextInterface* field = innerText())
            field->setCursorPosition(position);
    }
    QString text(int start, int end) const override { return AccessibleText::range(wholeText(), start, end); }
    int characterCount() const override
    {
        if (label())
            return int(labelText().size());
        return innerText() ? innerText()->characterCount() : 0;
    }
    QRect characterRect(int offset) const override
    {
        return innerText() ? innerText()->characterRect(offset) : QRect();
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return innerText() ? innerText()->offsetAtPoint(point) : -1;
    }
    void scrollToSubstring(int start, int end) override
    {
        if (QAccessibleTextInterface* field = innerText())
            field->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        if (QAccessibleTextInterface* field = innerText())
            return field->attributes(offset, start, end);
        *start = *end = std::clamp(offset, 0, characterCount());
        return {};
    }

private:
    // A label: anything read as static text, a heading, an alert or a status line (a text item,
    // a read-only input that shows a figure, or an item that draws its text from parts of its
    // own, such as a fitted figure or a rank badge), but a text edit, whose own interface reads
    // its document.
    bool label() const
    {
        if (!item || QtQuickInternals::isTextEdit(item))
            return false;
        const QAccessible::Role role = inner->role();
        return role == QAccessible::StaticText || role == QAccessible::Heading || role == QAccessible::AlertMessage
            || role == QAccessible::StatusBar;
    }
    // What a label shows: a text item's text when plain, else what the label is called.
    QString labelText() const
    {
        const bool textItem = item && (QtQuickInternals::isText(item) || QtQuickInternals::isTextInput(item));
        if (textItem && item->property("textFormat").toInt() == Qt::PlainText)
            return item->property("text").toString();
        return inner->text(QAccessible::Name);
    }
    QString wholeText() const
    {
        if (label())
            return labelText();
        QAccessibleTextInterface* field = innerText();
        return field ? field->text(0, field->characterCount()) : QString();
    }
    QAccessibleTextInterface* innerText() const
    {
        return label() ? nullptr : static_cast<QAccessibleTextInterface*>(inner->interface_cast(QAccessible::TextInterface));
    }

    QPointer<QQuickItem> item;
    QAccessibleInterface* inner;
    QAccessible::Id innerId;
    ControlActions actions;
};

bool served(const QObject* object)
{
    // Every item, all but password inputs, which have an interface of their own. Whether an item
    // reads as a label is not asked here: an interface may be made while the item is being
    // built, before its QML declared a role.
    return qobject_cast<const QQuickItem*>(object) && !PasswordAccessibility::isPasswordInput(object);
}

QAccessibleInterface* itemFactory(const QString&, QObject* object)
{
    if (askingOthers || !object || !served(object))
        return nullptr;
    askingOthers = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    askingOthers = false;
    if (!inner)
        return nullptr;
    return new ItemAccessible(static_cast<QQuickItem*>(object), inner);
}

} // namespace

void ItemAccessibility::install()
{
    QAccessible::removeFactory(itemFactory);
    QAccessible::installFactory(itemFactory);
}
