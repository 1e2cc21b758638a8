#pragma once
#include <QString>

namespace OpenSourceCredits {

// "开源组件：" followed by each library the launcher ships with its version and licence,
// the ZIP archive library first: "libzip 1.7.3 · BSD-3-Clause；Qt 6.4.2 · LGPL-3.0；…".
QString line();

} // namespace OpenSourceCredits
