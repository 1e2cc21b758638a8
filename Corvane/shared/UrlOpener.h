#pragma once
#include <QUrl>

#include <functional>

// Opens web pages in the user's default browser. The result of the request is ignored, as the
// views that open pages report nothing. Tests replace the opener to see what would open.
namespace UrlOpener {
using Opener = std::function<void(const QUrl&)>;
void open(const QUrl& url);
void setOpener(Opener opener); // an empty function restores the browser
} // namespace UrlOpener
