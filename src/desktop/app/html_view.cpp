#include "desktop/app/html_view.h"

#include "desktop/app/url_opener.h"

namespace kelvari::desktop {

HtmlView::HtmlView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenWebAddress(url); });
}

QVariant HtmlView::loadResource(int, const QUrl&) {
    ++refused_;
    return {};
}

}  // namespace kelvari::desktop
