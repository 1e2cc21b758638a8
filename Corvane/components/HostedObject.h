#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

// A plain object declared among an item's children that knows that item (`host`), which QML
// does not tell a non-visual object. Lets a QML type stay out of the item tree and out of
// layouts while still making things for the item it belongs to.
class HostedObject : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host NOTIFY hostChanged)

public:
    explicit HostedObject(QObject* parent = nullptr) : QObject(parent) {}

    QQuickItem* host() const { return m_host; }

    void classBegin() override {}
    void componentComplete() override
    {
        m_host = qobject_cast<QQuickItem*>(parent());
        emit hostChanged();
    }

signals:
    void hostChanged();

private:
    QPointer<QQuickItem> m_host;
};
