#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Small display rules the shared views need, kept out of QML so they are tested.
class DisplayRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DisplayRules(QObject* parent = nullptr) : QObject(parent) {}

    // A figure shortened with a Chinese large-number unit; other texts unchanged.
    Q_INVOKABLE static QString compactFigure(const QString& value);
    // The first user-perceived character of a name, upper-cased by the Unicode rules.
    Q_INVOKABLE static QString initial(const QString& name);
    // The address when it is a safe https address (host, no user, password or fragment);
    // otherwise empty, so nothing is requested.
    Q_INVOKABLE static QString safeImageUrl(const QString& address);
    // The accessibility label of an avatar.
    Q_INVOKABLE static QString avatarLabel(const QString& name);
};
