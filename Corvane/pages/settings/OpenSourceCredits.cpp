#include "OpenSourceCredits.h"

#include <QStringList>

// The versions are those the build found (set for this file in app.cmake); the licences are
// those of the Debian packages the build links (/usr/share/doc/<package>/copyright).
#ifndef CORVANE_QT_VERSION
#define CORVANE_QT_VERSION ""
#endif
#ifndef CORVANE_QCORO_VERSION
#define CORVANE_QCORO_VERSION ""
#endif
#ifndef CORVANE_QTKEYCHAIN_VERSION
#define CORVANE_QTKEYCHAIN_VERSION ""
#endif
#ifndef CORVANE_CURL_VERSION
#define CORVANE_CURL_VERSION ""
#endif
#ifndef CORVANE_OPENSSL_VERSION
#define CORVANE_OPENSSL_VERSION ""
#endif
#ifndef CORVANE_ZLIB_VERSION
#define CORVANE_ZLIB_VERSION ""
#endif
#ifndef CORVANE_NLOHMANN_JSON_VERSION
#define CORVANE_NLOHMANN_JSON_VERSION ""
#endif
#ifndef CORVANE_PLIST_VERSION
#define CORVANE_PLIST_VERSION ""
#endif
#ifndef CORVANE_UTF8PROC_VERSION
#define CORVANE_UTF8PROC_VERSION ""
#endif
#ifndef CORVANE_MD4C_VERSION
#define CORVANE_MD4C_VERSION ""
#endif

namespace OpenSourceCredits {

namespace {

struct Component {
    const char* name;
    const char* version;
    const char* licence;
};

// The launcher reads ZIP archives with a reader of its own; zlib inflates their data, so it
// comes first, as the archive library the line names.
constexpr Component components[] = {
    {"zlib", CORVANE_ZLIB_VERSION, "Zlib"},
    {"Qt", CORVANE_QT_VERSION, "LGPL-3.0"},
    {"QCoro", CORVANE_QCORO_VERSION, "MIT"},
    {"QtKeychain", CORVANE_QTKEYCHAIN_VERSION, "BSD-2-Clause"},
    {"libcurl", CORVANE_CURL_VERSION, "curl"},
    {"OpenSSL", CORVANE_OPENSSL_VERSION, "Apache-2.0"},
    {"nlohmann-json", CORVANE_NLOHMANN_JSON_VERSION, "MIT"},
    {"libplist", CORVANE_PLIST_VERSION, "LGPL-2.1-or-later"},
    {"utf8proc", CORVANE_UTF8PROC_VERSION, "MIT, Unicode"},
    {"md4c", CORVANE_MD4C_VERSION, "MIT"},
};

} // namespace

QString line()
{
    QStringList parts;
    for (const Component& component : components) {
        QString part = QString::fromUtf8(component.name);
        if (const QString version = QString::fromUtf8(component.version); !version.isEmpty())
            part += u' ' + version;
        parts.append(part + QStringLiteral(" · ") + QString::fromUtf8(component.licence));
    }
    return QStringLiteral("开源组件：") + parts.join(QStringLiteral("；"));
}

} // namespace OpenSourceCredits
