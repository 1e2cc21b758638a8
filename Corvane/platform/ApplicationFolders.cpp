/*
 * Resolves the support folder on a standard desktop: Qt's writable generic data location, or
 * ~/.local/share under the home folder when Qt reports none.
 */
#include "ApplicationFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace Corvane {

std::filesystem::path StandardApplicationFolders::supportFolder() const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return std::filesystem::path(base.toStdString()) / "TOLV" / "CorvaneMac";
}

} // namespace Corvane
