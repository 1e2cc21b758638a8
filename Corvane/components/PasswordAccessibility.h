#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// What assistive technology learns about a password input: that it is a password field, its
// name and description, its caret and selection, and as many masking characters as it holds.
// Never its text: Qt Quick's own interface of a text input hands the typed password to any
// client of the accessibility bus (as its value and through its text interface), whether the
// input shows dots or not.
//
// Its name is the input's `accessibleName` property (Qt keeps the attached name of a password
// input to itself). A text input counts as a password input when it declares
// `Accessible.passwordEdit: true` and is adopted once built (`Component.onCompleted: PasswordAccessibility.adopt(input)`), or when
// its echo mode hides its text the first time it is asked for.
class PasswordAccessibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PasswordAccessibility(QObject* parent = nullptr) : QObject(parent) {}

    // Installs the interface factory; later calls move it ahead of the others again.
    static void install();

    // Drops whatever interface the input was given while it was being built (before its
    // declarations applied), so the next request gets the password interface.
    Q_INVOKABLE static void adopt(QQuickItem* input);

    // Whether the object is a text input that counts as a password input (above).
    static bool isPasswordInput(const QObject* object);
};
