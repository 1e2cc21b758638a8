#include "EnabledStateAccessibility.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace {

// Set while the factory asks the other factories for Qt Quick's interface of an item.
thread_local bool askingOthers = false;

class EnabledStateAccessible final : public QAccessibleInterface {
public:
    EnabledStateAccessible(QQuickItem* item, QAccessibleInterface* inner)
        : item(item)
        , inner(inner)
        , innerId(QAccessible::uniqueId(inner))
    {
    }
    ~EnabledStateAccessible() override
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
    QAccessible::Role role() const override { return inner->role(); }
    QColor foregroundColor() const override { return inner->foregroundColor(); }
    QColor backgroundColor() const override { return inner->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return inner->interface_cast(type); }
    void virtual_hook(int id, void* data) override { inner->virtual_hook(id, data); }

private:
    QPointer<QQuickItem> item;
    QAccessibleInterface* inner;
    QAccessible::Id innerId;
};

QAccessibleInterface* enabledStateFactory(const QString&, QObject* object)
{
    if (askingOthers || !object || !(object->inherits("QQuickControl") || object->inherits("QQuickTextField")))
        return nullptr;
    askingOthers = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    askingOthers = false;
    if (!inner)
        return nullptr;
    return new EnabledStateAccessible(static_cast<QQuickItem*>(object), inner);
}

} // namespace

void EnabledStateAccessibility::install()
{
    QAccessible::removeFactory(enabledStateFactory);
    QAccessible::installFactory(enabledStateFactory);
}
