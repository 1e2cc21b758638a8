#pragma once
#include <QString>

namespace OpenSourceCredits {

// "开源组件：" followed by each library the launcher ships with its version and licence,
// the one that reads the game package's data first: "zlib 1.2.13 · Zlib；Qt 6.4.2 · LGPL-3.0；…".
QString line();

} // namespace OpenSourceCredits
