#pragma once
#include <QObject>
#include <QQuickTextDocument>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What MarkdownView draws and how its links open. Rows are rebuilt on every call: release
// notes are short, and nothing is cached.
class Markdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Markdown(QObject* parent = nullptr) : QObject(parent) {}

    // One map per row: line, heading, html, text, links.
    Q_INVOKABLE static QVariantList rows(const QString& text);

    // A click on "link:<index>" in a row: opens links[index] only when it is an https address
    // as written; anything else is dropped without a message. Returns whether it opened.
    Q_INVOKABLE static bool activate(const QStringList& links, const QString& href);

    // Where the links of a drawn row sit, in reading order: one map {start, end, href} per link,
    // so the keyboard can step through them and mark the one it is on.
    Q_INVOKABLE static QVariantList linkRanges(QQuickTextDocument* document);

    // Whether a pointer button is down: focus that comes with a click marks no link.
    Q_INVOKABLE static bool pointerHeld();
};
