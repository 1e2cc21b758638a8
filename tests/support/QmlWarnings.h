#pragma once
// Window tests fail on any QML warning: this collects them, and finds items by objectName
// (QObject::findChild does not see items inside a QML window).
#include <QList>
#include <QMessageLogContext>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>

namespace TestSupport {

class QmlWarnings {
public:
    // Starts collecting every warning that comes from QML or names a QML file.
    static void start()
    {
        {
            std::lock_guard lock(mutex());
            list().clear();
        }
        previous() = qInstallMessageHandler(collect);
    }

    // Stops collecting and returns what was collected.
    static QStringList finish()
    {
        qInstallMessageHandler(previous());
        std::lock_guard lock(mutex());
        return std::exchange(list(), {});
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static QStringList& list()
    {
        static QStringList instance;
        return instance;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler instance = nullptr;
        return instance;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        const bool fromQml = category.startsWith(u"qml") || category.startsWith(u"js")
            || category.startsWith(u"qt.qml") || message.contains(u".qml") || message.contains(u"qrc:/");
        if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
            std::lock_guard lock(mutex());
            list().append(message);
        }
        if (previous())
            previous()(type, context, message);
    }
};

// Drawn: the item and all its ancestors visible and not faded out.
inline bool shown(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0)
            return false;
    return item != nullptr;
}

inline QQuickItem* findItem(QQuickItem* root, const QString& objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

// Appends to `found` every item under `root` (itself included) that `test` picks, in tree order.
inline void collect(QQuickItem* root, const std::function<bool(QQuickItem*)>& test, QList<QQuickItem*>& found)
{
    if (!root)
        return;
    if (test(root))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, test, found);
}

} // namespace TestSupport
