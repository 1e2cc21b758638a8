/*
 * Opens each URL with the function stored in one static, or with QDesktopServices when that
 * function is empty.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener::Opener& current()
{
    static UrlOpener::Opener opener;
    return opener;
}
} // namespace

void UrlOpener::open(const QUrl& url)
{
    if (current())
        current()(url);
    else
        QDesktopServices::openUrl(url);
}

void UrlOpener::setOpener(Opener opener)
{
    current() = std::move(opener);
}
