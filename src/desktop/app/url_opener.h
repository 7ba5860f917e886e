#pragma once
// Opening a web address in the default browser, behind a seam: the program uses the system's
// browser, a test puts its own recorder in place for as long as a ScopedUrlOpener lives.
// Only http and https addresses are opened; anything else (a local file, another program's
// scheme) that a text from the service may name is refused.

#include <QUrl>
#include <functional>

namespace kelvari::desktop {

// Opens `url` in the default web browser; false when it was refused or could not be opened.
bool OpenWebAddress(const QUrl& url);

// While it lives, OpenWebAddress hands the (accepted) addresses to `opener` instead.
class ScopedUrlOpener {
public:
    explicit ScopedUrlOpener(std::function<bool(const QUrl&)> opener);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener&) = delete;
    ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;

private:
    std::function<bool(const QUrl&)> previous_;
};

}  // namespace kelvari::desktop
