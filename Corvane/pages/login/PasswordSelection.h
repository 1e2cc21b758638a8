#pragma once
// Where the caret or selection of a password input goes after it switches between hidden and
// readable text: back where it was, clamped to the text, or after the last character when
// nothing was saved (the input did not have the focus).
#include <algorithm>
#include <optional>

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class PasswordSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PasswordSelection(QObject* parent = nullptr) : QObject(parent) {}

    struct Range {
        int location = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };

    // Positions count UTF-16 units, as the text inputs do.
    static Range restored(const std::optional<Range>& saved, int textLength)
    {
        const int n = textLength < 0 ? 0 : textLength;
        if (!saved)
            return {n, 0};
        const int location = (saved->location < 0 || saved->location > n) ? n : saved->location;
        const int length = std::max(0, std::min(n - location, saved->length));
        return {location, length};
    }

    // For the layout: `saved` is null or a map of "location" and "length"; the answer is the
    // list [start, end].
    Q_INVOKABLE static QVariantList restore(const QVariant& saved, int textLength)
    {
        std::optional<Range> range;
        if (saved.isValid() && !saved.isNull()) {
            const QVariantMap map = saved.toMap();
            range = Range{map.value(QStringLiteral("location")).toInt(), map.value(QStringLiteral("length")).toInt()};
        }
        const Range result = restored(range, textLength);
        return {result.location, result.location + result.length};
    }
};
