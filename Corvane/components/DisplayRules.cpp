/*
 * Adapts LauncherKit's figure and address rules to QString for QML, and adds the initial and
 * avatar-label rules; every function is static and keeps no state.
 */
#include "DisplayRules.h"

#include <LauncherKit/GameFigures.h>
#include <LauncherKit/URLSafety.h>

#include <QTextBoundaryFinder>

QString DisplayRules::compactFigure(const QString& value)
{
    return QString::fromStdString(LauncherKit::GameFigures::compact(value.toStdString()));
}

QString DisplayRules::initial(const QString& name)
{
    if (name.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    // For "é" written as e plus a combining accent, the first boundary is 2, so both code units
    // stay together. Without a boundary the whole name is used.
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString DisplayRules::safeImageUrl(const QString& address)
{
    if (address.isEmpty())
        return {};
    const auto url = LauncherKit::URLSafety::httpsIfValid(address.toStdString());
    return url ? QString::fromStdString(url->text()) : QString();
}

QString DisplayRules::avatarLabel(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("玩家头像") : name + QStringLiteral("的头像");
}
