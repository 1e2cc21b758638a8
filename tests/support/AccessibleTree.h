#pragma once
// The accessibility tree as assistive technology reads it, for window tests: walked from the
// window's interface down through QAccessible children, with every text an interface exposes
// (name, description, value, the text interface), and the texts a sighted player reads that
// none of it carries.
#include "KeyboardChecks.h"
#include "QmlWarnings.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace TestSupport {

// Everything one interface tells: its three texts and, with a text interface, its whole text.
inline QStringList exposedTexts(QAccessibleInterface* face)
{
    QStringList texts{face->text(QAccessible::Name), face->text(QAccessible::Description),
        face->text(QAccessible::Value)};
    if (QAccessibleTextInterface* text = face->textInterface())
        texts.append(text->text(0, text->characterCount()));
    return texts;
}

// Calls `visit` for every interface reachable from the window's, parents before children.
inline void walkAccessible(QQuickWindow* window, const std::function<void(QAccessibleInterface*)>& visit)
{
    QSet<QAccessibleInterface*> seen;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* face, int depth) {
        if (!face || seen.contains(face) || depth > 200)
            return;
        seen.insert(face);
        visit(face);
        for (int i = 0; i < face->childCount(); ++i)
            walk(face->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
}

// The interface of `item` as reached in the tree (null when the walk never meets it).
inline QAccessibleInterface* reachedInterface(QQuickWindow* window, QQuickItem* item)
{
    QAccessibleInterface* found = nullptr;
    walkAccessible(window, [&](QAccessibleInterface* face) {
        if (face->object() == item)
            found = face;
    });
    return found;
}

// Every text of the tree, in one list; with `shownOnly`, of the interfaces not marked invisible.
inline QStringList treeTexts(QQuickWindow* window, bool shownOnly = false)
{
    QStringList texts;
    walkAccessible(window, [&](QAccessibleInterface* face) {
        if (shownOnly && face->state().invisible)
            return;
        for (const QString& text : exposedTexts(face))
            if (!text.trimmed().isEmpty())
                texts.append(text);
    });
    return texts;
}

// Whether the nearest ancestor that assistive technology sees is a leaf with a name of its own,
// which speaks for what it draws (a rank badge named "第 3 名" over the digits "03").
inline bool spokenForByAncestor(QQuickItem* item)
{
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at))
            return face->childCount() == 0 && !face->text(QAccessible::Name).trimmed().isEmpty();
    return false;
}

// The texts drawn under `root` (labels, text edits and inputs that show their text), shown and
// not empty, that no interface of the tree carries (as the whole or a part of one of its texts).
inline QStringList textsMissingFromTree(QQuickWindow* window, QQuickItem* root)
{
    const QStringList tree = treeTexts(window, true);
    QList<QQuickItem*> drawn;
    collect(root, [](QQuickItem* at) {
        return (at->inherits("QQuickText") || at->inherits("QQuickTextEdit")
                   || (at->inherits("QQuickTextInput") && at->property("echoMode").toInt() == 0))
            && shown(at) && !at->property("text").toString().trimmed().isEmpty();
    }, drawn);
    QStringList missing;
    for (QQuickItem* at : drawn) {
        // A text edit is read as the plain text it draws (its text may be rich).
        QString text = at->property("text").toString();
        if (at->inherits("QQuickTextEdit"))
            QMetaObject::invokeMethod(at, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                Q_ARG(int, at->property("length").toInt()));
        const QString wanted = text.trimmed();
        const bool carried = std::any_of(tree.begin(), tree.end(), [&](const QString& exposed) {
            return exposed.contains(wanted);
        }) || spokenForByAncestor(at);
        if (!carried)
            missing.append(stopName(at) + QStringLiteral(": ") + wanted);
    }
    return missing;
}

} // namespace TestSupport
