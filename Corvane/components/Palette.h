#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The launcher's one dark look: fourteen fixed sRGB colours. Views read them by name;
// nothing changes them at run time. QML knows it as "Theme": QtQuick has a type "Palette" of
// its own, and qmllint and the QML runtime disagree on which of two such imports wins.
class Palette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor rowStripe READ rowStripe CONSTANT)
    Q_PROPERTY(QColor hover READ hover CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor info READ info CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)

public:
    explicit Palette(QObject* parent = nullptr) : QObject(parent) {}

    // An opaque sRGB colour from 0–255 components.
    static QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

    static QColor background() { return rgb(5, 11, 16); }
    static QColor surface() { return rgb(8, 19, 27); }
    static QColor panel() { return rgb(13, 27, 37); }
    static QColor rowStripe() { return rgb(18, 38, 49); }
    static QColor hover() { return rgb(25, 52, 64); }
    // The only colour with an opacity of its own; a further fade multiplies with it.
    static QColor border() { QColor c = rgb(40, 66, 79); c.setAlphaF(0.72f); return c; }
    static QColor divider() { return rgb(25, 48, 59); }
    static QColor accent() { return rgb(40, 214, 200); }
    static QColor textPrimary() { return rgb(244, 248, 249); }
    static QColor textSecondary() { return rgb(182, 198, 204); }
    static QColor textMuted() { return rgb(130, 153, 163); }
    static QColor warning() { return rgb(242, 185, 75); }
    static QColor info() { return rgb(88, 185, 242); }
    static QColor success() { return rgb(53, 211, 154); }

    // The colour at a further opacity, multiplied with the colour's own.
    Q_INVOKABLE static QColor faded(const QColor& color, double opacity)
    {
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * opacity));
        return c;
    }
};
