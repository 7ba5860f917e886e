/*
 * Opens http and https addresses through the system's handler, or through a function that a
 * ScopedUrlOpener has put in a static slot. Each ScopedUrlOpener puts back the opener it replaced
 * when it ends, so nested ones unwind in order.
 */
#include "desktop/app/url_opener.h"

#include <QDesktopServices>
#include <utility>

namespace kelvari::desktop {
namespace {

std::function<bool(const QUrl&)>& Opener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

}  // namespace

bool OpenWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

ScopedUrlOpener::ScopedUrlOpener(std::function<bool(const QUrl&)> opener)
    : previous_(std::exchange(Opener(), std::move(opener))) {}

ScopedUrlOpener::~ScopedUrlOpener() {
    Opener() = std::move(previous_);
}

}  // namespace kelvari::desktop
